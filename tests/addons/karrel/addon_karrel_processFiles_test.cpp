// The Karrel add-on on the test MariaDB: waiting journal lines linked to the
// company's CFDI by each rule of their reference, ambiguous and partial
// references, the counterpart's RFC, the derived accounts, payment sheets
// written into the lines of their invoices, and a failure at any statement
// of a line's look-up or a payment request leaving nothing of it.
#include "addons/karrel/addon_karrel_processFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniQuery.h"
#include "support/CommaLocale.h"
#include "support/DbFaultSweep.h"
#include "support/StatementFiles.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"

namespace {

using kvx::SQLLiteral;
using kvx::addons::Taddon_karrel_processFiles;
using nlohmann::json;
namespace files = zzz::test::statements;

constexpr char kOwn[] = "KAR010101AAA";    // the company's RFC
constexpr char kVendor[] = "VEN020202BBB";  // a counterpart
constexpr char kOther[] = "OTR030303CCC";
constexpr char kUuid1[] = "11111111-2222-3333-4444-555555555555";
constexpr char kUuid2[] = "0123abcd-4567-89ef-0123-456789abcdef";
constexpr char kUuid3[] = "aaaaaa11-bbbb-bb22-cccc-cc33dddddd44";

class KarrelTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    dir_ = zzz::test::MakeTempDir("karrel") + "/";
    controller_.TempDirectory = dir_ + "tmp/";
    controller_.ConfigDirectory = dir_;
    zzz::test::UseTestDatabases(session_, Db(), &controller_, "E1");
    std::filesystem::create_directories(controller_.TempDirectory + "E1");
    Seed();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void Seed() {
    for (const char* t : {"gl_journals_import_detail", "electronic_invoice", "legal_entities", "process", "attachments"})
      Exec(std::string("DELETE FROM *database*.[") + t + "]");
    Exec("INSERT INTO *database*.[legal_entities] ([Id],[Tax_Id]) VALUES ('C01'," + SQLLiteral(kOwn) +
         "),('C02','OTRA010101ZZZ')");
    // Id, company, type, series, number, UUID, sender, receiver, total.
    const std::vector<std::vector<std::string>> invoices = {
        {"E01", "C01", "ECfdi32In", "CFDAB", "1234", kUuid1, kOwn, kVendor, "116"},
        {"E02", "C01", "ECfdi33In", "CFD-", "12345", "E02-UUID", kVendor, kOwn, "200"},
        {"E03", "C01", "ECfdi33In", "AB-X", "123", "E03-UUID", kOther, kVendor, "300"},
        {"E04", "C01", "ECfdi33In", "Z", "1", kUuid2, kVendor, kOwn, "400"},
        {"E05", "C01", "ECfdi33In", "DUP", "7", "E05-UUID", kVendor, kOwn, "500"},
        {"E06", "C01", "ECfdi33In", "DUP", "7", "E06-UUID", kVendor, kOwn, "600"},
        {"E07", "C02", "ECfdi32In", "CFDAB", "4321", "E07-UUID", kOwn, kVendor, "700"},
        // Partial UUIDs of the vendor: E08 and E09 share parts, E10 stands alone.
        {"E08", "C01", "ECfdi33In", "P", "8", "aaaaaa11-bbbb-bb22-cccc-cc99eeeeee55", kVendor, kOwn, "800"},
        {"E09", "C01", "ECfdi33In", "P", "9", kUuid3, kVendor, kOwn, "900"},
        {"E10", "C01", "ECfdi33In", "P", "10", "ab1c0000-1111-2222-3333-444455556666", kVendor, kOwn, "1000"},
    };
    for (const auto& i : invoices)
      Exec(
          "INSERT INTO *database*.[electronic_invoice] ([Id],[Company],[Type_Code],[Serie],[Number],[UUID],"
          "[Sender_TaxId],[Receptor_TaxId],[Total_Amount],[Currency_Id],[Currency_Exchange]) VALUES (" +
          SQLLiteral(i[0]) + "," + SQLLiteral(i[1]) + "," + SQLLiteral(i[2]) + "," + SQLLiteral(i[3]) + "," + i[4] +
          "," + SQLLiteral(i[5]) + "," + SQLLiteral(i[6]) + "," + SQLLiteral(i[7]) + "," + i[8] + ",'USD',17.5)");
  }
  void Line(const std::string& id, const std::string& company, const std::string& number,
            const std::string& taxpayer, int mark = 60) {
    Exec(
        "INSERT INTO *database*.[gl_journals_import_detail] ([Id],[Company],[xx_number],[xx_taxpayer_id],"
        "[status_process]) VALUES (" +
        SQLLiteral(id) + "," + SQLLiteral(company) + "," + SQLLiteral(number) + "," + SQLLiteral(taxpayer) + "," +
        SQLLiteral(mark) + ")");
  }
  void Exec(const std::string& sql) {
    dac::TUniQuery q;
    ASSERT_EQ(session_.ExecuteQuery(&q, sql), "OK") << sql;
  }
  std::string Value(const std::string& sql) {
    dac::TUniQuery q;
    EXPECT_EQ(session_.OpenDataset(&q, sql, "", "", "test"), "OK") << sql;
    return q.IsEmpty() ? "<none>" : q.Fields(0).AsString();
  }
  // status_process, UUID_CFDI, RFC_CFDI, MontoTotal_CFDI, Moneda_CFDI,
  // TipCamb_CFDI and xx_vinculo of a line.
  std::string Outcome(const std::string& id) {
    return Value(
        "SELECT CONCAT_WS('|',[status_process],IFNULL([UUID_CFDI],''),IFNULL([RFC_CFDI],''),"
        "IFNULL([MontoTotal_CFDI],''),IFNULL([Moneda_CFDI],''),IFNULL([TipCamb_CFDI],''),IFNULL([xx_vinculo],'')) "
        "FROM *database*.[gl_journals_import_detail] WHERE [Id]=" +
        SQLLiteral(id));
  }
  std::string Run() {
    Taddon_karrel_processFiles addon;
    addon.SetKVXUserSession(&session_);
    return addon.Execute_Bulk();
  }

  // A payment request with `file` attached (`code` as the front end wrote
  // it).
  void Queue(const std::string& id, const std::string& file, const char* company = "C01",
             const char* code = "REGISTRO_PAGOS") {
    Exec(
        "INSERT INTO *database*.[process] ([Id],[Process_Type],[Company],[Status],[Request_DateTime],"
        "[Parameters_0]) VALUES (" +
        SQLLiteral(id) + ",'Addons'," + SQLLiteral(company) + ",10,'2024-05-01'," + SQLLiteral(code) + ")");
    Exec("INSERT INTO *database*.[attachments] ([Id],[Link_Id],[File]) VALUES (" + SQLLiteral("A" + id) + "," +
         SQLLiteral(id) + "," + kvx::SQLBytesLiteral(file) + ")");
  }
  std::string Request(const std::string& id) {
    return Value("SELECT CONCAT([Status],' ',IFNULL([Last_Status_Info],'')) FROM *database*.[process] WHERE [Id]=" +
                 SQLLiteral(id));
  }
  std::string Book(const json& rows) { return files::Xlsx(rows, dir_ + "b" + std::to_string(++books_) + ".xlsx"); }
  // The payment columns of every line, in Id order.
  std::string Payments() {
    return Value(
        "SELECT GROUP_CONCAT(CONCAT_WS('|',[Id],IFNULL([xx_moneda_original],'-'),IFNULL([xx_monto_pago_impuesto],'-'),"
        "IFNULL([xx_num_cheque],'-'),IFNULL([xx_monto_cheque],'-'),IFNULL([xx_tipo_pago],'-'),"
        "IFNULL([xx_cuenta_bancaria],'-'),IFNULL([xx_no_anticipo],'-'),IFNULL([xx_cancelado],'-'),"
        "IFNULL([xx_fecha_cheque],'-'),IFNULL([xx_fecha_aplicacion],'-')) ORDER BY [Id] SEPARATOR ' ') "
        "FROM *database*.[gl_journals_import_detail]");
  }

  kvx::TKVXServerController controller_;
  kvx::TKVXUserSession session_;
  std::string dir_;
  int books_ = 0;
};

const json kPaymentHeading =
    json::array({"Numero_Factura", "RFC", "Moneda _Original", "Monto_Pago_Impuesto", "Num_Cheque_o_Doc",
                 "Monto_Cheque_o_Doc", "Tipo_Pago", "Cuenta_Bancaria", "No_Anticipo", "Cancelado", "Fecha_Cheque",
                 "FechaAplicacion"});

TEST_F(KarrelTest, ReferencesAreReadIntoKeys) {
  const kvx::addons::TKarrelKeys cfd = Taddon_karrel_processFiles::KeysOf("CFDAB 1234-5");
  ASSERT_TRUE(cfd.cfd32);
  EXPECT_EQ(cfd.cfd32->series, "CFDAB");
  EXPECT_EQ(cfd.cfd32->folio, 1234);
  EXPECT_EQ(Taddon_karrel_processFiles::KeysOf("CFDAB 1234").cfd32->folio, 1234);
  EXPECT_FALSE(Taddon_karrel_processFiles::KeysOf("CFD 1234-5").cfd32);
  // A folio that is no number finds nothing rather than what the server
  // makes of its leading digits.
  EXPECT_FALSE(Taddon_karrel_processFiles::KeysOf("CFDAB 12X4").cfd32);
  const kvx::addons::TKarrelKeys mixed = Taddon_karrel_processFiles::KeysOf("AB-00123 X");
  ASSERT_TRUE(mixed.serialFolio);
  EXPECT_EQ(mixed.serialFolio->series, "AB-X");
  EXPECT_EQ(mixed.serialFolio->folio, 123);
  EXPECT_FALSE(Taddon_karrel_processFiles::KeysOf("ABC").serialFolio);

  EXPECT_EQ(Taddon_karrel_processFiles::KeysOf(" 0123abcd456789ef0123456789abcdef\t").uuid, kUuid2);
  // 34 stored characters: parts of 5, blanks kept in the key.
  const kvx::addons::TKarrelKeys blanks = Taddon_karrel_processFiles::KeysOf(" 0123abcd456789ef0123456789abcdef ");
  EXPECT_EQ(blanks.parts, (std::vector<std::string>{" 0123", "abcd4", "56789", "ef012", "34567", "89abc"}));
  const kvx::addons::TKarrelKeys whole = Taddon_karrel_processFiles::KeysOf("0123ABCD-4567-89ef-0123-456789abcdef");
  EXPECT_TRUE(whole.uuid.empty());
  EXPECT_EQ(whole.parts, (std::vector<std::string>{"0123ab", "cd4567", "89ef01", "234567", "89abcd", "ef"}));
  EXPECT_EQ(Taddon_karrel_processFiles::PartialScore(whole.parts, kUuid2), 6);
  EXPECT_TRUE(Taddon_karrel_processFiles::KeysOf("0123456789012345678901234567").parts.size() == 6);
  EXPECT_TRUE(Taddon_karrel_processFiles::KeysOf("012345678901234567890123456").parts.empty());

  EXPECT_EQ(Taddon_karrel_processFiles::AccountOf("1105-001-000123-45"), "000123-45");
  EXPECT_EQ(Taddon_karrel_processFiles::AccountOf("1105-001-0"), "0");
  EXPECT_EQ(Taddon_karrel_processFiles::AccountOf("1105-001-"), "");
  EXPECT_EQ(Taddon_karrel_processFiles::AccountOf("ñññññññññABCDEFGHIJK"), "ABCDEFGHI");
}

// A wildcard of the outside text is no wildcard in the pattern.
TEST_F(KarrelTest, LikePatternsMatchTheTextAsItStands) {
  struct {
    const char* value;
    const char* text;
    kvx::TLikeMatch match;
    const char* matches;
  } cases[] = {
      {"ab1c", "a_1", kvx::TLikeMatch::Contains, "0"},  {"xa_1%y", "a_1%", kvx::TLikeMatch::Contains, "1"},
      {"A1234", "A123", kvx::TLikeMatch::StartsWith, "1"}, {"xA123", "A123", kvx::TLikeMatch::StartsWith, "0"},
      {"a\\b", "a\\b", kvx::TLikeMatch::StartsWith, "1"}, {"axb", "a\\b", kvx::TLikeMatch::StartsWith, "0"},
      {"it's", "'s", kvx::TLikeMatch::Contains, "1"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Value("SELECT CONCAT(" + SQLLiteral(c.value) + " LIKE " + kvx::SQLLikePattern(c.text, c.match) + ")"),
              c.matches)
        << c.value << " / " << c.text;
}

TEST_F(KarrelTest, EachRuleLinksTheOneCfdiItNames) {
  struct {
    const char* id;
    const char* company;
    const char* number;
    const char* taxpayer;
    std::string outcome;
  } cases[] = {
      // Rule 1; the company sent it, so the counterpart is its receiver.
      {"L01", "C01", "CFDAB 1234-5", "", std::string("0|") + kUuid1 + "|" + kVendor + "|116.0000|USD|17.500000|"},
      {"L02", "C01", "CFDAB 1234", "", std::string("0|") + kUuid1 + "|" + kVendor + "|116.0000|USD|17.500000|"},
      // Rule 2: series "CFD-", folio 12345, received from the vendor.
      {"L03", "C01", "CFD 1234-5", kVendor, std::string("0|E02-UUID|") + kVendor + "|200.0000|USD|17.500000|"},
      {"L04", "C01", "AB-00123 X", kVendor, std::string("0|E03-UUID|") + kOther + "|300.0000|USD|17.500000|"},
      // Rule 3, blanks around.
      {"L05", "C01", "  0123abcd456789ef0123456789abcdef ", "",
       std::string("0|") + kUuid2 + "|" + kVendor + "|400.0000|USD|17.500000|"},
      // Two CFDI for one rule: nothing.
      {"L06", "C01", "DUP 7", kVendor, "0||||||"},
      // Another company's CFDI is not found.
      {"L07", "C02", "CFDAB 4321", "", std::string("0|E07-UUID|") + kOwn + "|700.0000|USD|17.500000|"},
      {"L08", "C02", "CFDAB 1234", "", "0||||||"},
      // Rule 4 on a whole UUID with hyphens: all six parts.
      {"L09", "C01", "aaaaaa11-bbbb-bb22-cccc-cc33dddddd44", kVendor,
       std::string("0|") + kUuid3 + "|" + kVendor + "|900.0000|USD|17.500000|6 partes"},
      // E08 and E09 share four parts of this key each: a tie.
      {"L10", "C01", "aaaaaa11bbbbbb22cccccc00ffffff00", kVendor, "0||||||"},
      // The exact rule 3 match stands; no partial look-up replaces it.
      {"L11", "C01", "0123abcd456789ef0123456789abcdef", kVendor,
       std::string("0|") + kUuid2 + "|" + kVendor + "|400.0000|USD|17.500000|"},
      // Wildcards of the reference are plain characters.
      {"L12", "C01", "a_1%a_1%a_1%a_1%a_1%a_1%a_1%", kVendor, "0||||||"},
      {"L13", "C01", "nothing at all", kVendor, "0||||||"},
  };
  for (const auto& c : cases) Line(c.id, c.company, c.number, c.taxpayer);
  // A line looked up already, or linked, is not taken again.
  Line("L14", "C01", "CFDAB 1234", "", 0);
  Line("L15", "C01", "CFDAB 1234", "", 9);
  EXPECT_EQ(Run(), "OK");
  for (const auto& c : cases) EXPECT_EQ(Outcome(c.id), c.outcome) << c.number;
  EXPECT_EQ(Outcome("L14"), "0||||||");
  EXPECT_EQ(Outcome("L15"), "9||||||");
}

// The partial look-up links the CFDI sharing the most parts, whatever order
// the server returns them in.
TEST_F(KarrelTest, ThePartialMatchWithMostPartsLinks) {
  // Parts "aaaaa", "a11bb", "bbbb2", "2cccc", "cc99e", "eeeee"; E08 shares all
  // six, E09 (read last) four.
  Line("L01", "C01", "aaaaaa11bbbbbb22cccccc99eeeeee", kVendor);
  Exec("UPDATE *database*.[electronic_invoice] SET [Id]='E99' WHERE [Id]='E09'");
  EXPECT_EQ(Run(), "OK");
  EXPECT_EQ(Value("SELECT CONCAT_WS('|',[UUID_CFDI],[xx_vinculo]) FROM *database*.[gl_journals_import_detail]"),
            "aaaaaa11-bbbb-bb22-cccc-cc99eeeeee55|6 partes");
}

TEST_F(KarrelTest, AccountsAreDerivedOnce) {
  Exec(
      "INSERT INTO *database*.[gl_journals_import_detail] ([Id],[Company],[NumCta],[NumCta_Zelkor]) VALUES "
      "('A1','C01','1105-001-000123-45',''),('A2','C01','1105-001',''),('A3','C01','1105-001-000123-45',NULL),"
      "('A4','C01','1105-001-000123-45','kept')");
  Taddon_karrel_processFiles addon;
  addon.SetKVXUserSession(&session_);
  EXPECT_EQ(addon.FillNumctaZelkor(), "");
  EXPECT_EQ(Value("SELECT GROUP_CONCAT(IFNULL([NumCta_Zelkor],'null') ORDER BY [Id]) FROM "
                  "*database*.[gl_journals_import_detail]"),
            "000123-45,,null,kept");
}

// A failure anywhere in a line's look-up undoes it and marks the line 9; a
// failure of that mark leaves the line waiting. Nothing half-linked stays.
TEST_F(KarrelTest, AFailedLookUpKeepsNothing) {
  const auto seed = [&] {
    Seed();
    Line("L01", "C01", "aaaaaa11-bbbb-bb22-cccc-cc33dddddd44", kVendor);
  };
  seed();
  Taddon_karrel_processFiles addon;
  addon.SetKVXUserSession(&session_);
  const zzz::test::DbCalls calls = zzz::test::CountDbCalls([&] { EXPECT_EQ(addon.FillUUID("L01"), "OK"); });
  ASSERT_GT(calls.statements, 3);
  zzz::test::SweepDbFaults(
      calls, seed,
      [&] {
        try {
          addon.FillUUID("L01");
        } catch (const std::exception&) {
        }
      },
      [&] {
        const std::string outcome = Outcome("L01");
        EXPECT_TRUE(outcome == "9||||||" || outcome == "60||||||") << outcome;
      });
}

// The lines of each invoice number and RFC of the company take the sheet's
// payment; an invoice number is whole, never the beginning of another.
TEST_F(KarrelTest, PaymentsAreWrittenIntoTheirInvoicesLines) {
  ZZZ_REQUIRE(!files::Python().empty(), "python3 with openpyxl");
  const zzz::test::CommaLocale comma;
  Line("P1", "C01", "A123", kVendor);
  Line("P2", "C01", "A123-1", kVendor);
  Line("P3", "C01", "A1234", kVendor);
  Line("P4", "C01", "A123", kOther);
  Line("P5", "C02", "A123", kVendor);
  Line("P6", "C01", "B_9", kVendor);
  Line("P7", "C01", "BX9", kVendor);
  Exec("UPDATE *database*.[gl_journals_import_detail] SET [xx_fecha_cheque]='2024-01-01' WHERE [Id]='P6'");
  const std::string book = Book(json::array(
      {kPaymentHeading,
       json::array({"A123", kVendor, "MXN", "1,000.50", "CH-1", 1000.5, "03", "0123", "", "No", "D:2024-03-05",
                    "D:2024-03-06"}),
       json::array({"B_9", kVendor, "USD", "10", "T-2", "10", "02", "", "AN-1", "Si", "", "06/03/2024"}),
       json::array({"", kVendor, "USD", "99", "T-3", "99", "02", "", "", "", "", ""})}));
  Queue("R1", files::Zip({{"pagos/marzo.xlsx", book}, {"leeme.txt", "nada"}}));
  EXPECT_EQ(Run(), "OK");
  EXPECT_EQ(Request("R1"), "70 OK");
  EXPECT_EQ(Payments(),
            "P1|MXN|1000.5000|CH-1|1000.5000|03|0123||No|2024-03-05|2024-03-06 "
            "P2|MXN|1000.5000|CH-1|1000.5000|03|0123||No|2024-03-05|2024-03-06 "
            "P3|-|-|-|-|-|-|-|-|-|- P4|-|-|-|-|-|-|-|-|-|- P5|-|-|-|-|-|-|-|-|-|- "
            "P6|USD|10.0000|T-2|10.0000|02||AN-1|Si|2024-01-01|2024-03-06 P7|-|-|-|-|-|-|-|-|-|-");
  EXPECT_TRUE(std::filesystem::is_empty(controller_.TempDirectory + "E1"));
}

// The queue takes a code in other case or with a trailing blank, as the
// database compares it, and answers each request so taken; an amount shown
// with an exponent reads as the sheet shows it.
TEST_F(KarrelTest, ACodeInOtherCaseOrWithATrailingBlankIsWorkedAndAnswered) {
  ZZZ_REQUIRE(!files::Python().empty(), "python3 with openpyxl");
  Line("P1", "C01", "A123", kVendor);
  Line("P2", "C01", "B9", kVendor);
  auto pays = [&](const char* invoice, const char* amount) {
    return files::Zip({{"p.xlsx", Book(json::array({kPaymentHeading, json::array({invoice, kVendor, "MXN", amount,
                                                                                   "CH-1", "5", "03", "", "", "", "",
                                                                                   ""})}))}});
  };
  Queue("R1", pays("A123", "5"), "C01", "registro_pagos");
  Queue("R2", pays("B9", "1.0005E+3"), "C01", "REGISTRO_PAGOS ");
  EXPECT_EQ(Run(), "OK");
  EXPECT_EQ(Request("R1"), "70 OK");
  EXPECT_EQ(Request("R2"), "70 OK");
  EXPECT_EQ(Value("SELECT GROUP_CONCAT([xx_monto_pago_impuesto] ORDER BY [Id]) FROM "
                  "*database*.[gl_journals_import_detail]"),
            "5.0000,1000.5000");
}

// A request that fails anywhere applies nothing and ends at 9 saying why.
TEST_F(KarrelTest, AFailedPaymentRequestAppliesNothing) {
  ZZZ_REQUIRE(!files::Python().empty(), "python3 with openpyxl");
  const json good = json::array({"A123", kVendor, "MXN", "5", "CH-1", "5", "03", "", "", "", "", ""});
  json no_invoice = kPaymentHeading;
  no_invoice.erase(0);
  json no_invoice_row = good;
  no_invoice_row.erase(0);
  struct {
    std::string file;
    const char* outcome;
  } cases[] = {
      {files::Zip({{"p.xlsx", Book(json::array({no_invoice, no_invoice_row}))}}),
       "9 Error desconocido en la línea: 2 (p.xlsx): falta la columna Numero_Factura"},
      {files::Zip({{"p.xlsx", Book(json::array(
                                  {kPaymentHeading, good,
                                   json::array({"A123", kVendor, "MXN", "mil", "CH-1", "5", "03", "", "", "", "", ""})}))}}),
       "9 Error: el importe \"mil\" de la columna Monto_Pago_Impuesto no es válido en la línea: 3 (p.xlsx)"},
      {files::Zip({{"p.xlsx", Book(json::array(
                                  {kPaymentHeading, good,
                                   json::array({"A123", kVendor, "MXN", "5", "CH-1", "5", "03", "", "", "", "31/02/2024",
                                                ""})}))}}),
       "9 Error: la fecha \"31/02/2024\" de la columna Fecha_Cheque no es válida en la línea: 3 (p.xlsx)"},
      {files::Zip({{"a.xlsx", Book(json::array({kPaymentHeading, good}))}, {"b.xlsx", "no workbook"}}),
       "9 No se puede abrir el archivo de Excel b.xlsx"},
      {"no archive", "9 Archivo ZIP Inválido..."},
      // A bare workbook is a zip package without a workbook inside.
      {Book(json::array({kPaymentHeading, good})), "9 Archivo ZIP Inválido..."},
  };
  Line("P1", "C01", "A123", kVendor);
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = "R" + std::to_string(++n);
    Queue(id, c.file);
    Taddon_karrel_processFiles addon;
    addon.SetKVXUserSession(&session_);
    EXPECT_EQ(addon.FillPayments(id), std::string(c.outcome).substr(2));
    EXPECT_EQ(Request(id), c.outcome);
    EXPECT_EQ(Payments(), "P1|-|-|-|-|-|-|-|-|-|-");
  }
  EXPECT_TRUE(std::filesystem::is_empty(controller_.TempDirectory + "E1"));
}

// A failure at any statement or commit of a request leaves it queued or
// failed, never half-applied.
TEST_F(KarrelTest, APaymentRequestIsWholeOrNothing) {
  ZZZ_REQUIRE(!files::Python().empty(), "python3 with openpyxl");
  const std::string archive = files::Zip({{"p.xlsx", Book(json::array(
                                                          {kPaymentHeading,
                                                           json::array({"A123", kVendor, "MXN", "5", "CH-1", "5", "03",
                                                                        "", "", "", "", ""}),
                                                           json::array({"A9", kVendor, "MXN", "7", "CH-2", "7", "03",
                                                                        "", "", "", "", ""})}))}});
  const auto seed = [&] {
    Seed();
    Line("P1", "C01", "A123", kVendor);
    Line("P2", "C01", "A9", kVendor);
    Queue("R1", archive);
  };
  seed();
  Taddon_karrel_processFiles addon;
  addon.SetKVXUserSession(&session_);
  const zzz::test::DbCalls calls = zzz::test::CountDbCalls([&] { EXPECT_EQ(addon.FillPayments("R1"), "OK"); });
  zzz::test::SweepDbFaults(
      calls, seed,
      [&] {
        try {
          addon.FillPayments("R1");
        } catch (const std::exception&) {
        }
      },
      [&] {
        const std::string outcome = Request("R1");
        EXPECT_TRUE(outcome == "10 " || outcome.starts_with("9 ")) << outcome;
        EXPECT_EQ(Payments(), "P1|-|-|-|-|-|-|-|-|-|- P2|-|-|-|-|-|-|-|-|-|-");
      });
}

// A refused statement of a payment request is its answer: the reason,
// never the statement nor the entity database's name.
TEST_F(KarrelTest, ARefusedStatementIsAnsweredWithoutTheStatement) {
  ZZZ_REQUIRE(!files::Python().empty(), "python3 with openpyxl");
  const std::string archive =
      files::Zip({{"p.xlsx", Book(json::array({kPaymentHeading, json::array({"A123", kVendor, "MXN", "5", "CH-1", "5",
                                                                             "03", "", "", "", "", ""})}))}});
  const auto seed = [&] {
    Seed();
    Line("P1", "C01", "A123", kVendor, 0);
    Queue("R1", archive);
  };
  seed();
  const zzz::test::DbCalls calls = zzz::test::CountDbCalls([&] { EXPECT_EQ(Run(), "OK"); });
  zzz::test::ExpectRefusalsToldByReason(
      calls, seed, [&] { Run(); }, [&] { return Request("R1"); }, Db().Entity(),
      [&] { EXPECT_EQ(Payments(), "P1|-|-|-|-|-|-|-|-|-|-"); });
}

}  // namespace
