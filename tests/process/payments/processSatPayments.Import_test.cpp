// The payments layout import against a real MariaDB, with workbooks written
// by openpyxl and zipped as the front end attaches them: payments at 0 with
// the company's next numbers, their lines, what is skipped and why, and
// workbooks that fail leaving nothing of themselves.
#include "process/payments/processSatPayments.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "base/KVX.Clock.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniQuery.h"
#include "platform/FaultPoints.h"
#include "platform/ZipArchive.h"
#include "process/emission/process.Cfdi.Emission.h"
#include "support/CfdiEmissionFixture.h"
#include "support/SatPaymentsFixture.h"
#include "support/StatementFiles.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"

namespace {

namespace em = zzz::test::emission;
namespace pay = zzz::test::payments;
using kvx::process::payments::TprocessSatPayments;
using nlohmann::json;

// The Debian python3, which has openpyxl, even where another comes first.
using zzz::test::statements::Python;

// Writes an .xlsx: one sheet per list of rows; a text "D:<iso>" is a date
// cell shown as yyyy-mm-dd hh:mm:ss, "F:<format>|<iso>" one with that format
// ("" openpyxl's own), "N:<format>|<number>" a number cell with that format,
// a number is shown with thousands separators and two decimals, null an
// empty cell.
constexpr char kMakeWorkbook[] = R"(
import datetime, json, sys, openpyxl
spec = json.loads(sys.argv[2])
wb = openpyxl.Workbook()
for i, rows in enumerate(spec):
    ws = wb.active if i == 0 else wb.create_sheet()
    for r, row in enumerate(rows, 1):
        for c, v in enumerate(row, 1):
            if isinstance(v, str) and v.startswith('D:'):
                cell = ws.cell(r, c, datetime.datetime.fromisoformat(v[2:]))
                cell.number_format = 'yyyy-mm-dd hh:mm:ss'
            elif isinstance(v, str) and v.startswith('N:'):
                fmt, number = v[2:].split('|')
                ws.cell(r, c, float(number)).number_format = fmt
            elif isinstance(v, str) and v.startswith('F:'):
                fmt, iso = v[2:].split('|')
                cell = ws.cell(r, c, datetime.datetime.fromisoformat(iso))
                if fmt:
                    cell.number_format = fmt
            elif v is None:
                pass
            elif isinstance(v, (int, float)) and not isinstance(v, bool):
                cell = ws.cell(r, c, v)
                cell.number_format = '#,##0.00'
            else:
                ws.cell(r, c, v)
wb.save(sys.argv[1])
)";

const json kMasterHeader = {"Master_Id", "Contacto_Id", "RFC", "Codigo_contacto", "FechaPago", "FormaDePagoP",
                            "MonedaP", "TipoCambioP", "Monto", "NumOperacion", "RfcEmisorCtaOrd", "NomBancoOrdExt",
                            "CtaOrdenante", "RfcEmisorCtaBen", "CtaBeneficiario", "TipoCadPago", "CertPago",
                            "CadPago", "SelloPago"};
const json kDetailHeader = {"Master_Id", "Serie", "Folio", "Linea", "TipoCambioDR", "NumParcialidad",
                            "ImpSaldoAnt", "ImpPagado", "ImpSaldoInsoluto"};

json Payment(const std::string& master, const std::string& contacto, const std::string& rfc, const std::string& code,
             const std::string& moneda, const json& monto) {
  return {master, contacto, rfc, code, "D:2024-03-20T11:00:00", " FP03 ", moneda, 17.25, monto,
          "OP-" + master, "", "", "", "", "", "", "", "", ""};
}
json Line(const std::string& master, const std::string& serie, int folio, int linea, const json& pagado) {
  return {master, serie, folio, linea, 0.05, 1, 1160, pagado, 160};
}

class SatPaymentsImportTest : public zzz::test::DatabaseSuite {
 protected:
  void TearDown() override { platform::DisarmAllFaults(); }
  void SetUp() override {
    DatabaseSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ZZZ_REQUIRE_SAT();
    ZZZ_REQUIRE(!Python().empty(), "python3 with openpyxl");
    zzz::test::TestDatabases::Connect(sql_);
    em::SeedEntity(sql_, Db(), em::TestCsd(kvx::process::emission::kCertificateKeyIndex), "");
    pay::SeedPayments(sql_, Db());
    for (const char* t : {"process", "attachments", "sat_payments_master", "sat_payments_detail"})
      Exec("DELETE FROM " + E(t));
    Exec("INSERT INTO " + E("next_numbers") + " (Id, Company, Sat_Payments) VALUES ('NN00000001', 'C01', 40)");
    // The customer's invoices as the emission stored them: A 1001 in MXN,
    // A 1002 in USD, and B 7 twice (a duplicate).
    Exec("DELETE FROM " + E("electronic_invoice"));
    int n = 0;
    for (auto [serie, number, currency] : {std::tuple{"A", 1001, "MXN"}, std::tuple{"A", 1002, "USD"},
                                           std::tuple{"B", 7, "MXN"}, std::tuple{"B", 7, "MXN"}}) {
      ++n;
      Exec("INSERT INTO " + E("electronic_invoice") +
           " (Id, Company, Unique_Id, Status, Serie, Number, Currency_Id, Receptor_TaxId) VALUES (" +
           kvx::SQLLiteral("EI" + std::to_string(n)) + ", 'C01', " + kvx::SQLLiteral("U" + std::to_string(n)) +
           ", 70, " + kvx::SQLLiteral(serie) + ", " + std::to_string(number) + ", " + kvx::SQLLiteral(currency) +
           ", 'URE180429TM6')");
    }
    // A second customer whose RFC holds a quote.
    Exec("INSERT INTO " + E("contacts_legal_entities") +
         " (Id, Company, Code, Tax_Id, Name) VALUES ('CLI0000002', 'C01', 'OB', 'O''B800101AB1', 'O''Brien')");
    Exec("INSERT INTO " + E("electronic_invoice") +
         " (Id, Company, Unique_Id, Status, Serie, Number, Currency_Id, Receptor_TaxId) VALUES ('EI9', 'C01', 'U9', 70,"
         " 'C', 3, 'MXN', 'O''B800101AB1')");
    dir_ = zzz::test::MakeTempDir("payments-import") + "/";
    controller_.TempDirectory = dir_ + "tmp/";
    zzz::test::UseTestDatabases(session_, Db(), &controller_, em::kEntity);
  }
  std::string E(const std::string& table) { return "`" + Db().Entity() + "`." + table; }
  void Exec(const std::string& sql) { sql_.ExecSQL(sql); }
  std::string Value(const std::string& sql) { return pay::Value(sql_, sql); }
  std::vector<std::string> Column(const std::string& sql) { return pay::Column(sql_, sql); }
  // The bytes of an .xlsx with these sheets.
  std::string Workbook(const json& sheets) {
    const std::string path = dir_ + "book" + std::to_string(++books_) + ".xlsx";
    auto r = zzz::test::RunCommand({Python(), "-c", kMakeWorkbook, path, sheets.dump()}, "", true);
    EXPECT_EQ(r.status, 0) << r.out;
    return zzz::test::ReadFile(path);
  }
  std::string Zip(const std::vector<std::pair<std::string, std::string>>& entries) {
    auto zip = platform::ZipArchive::OpenMemory("");
    for (const auto& [name, bytes] : entries) zip->AddBytes(name, bytes);
    zip->Close();
    return zip->Bytes();
  }
  // Queues a request with `file` attached and runs the process once.
  void Request(const std::string& id, const std::string& file) {
    Exec("INSERT INTO " + E("process") + " (Id, Process_Type, Company, Status, Request_DateTime) VALUES (" +
         kvx::SQLLiteral(id) + ", 'ImpPayment', 'C01', 10, NOW())");
    dac::TUniQuery q;
    q.SetConnection(&sql_);
    q.SetSQL("SELECT * FROM " + E("attachments") + " WHERE 1=0");
    q.Open();
    q.Append();
    q.FieldByName("Id").SetAsString("AT" + id.substr(3));
    q.FieldByName("Link_Id").SetAsString(id);
    q.FieldByName("File").SetAsBytes(file);
    q.Post();
  }
  std::string Run() {
    TprocessSatPayments p;
    p.SetKVXUserSession(&session_);
    return p.Execute_Bulk();
  }
  std::string Req(const std::string& id, const char* column) {
    return Value("SELECT " + std::string(column) + " FROM " + E("process") + " WHERE Id=" + kvx::SQLLiteral(id));
  }

  dac::TUniConnection sql_;
  kvx::TKVXServerController controller_;
  kvx::TKVXUserSession session_;
  std::string dir_;
  int books_ = 0;
};

TEST_F(SatPaymentsImportTest, TwoPaymentsAndTheirThreeLines) {
  const std::string book =
      Workbook({{kMasterHeader, Payment("1", pay::kCustomer, "", "", "MXN", 1500),
                 Payment("2", "", "URE-180429 TM6", "", "MXN", 2500.5)},
                {kDetailHeader, Line("1", "A", 1001, 1, 1000), Line("2", "A", 1002, 1, 2500.5),
                 Line("1", "A", 1002, 2, 500)}});
  Request("REQ0000001", Zip({{"pagos.xlsx", book}}));
  EXPECT_EQ(Run(), "OK");
  EXPECT_EQ(Req("REQ0000001", "Status"), "70");
  EXPECT_EQ(Req("REQ0000001", "Last_Status_Info"), "OK");
  EXPECT_EQ(Column("SELECT CONCAT(Serie, Numero, ':', Status, ':', Monto, ':', COALESCE(TipoCambioP, 'null'), ':', "
                   "FormaDePagoP, ':', NumOperacion, ':', FechaPago) FROM " +
                   E("sat_payments_master") + " ORDER BY Numero"),
            (std::vector<std::string>{"PA41:0:1500.0000:null:FP03:OP-1:2024-03-20 11:00:00",
                                      "PA42:0:2500.5000:null:FP03:OP-2:2024-03-20 11:00:00"}));
  EXPECT_EQ(Value("SELECT Sat_Payments FROM " + E("next_numbers")), "42");
  // The USD invoice paid in pesos states its rate; the MXN one does not.
  EXPECT_EQ(Column("SELECT CONCAT(m.Numero, ':', d.Linea, ':', d.electronic_invoice_id, ':', "
                   "COALESCE(d.TipoCambioDR, 'null'), ':', d.ImpPagado) FROM " +
                   E("sat_payments_detail") + " d JOIN " + E("sat_payments_master") +
                   " m ON m.Id=d.sat_payment_id ORDER BY m.Numero, d.Linea"),
            (std::vector<std::string>{"41:1:EI1:null:1000.0000", "41:2:EI2:0.050000:500.0000",
                                      "42:1:EI2:0.050000:2500.5000"}));
}

// The payment date as a date cell of each usual format, and an empty one;
// an entry name of 100 characters (more than 100 bytes) is the workbook's.
TEST_F(SatPaymentsImportTest, PaymentDatesInEveryFormatTheWorkbookShows) {
  const std::vector<std::pair<json, std::string>> dates{
      {"F:mm-dd-yy|2024-03-05T00:00:00", "2024-03-05 00:00:00"},     // built-in 14: "05/03/2024"
      {"F:m/d/yy h:mm|2024-03-05T09:30:00", "2024-03-05 09:30:00"},  // built-in 22: "05/03/2024 9:30"
      {"F:d/m/yy|2024-03-05T00:00:00", "2024-03-05 00:00:00"},       // "5/3/24"
      {"F:|2024-03-05T09:30:00", "2024-03-05 09:30:00"},             // openpyxl: "2024-03-05 9:30:00"
      {nullptr, "null"},
  };
  // Rows as json::array: "json master = {kMasterHeader}" is the header row
  // itself with clang and a list holding it with gcc.
  json master = json::array({kMasterHeader});
  std::vector<std::string> expected;
  for (size_t i = 0; i < dates.size(); ++i) {
    json payment = Payment(std::to_string(i + 1), pay::kCustomer, "", "", "MXN", 1);
    payment[4] = dates[i].first;
    master.push_back(payment);
    expected.push_back("PA" + std::to_string(41 + i) + ":" + dates[i].second);
  }
  std::string name;
  for (int i = 0; i < 95; ++i) name += "\xC3\xB1";  // ñ
  name += ".xlsx";
  Request("REQ0000008", Zip({{"pagos/" + name, Workbook({master, {kDetailHeader}})}}));
  EXPECT_EQ(Run(), "OK");
  EXPECT_EQ(Req("REQ0000008", "Last_Status_Info"), "OK");
  EXPECT_EQ(Column("SELECT CONCAT(Serie, Numero, ':', COALESCE(FechaPago, 'null')) FROM " + E("sat_payments_master") +
                   " ORDER BY Numero"),
            expected);
  // A date that is none fails its workbook, by its name.
  json bad = Payment("1", pay::kCustomer, "", "", "MXN", 1);
  bad[4] = "ayer";
  Request("REQ0000009", Zip({{name, Workbook({{kMasterHeader, bad}, {kDetailHeader}})}}));
  Run();
  EXPECT_EQ(Req("REQ0000009", "Last_Status_Info"),
            "Error: " + name + ": Error: TprocessSatPayments - ImportPaymentsLayout FechaPago 'ayer' no es una fecha");
}

// A date cell is read by the date it holds, whatever date format shows it:
// the workbook layer's built-in date formats and custom ones, its time kept;
// a text cell by its text. A blank row before them is passed over.
TEST_F(SatPaymentsImportTest, PaymentDatesAreTheDatesTheCellsHold) {
  const std::vector<std::pair<json, std::string>> dates{
      {"F:d-mmm-yy|2024-03-05T00:00:00", "2024-03-05 00:00:00"},           // built-in 15: "5-mar-24"
      {"F:d-mmm|2024-03-05T00:00:00", "2024-03-05 00:00:00"},              // built-in 16: "5-mar"
      {"F:mmm-yy|2024-03-05T00:00:00", "2024-03-05 00:00:00"},             // built-in 17: "mar-24"
      {"F:yyyy/mm/dd|2024-03-05T00:00:00", "2024-03-05 00:00:00"},         // "2024/03/05"
      {"F:dd-mmm-yyyy hh:mm|2024-03-05T09:30:00", "2024-03-05 09:30:00"},  // "05-mar-2024 09:30"
      {"2024-03-05 09:30:00", "2024-03-05 09:30:00"},                      // text cells
      {"05/03/2024", "2024-03-05 00:00:00"},
  };
  json master = {kMasterHeader, json::array()};
  std::vector<std::string> expected;
  for (size_t i = 0; i < dates.size(); ++i) {
    json payment = Payment(std::to_string(i + 1), pay::kCustomer, "", "", "MXN", 1);
    payment[4] = dates[i].first;
    master.push_back(payment);
    expected.push_back("PA" + std::to_string(41 + i) + ":" + dates[i].second);
  }
  Request("REQ0000010", Zip({{"fechas.xlsx", Workbook({master, {kDetailHeader}})}}));
  EXPECT_EQ(Run(), "OK");
  EXPECT_EQ(Req("REQ0000010", "Last_Status_Info"), "OK");
  EXPECT_EQ(Column("SELECT CONCAT(Serie, Numero, ':', COALESCE(FechaPago, 'null')) FROM " + E("sat_payments_master") +
                   " ORDER BY Numero"),
            expected);
}

// A number cell is a payment date only when the sheet shows it as a date,
// and then it is the date shown: the workbook's first days count a 29
// February 1900 that never was. An amount, a time alone, that leap day and
// a day the sheet cannot show refuse their workbook, by what it shows.
TEST_F(SatPaymentsImportTest, ANumberIsAPaymentDateOnlyAsTheDateTheSheetShows) {
  const struct {
    const char* cell;
    const char* stored;  // nullptr: refused
    const char* shown;
  } cases[] = {
      {"N:dd/mm/yyyy|1", "1900-01-01 00:00:00", ""},
      {"N:dd/mm/yyyy|59", "1900-02-28 00:00:00", ""},
      {"N:dd/mm/yyyy|61", "1900-03-01 00:00:00", ""},
      {"F:dd/mm/yyyy|2024-03-05T00:00:00", "2024-03-05 00:00:00", ""},
      {"N:#,##0.00|1500", nullptr, "1,500.00"},
      {"N:General|45356", nullptr, "45356"},
      {"N:mm:ss|0.006944444444444444", nullptr, "10:00"},
      {"F:h:mm AM/PM|2024-03-05T21:30:00", nullptr, "9:30 PM"},
      {"N:dd/mm/yyyy|60", nullptr, "29/02/1900"},
      {"N:dd/mm/yyyy|0", nullptr, "00/01/1900"},
      {"N:dd/mm/yyyy|-1", nullptr, "#######"},
      {"N:dd/mm/yyyy|2958466", nullptr, "#######"},
  };
  std::vector<std::pair<std::string, std::string>> books;
  std::vector<std::string> stored;
  std::string refused;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string master = std::to_string(i + 1), name = "f" + master + ".xlsx";
    json payment = Payment(master, pay::kCustomer, "", "", "MXN", 1);
    payment[4] = cases[i].cell;
    books.emplace_back(name, Workbook({json::array({kMasterHeader, payment}), {kDetailHeader}}));
    if (cases[i].stored) {
      stored.push_back("OP-" + master + ":" + cases[i].stored);
    } else {
      refused += (refused.empty() ? "Error: " : ", ") + name +
                 ": Error: TprocessSatPayments - ImportPaymentsLayout FechaPago '" + cases[i].shown +
                 "' no es una fecha";
    }
  }
  Request("REQ0000020", Zip(books));
  Run();
  EXPECT_EQ(Req("REQ0000020", "Last_Status_Info"), refused);
  EXPECT_EQ(Column("SELECT CONCAT(NumOperacion, ':', FechaPago) FROM " + E("sat_payments_master") + " ORDER BY Numero"),
            stored);
}

TEST_F(SatPaymentsImportTest, WhatIsSkippedIsNamedAndTheRestKept) {
  // A workbook in a folder beside a text file; a customer found by an RFC
  // holding a quote; one not found; a duplicate invoice.
  const std::string book = Workbook(
      {{kMasterHeader, Payment("1", "", "O'B800101AB1", "", "USD", 100), Payment("2", "", "", "NOBODY", "MXN", 5),
        Payment("3", "", "", "URE", "MXN", 7), Payment("", "", "", "URE", "MXN", 9)},
       {kDetailHeader, Line("1", "C", 3, 1, 100), Line("3", "B", 7, 1, 7), Line("3", "Z", 1, 2, 7)}});
  Request("REQ0000002", Zip({{"readme.txt", "léame"}, {"docs/pagos.XLSX", book}}));
  const std::string answer = Run();
  EXPECT_EQ(Req("REQ0000002", "Status"), "70");
  EXPECT_EQ(Req("REQ0000002", "Last_Status_Info"),
            "OK. Pagos omitidos (cliente no encontrado): pagos.XLSX renglón 3 Master_Id 2. Líneas omitidas (factura "
            "no encontrada o no única): pagos.XLSX renglón 3 Master_Id 3, pagos.XLSX renglón 4 Master_Id 3");
  EXPECT_EQ(answer, "OK");
  EXPECT_EQ(Column("SELECT CONCAT(Numero, ':', Customer_Supplier_Contact_Legal_Entity_Id, ':', TipoCambioP) FROM " +
                   E("sat_payments_master") + " WHERE TipoCambioP IS NOT NULL"),
            std::vector<std::string>{"41:CLI0000002:17.250000"});
  EXPECT_EQ(Value("SELECT COUNT(*) FROM " + E("sat_payments_master")), "2");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM " + E("sat_payments_detail")), "1");
  EXPECT_FALSE(std::filesystem::exists(dir_ + "tmp/" + em::kEntity + "/pagos.XLSX"));
}

TEST_F(SatPaymentsImportTest, AFailingWorkbookLeavesNothingOfItselfAndEveryFailureIsNamed) {
  const std::string good = Workbook({{kMasterHeader, Payment("1", pay::kCustomer, "", "", "MXN", 10)},
                                     {kDetailHeader, Line("1", "A", 1001, 1, 10)}});
  // Its second payment's amount is no number: its first payment, line and
  // number go back with it.
  const std::string bad = Workbook({{kMasterHeader, Payment("1", pay::kCustomer, "", "", "MXN", 10),
                                     Payment("2", pay::kCustomer, "", "", "MXN", "diez")},
                                    {kDetailHeader, Line("1", "A", 1001, 1, 10)}});
  const std::string one_sheet = Workbook({{kMasterHeader, Payment("1", pay::kCustomer, "", "", "MXN", 10)}});
  Request("REQ0000003", Zip({{"a.xlsx", bad}, {"b.xlsx", good}, {"c.xlsx", one_sheet}}));
  Request("REQ0000004", good);  // not zipped
  EXPECT_EQ(Run(),
            "|Error: a.xlsx: Error: TprocessSatPayments - ImportPaymentsLayout Monto 'diez' no es un número, c.xlsx: "
            "Error: TprocessSatPayments FillVirtualTable |Archivo ZIP Inválido...");
  EXPECT_EQ(Req("REQ0000003", "Status"), "9");
  EXPECT_EQ(Req("REQ0000004", "Status"), "9");
  EXPECT_EQ(Req("REQ0000004", "Last_Status_Info"), "Archivo ZIP Inválido...");
  // Only b.xlsx's payment, with the first number after the counter.
  EXPECT_EQ(Column("SELECT CONCAT(Numero, ':', Monto) FROM " + E("sat_payments_master")),
            std::vector<std::string>{"41:10.0000"});
  EXPECT_EQ(Value("SELECT COUNT(*) FROM " + E("sat_payments_detail")), "1");
  EXPECT_EQ(Value("SELECT Sat_Payments FROM " + E("next_numbers")), "41");
}

// A "," separates thousands only between groups of three digits: a decimal
// comma is no amount, never one read a hundred times larger.
TEST_F(SatPaymentsImportTest, ACommaIsAThousandsSeparatorOnlyBetweenThrees) {
  const struct {
    const char* shown;
    const char* status;
    const char* monto;  // "" none stored
  } cases[] = {{"1,234.56", "70", "1234.56"}, {"1234,56", "9", ""}, {"-1,5", "9", ""}, {"1,5,6", "9", ""}};
  int n = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    Exec("DELETE FROM " + E("sat_payments_master"));
    Exec("DELETE FROM " + E("sat_payments_detail"));
    const std::string id = "REQ00000" + std::to_string(n++);
    Request(id, Zip({{"a.xlsx", Workbook({{kMasterHeader, Payment("1", pay::kCustomer, "", "", "MXN", c.shown)},
                                          {kDetailHeader, Line("1", "A", 1001, 1, 10)}})}}));
    Run();
    EXPECT_EQ(Req(id, "Status"), c.status) << Req(id, "Last_Status_Info");
    if (*c.monto != '\0') {
      EXPECT_EQ(Column("SELECT Monto FROM " + E("sat_payments_master")), std::vector<std::string>{c.monto});
    } else {
      EXPECT_NE(Req(id, "Last_Status_Info").find(std::string("Monto '") + c.shown + "' no es un número"),
                std::string::npos);
      EXPECT_EQ(Value("SELECT COUNT(*) FROM " + E("sat_payments_master")), "0");
    }
  }
}

TEST_F(SatPaymentsImportTest, ACompanyWithoutCounterGetsOne) {
  Exec("DELETE FROM " + E("next_numbers"));
  Request("REQ0000005", Zip({{"p.xlsx", Workbook({{kMasterHeader, Payment("1", pay::kCustomer, "", "", "MXN", 1)},
                                                  {kDetailHeader}})}}));
  EXPECT_EQ(Run(), "OK");
  EXPECT_EQ(Value("SELECT CONCAT(Serie, Numero) FROM " + E("sat_payments_master")), "PA1");
  EXPECT_EQ(Value("SELECT CONCAT(Company, ':', Sat_Payments) FROM " + E("next_numbers")), "C01:1");
}

// The machine's clock, in whatever zone the machine is, at 18:00 UTC of
// 20 March 2024.
struct FixedClock : kvx::TKVXClock {
  kvx::TDateTime Now() override { return kvx::FromUnixTimeLocal(1710957600); }
};

TEST_F(SatPaymentsImportTest, TheIssueDateIsMexicanLocalTime) {
  FixedClock clock;
  controller_.SetClock(clock);
  Request("REQ0000006", Zip({{"p.xlsx", Workbook({{kMasterHeader, Payment("1", pay::kCustomer, "", "", "MXN", 1)},
                                                  {kDetailHeader}})}}));
  EXPECT_EQ(Run(), "OK");
  // Mexico City keeps UTC-6 all year since 2022.
  EXPECT_EQ(Value("SELECT DATE_FORMAT(FechaEmision, '%Y-%m-%d %H:%i:%s') FROM " + E("sat_payments_master")),
            "2024-03-20 12:00:00");
}

// A run that dies before the request's commit leaves nothing of it, and the
// request at 10 to be worked once more; the next run works it once.
TEST_F(SatPaymentsImportTest, ARunThatDiesLeavesTheRequestToRunOnceMore) {
  Request("REQ0000007", Zip({{"p.xlsx", Workbook({{kMasterHeader, Payment("1", pay::kCustomer, "", "", "MXN", 1)},
                                                  {kDetailHeader, Line("1", "A", 1001, 1, 1)}})}}));
  platform::ArmFault(platform::FaultPoint::DbCommit, 1);
  EXPECT_THROW(Run(), std::exception);
  platform::DisarmAllFaults();
  EXPECT_EQ(Req("REQ0000007", "Status"), "10");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM " + E("sat_payments_master")), "0");
  EXPECT_EQ(Value("SELECT Sat_Payments FROM " + E("next_numbers")), "40");
  EXPECT_EQ(Run(), "OK");
  EXPECT_EQ(Run(), "OK");
  EXPECT_EQ(Req("REQ0000007", "Status"), "70");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM " + E("sat_payments_master")), "1");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM " + E("sat_payments_detail")), "1");
}

}  // namespace
