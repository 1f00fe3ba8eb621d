// The ZRT add-on on a temporary inbox tree and the test MariaDB: the drop
// folder routed by the name's code, the main company's results sorted by
// receiver, the pause of hour 2 by the session's clock, the daily reports
// read back by python3's csv module.
#include "addons/zrt/addon_zrt_processCFDIs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "addons/KVX.AddonRegistry.h"
#include "base/KVX.DateUtils.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.DateTime.h"
#include "platform/Data.UniQuery.h"
#include "platform/FaultPoints.h"
#include "process/KVX.LocalTime.h"
#include "process/KVX.ProcessContract.h"
#include "process/inbox/processInBox_UploadFiles.h"
#include "support/EventLogLines.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"

namespace {

namespace fs = std::filesystem;
using kvx::SQLLiteral;
using kvx::addons::Taddon_zrt_processCFDIs;
using kvx::addons::TZrtSettings;

// The time stands still until a test changes `now`, and Sleep returns at once, so a wait in the
// code under test costs no real time.
class SetClock : public kvx::TKVXClock {
 public:
  kvx::TDateTime Now() override { return now; }
  void Sleep(int) override {}
  kvx::TDateTime now = kvx::EncodeDateTime(2024, 3, 5, 10, 0, 0);
};

// The worker's side of a cycle: its session and the report timer's answer.
class Cycle : public kvx::process::TProcessRunContext {
 public:
  // Keeps a reference to the session, so the session must outlive the cycle; `timer` is the answer
  // for every timer question.
  Cycle(kvx::TKVXUserSession& s, bool timer) : s_(s), timer_(timer) {}
  kvx::TKVXUserSession& Session() override { return s_; }
  void Progress(const std::string&) override {}
  // Records the question and gives the fixed answer, without measuring the interval. With "X" and
  // 7200, `asked` becomes "X 7200"; a second question overwrites the first.
  bool ProcessTimerElapsed(const std::string& name, int seconds) override {
    asked = name + " " + std::to_string(seconds);
    return timer_;
  }
  std::string asked;

 private:
  kvx::TKVXUserSession& s_;
  bool timer_;
};

class ZrtTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it must be
    // checked here before the database is touched.
    if (IsSkipped() || HasFatalFailure()) return;
    root_ = zzz::test::MakeTempDir("zrt") + "/";
    // This setting ends in a backslash while entity_ is built with slashes, so the tests pass only
    // if both lead to the same directory.
    controller_.InBoxDirectory = root_ + "inbox\\";
    controller_.SetClock(clock_);
    zzz::test::UseTestDatabases(session_, Db(), &controller_, "E1");
    // Read back from the session, so this has to come after UseTestDatabases has set the session
    // up.
    entity_ = root_ + "inbox/" + session_.EntityId() + "/";
    Exec("DELETE FROM *database*.[electronic_invoice]");
    // There is no Company83 here, and DropFolderRoutedByCode relies on that. The last tax ID has
    // no "|" after it, so it does not count as listed; ResultsSortedByReceiver sets its own lists.
    Settings("Company82=C82\nCompany84=C84\nCompany85=C85\nXmlOnlyTaxId=XOX010101XX1\n"
             "CreateFolderTaxId=AAA010101AAA|XOX010101XX1|ZZZ010101ZZ9\n");
    CfdiNowAt(kvx::EncodeDateTime(2024, 3, 5, 10, 0, 0));
  }
  void TearDown() override {
    session_.ParametersDatabaseSet("");
    fs::remove_all(root_);
  }

  // ASSERT_EQ leaves only this helper. After a failing statement the calling test goes on, with
  // the failure recorded.
  void Exec(const std::string& sql) { ASSERT_EQ(session_.ExecuteQuery(&x_, sql), "OK") << sql; }
  // Adds the section header, so callers pass bare key=value lines. A test that passes its own keys
  // names Company82 again.
  void Settings(const std::string& keys) { session_.ParametersDatabaseSet("[addon_zrt_processCFDIs]\n" + keys); }
  // The session's clock set so that the CFDI zone reads `local`, whatever
  // the host's zone.
  void CfdiNowAt(kvx::TDateTime local) {
    // Works in two steps: set the clock to the wanted reading, then shift it by what the zone
    // shows too little or too much. If the zone reads 04:00 while the clock says 10:00, the
    // difference is +6 hours, the clock moves to 16:00 and the zone reads 10:00.
    clock_.now = local;
    clock_.now += local - kvx::process::CfdiNow(session_);
  }
  // Creates the missing parent folders too, so a Put below a company also gives that company its
  // folder. Tests about a missing folder must not Put anything there.
  void Put(const std::string& path, const std::string& text = "x") {
    fs::create_directories(fs::path(entity_ + path).parent_path());
    zzz::test::WriteFile(entity_ + path, text);
  }
  // Looks at the entry itself and does not follow links, so a symbolic link counts as present
  // whatever it points to.
  bool Has(const std::string& path) { return fs::exists(fs::symlink_status(entity_ + path)); }
  std::string Read(const std::string& path) {
    return Has(path) ? zzz::test::ReadFile(entity_ + path) : "<none>";
  }
  // The session is handed over on each access, so tests reach the add-on through here and not
  // through addon_ directly.
  Taddon_zrt_processCFDIs& Addon() {
    addon_.SetKVXUserSession(&session_);
    return addon_;
  }

  std::string root_, entity_;
  // Declared before the controller, session and add-on: members are destroyed in reverse order, so
  // the clock outlives the objects that work with it. CfdiNowAt changes it after it was handed to
  // the controller.
  SetClock clock_;
  kvx::TKVXServerController controller_;
  kvx::TKVXUserSession session_;
  Taddon_zrt_processCFDIs addon_;
  dac::TUniQuery x_;
};

// The code is the eighth and ninth characters of the name: FACTURA82A has seven letters, then 82,
// which the settings map to C82. A file that cannot be routed stays where it was dropped.
TEST_F(ZrtTest, DropFolderRoutedByCode) {
  fs::create_directories(entity_ + "C82/CreateCFDI");
  fs::create_directories(entity_ + "C84/CreateCFDI");
  Put("All_Companies/CreateCFDI/FACTURA82A.in1", "a");
  Put("All_Companies/CreateCFDI/FACTURA84B.dat", "b");
  Put("All_Companies/CreateCFDI/FACTURA87C.in1");  // no such code
  Put("All_Companies/CreateCFDI/FACT82.in1");      // too short
  Put("All_Companies/CreateCFDI/FACTURA83D.in1");  // a code without company
  Put("All_Companies/CreateCFDI/FACTURA85E.in1");  // its company has no folder
  Put("All_Companies/CreateCFDI/FACTURA82F.txt");  // neither .dat nor .in1
  Put("All_Companies/CreateCFDI/FACTURA82G.in1", "new");
  Put("C82/CreateCFDI/FACTURA82G.in1", "old");  // a file of that name at the target
  Put("outside.in1", "secret");
  // The link has a routable name and a readable target. It must stay in the drop folder, and
  // nothing may appear under its name at the company.
  fs::create_symlink(entity_ + "outside.in1", entity_ + "All_Companies/CreateCFDI/FACTURA82H.in1");
  zzz::test::EventLogLines log;
  Addon().Execute_Bulk();
  EXPECT_EQ(Read("C82/CreateCFDI/FACTURA82A.in1"), "a");
  EXPECT_EQ(Read("C84/CreateCFDI/FACTURA84B.dat"), "b");
  for (const char* stays : {"FACTURA87C.in1", "FACT82.in1", "FACTURA83D.in1", "FACTURA85E.in1", "FACTURA82F.txt",
                            "FACTURA82G.in1", "FACTURA82H.in1"})
    EXPECT_TRUE(Has(std::string("All_Companies/CreateCFDI/") + stays)) << stays;
  // The move does not overwrite: the older file keeps its content, the new one waits in the drop
  // folder, and the log names it.
  EXPECT_EQ(Read("C82/CreateCFDI/FACTURA82G.in1"), "old");
  EXPECT_FALSE(Has("C82/CreateCFDI/FACTURA82H.in1"));
  EXPECT_NE(log.Text().find("FACTURA82G.in1"), std::string::npos) << log.Text();
}

// By name alone AAAAAAA82.in1 would come first. With one file allowed per cycle, the .dat goes in
// the first cycle and the .in1 has to wait for the second.
TEST_F(ZrtTest, DatBeforeIn1WithinTheLimit) {
  Settings("Company82=C82\nMaxFilesPerCycle=1\n");
  fs::create_directories(entity_ + "C82/CreateCFDI");
  Put("All_Companies/CreateCFDI/AAAAAAA82.in1");
  Put("All_Companies/CreateCFDI/ZZZZZZZ82.dat");
  Addon().Execute_Bulk();
  EXPECT_TRUE(Has("C82/CreateCFDI/ZZZZZZZ82.dat"));
  EXPECT_TRUE(Has("All_Companies/CreateCFDI/AAAAAAA82.in1"));
  Addon().Execute_Bulk();
  EXPECT_TRUE(Has("C82/CreateCFDI/AAAAAAA82.in1"));
}

// The first listed tax ID found in the name decides the folder, and a name with none goes to ALL.
// For the ID in XmlOnlyTaxId only the .xml moves, in either letter case, while its .pdf stays,
// unless an earlier ID in the list also matches.
TEST_F(ZrtTest, ResultsSortedByReceiver) {
  const struct {
    const char* keys;
    const char* file;
    const char* lands;  // "" stays
  } cases[] = {
      {"", "AAA010101AAA_F1.xml", "AAA010101AAA"},
      {"", "XOX010101XX1_F2.XML", "XOX010101XX1"},
      {"", "XOX010101XX1_F2.pdf", ""},
      {"", "BBB010101BB1_F3.xml", "ALL"},
      {"", "ZZZ010101ZZ9_F4.xml", "ZZZ010101ZZ9"},
      {"", "XOX010101XX1_AAA010101AAA.pdf", "AAA010101AAA"},  // first of the list
      {"CreateFolderTaxId=AAA010101AAA|ZZZ010101ZZ9|\n", "ZZZ010101ZZ9_F5.xml", "ZZZ010101ZZ9"},
      {"CreateFolderTaxId=AAA010101AAA|ZZZ010101ZZ9|\n", "XOX010101XX1_F6.pdf", "ALL"},  // not listed
      {"CreateFolderTaxId=AAA010101AAA|ZZZ010101ZZ9|\n", "BBB_F7.xml", "ALL"},
      {"CreateFolderTaxId=\n", "AAA010101AAA_F8.xml", "ALL"},
      {"CreateFolderTaxId=AAA010101AAA\n", "AAA010101AAA_F9.xml", "ALL"},  // no "|" after it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    Settings(std::string("Company82=C82\nXmlOnlyTaxId=XOX010101XX1\n") +
             (*c.keys ? c.keys : "CreateFolderTaxId=AAA010101AAA|XOX010101XX1|ZZZ010101ZZ9|\n"));
    // The file holds its own name, so reading it at the target shows that the right file arrived.
    Put(std::string("C82/CreateCFDI_Result/") + c.file, c.file);
    Addon().Execute_Bulk();
    if (*c.lands) {
      EXPECT_EQ(Read(std::string("C82/CreateCFDI_Result/") + c.lands + "/" + c.file), c.file);
      EXPECT_FALSE(Has(std::string("C82/CreateCFDI_Result/") + c.file));
    } else {
      // This file is still there in later cases and may move once a list no longer names its ID.
      // Each case therefore checks just its own file, right after its own cycle.
      EXPECT_TRUE(Has(std::string("C82/CreateCFDI_Result/") + c.file));
    }
  }
}

TEST_F(ZrtTest, RoutingDecisions) {
  TZrtSettings s;
  // The codes do not follow the slots in numeric order: 84 takes the second one. The empty name,
  // the path that climbs out and the shared drop folder must not come back as a company.
  s.companies = {"C82", "C84", "", "../x", "All_Companies"};
  s.folderTaxIds = {"..", "ALL", "A/B", "RFC"};
  EXPECT_EQ(kvx::addons::ZrtCompanyFor(s, "1234567821.in1"), "C82");
  EXPECT_EQ(kvx::addons::ZrtCompanyFor(s, "1234567841.in1"), "C84");
  for (const char* stays : {"1234567831.in1", "1234567851.in1", "1234567861.in1", "12345678", "../../5682.in1"})
    EXPECT_EQ(kvx::addons::ZrtCompanyFor(s, stays), std::nullopt) << stays;
  // The name is 309 characters long and gives no company, although its eighth and ninth characters
  // are 82.
  EXPECT_EQ(kvx::addons::ZrtCompanyFor(s, "1234567" + std::string("82") + std::string(300, 'x')), std::nullopt);
  // The name contains both ".." and "RFC". The first is listed earlier but cannot be a folder
  // name, so the search goes on to RFC.
  EXPECT_EQ(kvx::addons::ZrtResultFolderFor(s, "..RFC.xml"), "RFC");
  EXPECT_EQ(kvx::addons::ZrtResultFolderFor(s, "ALL.xml"), "ALL");
  // An item counts when a "|" follows it: the empty item is dropped, and so is C at the end.
  EXPECT_EQ(kvx::addons::ZrtFolderTaxIds("A|B||C"), (std::vector<std::string>{"A", "B"}));
}

// During hour 2 nothing moves; the cycle still writes the reports when its
// timer answers, and asks it for the two hours.
TEST_F(ZrtTest, HourTwoPausesTheRoutingNotTheReports) {
  fs::create_directories(entity_ + "C82/CreateCFDI");
  Put("All_Companies/CreateCFDI/FACTURA82A.in1");
  CfdiNowAt(kvx::EncodeDateTime(2024, 3, 5, 2, 30, 0));
  Cycle quiet(session_, false);
  kvx::addons::RunZrtCycle(quiet);
  EXPECT_EQ(quiet.asked, "addon_zrt_processCFDIs_Generate_Invoice_Report 7200");
  EXPECT_TRUE(Has("All_Companies/CreateCFDI/FACTURA82A.in1"));
  EXPECT_FALSE(Has("C82/Invoice_Report"));
  // Same clock, but the timer now answers yes. The reports appear while the drop file still waits,
  // so the pause covers the routing alone.
  Cycle due(session_, true);
  kvx::addons::RunZrtCycle(due);
  EXPECT_TRUE(Has("All_Companies/CreateCFDI/FACTURA82A.in1"));
  EXPECT_TRUE(Has("C82/Invoice_Report/20240304_Invoice.csv"));
  EXPECT_TRUE(Has("C82/Invoice_Report/20240305SameDay_Invoice.csv"));
  // The pause ends exactly at 03:00. The cycle with the silent timer is used again, since routing
  // does not depend on that answer.
  CfdiNowAt(kvx::EncodeDateTime(2024, 3, 5, 3, 0, 0));
  kvx::addons::RunZrtCycle(quiet);
  EXPECT_TRUE(Has("C82/CreateCFDI/FACTURA82A.in1"));
  // The moved file is in the company's drop folder, where the upload scans.
  EXPECT_EQ(kvx::addons::AddonTable()[5].run, &kvx::addons::RunZrtCycle);
}

// The cycle after the routing, the inbox upload takes the moved file as the
// company's own.
TEST_F(ZrtTest, MovedFilesTakenByTheUpload) {
  // Rows left by other tests could satisfy the query below, which looks the file up by name alone.
  Exec("DELETE FROM *database*.[files_inbox]");
  Exec("DELETE FROM *database*.[legal_entities]");
  Exec("INSERT INTO *database*.[legal_entities] ([Id],[Name]) VALUES ('C82','Principal')");
  fs::create_directories(entity_ + "C82/CreateCFDI");
  Put("All_Companies/CreateCFDI/FACTURA82A.in1", "[Comprobante]\nSerie=A\n");
  // Dates the file a minute back, so that it is not brand new when the upload looks at it.
  fs::last_write_time(entity_ + "All_Companies/CreateCFDI/FACTURA82A.in1",
                      fs::file_time_type::clock::now() - std::chrono::seconds(60));
  Addon().Execute_Bulk();
  kvx::process::inbox::TprocessInBox_UploadFiles upload;
  upload.SetKVXUserSession(&session_);
  upload.Execute_Bulk();
  dac::TUniQuery q;
  ASSERT_EQ(session_.OpenDataset(&q, "SELECT [Company] FROM *database*.[files_inbox] WHERE [File_Name]='FACTURA82A.in1'",
                                 "", "", "t"),
            "OK");
  ASSERT_FALSE(q.IsEmpty());
  EXPECT_EQ(q.Fields(0).AsString(), "C82");
  EXPECT_FALSE(Has("C82/CreateCFDI/FACTURA82A.in1"));
}

// Twenty names, each followed by a comma, the last one included, so a CSV reader sees 21 fields
// with an empty one at the end. The two STATUS columns hold Status_SAT and Status, in that order.
constexpr char kHeading[] =
    "\"type_code\",\"DATETIME\",\"serie\",\"number\",\"UUID\",\"xml_version\",\"Receptor_TaxId\",\"Receptor_Name\","
    "\"Moneda\",\"Currency_Exchange\",\"SubTotal\",\"Impuestos_Traslado_IVA\",\"Impuestos_Traslado_IEPS\","
    "\"Impuestos_Retencion_IVA\",\"Impuestos_Retencion_ISR\",\"Total_Amount\",\"unique_id\",\"Last_Status\","
    "\"STATUS\",\"STATUS\",\r\n";

TEST_F(ZrtTest, Reports) {
  // The id also goes into the UUID and the unique id, so a report line can be traced to its row.
  // The amounts are fixed, with one NULL and one zero to show that they print differently.
  auto invoice = [&](const std::string& id, const std::string& company, const std::string& type,
                     const std::string& when, const std::string& serie, int number, const std::string& name) {
    Exec("INSERT INTO *database*.[electronic_invoice] ([Id],[Company],[Type_Code],[DateTime],[Serie],[Number],"
         "[UUID],[XML_Version],[Receptor_TaxId],[Receptor_Name],[Currency_Id],[Currency_Exchange],[SubTotal],"
         "[Impuestos_Traslado_IVA],[Impuestos_Traslado_IEPS],[Impuestos_Retencion_IVA],[Impuestos_Retencion_ISR],"
         "[Total_Amount],[Unique_Id],[Last_Status],[Status_SAT],[Status]) VALUES (" +
         SQLLiteral(id) + "," + SQLLiteral(company) + "," + SQLLiteral(type) + "," + SQLLiteral(when) + "," +
         SQLLiteral(serie) + "," + SQLLiteral(number) + ",'UUID-" + id + "','3.3','AAA010101AAA'," +
         SQLLiteral(name) + ",'USD',17.5,1000.5,160.08,NULL,0,10.25,1150.33,'U-" + id + "','OK','Vigente',75)");
  };
  // The previous day: header only, written once.
  Addon().Generate_Invoice_Report();
  EXPECT_EQ(Read("C82/Invoice_Report/20240304_Invoice.csv"), kHeading);
  // This invoice belongs to the previous day but arrives after that day's file exists. The second
  // run must leave the file as it is.
  invoice("I0", "C82", "ECfdi33In", "2024-03-04 09:00:00", "A", 1, "Tarde");
  Addon().Generate_Invoice_Report();
  EXPECT_EQ(Read("C82/Invoice_Report/20240304_Invoice.csv"), kHeading);

  invoice("I1", "C82", "ECfdi33In", "2024-03-05 09:15:07", "B", 2, "Gómez, \"El Güero\"");
  // The last second of the day still counts. I2 is printed before I1 despite its later insertion,
  // later time and higher number; its type and its series both sort first.
  invoice("I2", "C82", "ECfdi33Eg", "2024-03-05 23:59:59", "A", 9, "Uno");
  // The payment type is left out of the report, and so is I4 below, which belongs to another
  // company.
  invoice("I3", "C82", "ECfdiPago", "2024-03-05 10:00:00", "A", 3, "Pago");
  invoice("I4", "C84", "ECfdi33In", "2024-03-05 10:00:00", "A", 4, "Otra");
  Addon().Generate_Invoice_Report_Same_Day();
  const std::string file = Read("C82/Invoice_Report/20240305SameDay_Invoice.csv");
  // NULL gives an empty field and zero gives 0.00; the exchange rate has six decimals and the
  // amounts two. Quotes inside a name are doubled, and accented letters are single cp1252 bytes.
  // The literal is split after \xFC because the following "e" would be read as another hex digit.
  EXPECT_EQ(file,
            std::string(kHeading) +
                "\"ECfdi33Eg\",\"05/03/2024 23:59:59\",\"A\",\"9\",\"UUID-I2\",\"3.3\",\"AAA010101AAA\",\"Uno\","
                "\"USD\",\"17.500000\",\"1000.50\",\"160.08\",\"\",\"0.00\",\"10.25\",\"1150.33\",\"U-I2\",\"OK\","
                "\"Vigente\",\"75\",\r\n"
                "\"ECfdi33In\",\"05/03/2024 09:15:07\",\"B\",\"2\",\"UUID-I1\",\"3.3\",\"AAA010101AAA\","
                "\"G\xF3mez, \"\"El G\xFC" "ero\"\"\",\"USD\",\"17.500000\",\"1000.50\",\"160.08\",\"\",\"0.00\","
                "\"10.25\",\"1150.33\",\"U-I1\",\"OK\",\"Vigente\",\"75\",\r\n");
  // A second opinion from an independent reader: heading and two invoices with 21 fields each, the
  // name of I1 restored, and the field after the last comma empty.
  if (zzz::test::HaveProgram("python3")) {
    const auto r = zzz::test::RunCommand(
        {"python3", "-c",
         "import csv,sys\n"
         "rows=list(csv.reader(open(sys.argv[1],newline='',encoding='cp1252')))\n"
         "print(' '.join(str(len(r)) for r in rows), repr(rows[2][7]), repr(rows[2][20]))\n",
         entity_ + "C82/Invoice_Report/20240305SameDay_Invoice.csv"});
    EXPECT_EQ(r.out, "21 21 21 'Gómez, \"El Güero\"' ''\n");
  }

  // A failing query writes nothing: the same-day file keeps what it held,
  // and the failure is logged.
  zzz::test::EventLogLines log;
  // Armed only now that a good report exists, so the unchanged file shows that the failing run did
  // not empty it first.
  platform::ArmFault(platform::FaultPoint::DbExecute, 1);
  Addon().Generate_Invoice_Report_Same_Day();
  // Disarmed before the checks, so that the fault cannot reach later database calls.
  platform::DisarmAllFaults();
  EXPECT_EQ(Read("C82/Invoice_Report/20240305SameDay_Invoice.csv"), file);
  EXPECT_NE(log.Text().find("20240305SameDay_Invoice.csv"), std::string::npos);
}

}  // namespace
