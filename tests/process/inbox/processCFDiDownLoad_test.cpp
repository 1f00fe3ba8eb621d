// The CFDI zip export on the test MariaDB: which stored documents each
// request selects, the files they become (declaration, byte-order mark,
// names), the archive as python3's zipfile reads it, the printed PDFs, the
// result folders, the heartbeat of a long export, and hostile request values.
#include "process/inbox/processCFDiDownLoad.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "base/KVX.Base64.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "base/KVX.Zip.h"
#include "cfdi/pdf/PrintTestSupport.h"
#include "cfdi/pdf/RetentionDocuments.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "platform/FaultPoints.h"
#include "platform/Streams.h"
#include "support/CfdiDocuments.h"
#include "support/CfdiPrintFixture.h"
#include "support/DbFaultSweep.h"
#include "support/LostLinkAt.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"

namespace {

namespace fs = std::filesystem;
using kvx::SQLLiteral;
using kvx::process::inbox::TprocessCFDiDownLoad;

// The declaration expected at the head of an exported file whatever the stored XML had: none, one,
// two, or one with a lower-case encoding or no encoding at all.
const std::string kDecl = R"(<?xml version="1.0" encoding="UTF-8"?>)";
const std::string kBom = "\xEF\xBB\xBF";

// A stored electronic_invoice row.
struct Doc {
  // The defaults describe a document that the request emi, 2021, 5 for company C01 selects: an
  // ECfdi33In of May 2021 at status 70. A test names only the fields in which its document
  // differs, so changing a default here changes what many tests select.
  std::string id, type_code = "ECfdi33In", serie = "A", number = "15", when = "2021-05-15 10:00:00";
  std::string sender = "EKU9003173C9", receptor = "URE180429TM6", unique_id = "", status = "70", company = "C01";
  std::string xml = "<a/>", addenda = "";
};

// What python3's zipfile reads of an archive: per entry its name, time stamp
// and bytes.
struct Entry {
  std::string name, content;
  std::vector<int> date_time;
};

// The script gets the path as an argument, so it needs no quoting, and sends contents as base64
// because raw bytes would not survive JSON. Entries keep the archive's own order, which several
// tests compare. If python3 fails, the status check reports its output, and parsing text that is
// not JSON then throws, which ends the test.
std::vector<Entry> ReadZip(const std::string& path) {
  const std::string script =
      "import zipfile,json,sys,base64\n"
      "z=zipfile.ZipFile(sys.argv[1])\n"
      "print(json.dumps([[i.filename,list(i.date_time),base64.b64encode(z.read(i)).decode()] for i in "
      "z.infolist()]))\n";
  auto run = zzz::test::RunCommand({"python3", "-c", script, path});
  EXPECT_EQ(run.status, 0) << run.out;
  std::vector<Entry> out;
  for (const auto& e : nlohmann::json::parse(run.out)) {
    out.push_back(
        {e[0].get<std::string>(), kvx::Base64DecodeBytes(e[2].get<std::string>()), e[1].get<std::vector<int>>()});
  }
  return out;
}

// Shared ground for the tests: Store and Request insert rows, the test runs the export through
// process, and Value, Archive and Files read back what it left in the database, the attachment and
// the folders.
class CfdiDownloadTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function, so it has to be
    // checked here before the database is touched.
    if (IsSkipped() || HasFatalFailure()) return;
    zzz::test::UseTestDatabases(session, Db(), &controller, "E1");
    root = zzz::test::MakeTempDir("cfdi-down") + "/";
    // Both folders lie under one temporary root, so a test can list the root and see whatever was
    // written under it.
    controller.TempDirectory = root + "tmp/";
    controller.InBoxDirectory = root + "inbox/";
    fs::create_directories(root + "tmp");
    for (const char* t : {"process", "attachments", "electronic_invoice", "sat_cfds_xmls", "legal_entities", "reports",
                          "reports_config"})
      Exec(std::string("DELETE FROM *database*.[") + t + "]");
    Exec("DELETE FROM *globaldatabase*.[entities]");
    // The single entity row is the one the heartbeat test watches for updates. C01 is likewise the
    // only company with a legal_entities row; C02, used to test the company filter, has none.
    Exec("INSERT INTO *globaldatabase*.[entities] ([Id]) VALUES ('E1')");
    Exec("INSERT INTO *database*.[legal_entities] ([Id],[Name]) VALUES ('C01','Uno')");
    session.ParametersDatabaseSet("");
    process.SetKVXUserSession(&session);
  }
  // A fatal assertion leaves a test before its own disarming call, and an armed fault would then
  // hit a later test.
  void TearDown() override { platform::DisarmAllFaults(); }

  // A fatal failure here returns from this helper only. The calling test goes on, so after a
  // refused statement its later checks fail too.
  void Exec(const std::string& sql) { ASSERT_EQ(session.ExecuteQuery(&x, sql), "OK") << sql; }
  // Returns the first field of the first row. No row and a NULL have marks of their own, so
  // neither is mistaken for an empty string. CONCAT is NULL as soon as one part is, so queries
  // over a column that may be NULL wrap it in IFNULL.
  std::string Value(const std::string& sql) {
    dac::TUniQuery q;
    EXPECT_EQ(session.OpenDataset(&q, sql, "", "", "t"), "OK") << sql;
    if (q.IsEmpty()) return "<none>";
    return q.Fields(0).IsNull() ? "<null>" : q.Fields(0).AsString();
  }

  // Remembers the document for DefaultName, then inserts it. An empty number or addenda is stored
  // as NULL, and an empty unique_id becomes "U-" plus the id. The status goes in unquoted, so it
  // must be a number.
  void Store(const Doc& d) {
    docs[d.id] = d;
    Exec(
        "INSERT INTO *database*.[electronic_invoice] ([Id],[Company],[Type_Code],[Serie],[Number],[DateTime],"
        "[Sender_TaxId],[Receptor_TaxId],[UUID],[Unique_Id],[Status],[XML],[XML_Addenda],[Source_Text]) VALUES (" +
        SQLLiteral(d.id) + "," + SQLLiteral(d.company) + "," + SQLLiteral(d.type_code) + "," + SQLLiteral(d.serie) +
        "," + (d.number.empty() ? "NULL" : SQLLiteral(d.number)) + "," + SQLLiteral(d.when) + "," +
        SQLLiteral(d.sender) + "," + SQLLiteral(d.receptor) + "," + SQLLiteral(Uuid(d.id)) + "," +
        SQLLiteral(d.unique_id.empty() ? "U-" + d.id : d.unique_id) + "," + d.status + "," + SQLLiteral(d.xml) + "," +
        (d.addenda.empty() ? "NULL" : SQLLiteral(d.addenda)) + ",'')");
  }
  // The UUID of a stored document ends in its id, so its default name does.
  static std::string Uuid(const std::string& id) {
    // The fixed prefix is 24 characters long and the id is padded with zeros to 12, so D1 ends in
    // 0000000000D1. An id may have at most 12 characters: the subtraction is unsigned, and a
    // longer one would ask for a huge string.
    return "6F3E5B7C-1A2B-4C3D-8E9F-" + std::string(12 - id.size(), '0') + id;
  }
  // Builds the expected name apart from the code under test. D1 with the defaults gives
  // A15_EKU9003173C9_URE180429TM6_0000000000D1.xml: series and number, sender, receptor, then the
  // UUID from character 24 on. A NULL number counts as 0. The document must have been stored
  // first, since at() throws on an unknown id.
  std::string DefaultName(const std::string& id) {
    const Doc& d = docs.at(id);
    return d.serie + (d.number.empty() ? "0" : d.number) + "_" + d.sender + "_" + d.receptor + "_" +
           Uuid(id).substr(24) + ".xml";
  }

  // Queues a request; parameters from Parameters_0 on.
  void Request(const std::string& id, const std::vector<std::string>& params, const std::string& type = "CFDI_Down",
               const std::string& company = "C01") {
    // Status 10 is the queued state that Execute_Bulk picks up; CFDiDownLoad can also be called on
    // the id directly. Columns for parameters that are not given are left out of the insert and
    // keep the table's default.
    std::string cols = "[Id],[Process_Type],[Company],[Status]",
                vals = SQLLiteral(id) + "," + SQLLiteral(type) + "," + SQLLiteral(company) + ",10";
    for (size_t i = 0; i < params.size(); ++i) {
      cols += ",[Parameters_" + std::to_string(i) + "]";
      vals += "," + SQLLiteral(params[i]);
    }
    Exec("INSERT INTO *database*.[process] (" + cols + ") VALUES (" + vals + ")");
  }

  // The request's stored archive, read by python3, or nothing.
  std::vector<Entry> Archive(const std::string& request) {
    // A missing attachment and an archive without entries both come back empty, so a test that
    // must tell them apart also queries the attachments table. Only the first row is read; a
    // second archive shows up only in a count. The zip copy stays in the root folder under the
    // request's id.
    dac::TUniQuery q;
    EXPECT_EQ(
        session.OpenDataset(&q, "SELECT [File] FROM *database*.[attachments] WHERE [Link_Id]=" + SQLLiteral(request),
                            "", "", "t"),
        "OK");
    if (q.IsEmpty()) return {};
    const std::string path = root + request + ".zip";
    zzz::test::WriteFile(path, q.Fields(0).AsBytes());
    return ReadZip(path);
  }
  std::vector<std::string> Names(const std::vector<Entry>& entries) {
    std::vector<std::string> out;
    for (const Entry& e : entries) out.push_back(e.name);
    return out;
  }
  // Every file left under a folder, relative to it, sorted.
  static std::vector<std::string> Files(const std::string& folder) {
    // A folder that does not exist gives an empty list, just as an empty one does. Directories are
    // not listed, so an empty one left behind does not show. The sort is needed because directory
    // iteration has no defined order.
    std::vector<std::string> out;
    if (!fs::exists(folder)) return out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
      if (!e.is_directory()) out.push_back(e.path().lexically_relative(folder).string());
    std::sort(out.begin(), out.end());
    return out;
  }

  // The company's templates: the default CFDI one and a small retention one.
  void AttachPrintTemplates() {
    // The templates go in over a connection of their own with the database name written out,
    // because these statements do not pass through the session. The workbook is stored zipped, as
    // the entry t.xlsx, and travels as a hex literal because it is binary.
    zzz::test::TestDatabases::Connect(sql);
    zzz::test::print::AttachDefaultCfdiTemplate(sql, Db(), "C01");
    platform::TMemoryStream workbook(zzz::test::ret::SmallTemplate()), zipped;
    kvx::ZipStreamAsEntry(workbook, "t.xlsx", zipped);
    const std::string e = "`" + Db().Entity() + "`.";
    sql.ExecSQL("INSERT INTO " + e + "reports (Id, Name, Type, Template) VALUES ('RRET', 'Ret', 'Flex6xlsx', " +
                zzz::test::print::HexLiteral(zipped.Bytes()) + ")");
    // No WHERE is needed while C01 is the only row of the table.
    sql.ExecSQL("UPDATE " + e + "legal_entities SET Report_Ret_Id='RRET'");
  }

  // Members are destroyed in reverse order of declaration, so process goes before the session it
  // points to, and the session before its controller. Keep that order when adding members.
  kvx::TKVXServerController controller;
  kvx::TKVXUserSession session;
  dac::TUniConnection sql;
  dac::TUniQuery x;
  TprocessCFDiDownLoad process;
  std::string root;
  std::map<std::string, Doc> docs;
};

TEST_F(CfdiDownloadTest, EachRequestSelectsItsDocuments) {
  Store({.id = "D1", .unique_id = "U-100"});
  // D2 differs from D1 in type, series, receptor and unique id, so each filter below can keep one
  // and drop the other. Its status 75 is exported as 70 is, while the 10 of D4 is not.
  Store({.id = "D2",
         .type_code = "ECfdi32In",
         .serie = "B",
         .number = "2",
         .when = "2021-05-03 09:00:00",
         .receptor = "XAXX010101000",
         .unique_id = "X-200",
         .status = "75"});
  Store({.id = "D3", .when = "2021-06-01 10:00:00"});  // another month
  Store({.id = "D4", .status = "10"});                 // not stamped
  Store({.id = "D5", .company = "C02"});               // another company
  // D6 and D7 are both received documents of the month, so asking for the issuer AAA010101AAA has
  // to drop D7.
  Store({.id = "D6", .type_code = "ECfdi33InR", .sender = "AAA010101AAA"});
  Store({.id = "D7", .type_code = "ECfdi33EgR", .sender = "BBB010101BBB"});
  Store({.id = "D8", .type_code = "ECfdiRet", .receptor = "XAXX010101000"});
  Store({.id = "D9", .type_code = "ECfdiRetR"});
  Store({.id = "D10", .type_code = "ECfdi33Pa"});
  Store({.id = "D11", .type_code = "ECfdi33PaR"});
  struct Case {
    const char* name;
    std::vector<std::string> params;  // Parameters_0 on
    std::vector<std::string> docs;    // in the archive's order
  };
  // Positions used here: 0 kind, 1 year, 2 month, 3 day, 4 RFC, 7 series, 8 pattern for the unique
  // id. The RFC is compared with the receptor for issued documents and with the sender for
  // received ones. " ure180429tm6 " therefore finds D1, whose receptor it is once trimmed and
  // upper-cased, and drops D2. The pattern U-% matches the U-100 of D1 but not the X-200 of D2.
  const Case cases[] = {
      {"the whole month, by type then time", {"emi", "2021", "5", "0"}, {"D2", "D1"}},
      {"an empty day is the whole month", {"EMI", "2021", "05", ""}, {"D2", "D1"}},
      {"the 15th only", {"emi", "2021", "5", "15"}, {"D1"}},
      {"the receiver of an issued document, typed loosely", {"emi", "2021", "5", "0", " ure180429tm6 "}, {"D1"}},
      {"the issuer of a received one", {"rec", "2021", "5", "0", "AAA010101AAA"}, {"D6"}},
      {"retentions ignore the RFC", {"ret", "2021", "5", "0", "NADIE"}, {"D8"}},
      {"a series typed in lower case", {"emi", "2021", "5", "0", "", "", "", "b"}, {"D2"}},
      {"a pattern with its wildcard", {"emi", "2021", "5", "0", "", "", "", "", "U-%"}, {"D1"}},
      {"payments", {"pa", "2021", "5"}, {"D10"}},
      {"received payments", {"par", "2021", "5"}, {"D11"}},
      {"received retentions", {"retr", "2021", "5"}, {"D9"}},
      {"a month without documents", {"emi", "2021", "4"}, {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh id per case keeps the status and attachment queries from seeing an earlier case's
    // rows.
    const std::string id = "R" + std::to_string(++n);
    Request(id, c.params);
    EXPECT_EQ(process.CFDiDownLoad(id), "OK");
    EXPECT_EQ(Value("SELECT CONCAT([Status],'|',[Last_Status_Info]) FROM *database*.[process] WHERE [Id]='" + id + "'"),
              "70|OK");
    std::vector<std::string> expected;
    for (const std::string& d : c.docs) expected.push_back(DefaultName(d));
    EXPECT_EQ(Names(Archive(id)), expected);
    EXPECT_EQ(Value("SELECT CONCAT([File_Name],'|',[File_Type],'|',[Company],'|',[File_Size]) FROM "
                    "*database*.[attachments] WHERE [Link_Id]='" +
                    id + "'"),
              std::string(c.params[0] == "EMI" ? "emi" : c.params[0]) + "_2021_" +
                  (c.params[2] == "05" ? "5" : c.params[2]) + "|std|C01|1");
  }
  EXPECT_TRUE(Files(root + "tmp").empty()) << "work folders are removed";
}

TEST_F(CfdiDownloadTest, RefusedRequestsEndAtNineWithTheirReason) {
  struct Case {
    const char* name;
    std::vector<std::string> params;
    std::string outcome;
  };
  const Case cases[] = {
      {"no month", {"emi", "2021", ""}, "Error: Año y Mes"},
      {"a year that is no number", {"emi", "dos mil", "5"}, "Error: Año y Mes"},
      {"a kind that is none of the six", {"fac", "2021", "5"}, "Error: tipo de documento no válido"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "R" + std::to_string(++n);
    Request(id, c.params);
    EXPECT_EQ(process.CFDiDownLoad(id), c.outcome);
    // The answer to the caller and the reason kept in the row must be the same text, with the
    // status moved from 10 to 9.
    EXPECT_EQ(Value("SELECT CONCAT([Status],'|',[Last_Status_Info]) FROM *database*.[process] WHERE [Id]='" + id + "'"),
              "9|" + c.outcome);
  }
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[attachments]"), "0");
  // For an id without a row there is nowhere to record a reason, so the returned text is the only
  // answer. Both entry points give the same one.
  EXPECT_EQ(process.CFDiDownLoad("NADA"), "Error: No recs");
  EXPECT_EQ(process.CFDiDownLoadVYX("NADA"), "Error: No recs");
}

TEST_F(CfdiDownloadTest, FilesHoldOneDeclarationAByteOrderMarkAndTheAddenda) {
  const std::string lower = R"(<?xml version="1.0" encoding="utf-8"?>)";
  struct Case {
    std::string stored, addenda, file;
  };
  // The first case stores two declarations in a row, and one must come out. The last stores an XML
  // and an addenda version; the file then holds the addenda version in place of the plain one.
  const Case cases[] = {
      {kDecl + lower + "<a/>", "", kDecl + "<a/>"},
      {"<a/>", "", kDecl + "<a/>"},
      {lower + "<a>ñ</a>", "", kDecl + "<a>ñ</a>"},
      {R"(<?xml version="1.0"?><a/>)", "", kDecl + "<a/>"},
      {kDecl + "<a/>", kDecl + "<a><addenda/></a>", kDecl + "<a><addenda/></a>"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    // The index serves as both id and number, which gives each case a file name of its own to be
    // found by.
    Store({.id = "D" + std::to_string(i),
           .number = std::to_string(i),
           .xml = cases[i].stored,
           .addenda = cases[i].addenda});
  }
  Request("R1", {"emi", "2021", "5"});
  ASSERT_EQ(process.CFDiDownLoad("R1"), "OK");
  const auto entries = Archive("R1");
  ASSERT_EQ(entries.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].stored);
    // The documents share type and time, the two keys the archive is known to be ordered by, so
    // entries are looked up by name and not by position.
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&](const Entry& e) { return e.name == DefaultName("D" + std::to_string(i)); });
    ASSERT_NE(it, entries.end());
    // The file is the byte-order mark, the declaration, the document and a closing CRLF, and
    // nothing more. Comparing the whole content also catches a second declaration or mark.
    EXPECT_EQ(it->content, kBom + cases[i].file + "\r\n");
    ASSERT_EQ(it->date_time.size(), 6u);
    // Zip dates start at 1980, so an entry written without a time stamp would fail this bound.
    EXPECT_GE(it->date_time[0], 2024) << "the entry carries its file's time stamp";
  }
}

TEST_F(CfdiDownloadTest, NamesFollowTheDefaultRuleOrThePatternAndNeverRepeat) {
  // The times cover the edges of the 12-hour clock: just after midnight, noon and early afternoon.
  // All three share a type, so the archive lists them by time as D1, D2, D3.
  Store({.id = "D1", .number = "", .when = "2021-05-03 00:05:06"});
  Store({.id = "D2", .when = "2021-05-03 12:00:00"});
  Store({.id = "D3", .serie = "B", .number = "7", .when = "2021-05-03 13:14:15"});
  struct Case {
    const char* name;
    std::string pattern;
    std::vector<std::string> files;  // in the archive's order
  };
  // Placeholders are found in any letter case, and lowering touches the pattern's own text but not
  // the values: Doc-*SERIE* gives doc-A. On the 12-hour clock 00:05:06 stays 00 with a.m., noon is
  // 12 with p.m. and 13:14:15 becomes 01. A slash is dropped, while a backslash becomes an
  // underscore. Repeated names are numbered from _2 in archive order.
  const Case cases[] = {
      {"default: a Null number is 0", "", {DefaultName("D1"), DefaultName("D2"), DefaultName("D3")}},
      {"series and number, upper case lowered by the setting",
       "Doc-*SERIE*-*folio*",
       {"doc-A-0.xml", "doc-A-15.xml", "doc-B-7.xml"}},
      {"the 12-hour clock, slashes removed",
       "*fechahora12hr*/x",
       {"20210503000506 a.m.x.xml", "20210503120000 p.m.x.xml", "20210503011415 p.m.x.xml"}},
      {"two documents of one name are both kept", "*serie*", {"A.xml", "A_2.xml", "B.xml"}},
      {"a name that would leave its folder",
       "..\\*rfcemisor*",
       {".._EKU9003173C9.xml", ".._EKU9003173C9_2.xml", ".._EKU9003173C9_3.xml"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty pattern is the same as no setting, so the first case falls back to the default
    // rule.
    session.ParametersDatabaseSet("[ProcessCfdi32Emission]\r\nXMLFileName=" + c.pattern + "\r\n");
    const std::string id = "R" + std::to_string(++n);
    Request(id, {"emi", "2021", "5"});
    ASSERT_EQ(process.CFDiDownLoad(id), "OK");
    EXPECT_EQ(Names(Archive(id)), c.files);
  }
}

TEST_F(CfdiDownloadTest, FolderDeliveryReplacesFilesOfTheSameName) {
  Store({.id = "D1"});
  // The result folder is built from entity, company, then year, two-digit month and kind. The
  // month typed as 5 becomes 05 here, although an archive's name keeps it as 5.
  const std::string month = root + "inbox/E1/C01/CreateCFDI_Result/202105emi/";
  fs::create_directories(month + "R1");
  // An older file of the same name is already there. The delivery has to overwrite it, not number
  // the new one as it would for two documents of one request.
  zzz::test::WriteFile(month + "R1/" + DefaultName("D1"), "old");
  // The word at position 6 chooses the folder instead of the archive; " ftp" here and "FTP" below
  // show that spaces and case do not matter. With "id" at position 8 the files go into a subfolder
  // named after the request, without it straight into the month's folder.
  Request("R1", {"emi", "2021", "5", "0", "", "", " ftp", "", "id"});
  EXPECT_EQ(process.CFDiDownLoad("R1"), "OK");
  EXPECT_EQ(Files(month), std::vector<std::string>{"R1/" + DefaultName("D1")});
  EXPECT_EQ(zzz::test::ReadFile(month + "R1/" + DefaultName("D1")), kBom + kDecl + "<a/>\r\n");
  Request("R2", {"emi", "2021", "5", "0", "", "", "FTP"});
  EXPECT_EQ(process.CFDiDownLoad("R2"), "OK");
  EXPECT_TRUE(fs::exists(month + DefaultName("D1")));
  // Folder delivery replaces the attachment, so neither request may leave an archive.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[attachments]"), "0");
  EXPECT_EQ(Value("SELECT [Status] FROM *database*.[process] WHERE [Id]='R2'"), "70");
  EXPECT_TRUE(Files(root + "tmp").empty());
}

TEST_F(CfdiDownloadTest, StoredXmlsOfTheOtherSystemByArchiveAndFolder) {
  auto add = [&](const std::string& id, const std::string& source, const std::string& status, const std::string& folio,
                 const std::string& date) {
    Exec(
        "INSERT INTO *database*.[sat_cfds_xmls] ([Id],[Company],[Source],[Status],[Serie],[Folio],[Date],"
        "[Sender_TaxId],[Receptor_TaxId],[PAC_UUID],[XML]) VALUES (" +
        SQLLiteral(id) + ",'C01'," + SQLLiteral(source) + "," + status + ",'S'," + SQLLiteral(folio) + "," +
        SQLLiteral(date) + ",'AAA010101AAA','BBB010101BBB'," + SQLLiteral(Uuid(id)) + ",'<v/>')");
  };
  add("V1", "EMI", "70", "12", "2021-05-20 10:00:00");
  // A folio that is not a number is written as 0, so this file is named S0_ and not SF-3_. Its
  // earlier date puts it before V1 in the archive.
  add("V2", "EMI", "70", "F-3", "2021-05-02 10:00:00");  // a folio that is no number
  add("V3", "REC", "70", "1", "2021-05-02 10:00:00");
  add("V4", "EMI", "10", "1", "2021-05-02 10:00:00");
  // Were this pattern applied, the files would be called S.xml; the default names expected below
  // prove that it is ignored for this process type.
  session.ParametersDatabaseSet("[ProcessCfdi32Emission]\r\nXMLFileName=*serie*\r\n");  // not for these
  Request("R1", {"emi", "2021", "5"}, "CFDI_ADown");
  // In a CFDI_ADown request the folder word stands at position 3, not at 6 as in a CFDI_Down one.
  Request("R2", {"rec", "2021", "5", "ftp"}, "CFDI_ADown");
  // Payments are a valid kind for CFDI_Down but not for this type, so this request must be
  // refused.
  Request("R3", {"pa", "2021", "5"}, "CFDI_ADown");
  // One pass handles all queued requests. Each failure adds a bar and its reason to the answer and
  // successes add nothing, so only R3 shows.
  EXPECT_EQ(process.Execute_Bulk(), "|Error: tipo de documento no válido");
  const auto entries = Archive("R1");
  EXPECT_EQ(Names(entries), (std::vector<std::string>{"S0_AAA010101AAA_BBB010101BBB_0000000000V2.xml",
                                                      "S12_AAA010101AAA_BBB010101BBB_0000000000V1.xml"}));
  // These deliveries have a VYX level of their own above the month's folder. V3 is alone there
  // because rec takes the rows whose source is REC.
  EXPECT_EQ(Files(root + "inbox/E1/C01/CreateCFDI_Result/"),
            std::vector<std::string>{"VYX/202105rec/S1_AAA010101AAA_BBB010101BBB_0000000000V3.xml"});
  EXPECT_EQ(Value("SELECT GROUP_CONCAT([Status] ORDER BY [Id]) FROM *database*.[process]"), "70,70,9");
}

TEST_F(CfdiDownloadTest, BothQueuesAreAnsweredAndAnUnreadableRowWaits) {
  Request("R1", {"emi", "2021", ""});
  // Valid but without any matching file, so it succeeds and adds nothing to the answer. The two
  // errors below belong to R1 and R3, one from each process type.
  Request("R2", {"emi", "2021", "5"}, "CFDI_ADown");
  Request("R3", {"emi", "", "5"}, "CFDI_ADown");
  EXPECT_EQ(process.Execute_Bulk(), "|Error: Año y Mes|Error: Año y Mes");
  // The request's own statement fails: the row stays queued.
  Request("R4", {"emi", "2021", "5"});
  platform::ArmFault(platform::FaultPoint::DbExecute, 2);
  const std::string answer = process.Execute_Bulk();
  platform::DisarmAllFaults();
  // The failure is reported in the answer even though the row is left untouched at 10, which is
  // what lets the next pass take it again.
  EXPECT_EQ(answer.rfind("|", 0), 0u) << answer;
  EXPECT_EQ(Value("SELECT [Status] FROM *database*.[process] WHERE [Id]='R4'"), "10");
  // R1 to R3 are no longer at 10 by now, so this answer speaks for R4 alone.
  EXPECT_EQ(process.Execute_Bulk(), "OK");
  EXPECT_EQ(Value("SELECT [Status] FROM *database*.[process] WHERE [Id]='R4'"), "70");
}

// A failure at every statement and commit, and at the file writes: the
// request is done with its one archive, refused with a reason (never the
// statement) and no archive, or still queued; never done without its
// archive, nor archived twice, and no work folder is left.
TEST_F(CfdiDownloadTest, AFailureAnywhereLeavesTheRequestWholeDoneOrQueued) {
  // Only the request and its attachments are reset; the two documents stay. Each faulted run thus
  // starts from the same state, and a leftover archive cannot be counted twice.
  auto seed = [&] {
    Exec("DELETE FROM *database*.[process]");
    Exec("DELETE FROM *database*.[attachments]");
    Request("R1", {"emi", "2021", "5"});
  };
  // An injected fault may come back as an answer or as an exception. Both are accepted here,
  // because check judges the run by what it left in the tables and folders.
  auto run = [&] {
    try {
      process.Execute_Bulk();
    } catch (const std::exception&) {
    }
  };
  // Gathers the final row of each faulted run, so that the end of the test can prove that the
  // different failure paths were really reached.
  std::set<std::string> outcomes;
  auto check = [&] {
    // A request still queued has no status text yet. Without IFNULL the whole CONCAT would be NULL
    // and the expected "10|" could never match.
    const std::string row =
        Value("SELECT CONCAT([Status],'|',IFNULL([Last_Status_Info],'')) FROM *database*.[process] WHERE [Id]='R1'");
    const std::string archives = Value("SELECT COUNT(*) FROM *database*.[attachments]");
    outcomes.insert(row);
    // A failure's text is its reason: never the statement, nor the database.
    EXPECT_EQ(row.find("SQL:"), std::string::npos) << row;
    EXPECT_EQ(row.find(Db().Entity()), std::string::npos) << row;
    if (row == "70|OK") {
      EXPECT_EQ(archives, "1");
    } else {
      EXPECT_EQ(archives, "0") << row;
      EXPECT_TRUE(row == "10|" || row.rfind("9|Error", 0) == 0) << row;
    }
    EXPECT_TRUE(Files(root + "tmp").empty());
  };
  Store({.id = "D1"});
  Store({.id = "D2", .number = "16"});
  seed();
  // A clean run supplies the call counts for the sweep. It must succeed, since a run that stopped
  // early would count too few calls and leave later ones without a fault.
  const auto calls = zzz::test::CountDbCalls([&] { ASSERT_EQ(process.Execute_Bulk(), "OK"); });
  zzz::test::SweepDbFaults(calls, seed, run, check);
  // File writes are not database calls, so the sweep does not reach them and they are failed here
  // one by one with the same seed, run and check. Disarming after each run keeps a fault that did
  // not fire out of the next round.
  for (int nth = 1; nth <= 3; ++nth) {
    seed();
    platform::ArmFault(platform::FaultPoint::WriteFile, nth);
    run();
    platform::DisarmAllFaults();
    check();
  }
  // Tells whether some outcome starts with the given text. check alone would also pass if every
  // fault merely left the request queued; the expectations below rule that out.
  auto seen = [&](const std::string& start) {
    return std::any_of(outcomes.begin(), outcomes.end(), [&](const std::string& o) { return o.rfind(start, 0) == 0; });
  };
  EXPECT_TRUE(seen("9|Error: Anexa ZIP ")) << "the refused archive is named";
  EXPECT_TRUE(seen("9|Error:   EDBStatementError,")) << "the refused selection is the answer";
  EXPECT_TRUE(seen("9|Error al generar archivo ZIP ")) << "a file that could not be written is named";
  EXPECT_TRUE(seen("10|")) << "an unreadable request waits";
}

TEST_F(CfdiDownloadTest, ALongExportRefreshesTheHeartbeatBeforeRows51And102) {
  const std::string g = "`" + Db().Global() + "`.";
  // Triggers and tables outlive a test that was cut short, so an old trigger is dropped before it
  // is created again.
  Exec("DROP TRIGGER IF EXISTS " + g + "zzz_heartbeat_count");
  Exec("CREATE TABLE IF NOT EXISTS " + g + "zzz_heartbeats (n INT)");
  // A row trigger fires once per updated row, and entities holds one row, so the number of rows in
  // the counting table equals the number of updates made to the entity.
  Exec("CREATE TRIGGER " + g + "zzz_heartbeat_count AFTER UPDATE ON " + g +
       "entities FOR EACH ROW INSERT INTO zzz_heartbeats VALUES (1)");
  struct Case {
    // The pairs sit on both sides of each beat: 50 rows give none and 51 give one, 101 still one
    // and 102 two. The step is therefore 51 rows, not 50.
    int documents;
    const char* beats;
  } cases[] = {{50, "0"}, {51, "1"}, {101, "1"}, {102, "2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.documents) + " documents");
    Exec("DELETE FROM " + g + "zzz_heartbeats");
    Exec("DELETE FROM *database*.[electronic_invoice]");
    // The documents go in as one multi-row insert instead of up to 102 single statements. Ids H0,
    // H1 and so on give each its own UUID and number, hence its own file name.
    std::string values;
    for (int i = 0; i < c.documents; ++i) {
      values += std::string(values.empty() ? "" : ",") + "(" + SQLLiteral("H" + std::to_string(i)) +
                ",'C01','ECfdi33In','A'," + std::to_string(i) + ",'2021-05-10 10:00:00','S','R'," +
                SQLLiteral(Uuid("H" + std::to_string(i))) + ",70,'<a/>')";
    }
    Exec(
        "INSERT INTO *database*.[electronic_invoice] ([Id],[Company],[Type_Code],[Serie],[Number],[DateTime],"
        "[Sender_TaxId],[Receptor_TaxId],[UUID],[Status],[XML]) VALUES " +
        values);
    const std::string request = "R" + std::to_string(c.documents);
    Request(request, {"emi", "2021", "5"});
    EXPECT_EQ(process.CFDiDownLoad(request), "OK");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM " + g + "zzz_heartbeats"), c.beats);
    EXPECT_EQ(Archive(request).size(), static_cast<size_t>(c.documents));
  }
  // The trigger has to go before the table it writes to; otherwise an update of entities in
  // between would fail.
  Exec("DROP TRIGGER " + g + "zzz_heartbeat_count");
  Exec("DROP TABLE " + g + "zzz_heartbeats");
  EXPECT_NE(Value("SELECT [ProcessServer_LastDateTime] FROM *globaldatabase*.[entities]"), "<null>");
}

TEST_F(CfdiDownloadTest, HostileValuesStayValuesAndNothingLeavesTheResultFolders) {
  Store({.id = "D1"});
  // The series and unique id hold a backslash, a quote and a comment mark, so reading this row
  // back also tests how stored values are turned into names.
  Store({.id = "D2", .serie = "A\\'", .unique_id = "%' OR 1=1 -- \\"});
  // MariaDB reads a backslash as an escape by default, so doubling the quote alone would not be
  // enough: in \'' the first quote is escaped and the second ends the string. If the value broke
  // out, its OR would select documents; kept as a value, it matches no RFC.
  Request("R1", {"emi", "2021", "5", "0", "X\\' OR '1'='1"});
  EXPECT_EQ(process.CFDiDownLoad("R1"), "OK");
  EXPECT_TRUE(Archive("R1").empty());
  Request("R2", {"emi", "2021", "5", "0", "", "", "", "a\\'"});
  EXPECT_EQ(process.CFDiDownLoad("R2"), "OK");
  // The series typed in lower case finds the upper-case one. In the name the backslash becomes an
  // underscore and the apostrophe stays.
  EXPECT_EQ(Names(Archive("R2")), std::vector<std::string>{"A_'15_EKU9003173C9_URE180429TM6_0000000000D2.xml"});
  Request("R3", {"emi", "2021", "5", "0", "", "", "", "", "%' OR 1=1 -- %"});
  EXPECT_EQ(process.CFDiDownLoad("R3"), "OK");
  // As a LIKE pattern the text matches the unique id of D2 alone. Had it ended the literal, OR 1=1
  // would have returned both documents.
  EXPECT_EQ(Archive("R3").size(), 1u) << "the pattern matched as a value";
  // The company is part of the result path, so "../x" would climb out of the entity's folder. The
  // request ends at 9 with a reason that names the path.
  Request("R4", {"emi", "2021", "5", "0", "", "", "FTP"}, "CFDI_Down", "../x");
  const std::string refused = process.CFDiDownLoad("R4");
  EXPECT_EQ(refused.rfind("Error al generar archivo ZIP ", 0), 0u) << refused;
  EXPECT_NE(refused.find("../x"), std::string::npos) << refused;
  EXPECT_EQ(Value("SELECT [Status] FROM *database*.[process] WHERE [Id]='R4'"), "9");
  // The three zips are the copies that Archive wrote for reading. R4 was not read that way, so any
  // further file would have come from the export.
  EXPECT_EQ(Files(root), (std::vector<std::string>{"R1.zip", "R2.zip", "R3.zip"}))
      << "nothing written outside the result folders";
}

TEST_F(CfdiDownloadTest, PdfsOnRequestAndTheOnesThatCouldNotBePrinted) {
  ZZZ_REQUIRE_CFDI33_REFERENCES();
  ZZZ_REQUIRE_PROGRAM("pdftotext");
  AttachPrintTemplates();
  zzz::test::ret::RetDoc ret;
  ret.complements = zzz::test::ret::Dividendos();
  Store({.id = "D1", .xml = zzz::test::print::StampedXml(zzz::test::IncomeIni33())});
  // An XML that cannot be printed. It must cost only its own PDF, not the export.
  Store({.id = "D2", .number = "16", .xml = "<roto/>"});
  Store({.id = "D3", .type_code = "ECfdiRet", .xml = zzz::test::ret::RetXml(ret)});
  Store({.id = "D4", .type_code = "ECfdiRetR", .xml = zzz::test::ret::RetXml(ret)});
  // A recognisable value that the exported company C01 differs from, so the last check can tell
  // whether printing left the session switched to another company.
  session.SetCompanyId("*companyid*");
  for (const char* kind : {"emi", "ret", "retr"}) {
    SCOPED_TRACE(kind);
    const std::string id = std::string("R") + kind;
    Request(id, {kind, "2021", "5", "0", "", "pdf"});
    const std::string outcome = process.CFDiDownLoad(id);
    const auto entries = Archive(id);
    std::map<std::string, std::string> files;
    for (const Entry& entry : entries) {
      files[entry.name] = entry.content;
      // pdftotext works on files, so the entries are written out. They go to the root and not to
      // tmp, which must be found empty at the end.
      zzz::test::WriteFile(root + entry.name, entry.content);
    }
    if (std::string(kind) == "emi") {
      // A document without its PDF does not refuse the request: it ends at 70, and the count and
      // first error follow the OK, both in the answer and in the row.
      EXPECT_EQ(outcome.rfind("OK, 1 documentos sin PDF: Error", 0), 0u) << outcome;
      EXPECT_EQ(Value("SELECT CONCAT([Status],'|',[Last_Status_Info]) FROM *database*.[process] WHERE [Id]='Remi'"),
                "70|" + outcome);
      // Cutting four characters removes ".xml"; the PDF has the same name as its XML with the
      // other extension.
      const std::string pdf = DefaultName("D1").substr(0, DefaultName("D1").size() - 4) + ".pdf";
      ASSERT_EQ(files.count(pdf), 1u);
      EXPECT_EQ(files.count(DefaultName("D2")), 1u) << "its XML is there";
      // The PDF and XML of D1 and the XML of D2. The retentions D3 and D4 are of other types and
      // stay out of emi.
      EXPECT_EQ(entries.size(), 3u);
      EXPECT_NE(zzz::test::print::PdfText(root + pdf).find("1,636.67"), std::string::npos);
    } else {
      EXPECT_EQ(outcome, "OK");
      // Received retentions too go to the retention printout.
      const std::string doc = std::string(kind) == "ret" ? "D3" : "D4";
      const std::string pdf = DefaultName(doc).substr(0, DefaultName(doc).size() - 4) + ".pdf";
      ASSERT_EQ(files.count(pdf), 1u);
      EXPECT_NE(zzz::test::print::PdfText(root + pdf).find("Total: 1234.5"), std::string::npos);
    }
  }
  EXPECT_EQ(session.CompanyId(), "*companyid*") << "the worker's session keeps its company";
  EXPECT_TRUE(Files(root + "tmp").empty());
}

// A link lost while a request is exported is no refusal of the request: the
// pass ends with it, the request stays queued with nothing attached and
// nothing in its result folder, and the next pass ends it as a clean run
// does.
TEST_F(CfdiDownloadTest, ALostLinkLeavesTheRequestQueuedForTheNextPass) {
  ZZZ_REQUIRE_CFDI33_REFERENCES();
  AttachPrintTemplates();
  const std::string income = zzz::test::print::StampedXml(zzz::test::IncomeIni33());
  Store({.id = "D1", .xml = income});
  Store({.id = "D2", .number = "16", .xml = income});
  Store({.id = "D3", .type_code = "ECfdiRet", .xml = zzz::test::ret::RetXml(zzz::test::ret::RetDoc{})});
  Exec("INSERT INTO *database*.[sat_cfds_xmls] ([Id],[Company],[Source],[Status],[Serie],[Folio],[Date],"
       "[Sender_TaxId],[Receptor_TaxId],[PAC_UUID],[XML]) VALUES ('V1','C01','EMI',70,'S','12','2021-05-20 10:00:00',"
       "'AAA010101AAA','BBB010101BBB'," + SQLLiteral(Uuid("V1")) + ",'<v/>')");
  auto stem = [&](const std::string& doc) { return DefaultName(doc).substr(0, DefaultName(doc).size() - 4); };
  const std::string month = root + "inbox/E1/C01/CreateCFDI_Result/202105emi/";
  const struct Case {
    const char* name;
    std::vector<std::string> params;
    std::string type;
    std::string needle;  // of the statement that meets the lost link
    // Which of the statements containing the needle loses the link. Two for the second print lets
    // the first document be processed before the loss, which is the case where a half delivery
    // could show.
    int occurrence;
    // For an archive this is also the order of the entries, with each PDF ahead of its XML.
    std::vector<std::string> delivered;  // the archive's entries, or the result folder's files
  } cases[] = {
      {"the selection", {"emi", "2021", "5"}, "CFDI_Down", "`electronic_invoice`", 1,
       {DefaultName("D1"), DefaultName("D2")}},
      {"the selection of the other system's files", {"emi", "2021", "5"}, "CFDI_ADown", "`sat_cfds_xmls`", 1,
       {"S12_AAA010101AAA_BBB010101BBB_0000000000V1.xml"}},
      {"the first print's company row", {"emi", "2021", "5", "0", "", "pdf"}, "CFDI_Down", "`legal_entities`", 1,
       {stem("D1") + ".pdf", DefaultName("D1"), stem("D2") + ".pdf", DefaultName("D2")}},
      {"the second print's company row, into the result folder", {"emi", "2021", "5", "0", "", "pdf", "ftp"},
       "CFDI_Down", "`legal_entities`", 2,
       {stem("D1") + ".pdf", DefaultName("D1"), stem("D2") + ".pdf", DefaultName("D2")}},
      {"the retention print's company row", {"ret", "2021", "5", "0", "", "pdf"}, "CFDI_Down", "`legal_entities`", 1,
       {stem("D3") + ".pdf", DefaultName("D3")}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("DELETE FROM *database*.[process]");
    Exec("DELETE FROM *database*.[attachments]");
    // Without this, files delivered by an earlier case would look like a half delivery of this
    // one.
    fs::remove_all(root + "inbox");
    const std::string id = "R" + std::to_string(++n);
    Request(id, c.params, c.type);
    // Only a request with a value at position 6 has more than six parameters, and in these cases
    // that value is the word for the folder.
    const bool folder = c.params.size() > 6;
    {
      // The block ends the lifetime of the simulated loss before the checks, which query through
      // the same session.
      zzz::test::LostLinkAt lose(session.KVXDatabase(), c.needle, c.occurrence);
      // Unlike a refused statement, which ends as text in the answer, a lost link must leave the
      // pass as an exception. Happened then proves that the needle met its statement and that the
      // exception was not another one.
      EXPECT_THROW(process.Execute_Bulk(), dac::EDBConnectionError);
      EXPECT_TRUE(lose.Happened());
    }
    EXPECT_EQ(Value("SELECT CONCAT([Status],'|',IFNULL([Last_Status_Info],'')) FROM *database*.[process]"), "10|");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[attachments]"), "0");
    EXPECT_TRUE(Files(root + "inbox").empty()) << "nothing half delivered";
    EXPECT_TRUE(Files(root + "tmp").empty());

    // The same row is taken again without being queued anew, and must end with the full delivery,
    // as if the first pass had not taken place.
    EXPECT_EQ(process.Execute_Bulk(), "OK");
    EXPECT_EQ(Value("SELECT CONCAT([Status],'|',[Last_Status_Info]) FROM *database*.[process]"), "70|OK");
    if (folder) {
      // Files returns its list sorted, whereas delivered is in archive order, so it is sorted
      // before the two are compared.
      std::vector<std::string> sorted = c.delivered;
      std::sort(sorted.begin(), sorted.end());
      EXPECT_EQ(Files(month), sorted);
    } else {
      EXPECT_EQ(Names(Archive(id)), c.delivered);
    }
  }
}

}  // namespace
