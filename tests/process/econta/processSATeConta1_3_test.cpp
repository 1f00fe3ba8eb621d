// The e-accounting queues on the test MariaDB: the account catalogue file
// (its lines, grouping codes and exceptions, marks of missing data), the
// shared file steps (name, declaration, byte-order mark, CR LF, the archive's
// entry, the attachment, Delivery_File, the request's outcome), validation by
// the tax authority's schema and original string, hostile request values,
// and a database or file failure at every point.
#include "process/econta/processSATeConta1_3.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/KVX.Base64.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniQuery.h"
#include "platform/FaultPoints.h"
#include "platform/ZipArchive.h"
#include "process/econta/KVX.EContaFile.h"
#include "support/CommaLocale.h"
#include "support/DbFaultSweep.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"

namespace {

namespace fs = std::filesystem;
using kvx::SQLLiteral;
using kvx::process::econta::TprocessSATeConta1_3;

const std::string kBom = "\xEF\xBB\xBF";
const std::string kDecl = R"(<?xml version="1.0" encoding="UTF-8" ?>)";
const std::string kTaxId = "EKU9003173C9";
const std::string kErrorDescription = "***ERROR*** Faltan datos requeridos, revisar archivo.";

// A gl_accounts row; "" stores Null where a column may be Null.
struct Account {
  std::string id, number, description, level = "1", creditor = "0", grouper = "G1", parent = "", inactive = "0",
                                               grouper_type = "";
};

// An entry of a stored archive as python3's zipfile reads it.
struct Entry {
  std::string name, content;
};

class EContaCatalogueTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    zzz::test::UseTestDatabases(session, Db(), &controller, "E1");
    root = zzz::test::MakeTempDir("econta") + "/";
    controller.TempDirectory = root + "tmp/";
    fs::create_directories(controller.TempDirectory);
    for (const char* t : {"process", "attachments", "legal_entities", "gl_accounts", "gl_accounts_grouper_exception",
                          "sat_cuentas_codigos_agrupadores"})
      Exec(std::string("DELETE FROM *database*.[") + t + "]");
    Exec("DELETE FROM *globaldatabase*.[sat_cuentas_codigos_agrupadores]");
    Exec("INSERT INTO *globaldatabase*.[sat_cuentas_codigos_agrupadores] ([Id],[Grouper],[Codigo_agrupador]) VALUES "
         "('G1','101','101.01'),('G2','201','201.01'),('GB','102','   ')");
    // The company's copy: two codes of one group, one of another.
    Exec("INSERT INTO *database*.[sat_cuentas_codigos_agrupadores] ([Id],[Company],[Grouper],[Codigo_agrupador]) "
         "VALUES ('X1','C01','103','103.01'),('X2','C01','104','104.01'),('X3','C01','104','104.02')");
    Exec("INSERT INTO *database*.[legal_entities] ([Id],[Name],[Tax_Id]) VALUES ('C01','Uno'," + SQLLiteral(kTaxId) +
         ")");
    process.SetKVXUserSession(&session);
  }
  void TearDown() override { platform::DisarmAllFaults(); }

  void Exec(const std::string& sql) { ASSERT_EQ(session.ExecuteQuery(&x, sql), "OK") << sql; }
  std::string Value(const std::string& sql) {
    dac::TUniQuery q;
    EXPECT_EQ(session.OpenDataset(&q, sql, "", "", "t"), "OK") << sql;
    if (q.IsEmpty()) return "<none>";
    return q.Fields(0).IsNull() ? "<null>" : q.Fields(0).AsString();
  }
  static std::string OrNull(const std::string& v) { return v.empty() ? "NULL" : SQLLiteral(v); }

  void Store(const Account& a, const std::string& company = "C01") {
    Exec("INSERT INTO *database*.[gl_accounts] ([Id],[Company],[Account],[Description],[Level],[Creditor],"
         "[grouper_Id],[Parent_Account_Id],[InActive_Record],[Grouper_Type]) VALUES (" +
         SQLLiteral(a.id) + "," + SQLLiteral(company) + "," + SQLLiteral(a.number) + "," + SQLLiteral(a.description) +
         "," + OrNull(a.level) + "," + OrNull(a.creditor) + "," + OrNull(a.grouper) + "," + OrNull(a.parent) + "," +
         OrNull(a.inactive) + "," + OrNull(a.grouper_type) + ")");
  }
  void Exception(const std::string& id, const std::string& account, const std::string& grouper,
                 const std::string& company = "C01") {
    Exec("INSERT INTO *database*.[gl_accounts_grouper_exception] ([Id],[Company],[Account_Id],[Grouper_Id]) VALUES (" +
         SQLLiteral(id) + "," + SQLLiteral(company) + "," + SQLLiteral(account) + "," + SQLLiteral(grouper) + ")");
  }
  void Request(const std::string& id, const std::string& year, const std::string& month,
               const std::string& company = "C01", const std::string& type = "SATCatCts1") {
    Exec("INSERT INTO *database*.[process] ([Id],[Process_Type],[Company],[Status],[Parameters_0],[Parameters_1],"
         "[Request_DateTime]) VALUES (" +
         SQLLiteral(id) + "," + SQLLiteral(type) + "," + SQLLiteral(company) + ",10," + SQLLiteral(year) + "," +
         SQLLiteral(month) + ",'2023-05-02 10:00:00')");
  }
  std::string Column(const std::string& request, const std::string& column) {
    return Value("SELECT [" + column + "] FROM *database*.[process] WHERE [Id]=" + SQLLiteral(request));
  }
  std::string Delivered(const std::string& request) {
    dac::TUniQuery q;
    EXPECT_EQ(session.OpenDataset(&q,
                                  "SELECT [Delivery_File] FROM *database*.[process] WHERE [Id]=" + SQLLiteral(request),
                                  "", "", "t"),
              "OK");
    return q.IsEmpty() || q.Fields(0).IsNull() ? "<null>" : q.Fields(0).AsBytes();
  }
  int Attachments(const std::string& request) {
    return std::stoi(Value("SELECT COUNT(*) FROM *database*.[attachments] WHERE [Link_Id]=" + SQLLiteral(request)));
  }
  std::string AttachmentColumn(const std::string& request, const std::string& column) {
    return Value("SELECT [" + column + "] FROM *database*.[attachments] WHERE [Link_Id]=" + SQLLiteral(request));
  }
  // The request's stored archive (its one attachment), read by python3
  // (`independent`) or by the platform's reader.
  std::vector<Entry> Archive(const std::string& request, bool independent = false) {
    dac::TUniQuery q;
    EXPECT_EQ(session.OpenDataset(
                  &q, "SELECT [File] FROM *database*.[attachments] WHERE [Link_Id]=" + SQLLiteral(request), "", "", "t"),
              "OK");
    if (q.IsEmpty()) return {};
    std::vector<Entry> out;
    if (!independent) {
      auto zip = platform::ZipArchive::OpenMemory(q.Fields(0).AsBytes());
      for (size_t i = 0; i < zip->EntryCount(); ++i) {
        EXPECT_EQ(zip->Entry(i).method, 8) << "a Deflate entry";
        Entry e{zip->Entry(i).name, ""};
        zip->ReadEntry(i, 65536, [&](const char* data, size_t size) { e.content.append(data, size); });
        out.push_back(e);
      }
      return out;
    }
    const std::string path = root + "archive.zip";
    zzz::test::WriteFile(path, q.Fields(0).AsBytes());
    const std::string script =
        "import zipfile,json,sys,base64\n"
        "z=zipfile.ZipFile(sys.argv[1])\n"
        "print(json.dumps([[i.filename,base64.b64encode(z.read(i)).decode(),i.compress_type] for i in "
        "z.infolist()]))\n";
    auto run = zzz::test::RunCommand({"python3", "-c", script, path});
    EXPECT_EQ(run.status, 0) << run.out;
    for (const auto& e : nlohmann::json::parse(run.out)) {
      EXPECT_EQ(e[2].get<int>(), 8) << "a Deflate entry";
      out.push_back({e[0].get<std::string>(), kvx::Base64DecodeBytes(e[1].get<std::string>())});
    }
    return out;
  }
  // The file's XML (byte-order mark and final CR LF off) checked by the
  // schema, and its original string by the published transform.
  std::string OriginalString(const std::string& file, const std::string& kind = "CatalogoCuentas") {
    const std::string sat = zzz::test::SatDir() + "/esquemas/ContabilidadE/1_3/" + kind + "/";
    const std::string path = root + "file.xml";
    zzz::test::WriteFile(path, file.substr(kBom.size(), file.size() - kBom.size() - 2));
    auto lint =
        zzz::test::RunCommand({"xmllint", "--nonet", "--noout", "--schema", sat + kind + "_1_3.xsd", path}, "", true);
    EXPECT_EQ(lint.status, 0) << lint.out;
    auto chain = zzz::test::RunCommand({"xsltproc", sat + kind + "_1_2.xslt", path});
    EXPECT_EQ(chain.status, 0) << chain.out;
    return chain.out;
  }
  bool TempFolderEmpty() { return fs::is_empty(controller.TempDirectory); }

  kvx::TKVXServerController controller;
  kvx::TKVXUserSession session;
  dac::TUniQuery x;
  TprocessSATeConta1_3 process;
  std::string root;
};

// A chart with a child account, a creditor account with exceptions under
// two groups (two of one group give one line), inactive, Null-inactive and
// blank accounts left out: the file the tax authority's schema accepts.
TEST_F(EContaCatalogueTest, CatalogueOfTheActiveAccountsValidatesAndItsOriginalStringIsExact) {
  ZZZ_REQUIRE_SAT();
  ZZZ_REQUIRE_PROGRAM("xmllint");
  ZZZ_REQUIRE_PROGRAM("xsltproc");
  Store({"A1", "1000", "Caja"});
  Store({"A2", "1000.01", "Caja chica", "2", "0", "G1", "A1"});
  Store({"A3", "2000", "Proveedores", "1", "1", "G2", "", "0", "2"});
  Exception("E1", "A3", "X1");
  Exception("E2", "A3", "X2");
  Exception("E3", "A3", "X3");
  Store({"A4", "3000", "Dada de baja", "1", "0", "G1", "", "1"});
  Store({"A5", "4000", "Sin marca", "1", "0", "G1", "", ""});
  Store({"A6", "", ""});
  Store({"B1", "1000", "De otra empresa"}, "C02");
  Request("R1", "2023", "4");

  EXPECT_EQ(process.CreateXMLCatCuentas("R1"), "OK");
  EXPECT_EQ(Column("R1", "Status"), "70");
  EXPECT_EQ(Column("R1", "Last_Status_Info"), "OK");
  EXPECT_NE(Column("R1", "Delivery_DateTime"), "<null>");
  const std::string file = Delivered("R1");
  ASSERT_TRUE(file.starts_with(kBom + kDecl + "<catalogocuentas:Catalogo ")) << file;
  EXPECT_TRUE(file.ends_with("</catalogocuentas:Catalogo>\r\n")) << file;
  EXPECT_EQ(file.find('\n'), file.size() - 1) << "one line";

  const std::string base = kTaxId + "202304CT";
  EXPECT_EQ(AttachmentColumn("R1", "File_Name"), base);
  EXPECT_EQ(AttachmentColumn("R1", "Description"), "");
  EXPECT_EQ(AttachmentColumn("R1", "File_Type"), "std");
  const std::vector<Entry> entries = Archive("R1", true);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, base + ".xml");
  EXPECT_EQ(entries[0].content, file);
  EXPECT_TRUE(TempFolderEmpty());

  EXPECT_EQ(OriginalString(file),
            "||1.3|" + kTaxId +
                "|04|2023"
                "|101.01|1000|Caja|1|D"
                "|101.01|1000.01|Caja chica|1000|2|D"
                "|201.01|2000|Proveedores|1|A"
                "|103.01|2000.103.01|Proveedores (103.01)|1|A"
                "|104.01|2000.104.01|Proveedores (104.01)|1|A||");
}

// Each mark of missing data makes an error file: stored all the same (its
// entry still ".xml", the error description), the request at 9 without a
// delivered file. A code of blanks only is no missing code.
TEST_F(EContaCatalogueTest, MarksOfMissingDataMakeAnErrorFile) {
  struct Case {
    const char* name;
    std::function<void()> seed;
    std::string year, month, company;
    std::string base;     // the attachment's File_Name
    std::string in_file;  // a text the stored file holds
    bool error_file;
  };
  const std::vector<Case> cases = {
      {"level Null", [this] { Store({"A1", "1000", "Caja", ""}); }, "2023", "4", "C01",
       kTaxId + "202304CT", R"(Desc="Caja *Error* Nivel 0")", true},
      {"level 0", [this] { Store({"A1", "1000", "Caja", "0"}); }, "2023", "10", "C01",
       kTaxId + "202310CT", R"(Nivel="0")", true},
      {"no grouping code", [this] { Store({"A1", "1000", "Caja", "1", "0", ""}); }, "2023", "4",
       "C01", kTaxId + "202304CT", R"(CodAgrup="*Error*")", true},
      {"no description", [this] { Store({"A1", "1000", ""}); }, "2023", "4", "C01",
       kTaxId + "202304CT", R"(Desc="*Error*")", true},
      {"no number", [this] { Store({"A1", "", "Caja"}); }, "2023", "4", "C01",
       kTaxId + "202304CT", R"(NumCta="*Error*")", true},
      {"error between asterisks in a description",
       [this] { Store({"A1", "1000", "Caja *eRRoR* vieja"}); }, "2023", "4", "C01",
       kTaxId + "202304CT", R"(Desc="Caja *eRRoR* vieja")", true},
      {"company without a row", [this] { Store({"A1", "1000", "Caja"}, "C09"); }, "2023", "4",
       "C09", "202304CT", R"(RFC="*Error*")", true},
      {"no month", [this] { Store({"A1", "1000", "Caja"}); }, "2023", "", "C01", kTaxId + "2023CT",
       R"(Mes="*Error*")", true},
      {"year not a number", [this] { Store({"A1", "1000", "Caja"}); }, "dos mil", "4", "C01", kTaxId + "004CT",
       R"(Anio="*Error*")", true},
      {"code of blanks only", [this] { Store({"A1", "1000", "Caja", "1", "0", "GB"}); }, "2023",
       "4", "C01", kTaxId + "202304CT", R"(CodAgrup="")", false},
      {"exception without a code",
       [this] {
         Store({"A1", "1000", "Caja", "1", "0", "G1", "", "0", "1"});
         Exception("E1", "A1", "NONE");
       },
       "2023", "4", "C01", kTaxId + "202304CT", R"x(CodAgrup="*Error*" NumCta="1000." Desc="Caja ()")x", true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("DELETE FROM *database*.[gl_accounts]");
    Exec("DELETE FROM *database*.[gl_accounts_grouper_exception]");
    c.seed();
    const std::string id = "R" + std::to_string(++n);
    Request(id, c.year, c.month, c.company);
    EXPECT_EQ(process.CreateXMLCatCuentas(id), c.error_file ? "Error, falta de datos requeridos." : "OK");
    EXPECT_EQ(Column(id, "Status"), c.error_file ? "9" : "70");
    EXPECT_EQ(AttachmentColumn(id, "File_Name"), c.base);
    EXPECT_EQ(AttachmentColumn(id, "Description"), c.error_file ? kErrorDescription : "");
    const std::vector<Entry> entries = Archive(id);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, c.base + ".xml");
    EXPECT_NE(entries[0].content.find(c.in_file), std::string::npos) << entries[0].content;
    EXPECT_EQ(Delivered(id) == "<null>", c.error_file);
    EXPECT_TRUE(TempFolderEmpty());
  }
}

// Values from outside reach the statements as values only; a request run
// twice keeps both attachments under one name; a missing request writes
// nothing.
TEST_F(EContaCatalogueTest, HostileValuesRerunsAndMissingRequests) {
  Exec("INSERT INTO *database*.[legal_entities] ([Id],[Tax_Id]) VALUES ('C''1','AAA010101AAA')");
  Exec("INSERT INTO *database*.[sat_cuentas_codigos_agrupadores] ([Id],[Company],[Grouper],[Codigo_agrupador]) "
       "VALUES ('X9','C''1','103','103.01')");
  Store({"1'OR'1'='1", "1000", "Caja", "1", "0", "G1", "", "0", "1"}, "C'1");
  Exception("E1", "1'OR'1'='1", "X9", "C'1");
  Store({"A9", "9000", "Ajena"});
  Request("R1", "2023", "3 OR 1=1", "C'1");
  EXPECT_EQ(process.CreateXMLCatCuentas("R1"), "OK");
  const std::string file = Delivered("R1");
  EXPECT_NE(file.find(R"(NumCta="1000")"), std::string::npos) << file;
  EXPECT_NE(file.find(R"(NumCta="1000.103.01")"), std::string::npos) << "the exception line";
  EXPECT_EQ(file.find("9000"), std::string::npos) << "another company's account";
  EXPECT_NE(file.find(R"(Mes="3 OR 1=1")"), std::string::npos) << file;

  Exec("UPDATE *database*.[process] SET [Status]=10 WHERE [Id]='R1'");
  EXPECT_EQ(process.CreateXMLCatCuentas("R1"), "OK");
  EXPECT_EQ(Attachments("R1"), 2);
  EXPECT_EQ(Value("SELECT COUNT(DISTINCT [File_Name]) FROM *database*.[attachments] WHERE [Link_Id]='R1'"), "1");

  EXPECT_EQ(process.CreateXMLCatCuentas("NOPE"), "Error: No recs");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[attachments]"), "2");

  // A month that names folders names no entry outside the archive.
  Request("R2", "2023", "../../x");
  EXPECT_EQ(process.CreateXMLCatCuentas("R2"), "OK");
  const std::vector<Entry> entries = Archive("R2");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, kTaxId + "2023.._.._xCT.xml");
  EXPECT_EQ(AttachmentColumn("R2", "File_Name"), kTaxId + "2023.._.._xCT");
}

// The queues serve their requests, a failed one does not stop them, and a
// kind no queue serves stays queued.
TEST_F(EContaCatalogueTest, QueueServesCatalogueAndBalanceRequestsAndLeavesTheOthersQueued) {
  Exec("DELETE FROM *database*.[trial_balances]");
  Store({"A1", "1000", "Caja"});
  Request("R1", "2023", "");
  Request("R2", "2023", "4");
  Request("R3", "2023", "4", "C01", "SATBalanz1");
  Request("R4", "2023", "4", "C01", "SATPoliza1");
  Request("R5", "2023", "4", "C01", "SATUpTB");
  Request("R6", "2023", "4", "C01", "SATOtro1");
  Request("R7", "2023", "4", "C01", "SATAuxFol1");  // no TipoSolicitud: an error file
  const std::string no_lines =
      "Error: No se puede generar la balanza con los par\xC3\xA1metros indicados, verifique A\xC3\xB1o, Mes, "
      "versi\xC3\xB3n.";
  const std::string no_type = "Error:Tipo de Solicitud Inv\xC3\xA1lido. Valores permitidos AF,FC,DE,CO.";
  const std::string no_zip = "Archivo ZIP Inv\xC3\xA1lido...";
  // Served in the queues' order: the folio auxiliary last, after the uploads.
  EXPECT_EQ(process.Execute_Bulk(), "|Error, falta de datos requeridos.|" + no_lines + "|" + no_type + "|" + no_zip +
                                        "|Error, falta de datos requeridos.");
  EXPECT_EQ(Column("R1", "Status"), "9");
  EXPECT_EQ(Column("R2", "Status"), "70");
  EXPECT_EQ(Column("R3", "Status"), "9");
  EXPECT_EQ(Column("R3", "Last_Status_Info"), no_lines);
  EXPECT_EQ(Column("R4", "Status"), "9");
  EXPECT_EQ(Column("R5", "Status"), "9") << "a trial-balance upload without its file";
  EXPECT_EQ(Column("R6", "Status"), "10");
  EXPECT_EQ(Column("R7", "Status"), "9");
}

// What the tax authority's schema would refuse is not stored as a file: a
// company with no account to report ends at 9 saying so. A line break inside
// a stored text reaches the file as CR LF, and the file validates.
TEST_F(EContaCatalogueTest, NothingToReportEndsWithItsReasonAndLineBreaksAreCrLf) {
  ZZZ_REQUIRE_SAT();
  ZZZ_REQUIRE_PROGRAM("xmllint");
  ZZZ_REQUIRE_PROGRAM("xsltproc");
  const std::string none =
      "Error: La empresa no tiene cuentas activas que reportar; el cat\xC3\xA1logo no se gener\xC3\xB3";
  struct Case {
    const char* name;
    std::vector<Account> accounts;
    std::string answer, in_file;
  };
  const std::vector<Case> cases = {
      {"no accounts", {}, none, ""},
      {"only inactive and blank accounts", {{"A1", "1000", "Caja", "1", "0", "G1", "", "1"}, {"A2", "", ""}}, none, ""},
      {"line breaks in a description", {{"A1", "1000", "Caja\nchica\r\nuno\rdos"}}, "OK",
       "Desc=\"Caja\r\nchica\r\nuno\r\ndos\""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("DELETE FROM *database*.[gl_accounts]");
    for (const Account& a : c.accounts) Store(a);
    const std::string id = "R" + std::to_string(++n);
    Request(id, "2023", "4");
    EXPECT_EQ(process.CreateXMLCatCuentas(id), c.answer);
    EXPECT_EQ(Column(id, "Status"), c.answer == "OK" ? "70" : "9");
    EXPECT_EQ(Column(id, "Last_Status_Info"), c.answer);
    EXPECT_EQ(Attachments(id), c.answer == "OK" ? 1 : 0);
    EXPECT_TRUE(TempFolderEmpty());
    if (c.answer != "OK") continue;
    const std::string file = Delivered(id);
    EXPECT_NE(file.find(c.in_file), std::string::npos) << file;
    for (size_t at = file.find('\n'); at != std::string::npos; at = file.find('\n', at + 1))
      EXPECT_EQ(file[at - 1], '\r') << "a bare line feed at " << at;
    for (size_t at = file.find('\r'); at != std::string::npos; at = file.find('\r', at + 1))
      EXPECT_EQ(file[at + 1], '\n') << "a bare carriage return at " << at;
    OriginalString(file);
  }
}

// A server whose statements take at most 1 MiB: a catalogue of about 1.5 MB
// is never sent as Delivery_File (the server would refuse it on every run).
// The request ends at 9 naming the limit, its archive kept among its
// attachments, and the pass goes on.
TEST_F(EContaCatalogueTest, AFileTheServersPacketCannotTakeEndsAt9NamingTheLimit) {
  Exec("INSERT INTO *database*.[gl_accounts] ([Id],[Company],[Account],[Description],[Level],[Creditor],"
       "[grouper_Id],[InActive_Record]) SELECT CONCAT('A', seq), 'C01', CONCAT('1000.', seq), REPEAT('x', 200), "
       "1, 0, 'G1', 0 FROM *database*.[seq_1_to_6000]");
  // The limit is the server's; a link takes it when it opens.
  const std::string packet = Value("SELECT @@global.max_allowed_packet");
  kvx::TKVXUserSession limited;
  zzz::test::UseTestDatabases(limited, Db(), &controller, "E1");
  {
    Exec("SET GLOBAL max_allowed_packet=1048576");
    dac::TUniQuery q;
    const std::string opened = limited.OpenDataset(&q, "SELECT @@max_allowed_packet AS p", "", "", "t");
    Exec("SET GLOBAL max_allowed_packet=" + packet);
    ASSERT_EQ(opened, "OK");
    ASSERT_EQ(q.Fields(0).AsString(), "1048576");
  }
  Request("R1", "2023", "4");
  Request("R2", "2023", "4", "C01", "SATUpTB");
  TprocessSATeConta1_3 served;
  served.SetKVXUserSession(&limited);
  std::string answer;
  EXPECT_NO_THROW(answer = served.Execute_Bulk());
  const std::string info = Column("R1", "Last_Status_Info");
  EXPECT_EQ(Column("R1", "Status"), "9") << info;
  EXPECT_TRUE(info.starts_with("Error: el archivo mide ")) << info;
  EXPECT_NE(info.find("(max_allowed_packet de 1048576 bytes)"), std::string::npos) << info;
  EXPECT_GT(std::stoll(info.substr(std::string("Error: el archivo mide ").size())), 1048576);
  EXPECT_NE(answer.find(info), std::string::npos) << answer;
  EXPECT_EQ(Delivered("R1"), "<null>");
  EXPECT_EQ(Attachments("R1"), 1) << "the archive kept";
  EXPECT_NE(Column("R1", "Delivery_DateTime"), "<null>");
  EXPECT_EQ(Column("R2", "Status"), "9") << "the pass went on";
  EXPECT_TRUE(TempFolderEmpty());
}

// A failed statement, commit or file write at each point: the request ends
// at 9 with the reason and no attachment, or stays queued without one, or
// is done with exactly its one file; no working file is left.
TEST_F(EContaCatalogueTest, FailureAtEveryPointLeavesNothingHalfWritten) {
  Store({"A1", "1000", "Caja", "1", "0", "G1", "", "0", "1"});
  Exception("E1", "A1", "X1");
  auto seed = [&] {
    Exec("DELETE FROM *database*.[process]");
    Exec("DELETE FROM *database*.[attachments]");
    Request("R1", "2023", "4");
  };
  auto run = [&] {
    try {
      process.CreateXMLCatCuentas("R1");
    } catch (const std::exception&) {
    }
  };
  auto check = [&] {
    const std::string status = Column("R1", "Status");
    if (status == "70") {
      EXPECT_EQ(Attachments("R1"), 1);
      EXPECT_NE(Delivered("R1"), "<null>");
    } else if (status == "9") {
      EXPECT_EQ(Attachments("R1"), 0);
      EXPECT_NE(Column("R1", "Last_Status_Info"), "") << "the reason";
      EXPECT_EQ(Delivered("R1"), "<null>");
    } else {
      EXPECT_EQ(status, "10");
      EXPECT_EQ(Attachments("R1"), 0);
    }
    EXPECT_TRUE(TempFolderEmpty());
  };
  seed();
  auto counts = zzz::test::CountDbCalls([&] { ASSERT_EQ(process.CreateXMLCatCuentas("R1"), "OK"); });
  zzz::test::SweepDbFaults(counts, seed, run, check);

  // The file cannot be written.
  seed();
  platform::ArmFault(platform::FaultPoint::WriteFile, 1);
  const std::string answer = process.CreateXMLCatCuentas("R1");
  platform::DisarmAllFaults();
  EXPECT_TRUE(answer.starts_with("Error al generar el Catalogo () ")) << answer;
  EXPECT_EQ(Column("R1", "Status"), "9");
  EXPECT_EQ(Column("R1", "Last_Status_Info"), answer);
  EXPECT_EQ(Attachments("R1"), 0);
  EXPECT_TRUE(TempFolderEmpty());
}

// A stored trial balance line; "" stores Null for an amount.
struct Line {
  std::string id, account, beginning, debits, credits, ending;
  std::string exception = "", status = "70", month = "04", version = "V1";
};

class EContaBalanceTest : public EContaCatalogueTest {
 protected:
  void SetUp() override {
    EContaCatalogueTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Exec("DELETE FROM *database*.[trial_balances]");
    // A debit account, a credit account, an inactive one.
    Store({"A1", "1000", "Caja"});
    Store({"A2", "2000", "Proveedores", "1", "1", "G2"});
    Store({"A3", "3000", "Dada de baja", "1", "0", "G1", "", "1"});
  }
  void TearDown() override {
    session.ParametersDatabaseSet("");
    EContaCatalogueTest::TearDown();
  }
  void Put(const Line& l, const std::string& company = "C01") {
    Exec(
        "INSERT INTO *database*.[trial_balances] ([Id],[Company],[Trial_Balance_Version],[Year],[Month],[Account],"
        "[Exception_Grouper_Id],[Beginning_Balance],[Debits],[Credits],[Ending_Balance],[Status]) VALUES (" +
        SQLLiteral(l.id) + "," + SQLLiteral(company) + "," + SQLLiteral(l.version) + ",'2023'," + SQLLiteral(l.month) +
        "," + SQLLiteral(l.account) + "," + OrNull(l.exception) + "," + OrNull(l.beginning) + "," + OrNull(l.debits) +
        "," + OrNull(l.credits) + "," + OrNull(l.ending) + "," + l.status + ")");
  }
  void Balance(const std::string& id, const std::string& year, const std::string& month, const std::string& tipo,
               const std::string& fecha, const std::string& version, const std::string& company = "C01") {
    Exec(
        "INSERT INTO *database*.[process] ([Id],[Process_Type],[Company],[Status],[Parameters_0],[Parameters_1],"
        "[Parameters_2],[Parameters_3],[Parameters_4],[Request_DateTime]) VALUES (" +
        SQLLiteral(id) + ",'SATBalanz1'," + SQLLiteral(company) + ",10," + SQLLiteral(year) + "," + SQLLiteral(month) +
        "," + SQLLiteral(tipo) + "," + SQLLiteral(fecha) + "," + SQLLiteral(version) + ",'2023-05-02 10:00:00')");
  }
};

const std::string kNoLines =
    "Error: No se puede generar la balanza con los par\xC3\xA1metros indicados, verifique A\xC3\xB1o, Mes, "
    "versi\xC3\xB3n.";

// A balance that passes the check: its Reported lines of active accounts,
// an exception line as account.code, amounts with two decimals, accepted by
// the tax authority's schema, the original string exact; under a comma
// locale too.
TEST_F(EContaBalanceTest, CheckedBalanceValidatesAndItsOriginalStringIsExact) {
  ZZZ_REQUIRE_SAT();
  ZZZ_REQUIRE_PROGRAM("xmllint");
  ZZZ_REQUIRE_PROGRAM("xsltproc");
  Put({"L1", "A1", "100", "30.5", "20", "110.5"});
  Put({"L2", "A2", "100", "30", "50", "120"});
  Put({"L3", "A2", "", "", "1.25", "1.25", "X1"});  // under an exception code
  Put({"L4", "A3", "5", "0", "0", "5"});            // inactive: checked, not written
  Store({"A5", "4000", "Bancos"});
  Put({"L5", "A5", "1", "1", "1", "99", "", "80"});  // another status: neither
  Put({"L6", "A1", "1", "0", "0", "1", "", "70", "04", "V2"});
  Exec(
      "INSERT INTO *globaldatabase*.[sat_cuentas_codigos_agrupadores] ([Id],[Grouper],[Codigo_agrupador]) VALUES "
      "('X1','103','103.01')");
  Balance("R1", "2023", "4", " N ", "", "V1");
  Balance("R2", "2023", "04", "C", "2023-05-10", "V1");

  const std::string lines =
      "|1000|100.00|30.50|20.00|110.50|2000|100.00|30.00|50.00|120.00|2000.103.01|0|0|1.25|1.25||";
  struct Case {
    std::string id, suffix, head;
    bool comma;
  };
  for (const Case& c : {Case{"R1", "BN", "||1.3|" + kTaxId + "|04|2023|N", false},
                        Case{"R2", "BC", "||1.3|" + kTaxId + "|04|2023|C|2023-05-10", true}}) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(process.ValidaBalanza(c.id), "OK");
    {
      zzz::test::CommaLocale comma;
      if (c.comma && !comma.Active()) GTEST_SKIP() << "no comma locale installed";
      EXPECT_EQ(process.CreateXMLBalanza(c.id), "OK");
    }
    EXPECT_EQ(Column(c.id, "Status"), "70");
    const std::string file = Delivered(c.id);
    ASSERT_TRUE(file.starts_with(kBom + kDecl + "<BCE:Balanza ")) << file;
    EXPECT_TRUE(file.ends_with("</BCE:Balanza>\r\n")) << file;
    EXPECT_EQ(AttachmentColumn(c.id, "File_Name"), kTaxId + "202304" + c.suffix);
    const std::vector<Entry> entries = Archive(c.id);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, kTaxId + "202304" + c.suffix + ".xml");
    EXPECT_EQ(entries[0].content, file);
    EXPECT_EQ(OriginalString(file, "BalanzaComprobacion"), c.head + lines);
    EXPECT_TRUE(TempFolderEmpty());
  }
}

// The check's findings as a table: the nature or net rule, cents rounded
// half to even, unregistered accounts, duplicates over every status, the
// month in both stored forms, a version with blanks, requests that name no
// period. A balance that fails is not written: the request ends at 9 with
// the check's answer and no attachment.
TEST_F(EContaBalanceTest, CheckFindingsEndTheRequestWithoutAFile) {
  struct Case {
    const char* name;
    std::vector<Line> lines;
    std::string answer;
    std::string net = "off";
    std::string month = "4", version = "V1", year = "2023";
  };
  const std::string diff = "Error: Diferencias en Saldo Final de la cuenta ";
  const std::vector<Case> cases = {
      {"credit nature", {{"L1", "A2", "100", "30", "50", "120"}}, "OK"},
      {"credit nature, net", {{"L1", "A2", "100", "30", "50", "120"}}, diff + "2000 ", "on"},
      {"net activity", {{"L1", "A2", "100", "30", "50", "80"}}, "OK", "on"},
      {"debit nature", {{"L1", "A1", "100", "30", "50", "120"}}, diff + "1000 "},
      {"10.125 is 10.12", {{"L1", "A1", "10.125", "0", "0", "10.12"}}, "OK"},
      {"10.135 is 10.14", {{"L1", "A1", "10.135", "0", "0", "10.14"}}, "OK"},
      {"10.145 is 10.14", {{"L1", "A1", "10.145", "0", "0", "10.14"}}, "OK"},
      {"10.145 is not 10.15", {{"L1", "A1", "10.145", "0", "0", "10.15"}}, diff + "1000 "},
      {"a third decimal never matches", {{"L1", "A1", "10.125", "0", "0", "10.125"}}, diff + "1000 "},
      {"Null amounts are 0", {{"L1", "A1", "", "", "", ""}}, "OK"},
      {"inactive accounts are checked", {{"L1", "A3", "1", "0", "0", "2"}}, diff + "3000 "},
      {"unregistered account",
       {{"L1", "9999", "1", "0", "0", "1"}, {"L2", "A1", "1", "0", "0", "2"}},
       "Error: Debe dar de alta la cuenta 9999 " + diff + "1000 "},
      {"another company's account", {{"L1", "B1", "1", "0", "0", "1"}}, "Error: Debe dar de alta la cuenta B1 "},
      {"duplicate under another status",
       {{"L1", "A1", "1", "0", "0", "1"}, {"L2", "A1", "1", "0", "0", "1", "", "80"}},
       "Error: La balanza tiene cuentas duplicadas. "},
      {"one account under two codes", {{"L1", "A1", "1", "0", "0", "1"}, {"L2", "A1", "1", "0", "0", "1", "X1"}}, "OK"},
      {"findings in account order, duplicates last",
       {{"L1", "A2", "0", "0", "1", "2"}, {"L2", "A1", "0", "1", "0", "2"}, {"L3", "A1", "0", "1", "0", "1"}},
       diff + "1000 " + diff + "2000 Error: La balanza tiene cuentas duplicadas. "},
      {"month stored as 4", {{"L1", "A1", "1", "0", "0", "1", "", "70", "4"}}, "OK", "off", "04"},
      {"no Reported line", {{"L1", "A1", "1", "0", "0", "1", "", "80"}}, kNoLines},
      {"a version with blanks", {{"L1", "A1", "1", "0", "0", "1"}}, kNoLines, "off", "4", " V1"},
      {"month not a number",
       {{"L1", "A1", "1", "0", "0", "1"}},
       "Error: El mes de la solicitud no es un n\xC3\xBAmero del 1 al 12: \"3 OR 1=1\"",
       "off",
       "3 OR 1=1"},
      {"month 13", {}, "Error: El mes de la solicitud no es un n\xC3\xBAmero del 1 al 12: \"13\"", "off", "13"},
      {"year not a number",
       {},
       "Error: El a\xC3\xB1o de la solicitud no es un n\xC3\xBAmero: \"dos mil\"",
       "off",
       "4",
       "V1",
       "dos mil"},
  };
  Store({"B1", "1000", "De otra empresa"}, "C02");
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("DELETE FROM *database*.[trial_balances]");
    for (const Line& l : c.lines) Put(l);
    session.ParametersDatabaseSet("[APPROVE_BALANCE]\nNetActivity=" + c.net + "\n");
    const std::string id = "R" + std::to_string(++n);
    Balance(id, c.year, c.month, "N", "", c.version);
    EXPECT_EQ(process.ValidaBalanza(id), c.answer);
    EXPECT_EQ(Column(id, "Status"), "10") << "the check writes nothing";
    EXPECT_EQ(process.CreateXMLBalanza(id), c.answer);
    EXPECT_EQ(Column(id, "Status"), c.answer == "OK" ? "70" : "9");
    EXPECT_EQ(Column(id, "Last_Status_Info"), c.answer);
    EXPECT_EQ(Attachments(id), c.answer == "OK" ? 1 : 0);
    EXPECT_TRUE(TempFolderEmpty());
  }
  EXPECT_EQ(process.ValidaBalanza("NOPE"), "Error: No recs");
  EXPECT_EQ(process.CreateXMLBalanza("NOPE"), "Error: No recs");
}

// A balance whose Reported lines are all on inactive accounts (or on one
// whose mark is Null) passes the check, which counts them, but has no line
// for the file: the tax authority's schema takes no balance without one, so
// the request ends at 9 saying so and nothing is stored. One active line
// besides gives the file.
TEST_F(EContaBalanceTest, OnlyInactiveAccountsPassTheCheckButMakeNoFile) {
  const std::string none =
      "Error: La balanza no tiene cuentas activas que reportar; la balanza no se gener\xC3\xB3";
  Store({"A4", "3500", "Sin marca", "1", "0", "G1", "", ""});
  struct Case {
    const char* name;
    std::vector<Line> lines;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"an inactive account", {{"L1", "A3", "1", "0", "0", "1"}}, none},
      {"inactive and Null-marked accounts, an active one at another status",
       {{"L1", "A3", "1", "0", "0", "1"}, {"L2", "A4", "2", "0", "0", "2"}, {"L3", "A1", "1", "0", "0", "1", "", "80"}},
       none},
      {"one active line besides", {{"L1", "A3", "1", "0", "0", "1"}, {"L2", "A1", "1", "0", "0", "1"}}, "OK"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("DELETE FROM *database*.[trial_balances]");
    for (const Line& l : c.lines) Put(l);
    const std::string id = "R" + std::to_string(++n);
    Balance(id, "2023", "4", "N", "", "V1");
    EXPECT_EQ(process.ValidaBalanza(id), "OK");
    EXPECT_EQ(process.CreateXMLBalanza(id), c.answer);
    EXPECT_EQ(Column(id, "Status"), c.answer == "OK" ? "70" : "9");
    EXPECT_EQ(Column(id, "Last_Status_Info"), c.answer);
    EXPECT_EQ(Attachments(id), c.answer == "OK" ? 1 : 0);
    EXPECT_EQ(Delivered(id) != "<null>", c.answer == "OK");
    EXPECT_TRUE(TempFolderEmpty());
  }
}

// The accounts the check names are exactly those where one SQL expression
// (by nature) differs from the stored ending balance; the file's lines are
// the Reported lines of active accounts as SQL counts them.
TEST_F(EContaBalanceTest, NamedAccountsAndLinesAgreeWithIndependentSql) {
  for (int i = 0; i < 12; ++i) {
    const std::string id = "N" + std::to_string(10 + i);
    Store({id, std::to_string(5000 + i), "Cuenta " + id, "1", i % 3 == 0 ? "1" : "0"});
    // Every fourth ending balance is off by a cent.
    const int beginning = 1000 + 37 * i, debits = 13 * i, credits = 7 * i;
    const int sign = i % 3 == 0 ? -1 : 1;
    const int ending = beginning + sign * (debits - credits) + (i % 4 == 1 ? 1 : 0);
    auto cents = [](int v) {
      return std::to_string(v / 100) + "." + (v % 100 < 10 ? "0" : "") + std::to_string(v % 100);
    };
    Put({"T" + std::to_string(i), id, cents(beginning), cents(debits), cents(credits), cents(ending)});
  }
  Balance("R1", "2023", "4", "N", "", "V1");
  std::string expected;
  dac::TUniQuery q;
  ASSERT_EQ(session.OpenDataset(&q,
                                "SELECT B.[Account] FROM *database*.[trial_balances] A JOIN *database*.[gl_accounts] B "
                                "ON A.[Account]=B.[Id] WHERE A.[Ending_Balance]<>CASE WHEN B.[Creditor]=1 THEN "
                                "A.[Beginning_Balance]-A.[Debits]+A.[Credits] ELSE "
                                "A.[Beginning_Balance]+A.[Debits]-A.[Credits] END ORDER BY B.[Account]",
                                "", "", "t"),
            "OK");
  for (q.First(); !q.Eof(); q.Next())
    expected += "Error: Diferencias en Saldo Final de la cuenta " + q.Fields(0).AsString() + " ";
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(process.ValidaBalanza("R1"), expected);

  // Mend them: the file has one line per Reported line of an active account.
  Exec(
      "UPDATE *database*.[trial_balances] A JOIN *database*.[gl_accounts] B ON A.[Account]=B.[Id] SET "
      "A.[Ending_Balance]=CASE WHEN B.[Creditor]=1 THEN A.[Beginning_Balance]-A.[Debits]+A.[Credits] ELSE "
      "A.[Beginning_Balance]+A.[Debits]-A.[Credits] END");
  EXPECT_EQ(process.CreateXMLBalanza("R1"), "OK");
  const std::string file = Delivered("R1");
  size_t lines = 0;
  for (size_t at = file.find("<BCE:Ctas "); at != std::string::npos; at = file.find("<BCE:Ctas ", at + 1)) ++lines;
  EXPECT_EQ(std::to_string(lines),
            Value("SELECT COUNT(*) FROM *database*.[trial_balances] A JOIN *database*.[gl_accounts] B ON "
                  "A.[Account]=B.[Id] WHERE A.[Status]=70 AND B.[InActive_Record]=0"));
}

// A TipoEnvio other than "N" or "C" would name no file: refused. Hostile
// values reach the statements as values only. A marked text makes an error
// file.
TEST_F(EContaBalanceTest, RefusedKindsHostileValuesAndErrorFiles) {
  Put({"L1", "A1", "1", "0", "0", "1"});
  const std::string refused = "Error: El tipo de env\xC3\xADo debe ser \"N\" o \"C\": ";
  int n = 0;
  for (const std::string tipo : {"c", "X", ""}) {
    SCOPED_TRACE(tipo);
    const std::string id = "R" + std::to_string(++n);
    Balance(id, "2023", "4", tipo, "2023-05-10", "V1");
    EXPECT_EQ(process.CreateXMLBalanza(id), refused + "\"" + tipo + "\"");
    EXPECT_EQ(Column(id, "Status"), "9");
    EXPECT_EQ(Attachments(id), 0);
  }

  Exec("INSERT INTO *database*.[legal_entities] ([Id],[Tax_Id]) VALUES ('C''1','AAA010101AAA')");
  Store({"Q1", "1000", "Caja"}, "C'1");
  Put({"Q1", "Q1", "1", "0", "0", "1", "", "70", "04", "V' OR '1'='1"}, "C'1");
  Balance("H1", "2023", "4", "N", "", "V' OR '1'='1", "C'1");
  EXPECT_EQ(process.CreateXMLBalanza("H1"), "OK");
  const std::string file = Delivered("H1");
  EXPECT_NE(file.find(R"(<BCE:Ctas NumCta="1000" SaldoIni="1.00")"), std::string::npos) << file;
  EXPECT_EQ(file.find("<BCE:Ctas "), file.rfind("<BCE:Ctas ")) << "one line only: " << file;
  Balance("H2", "2023", "4", "N", "", "x' OR '1'='1", "C'1");
  EXPECT_EQ(process.CreateXMLBalanza("H2"), kNoLines);

  // A stored text marked as an error makes an error file: stored, described,
  // the request at 9 without a delivered file.
  Store({"A7", "7000 *eRRor*", "Marcada"});
  Put({"L7", "A7", "1", "0", "0", "1", "", "70", "04", "V7"});
  Balance("E1", "2023", "4", "N", "", "V7");
  EXPECT_EQ(process.CreateXMLBalanza("E1"), "Error, falta de datos requeridos.");
  EXPECT_EQ(Column("E1", "Status"), "9");
  EXPECT_EQ(AttachmentColumn("E1", "Description"), kErrorDescription);
  const std::vector<Entry> entries = Archive("E1");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, kTaxId + "202304BN.xml");
  EXPECT_NE(entries[0].content.find(R"(NumCta="7000 *eRRor*")"), std::string::npos) << entries[0].content;
  EXPECT_EQ(Delivered("E1"), "<null>");
  EXPECT_TRUE(TempFolderEmpty());
}

// A failed statement, commit or file write at each point: the request ends
// at 9 with the reason and no attachment, or stays queued without one, or
// is done with exactly its one file; no working file is left.
TEST_F(EContaBalanceTest, FailureAtEveryPointLeavesNothingHalfWritten) {
  Put({"L1", "A1", "1", "0", "0", "1"});
  Put({"L2", "A2", "1", "0", "0", "1", "X1"});
  auto seed = [&] {
    Exec("DELETE FROM *database*.[process]");
    Exec("DELETE FROM *database*.[attachments]");
    Balance("R1", "2023", "4", "N", "", "V1");
  };
  auto run = [&] {
    try {
      process.CreateXMLBalanza("R1");
    } catch (const std::exception&) {
    }
  };
  auto check = [&] {
    const std::string status = Column("R1", "Status");
    if (status == "70") {
      EXPECT_EQ(Attachments("R1"), 1);
      EXPECT_NE(Delivered("R1"), "<null>");
    } else if (status == "9") {
      EXPECT_EQ(Attachments("R1"), 0);
      EXPECT_NE(Column("R1", "Last_Status_Info"), "") << "the reason";
      EXPECT_EQ(Delivered("R1"), "<null>");
    } else {
      EXPECT_EQ(status, "10");
      EXPECT_EQ(Attachments("R1"), 0);
    }
    EXPECT_TRUE(TempFolderEmpty());
  };
  seed();
  auto counts = zzz::test::CountDbCalls([&] { ASSERT_EQ(process.CreateXMLBalanza("R1"), "OK"); });
  zzz::test::SweepDbFaults(counts, seed, run, check);

  // A failed statement of the check on its own gives its reason.
  seed();
  const long statements = zzz::test::CountDbCalls([&] { ASSERT_EQ(process.ValidaBalanza("R1"), "OK"); }).statements;
  ASSERT_GE(statements, 4) << "the request, the lines and two counts";
  for (long i = 2; i <= statements; ++i) {
    SCOPED_TRACE(i);
    platform::ArmFault(platform::FaultPoint::DbExecute, i);
    const std::string found = process.ValidaBalanza("R1");
    platform::DisarmAllFaults();
    EXPECT_TRUE(found.starts_with("Error desconocido: ") && found.size() > 19) << found;
  }

  seed();
  platform::ArmFault(platform::FaultPoint::WriteFile, 1);
  const std::string answer = process.CreateXMLBalanza("R1");
  platform::DisarmAllFaults();
  EXPECT_TRUE(answer.starts_with("Error al generar la Balanza ")) << answer;
  EXPECT_EQ(Column("R1", "Status"), "9");
  EXPECT_EQ(Attachments("R1"), 0);
  EXPECT_TRUE(TempFolderEmpty());
}

// The shared steps on their own: the prefix put in by text replacement, the
// file's bytes and the error scan.
TEST(EContaFileSteps, PrefixBytesAndErrorScan) {
  using namespace kvx::process::econta;
  const TEContaFileKind kind{"XX", "PLZ", "Polizas", {"Poliza", "Transaccion"}, {"Poliza"}};
  EXPECT_EQ(WithPrefix(R"(<Polizas xmlns="u"><Poliza><Transaccion/></Poliza></Polizas>)", kind),
            R"(<PLZ:Polizas xmlns:PLZ="u"><PLZ:Poliza><PLZ:Transaccion/></PLZ:Poliza></PLZ:Polizas>)");
  EXPECT_EQ(FileBytes("<a/>"), kBom + kDecl + "<a/>\r\n");
  EXPECT_EQ(FileBytes("<a b=\"x\ny\r\nz\rw\"/>", false), kBom + "<a b=\"x\r\ny\r\nz\r\nw\"/>\r\n");
  EXPECT_TRUE(IsErrorText(R"(<a b="x*error*y"/>)"));
  EXPECT_FALSE(IsErrorText(R"(<a b="error"/>)"));
}

}  // namespace
