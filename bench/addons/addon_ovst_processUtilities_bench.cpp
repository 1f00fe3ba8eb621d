// The ovst purchase interface files against the bare cost of reading their
// rows: a "PI" request over 10,000 purchase invoices of one month with five
// lines each (both files built and stored zipped on the request), beside
// plain SELECTs of the same header and line rows read field by field, on
// the same server in the same run. The ratio of the two is the add-on's
// overhead (the records, the rates, the conversion, the archives).
//
// Needs the test MariaDB (ZZZ_DB_HOST, ZZZ_DB_PORT, ZZZ_DB_USER,
// ZZZ_DB_PASSWORD, as scripts/bench exports them).
#include <benchmark/benchmark.h>

#include <string>

#include "addons/ovst/addon_ovst_processUtilities.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "bench/BenchDatabase.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "support/TestSession.h"

namespace {

using kvx::SQLLiteral;
using zzz::bench::HaveDatabase;
using zzz::bench::TheWorld;

// Must be a multiple of 500, because the constructor's batches run to i + 500 without checking
// against this number.
constexpr int kDocuments = 10000;
constexpr int kLines = 5;  // per document

// The constructor loads the invoices and the records they refer to, and both benchmarks read those
// same rows. Queue touches just process and attachments, so the invoices stay as loaded from one
// iteration to the next.
struct World : zzz::bench::TSessionWorld {
  World() : TSessionWorld("") {
    session.ParametersDatabaseSet("");
    // The inserts below use fixed ids such as 'MXN1' and 'K1', so rows left by an earlier load
    // have to go first.
    for (const char* t : {"process", "attachments", "purchases_sales_master", "purchases_sales_detail",
                          "contacts_legal_entities", "currencies", "currencies_exchanges", "projects", "gl_accounts"})
      sql.ExecSQL("DELETE FROM " + e + t);
    sql.ExecSQL("INSERT INTO " + e + "currencies (Id, Company, Code) VALUES ('MXN1','C01','MXN'),('USD1','C01','USD')");
    std::string rates;
    // One USD rate for each day of February 2024, a leap year. The invoices fall on days 10 to 28,
    // so each one in USD has a rate of its own date.
    for (int d = 1; d <= 29; ++d)
      rates += std::string(d > 1 ? "," : "") + "('X" + std::to_string(d) + "','C01','USD1','2024-02-" +
               (d < 10 ? "0" : "") + std::to_string(d) + "',17.1234)";
    sql.ExecSQL("INSERT INTO " + e + "currencies_exchanges (Id, Company, Currency, Date, Exchange) VALUES " + rates);
    sql.ExecSQL("INSERT INTO " + e +
                "contacts_legal_entities (Id, Company, Name, User_Field3, Credit_Net_Days) "
                "VALUES ('K1','C01','Proveedor','PROV-0001',30)");
    sql.ExecSQL("INSERT INTO " + e + "projects (Id, Company, Description) VALUES ('PJ1','C01','Obra norte')");
    sql.ExecSQL("INSERT INTO " + e + "gl_accounts (Id, Company, Account) VALUES ('G1','C01','601-00-001')");
    sql.StartTransaction();
    // Twenty batches, each sending 500 masters in one INSERT and their 2,500 lines in another, all
    // inside one transaction. This keeps the load to 40 statements instead of 60,000.
    for (int i = 0; i < kDocuments; i += 500) {
      std::string masters, lines;
      for (int k = i; k < i + 500; ++k) {
        const std::string id = SQLLiteral("P" + std::to_string(k));
        // Gives days 10 to 28: k = 18 falls on the 28th and k = 19 is back on the 10th. The day
        // has two digits without padding and stays inside the month that is asked for.
        const std::string day = std::to_string(10 + k % 19);
        // Odd k is in USD and even k in MXN, so half of the documents need a rate. The header
        // totals agree with the lines: 5 x 116 = 580 and 5 x 16 = 80 of tax. Status 70 is the
        // lower end of the range that the bare SELECTs accept.
        masters += std::string(k > i ? "," : "") + "(" + id + ",'C01','PI'," + std::to_string(k + 1) +
                   ",70,'2024-02-" + day + "','2024-02-" + day + "'," + (k % 2 ? "'USD1'" : "'MXN1'") +
                   ",'K1','PJ1',580,80,0)";
        // Line ids run on across documents: document 0 has L1 to L5, document 1 has L6 to L10. The
        // comma is left out just before the first line of a batch.
        for (int l = 1; l <= kLines; ++l)
          lines += std::string(k > i || l > 1 ? "," : "") + "(" + SQLLiteral("L" + std::to_string(k * kLines + l)) +
                   ",'C01'," + id + "," + std::to_string(l) + "," + (k % 2 ? "'USD1'" : "'MXN1'") +
                   ",'PJ1','G1',116,16,0)";
      }
      sql.ExecSQL("INSERT INTO " + e +
                  "purchases_sales_master (Id, Company, Type_Code, Number, Status, DateTime, Approve_DateTime, "
                  "Currency_Id, Customer_Supplier_Contact_Legal_Entity_Id, Project_Id, Total_Amount, "
                  "Total_Tax_Sales, Total_Tax_Retentions) VALUES " +
                  masters);
      sql.ExecSQL("INSERT INTO " + e +
                  "purchases_sales_detail (Id, Company, Purchases_Sales_Id, Line, BaseItem_Currency_Id, "
                  "Auxiliary_Project_Id, Auxiliary_Account_Id, Document_Total_Amount, Document_Tax_Sales_Total, "
                  "Document_Tax_Retentions_Total) VALUES " +
                  lines);
    }
    sql.Commit();
  }

  // Leaves R1 as the one request and no attachments, so an iteration does not start with the files
  // stored by the one before. The period is the whole of February 2024 and so takes in all the
  // loaded invoices. Call it before each Execute("R1").
  void Queue() {
    sql.ExecSQL("DELETE FROM " + e + "process");
    sql.ExecSQL("DELETE FROM " + e + "attachments");
    sql.ExecSQL("INSERT INTO " + e +
                "process (Id, Process_Type, Company, Status, Parameters_0, Parameters_1, "
                "Parameters_2, Parameters_3, Request_DateTime) VALUES ('R1','Addons','C01',10,'INTERFACE-GP','PI',"
                "'20240201','20240229',NOW())");
  }
};

void BM_PurchaseInterfaceFiles(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  for (auto _ : state) {
    state.PauseTiming();
    w.Queue();
    state.ResumeTiming();
    kvx::addons::Taddon_ovst_processUtilities p;
    p.SetKVXUserSession(&w.session);
    const std::string answer = p.Execute("R1");
    // An answer other than "OK" ends the benchmark as an error that carries the answer, so no time
    // is reported for files that were not built.
    if (answer != "OK") {
      state.SkipWithError(("Execute: " + answer).c_str());
      return;
    }
  }
  // 10,000 headers and 50,000 lines make 60,000 items per iteration. BM_BareSelects counts the
  // same, so the two item rates can be compared directly.
  state.SetItemsProcessed(state.iterations() * kDocuments * (1 + kLines));
}
// Wall time is used because the client spends part of the run waiting for the server, and the
// process's own CPU time would leave that out.
BENCHMARK(BM_PurchaseInterfaceFiles)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same header and line rows and columns by plain SELECTs, every field read.
void BM_BareSelects(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  const std::string& e = w.e;
  // Shared by both SELECTs, which therefore must call the master table m. DATE() drops the time of
  // day, so an approval late on the 29th would still count. The loaded invoices all pass: type
  // 'PI', status 70, approved between the 10th and the 28th.
  const std::string where =
      " WHERE m.Company='C01' AND m.Type_Code IN ('PI','PC') AND m.Status BETWEEN 70 AND 75 AND "
      "DATE(m.Approve_DateTime) BETWEEN '20240201' AND '20240229'";
  for (auto _ : state) {
    size_t bytes = 0;
    // The header query gives one row per document and the line query five, through its inner join
    // to the details. The other joins are LEFT JOINs, so a missing contact, currency, project or
    // account would leave empty columns and not drop a row. The line query takes currency and
    // project from the line, not from the header.
    for (const std::string& sql :
         {"SELECT m.Id, m.Type_Code, m.Number, m.Status, m.DateTime, m.Approve_DateTime, m.Cancel_DateTime, "
          "m.Total_Amount, m.Total_Tax_Sales, m.Total_Tax_Retentions, c.User_Field3, c.Credit_Net_Days, cu.Code, "
          "p.Description AS Project FROM " + e +
              "purchases_sales_master m LEFT JOIN " + e +
              "contacts_legal_entities c ON c.Id=m.Customer_Supplier_Contact_Legal_Entity_Id AND c.Company=m.Company "
              "LEFT JOIN " + e + "currencies cu ON cu.Id=m.Currency_Id LEFT JOIN " + e +
              "projects p ON p.Id=m.Project_Id" + where + " ORDER BY m.Number, m.Id",
          "SELECT m.Id, m.Type_Code, m.Number, m.Status, m.DateTime, m.Approve_DateTime, m.Cancel_DateTime, d.Line, "
          "d.Document_Total_Amount, d.Document_Tax_Sales_Total, d.Document_Tax_Retentions_Total, "
          "c.User_Field3, c.Credit_Net_Days, cu.Code, p.Description AS Project, a.Account FROM " + e +
              "purchases_sales_master m JOIN " + e + "purchases_sales_detail d ON d.Purchases_Sales_Id=m.Id "
              "LEFT JOIN " + e +
              "contacts_legal_entities c ON c.Id=m.Customer_Supplier_Contact_Legal_Entity_Id AND c.Company=m.Company "
              "LEFT JOIN " + e + "currencies cu ON cu.Id=d.BaseItem_Currency_Id LEFT JOIN " + e +
              "projects p ON p.Id=d.Auxiliary_Project_Id LEFT JOIN " + e +
              "gl_accounts a ON a.Id=d.Auxiliary_Account_Id" + where + " ORDER BY m.Number, m.Id, d.Line"}) {
      dac::TUniQuery q;
      q.SetConnection(&w.sql);
      q.SetSQL(sql);
      q.Open();
      for (q.First(); !q.Eof(); q.Next())
        for (int f = 0; f < q.FieldCount(); ++f) bytes += q.Fields(f).AsString().size();
    }
    // Without a use of the sum, the compiler would be free to drop the work that produces it.
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * kDocuments * (1 + kLines));
}
BENCHMARK(BM_BareSelects)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
