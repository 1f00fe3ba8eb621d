// Tarvesk purchase invoices on the test MariaDB: "CreatePIs" requests with
// zipped workbooks written by openpyxl, their checks and log, the documents
// of a request created whole or not at all, and a database failure at every
// point of a request.
#include "addons/tarvesk/addon_tarvesk_processFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.CodePage.h"
#include "platform/Data.UniQuery.h"
#include "platform/ZipArchive.h"
#include "support/CommaLocale.h"
#include "support/DbFaultSweep.h"
#include "support/StatementFiles.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"

namespace {

using kvx::SQLLiteral;
using nlohmann::json;
namespace files = zzz::test::statements;

const json kHeadings = json::array(
    {"Contacto", "UUID", "Producto", "U.Negocio", "Proyecto", "Cuenta", "Cuenta_por_pagar", "Cuenta_de_banco",
     "Fecha_Póliza", "Referencia", "Descripción", "Subtotal", "IVA", "ISRId", "ISRMonto", "IVARetId", "IVARetMonto",
     "Total", "Tipo_pago", "Referencia_Pago", "Fecha_pago", "Monto_pago"});

// A sheet row that passes: the CFDI `uuid`, the given item and retentions.
json Row(const std::string& uuid, const std::string& item = "ITEM1", json isr_id = nullptr, json isr = nullptr,
         json vat_id = nullptr, json vat = nullptr, json day = "D:2024-03-05") {
  return json::array({"SUP1", uuid, item, "BU1", "PRJ1", "6000", "2100", "0123456789", day, "REF-" + uuid,
                      "Compra " + uuid, 1000.5, 160.08, isr_id, isr, vat_id, vat, 1160.58, "TR", "T-77",
                      "D:2024-03-06", 1160.58});
}

class TarveskTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ZZZ_REQUIRE(!files::Python().empty(), "python3 with openpyxl");
    dir_ = zzz::test::MakeTempDir("tarvesk") + "/";
    controller_.TempDirectory = dir_ + "tmp/";
    controller_.ConfigDirectory = dir_;
    zzz::test::UseTestDatabases(session_, Db(), &controller_, "E1");
    std::filesystem::create_directories(controller_.TempDirectory + "E1");
    Seed();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void Exec(const std::string& sql) {
    dac::TUniQuery q;
    ASSERT_EQ(session_.ExecuteQuery(&q, sql), "OK") << sql;
  }
  std::vector<std::string> Column(const std::string& sql) {
    dac::TUniQuery q;
    EXPECT_EQ(session_.OpenDataset(&q, sql, "", "", ""), "OK") << sql;
    std::vector<std::string> out;
    for (q.First(); !q.Eof(); q.Next()) out.push_back(q.Fields(0).IsNull() ? "<null>" : q.Fields(0).AsString());
    return out;
  }
  std::string Value(const std::string& sql) {
    auto v = Column(sql);
    return v.empty() ? "<no row>" : v[0];
  }

  void Seed() {
    for (const char* table :
         {"process", "attachments", "purchases_sales_master", "purchases_sales_detail", "next_numbers",
          "contacts_legal_entities", "electronic_invoice", "items", "business_units", "projects", "gl_accounts",
          "treasury_our_account", "taxes", "currencies", "currencies_exchanges"})
      Exec(std::string("DELETE FROM *database*.[") + table + "]");
    Exec("INSERT INTO *database*.[contacts_legal_entities] ([Id],[Company],[Name],[Tax_Id]) VALUES "
         "('SUP1','C1','Proveedor Uno','AAA010101AAA')");
    Exec("INSERT INTO *database*.[electronic_invoice] ([Id],[Company],[UUID],[Sender_TaxId],[Currency_Id]) VALUES "
         "('EI1','C1','U-1','AAA010101AAA','MXN'),('EI2','C1','U-2','AAA010101AAA','MXN'),"
         "('EI3','C1','U-3','AAA010101AAA','MXN'),('EI4','C1','U-USD','AAA010101AAA','USD'),"
         "('EI5','C1','U-EUR','AAA010101AAA','EUR'),('EI6','C2','U-OTHER','AAA010101AAA','MXN')");
    Exec("INSERT INTO *database*.[items] ([Id],[Company],[Measurement_Id]) VALUES ('ITEM1','C1','PZA')");
    Exec("INSERT INTO *database*.[business_units] ([Id],[Company]) VALUES ('BU1','C1'),('BU2','C2')");
    Exec("INSERT INTO *database*.[projects] ([Id],[Company]) VALUES ('PRJ1','C1')");
    Exec("INSERT INTO *database*.[gl_accounts] ([Id],[Company],[Account]) VALUES ('GL1','C1','6000'),"
         "('GL2','C1','2100')");
    Exec("INSERT INTO *database*.[treasury_our_account] ([Id],[Company],[Bank_Id],[Account_Number]) VALUES "
         "('OA1','C1','BNK','0123456789')");
    Exec("INSERT INTO *database*.[taxes] ([Id],[Company],[Tax_Type],[Percentage],[SAT_Impuesto_Id],[SAT_TipoFactor],"
         "[SAT_TasaOCuota_ValorMaximo]) VALUES ('IVA16','C1','IVA',16,'002','Tasa',0.16),"
         "('ISR10','C1','ISR',10,'001','Tasa',0.1),('IVARET','C1','IVA',10.6667,'002','Tasa',0.106667)");
    Exec("INSERT INTO *database*.[currencies] ([Id],[Company],[Code],[Local_Currency]) VALUES "
         "('CMXN','C1','MXN',1),('CUSD','C1','USD',0),('CEUR','C1','EUR',0)");
    Exec("INSERT INTO *database*.[currencies_exchanges] ([Id],[Company],[Currency],[Date],[Exchange]) VALUES "
         "('X1','C1','CUSD','2024-03-05',17.1234),('X2','C1','CUSD','2024-03-04',99)");
  }

  std::string Book(const std::vector<json>& rows) {
    json sheet = json::array({kHeadings});
    for (const json& r : rows) sheet.push_back(r);
    return files::Xlsx(sheet, dir_ + "b" + std::to_string(++books_) + ".xlsx");
  }
  // A queued "CreatePIs" request (`code` as the front end wrote it) of
  // company C1 with `file` attached.
  void Queue(const std::string& id, const std::string& file, const char* code = "CreatePIs") {
    Exec("INSERT INTO *database*.[process] ([Id],[Process_Type],[Parameters_0],[Status],[Company]) VALUES (" +
         SQLLiteral(id) + ",'Addons'," + SQLLiteral(code) + ",10,'C1')");
    std::string hex;
    for (unsigned char c : file) hex += "0123456789ABCDEF"[c >> 4], hex += "0123456789ABCDEF"[c & 15];
    Exec("INSERT INTO *database*.[attachments] ([Id],[Link_Id],[File]) VALUES (" + SQLLiteral("A" + id) + "," +
         SQLLiteral(id) + ",X'" + hex + "')");
  }
  std::string Run() {
    kvx::addons::Taddon_tarvesk_processFiles addon;
    addon.SetKVXUserSession(&session_);
    return addon.Execute_Bulk();
  }
  std::string Status(const std::string& id) {
    return Value("SELECT [Status] FROM *database*.[process] WHERE [Id]=" + SQLLiteral(id)) + " " +
           Value("SELECT [Last_Status_Info] FROM *database*.[process] WHERE [Id]=" + SQLLiteral(id));
  }
  // The text of each "ProcessLog.txt" attached to request `id` (stored in the
  // single-byte code page).
  std::vector<std::string> Logs(const std::string& id) {
    dac::TUniQuery q;
    EXPECT_EQ(session_.OpenDataset(&q,
                                   "SELECT [File],[File_Name],[File_Type],[Company] FROM *database*.[attachments] "
                                   "WHERE [Link_Id]=" +
                                       SQLLiteral(id) + " AND [File_Name]='ProcessLog.txt'",
                                   "", "", ""),
              "OK");
    std::vector<std::string> out;
    for (q.First(); !q.Eof(); q.Next()) {
      EXPECT_EQ(q.FieldByName("File_Type").AsString(), "txt");
      EXPECT_EQ(q.FieldByName("Company").AsString(), "C1");
      auto zip = platform::ZipArchive::OpenMemory(q.FieldByName("File").AsBytes());
      EXPECT_EQ(zip->Entry(0).name, "ProcessLog.txt");
      std::string text;
      zip->ReadEntry(0, 4096, [&](const char* d, size_t n) { text.append(d, n); });
      out.push_back(kvx::AnsiToUtf8(text));
    }
    return out;
  }
  int Documents() { return std::stoi(Value("SELECT COUNT(*) FROM *database*.[purchases_sales_master]")); }
  std::string Counter() { return Value("SELECT [Purchase_Invoice] FROM *database*.[next_numbers]"); }
  bool WorkFoldersGone() { return std::filesystem::is_empty(controller_.TempDirectory + "E1"); }

  kvx::TKVXServerController controller_;
  kvx::TKVXUserSession session_;
  std::string dir_;
  int books_ = 0;
};

// The second of three rows names an item that does not exist: one line, for
// that row; nothing created, not even for the rows that pass.
TEST_F(TarveskTest, OneFailedRowCreatesNothingAndLogsIt) {
  Queue("R1", files::Zip({{"Enero/Compras.xlsx", Book({Row("U-1"), Row("U-2", "NOPE"), Row("U-3")})}}));
  EXPECT_EQ(Run(), "|Error: Revisar ProcessLog.txt");
  EXPECT_EQ(Status("R1"), "9 Error: Revisar ProcessLog.txt");
  EXPECT_EQ(Logs("R1"), std::vector<std::string>{"Renglón 3: Producto con número NOPE NO existe\r\n"});
  EXPECT_EQ(Documents(), 0);
  EXPECT_EQ(Counter(), "<no row>");
  EXPECT_TRUE(WorkFoldersGone());
}

// Two workbooks that pass, read under a comma locale: one document per row,
// numbered on; rate, retention slots, amounts and dates as the sheet gives
// them.
TEST_F(TarveskTest, TwoPassingWorkbooksBecomeNumberedDocuments) {
  Queue("R1", files::Zip({{"a.xlsx", Book({Row("U-1", "ITEM1", "ISR10", 100, "IVARET", 106.67),
                                           Row("U-2", "ITEM1", nullptr, nullptr, "IVARET", 106.67)})},
                          {"b.XLSX", Book({Row("U-USD"), Row("U-3", "ITEM1", "ISR10", 0)})}}));
  {
    zzz::test::CommaLocale comma;
    EXPECT_EQ(Run(), "OK");
  }
  EXPECT_EQ(Status("R1"), "70 OK");
  EXPECT_TRUE(Logs("R1").empty());
  EXPECT_EQ(Counter(), "4");
  auto doc = [&](const std::string& uuid, const std::string& column) {
    return Value("SELECT m.[" + column + "] FROM *database*.[purchases_sales_master] m JOIN "
                 "*database*.[purchases_sales_detail] d ON d.[Purchases_Sales_Id]=m.[Id] WHERE d.[SAT_Cfdi_UUID]=" +
                 SQLLiteral(uuid));
  };
  auto line = [&](const std::string& uuid, const std::string& column) {
    return Value("SELECT [" + column + "] FROM *database*.[purchases_sales_detail] WHERE [SAT_Cfdi_UUID]=" +
                 SQLLiteral(uuid));
  };
  EXPECT_EQ((std::vector<std::string>{doc("U-1", "Number"), doc("U-2", "Number"), doc("U-USD", "Number"),
                                      doc("U-3", "Number")}),
            (std::vector<std::string>{"1", "2", "3", "4"}));
  EXPECT_EQ(doc("U-1", "Type_Code"), "PI");
  EXPECT_EQ(doc("U-1", "Status"), "10");
  EXPECT_EQ(doc("U-1", "Total_Subtotal"), "1000.5");
  EXPECT_EQ(doc("U-1", "Total_Tax_Retentions"), "206.67");
  EXPECT_EQ(doc("U-1", "DateTime").substr(0, 10), "2024-03-05");
  EXPECT_EQ(doc("U-1", "Treasury_Date").substr(0, 10), "2024-03-06");
  EXPECT_EQ(doc("U-1", "Treasury_Source_Our_Account_Id"), "OA1");
  EXPECT_EQ(doc("U-1", "GL_Account_Receivable_Payable_Id"), "GL2");
  EXPECT_EQ(doc("U-1", "Currency_Exchange"), "1");
  EXPECT_EQ(doc("U-USD", "Currency_Exchange"), "17.1234");
  EXPECT_EQ(doc("U-USD", "Currency_Id"), "CUSD");
  EXPECT_EQ(line("U-1", "Auxiliary_Account_Id"), "GL1");
  EXPECT_EQ(line("U-1", "Document_Tax_Sales1_Id"), "IVA16");
  EXPECT_EQ(line("U-1", "Measure_Id"), "PZA");
  // Both retentions: income tax in slot 1, VAT in slot 2; VAT alone in slot
  // 1; an income tax of 0 still fills its slot.
  EXPECT_EQ(line("U-1", "Document_Tax_Retention1_Id") + "/" + line("U-1", "Document_Tax_Retention2_Id"),
            "ISR10/IVARET");
  EXPECT_EQ(line("U-1", "Document_Tax_Retention2_Amount"), "106.67");
  EXPECT_EQ(line("U-1", "Document_Tax_Retention1_Impuestos"), "001");
  EXPECT_EQ(line("U-2", "Document_Tax_Retention1_Id") + "/" + line("U-2", "Document_Tax_Retention2_Id"),
            "IVARET/<null>");
  EXPECT_EQ(line("U-3", "Document_Tax_Retention1_Id") + " " + line("U-3", "Document_Tax_Retention1_Amount"),
            "ISR10 0");
  EXPECT_TRUE(WorkFoldersGone());
}

// A failing workbook before a valid one: nothing of either, one log with
// every problem of the request, each naming its row and value; outside
// texts stay values.
TEST_F(TarveskTest, AFailedWorkbookLeavesNothingOfTheOthers) {
  json bad = Row("U-EUR");
  bad[4] = "'; DROP TABLE projects; --";
  json no_isr_id = Row("U-1", "ITEM1", nullptr, 50);
  json bad_day = Row("U-2", "ITEM1", nullptr, nullptr, nullptr, nullptr, "32/13/2024");
  bad_day[11] = "mil";
  Queue("R1", files::Zip({{"a.xlsx", Book({bad, no_isr_id, bad_day})}, {"b.xlsx", Book({Row("U-3")})}}));
  EXPECT_EQ(Run(), "|Error: Revisar ProcessLog.txt");
  EXPECT_EQ(Status("R1"), "9 Error: Revisar ProcessLog.txt");
  EXPECT_EQ(Logs("R1"), std::vector<std::string>{
                            "Archivo a.xlsx:\r\n"
                            "Renglón 2: Proyecto con código '; DROP TABLE projects; -- NO existe\r\n"
                            "Renglón 2: Tipo de cambio de EUR del 05/03/2024 NO existe\r\n"
                            "Renglón 3: ISRMonto 50.00 sin ISRId\r\n"
                            "Renglón 4: Fecha_Póliza '32/13/2024' NO es una fecha\r\n"
                            "Renglón 4: Subtotal 'mil' NO es un importe\r\n"});
  EXPECT_EQ(Documents(), 0);
  EXPECT_EQ(Counter(), "<no row>");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[projects]"), "1");
}

// Rows of one request that name the same records are each checked on their
// own: a missing item is logged for every row naming it, a rate is the one
// of the row's own day, and an item named in other case or with a trailing
// space is the company's item as the database matches it. A failed request
// leaves nothing for the next one to see.
TEST_F(TarveskTest, RowsNamingTheSameRecordsAreCheckedEachOnTheirOwn) {
  Exec("INSERT INTO *database*.[electronic_invoice] ([Id],[Company],[UUID],[Sender_TaxId],[Currency_Id]) VALUES "
       "('EI7','C1','U-USD2','AAA010101AAA','USD')");
  auto on = [](const std::string& uuid, const char* day) {
    return Row(uuid, "ITEM1", nullptr, nullptr, nullptr, nullptr, day);
  };
  Queue("R1", files::Zip({{"a.xlsx", Book({Row("U-1"), Row("U-2", "NOPE"), Row("U-3", "NOPE"), Row("U-USD"),
                                           on("U-USD2", "D:2024-03-07")})}}));
  Queue("R2", files::Zip({{"a.xlsx", Book({Row("U-1", "item1 "), Row("U-2"), Row("U-USD"),
                                           on("U-USD2", "D:2024-03-04")})}}));
  EXPECT_EQ(Run(), "|Error: Revisar ProcessLog.txt");
  EXPECT_EQ(Logs("R1"), std::vector<std::string>{"Renglón 3: Producto con número NOPE NO existe\r\n"
                                                 "Renglón 4: Producto con número NOPE NO existe\r\n"
                                                 "Renglón 6: Tipo de cambio de USD del 07/03/2024 NO existe\r\n"});
  EXPECT_EQ(Status("R2"), "70 OK");
  auto line = [&](const std::string& uuid, const std::string& column) {
    return Value("SELECT [" + column + "] FROM *database*.[purchases_sales_detail] WHERE [SAT_Cfdi_UUID]=" +
                 SQLLiteral(uuid));
  };
  EXPECT_EQ(line("U-1", "Item_Id") + " " + line("U-1", "Measure_Id"), "ITEM1 PZA");
  EXPECT_EQ(line("U-2", "Item_Id") + " " + line("U-2", "Measure_Id"), "ITEM1 PZA");
  EXPECT_EQ(line("U-USD", "BaseItem_Currency_Exchange"), "17.1234");
  EXPECT_EQ(line("U-USD2", "BaseItem_Currency_Exchange"), "99");
  EXPECT_EQ(Documents(), 4);
}

// The queue takes a code in other case or with a trailing blank, as the
// database compares it; each request so taken is worked and answered.
TEST_F(TarveskTest, ACodeInOtherCaseOrWithATrailingBlankIsWorkedAndAnswered) {
  Queue("R1", files::Zip({{"a.xlsx", Book({Row("U-1")})}}), "createpis");
  Queue("R2", files::Zip({{"a.xlsx", Book({Row("U-2")})}}), "CreatePIs ");
  EXPECT_EQ(Run(), "OK");
  EXPECT_EQ(Status("R1"), "70 OK");
  EXPECT_EQ(Status("R2"), "70 OK");
  EXPECT_EQ(Documents(), 2);
}

// A peso CFDI written "MN", "Pesos" (CFDI 3.2) or "MXP" (the former code),
// codes the company's currencies lack: a document with no currency and rate
// 0, which the purchase-invoice process books in pesos. Another code the
// company lacks is told as no currency of the company, not as a missing
// rate.
TEST_F(TarveskTest, APesoCfdiWhoseCodeTheCompanyLacksHasNoCurrencyAndRate0) {
  Exec(
      "INSERT INTO *database*.[electronic_invoice] ([Id],[Company],[UUID],[Sender_TaxId],[Currency_Id]) VALUES "
      "('EI8','C1','U-MN','AAA010101AAA','MN'),('EI9','C1','U-PESOS','AAA010101AAA','Pesos'),"
      "('EI10','C1','U-GBP','AAA010101AAA','GBP'),('EI11','C1','U-MXP','AAA010101AAA','MXP'),"
      "('EI12','C1','U-XYZ','AAA010101AAA','XYZ')");
  Queue("R1", files::Zip({{"a.xlsx", Book({Row("U-MN"), Row("U-PESOS"), Row("U-MXP")})}}));
  Queue("R2", files::Zip({{"a.xlsx", Book({Row("U-GBP"), Row("U-XYZ")})}}));
  Run();
  EXPECT_EQ(Status("R1"), "70 OK");
  for (const char* uuid : {"U-MN", "U-PESOS", "U-MXP"})
    EXPECT_EQ(Value("SELECT CONCAT(IFNULL(m.[Currency_Id],'<null>'),' ',m.[Currency_Exchange]) FROM "
                    "*database*.[purchases_sales_master] m JOIN *database*.[purchases_sales_detail] d ON "
                    "d.[Purchases_Sales_Id]=m.[Id] WHERE d.[SAT_Cfdi_UUID]=" +
                    SQLLiteral(uuid)),
              "<null> 0.0000")
        << uuid;
  EXPECT_EQ(Status("R2"), "9 Error: Revisar ProcessLog.txt");
  EXPECT_EQ(Logs("R2"), std::vector<std::string>{"Renglón 2: Moneda GBP NO existe\r\n"
                                                 "Renglón 3: Moneda XYZ NO existe\r\n"});
}

// A database failure at every statement and commit of one request leaves
// nothing and no number spent; queued again, the request is created once.
TEST_F(TarveskTest, AFailureAnywhereKeepsNothingAndRequeuedCreatesOnce) {
  const std::string zip = files::Zip({{"a.xlsx", Book({Row("U-1"), Row("U-2")})}});
  auto seed = [&] {
    Seed();
    Queue("R1", zip);
  };
  seed();
  const zzz::test::DbCalls calls = zzz::test::CountDbCalls([&] { ASSERT_EQ(Run(), "OK"); });
  ASSERT_EQ(Documents(), 2);
  zzz::test::SweepDbFaults(
      calls, seed,
      [&] {
        try {
          Run();
        } catch (...) {
        }
      },
      [&] {
        EXPECT_EQ(Documents(), 0);
        EXPECT_EQ(Counter(), "<no row>");
        Exec("UPDATE *database*.[process] SET [Status]=10");
        EXPECT_EQ(Run(), "OK");
        EXPECT_EQ(Documents(), 2);
        EXPECT_EQ(Counter(), "2");
        EXPECT_EQ(Status("R1"), "70 OK");
        EXPECT_TRUE(WorkFoldersGone());
      });
}

}  // namespace
