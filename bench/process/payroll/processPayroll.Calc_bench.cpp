// The paycheck calculation of a payroll of 1,000 employees with 12 lines
// each (formulas with DP*SP, ISR-Q(TOTINGGR), IMSS(DP) and one CONIMP) on
// the local MariaDB, one worker: the counter paychecks_per_s is the
// throughput (the aim is at least 100 a second). Beside it, in the same
// run, the writes alone that a paycheck's calculation cannot do without
// (its 12 lines and its row updated in one transaction) sent bare through
// dac::TUniConnection: the ratio of the two is what loading, formulas,
// tariffs and the text add.
//
// Needs the test MariaDB (ZZZ_DB_HOST, ZZZ_DB_PORT, ZZZ_DB_USER,
// ZZZ_DB_PASSWORD, as scripts/bench exports them).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "bench/BenchDatabase.h"
#include "platform/Data.UniConnection.h"
#include "process/payroll/processPayroll.h"
#include "support/TestSession.h"

namespace {

// Both the seeding and the two rate counters use this number, so they stay in step when it
// changes.
constexpr int kEmployees = 1000;

// One row of payroll_wage_types. The texts are pasted between single quotes without escaping, so
// none may contain a quote; an empty text is stored as an empty formula.
struct WageType {
  const char* code;
  const char* idt;
  const char* type;
  const char* quantity;
  const char* amount;
  const char* exempt;
};

// The position in this table becomes the Id, W0 to W11, which the paycheck lines refer to. P006
// names P001 in its formula, so that code has to stay in the table. O002 carries its formula in
// the exempt column and leaves the amount empty.
constexpr WageType kWageTypes[] = {
    {"P001", "IG", "001", "DP", "DP*SP", ""},
    {"P002", "IG", "001", "", "SP*2", ""},
    {"P003", "IG", "010", "", "100", ""},
    {"P004", "IG", "019", "2", "SP/8*2*CANT", "SP/8*2*CANT"},
    {"P005", "IG", "001", "", "DPT*10", ""},
    {"P006", "IG", "001", "", "CONIMP(P001)*0.1", ""},
    {"P007", "IG", "038", "", "150", "50"},
    {"O002", "IO", "002", "", "", "-SUBSIDIO-Q(TOTINGGR)"},
    {"D001", "D", "001", "", "IMSS(DP)", ""},
    {"D002", "D", "002", "", "ISR-Q(TOTINGGR)", ""},
    {"D004", "D", "004", "", "50", ""},
    {"D006", "D", "006", "", "SP*0.01", ""},
};
// Taken from the table, so an added wage type also adds a line to every paycheck and an update to
// the baseline.
constexpr int kLines = sizeof(kWageTypes) / sizeof(kWageTypes[0]);

struct World : zzz::bench::TSessionWorld {
  // Writes the quoted database name over each @E@ mark. The search restarts from the beginning
  // after each replacement, so it ends only if the database name does not itself contain the mark.
  void Exec(const std::string& text) {
    std::string s = text;
    for (size_t p; (p = s.find("@E@")) != std::string::npos;) s.replace(p, 3, "`" + db.Entity() + "`");
    sql.ExecSQL(s);
  }

  World() : TSessionWorld("") {
    Exec("INSERT INTO @E@.certificates (Id, Number, ValidFrom, ValidTo) VALUES ('CERT000001', "
         "'30001000000500003416', '2023-05-18 11:43:51', '2027-05-18 11:43:51')");
    Exec("INSERT INTO @E@.legal_entities (Id, Name, Tax_Id, Certificate_Id, Zip_Code, SAT_RegimenFiscal_Id, "
         "Payroll_Employer_Record, Payroll_Employer_Working_Risk) VALUES ('C01', 'ESCUELA KEMPER URGATE', "
         "'EKU9003173C9', 'CERT000001', '42501', '601', 'B5510768108', 1)");
    Exec("INSERT INTO @E@.payroll_tax_regimes (Id, Company, SAT_TipoRegimen_Id) VALUES ('R02', 'C01', '02')");
    // M1 is the payroll that the benchmark calculates and that every paycheck and line below
    // points to. Its 15 days count both ends, 1 to 15 May.
    Exec("INSERT INTO @E@.payroll_paychecks_master (Id, Company, Number, Status, Date_From, Date_To, "
         "Date_Payment, Days, DateTime, Payroll_Tax_Adjusted) VALUES ('M1', 'C01', 12, 10, '2024-05-01', "
         "'2024-05-15', '2024-05-15', 15, '2024-05-15 10:00:00', 0)");
    for (int w = 0; w < kLines; ++w) {
      const WageType& t = kWageTypes[w];
      Exec(std::string("INSERT INTO @E@.payroll_wage_types (Id, Company, Code, Description, IDT, Type, "
                       "Quantity_Formula, Amount_Formula, Amount_Exempt_Formula) VALUES ('W") +
           std::to_string(w) + "', 'C01', '" + t.code + "', 'Concepto " + t.code + "', '" + t.idt + "', '" +
           t.type + "', '" + t.quantity + "', '" + t.amount + "', '" + t.exempt + "')");
    }
    // Three statements per employee: the contact, the paycheck and its lines. The wage runs from
    // 300 to 799 and then starts again, so employees 0 and 500 both get 300.
    for (int e = 0; e < kEmployees; ++e) {
      const std::string id = "E" + std::to_string(e);
      Exec("INSERT INTO @E@.contacts_legal_entities (Id, Company, Tax_Id, First_Names, Last_Name, CURP, "
           "Payroll_Employee, Payroll_Date_Start, Payroll_Wage, Payroll_Base_Wage, "
           "Payroll_Integrated_Daily_Wage, Payroll_Tax_Regime, email) VALUES ('" + id +
           "', 'C01', 'XOJI740919U48', 'Juan', 'Pérez', 'XEXX010101HNEXXXA4', '" + std::to_string(1000 + e) +
           "', '2020-01-01', " + std::to_string(300 + e % 500) + ", 520.5, 540.2, 'R02', 'a@example.com')");
      Exec("INSERT INTO @E@.payroll_paychecks_employee (Id, Company, Paycheck_Id, Paycheck_Number, Employee_Id, "
           "Status) VALUES ('PC" + std::to_string(e) + "', 'C01', 'M1', " + std::to_string(e + 1) + ", '" + id +
           "', 0)");
      std::string lines = "INSERT INTO @E@.payroll_paychecks_detail (Id, Company, Paycheck_Id, Employee_Id, "
                          "Wage_Type_Id) VALUES ";
      // All twelve lines go in one INSERT, which keeps the seeding short. Employee 7 with wage
      // type 3 gives the line L7-3, and the baseline rebuilds the same Ids to find its rows.
      for (int w = 0; w < kLines; ++w)
        lines += std::string(w ? "," : "") + "('L" + std::to_string(e) + "-" + std::to_string(w) + "', 'C01', 'M1', '" +
                 id + "', 'W" + std::to_string(w) + "')";
      Exec(lines);
    }
  }
};

// The data is seeded on the first call and then shared by both benchmarks. Callers must return on
// nullptr, because the error has already been reported on the state.
World* TheWorld(benchmark::State& state) {
  if (!zzz::test::DatabaseEndpoint()) {
    state.SkipWithError("needs the test MariaDB");
    return nullptr;
  }
  static std::unique_ptr<World> world;
  if (!world) world = std::make_unique<World>();
  return world.get();
}

void BM_CalcPayrollOf1000Employees(benchmark::State& state) {
  // Fetched before the timed loop, so the seeding never counts in the result.
  World* w = TheWorld(state);
  if (!w) return;
  // One object serves all iterations, so its construction is not timed. Nothing is reset in
  // between: the second iteration calculates M1 again on the rows the first one left.
  kvx::process::payroll::TProcessPayroll p;
  p.SetKVXUserSession(&w->session);
  for (auto _ : state) {
    const std::string answer = p.Calc_Payroll_Employee("M1");
    if (answer != "OK") {
      state.SkipWithError(answer.c_str());
      return;
    }
  }
  // The library multiplies the value by the iterations and divides by the elapsed time: two
  // iterations of 1,000 paychecks in 20 seconds would show 100 per second.
  state.counters["paychecks_per_s"] = benchmark::Counter(kEmployees, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CalcPayrollOf1000Employees)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

// The baseline: each paycheck's 12 line updates and its row's update, one
// transaction per paycheck, bare.
void BM_BareWritesOf1000Paychecks(benchmark::State& state) {
  World* w = TheWorld(state);
  if (!w) return;
  // Unlike the mark in Exec, this prefix already includes the dot, so table names follow it
  // directly.
  const std::string e = "`" + w->db.Entity() + "`.";
  for (auto _ : state) {
    for (int i = 0; i < kEmployees; ++i) {
      // A commit for each paycheck makes 1,000 commits an iteration, and their cost is part of the
      // floor being measured.
      w->sql.StartTransaction();
      for (int l = 0; l < kLines; ++l)
        w->sql.ExecSQL("UPDATE " + e + "payroll_paychecks_detail SET Quantity=1, Income=100.5, Income_Exempt=0, "
                       "Deduction=0, Type='' WHERE Id='L" + std::to_string(i) + "-" + std::to_string(l) + "'");
      // The thirteenth update of the transaction. The values are constants, since only the cost of
      // writing matters; they replace whatever a calculation stored in these rows.
      w->sql.ExecSQL("UPDATE " + e + "payroll_paychecks_employee SET Notes_Calc='', Total_Incomes_Tax=1000, "
                     "Status=10 WHERE Id='PC" + std::to_string(i) + "'");
      w->sql.Commit();
    }
  }
  // Same counter name and same formula as the calculation, so the two figures can be divided
  // directly.
  state.counters["paychecks_per_s"] = benchmark::Counter(kEmployees, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BareWritesOf1000Paychecks)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

}  // namespace
