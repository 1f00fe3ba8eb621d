// The payroll process on the test MariaDB: an approved payroll's paychecks
// queued as payroll CFDI requests (the issue date in Mexican local time),
// a failure and a lost link at every statement of the queues, the vouchers of a
// "PayVoucher" request and the payroll's journal.
#include "process/payroll/processPayroll.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.DateTime.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "platform/FaultPoints.h"
#include "process/emission/KVX.EmissionSteps.h"
#include "support/SmallPacketServer.h"
#include "support/TestDatabase.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"

namespace {

using kvx::SQLLiteral;
using kvx::process::payroll::TProcessPayroll;

struct HandClock : kvx::TKVXClock {
  kvx::TDateTime now = kvx::EncodeDateTime(2024, 5, 15, 18, 4, 59);
  kvx::TDateTime Now() override { return now; }
};

// The personal identifiers of the fixture's employees: no answer or stored
// status may carry them.
constexpr const char* kCurp = "XEXX010101HNEXXXA4";
constexpr const char* kNss = "12345678901";

std::string PaycheckIni(const std::string& employee) {
  return "[Comprobante]\r\nVersion=3.3\r\nSerie=NM\r\nFecha=**fecha**\r\nTipoDeComprobante=N\r\n\r\n"
         "[Nomina]\r\nVersion=1.2\r\nFechaPago=2024-05-15\r\n\r\n[NominaReceptor]\r\nCURP=" + std::string(kCurp) +
         "\r\nNumSeguridadSocial=" + kNss + "\r\nNumEmpleado=" + employee +
         "\r\n\r\n[Extras]\r\nFechaEmision=**fecha**\r\n";
}

// A PDF as small as a reader accepts: one empty page.
std::string TinyPdf(const std::string& id) {
  return "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
         "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]>>endobj\n% " + id + "\ntrailer<</Root 1 0 R>>\n%%EOF\n";
}

class PayrollTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    controller.SetClock(clock);
    temp = zzz::test::MakeTempDir("payroll") + "/";
    zzz::test::UseTestDatabases(session, Db(), &controller, "E1");
    controller.TempDirectory = temp;
    for (const char* table : {"process", "attachments", "electronic_invoice", "payroll_paychecks_master",
                              "payroll_paychecks_employee", "journals_config", "gr_next_numbers", "gl_batches",
                              "gl_journals_master", "gl_journals_detail", "gl_accounts", "gl_open_periods",
                              "legal_entities", "contacts_legal_entities", "payroll_benefits_detail",
                              "payroll_settlements_master", "payroll_settlements_detail"})
      Exec(std::string("DELETE FROM *database*.[") + table + "]");
    Exec("INSERT INTO *database*.[legal_entities] ([Id],[Name]) VALUES ('C01','Uno'),('C02','Dos')");
    Exec("INSERT INTO *database*.[gl_accounts] ([Id],[Company],[Account]) VALUES ('A1','C01','6100'),"
         "('A2','C01','2100')");
    kvx::process::emission::EmissionSteps() = {};
  }
  void TearDown() override {
    platform::DisarmAllFaults();
    kvx::process::emission::EmissionSteps() = {};
  }

  void Exec(const std::string& sql) { ASSERT_EQ(session.ExecuteQuery(&x, sql), "OK") << sql; }
  std::string Value(const std::string& sql) {
    q.Close();
    EXPECT_EQ(session.OpenDataset(&q, sql, "", "", "t"), "OK") << sql;
    return q.IsEmpty() || q.Fields(0).IsNull() ? "<none>" : q.Fields(0).AsString();
  }
  std::vector<std::string> Column(const std::string& sql) {
    q.Close();
    EXPECT_EQ(session.OpenDataset(&q, sql, "", "", "t"), "OK") << sql;
    std::vector<std::string> out;
    for (q.First(); !q.Eof(); q.Next()) out.push_back(q.Fields(0).IsNull() ? "" : q.Fields(0).AsString());
    return out;
  }
  void Master(const std::string& id, int number, int status, const std::string& company = "C01") {
    Exec("INSERT INTO *database*.[payroll_paychecks_master] ([Id],[Company],[Number],[Status]) VALUES (" +
         SQLLiteral(id) + "," + SQLLiteral(company) + "," + SQLLiteral(number) + "," + SQLLiteral(status) + ")");
  }
  void Paycheck(const std::string& id, const std::string& master, int number, int status) {
    Exec("INSERT INTO *database*.[payroll_paychecks_employee] ([Id],[Company],[Paycheck_Id],[Paycheck_Number],"
         "[Status],[Source_Text]) VALUES (" +
         SQLLiteral(id) + ",'C01'," + SQLLiteral(master) + "," + SQLLiteral(number) + "," + SQLLiteral(status) +
         "," + SQLLiteral(PaycheckIni("00" + std::to_string(number))) + ")");
  }
  // A paycheck already stamped, with its CFDI row.
  void StampedPaycheck(const std::string& id, const std::string& master, int number, int status = 70) {
    Paycheck(id, master, number, status);
    Exec("INSERT INTO *database*.[electronic_invoice] ([Id],[Company],[Unique_Id],[Type_Code],[Source_Type],"
         "[Source_Id],[Status],[XML],[Source_Text]) VALUES (" +
         SQLLiteral("EI" + id) + ",'C01'," + SQLLiteral("U" + id) + ",'ECfdi33Eg','PYIn1'," + SQLLiteral(id) +
         ",70,'<cfdi/>','[Comprobante]')");
  }
  void VoucherRequest(const std::string& id, const std::string& number, const std::string& company = "C01") {
    Exec("INSERT INTO *database*.[process] ([Id],[Process_Type],[Company],[Status],[Parameters_0],"
         "[Request_DateTime]) VALUES (" +
         SQLLiteral(id) + ",'PayVoucher'," + SQLLiteral(company) + ",10," + SQLLiteral(number) +
         ",'2024-05-16 10:00:00')");
  }
  std::string Row(const std::string& table, const std::string& id, const std::string& info = "Last_Status") {
    return Value("SELECT CONCAT([Status],' ',COALESCE([" + info + "],'')) FROM *database*.[" + table +
                 "] WHERE [Id]=" + SQLLiteral(id));
  }
  std::string RunBulk() {
    TProcessPayroll p;
    p.SetKVXUserSession(&session);
    return p.Execute_Bulk();
  }
  // The print step the emission would have installed: a PDF and an XLS
  // beside `base`, as the real one leaves them.
  void InstallPrint() {
    kvx::process::emission::EmissionSteps().CreateCFDIPDFXLS_File =
        [this](kvx::TKVXUserSession& s, const std::string& base, const std::string& xml, const std::string&,
               const std::string& row_id) {
          printed_for.push_back(s.CompanyId() + " " + row_id + " " + xml);
          zzz::test::WriteFile(base + ".pdf", TinyPdf(row_id));
          zzz::test::WriteFile(base + ".xls", "workbook");
          return std::string("OK");
        };
  }
  bool TempIsEmpty() { return std::filesystem::is_empty(temp); }
  // The payrolls, their paychecks and CFDI, the requests and attachments.
  void EmptyVoucherTables() {
    for (const char* table :
         {"electronic_invoice", "payroll_paychecks_employee", "payroll_paychecks_master", "process", "attachments"})
      Exec(std::string("DELETE FROM *database*.[") + table + "]");
  }

  HandClock clock;
  kvx::TKVXServerController controller;
  kvx::TKVXUserSession session;
  dac::TUniQuery q, x;
  std::string temp;
  std::vector<std::string> printed_for;
};

TEST_F(PayrollTest, AnApprovedPayrollBecomesOneRequestPerWaitingPaycheck) {
  Master("M1", 12, 10);
  Paycheck("P1", "M1", 1, 10);
  Paycheck("P2", "M1", 2, 10);
  Paycheck("P3", "M1", 3, 10);
  Paycheck("P4", "M1", 4, 70);  // requested earlier: left alone
  Master("M2", 13, 10);         // no paychecks: requested at once
  Master("M0", 11, 0);          // open for editing

  EXPECT_EQ(RunBulk(), "OK");
  EXPECT_EQ(Column("SELECT [Unique_Id] FROM *database*.[electronic_invoice] ORDER BY [Unique_Id]"),
            (std::vector<std::string>{"PY12-1-P1", "PY12-2-P2", "PY12-3-P3"}));
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[electronic_invoice] WHERE [Type_Code]='ECfdi33Eg' AND "
                  "[Source_Type]='PYIn1' AND [Status]=10 AND [Last_Status]='OK' AND [Company]='C01'"),
            "3");
  EXPECT_EQ(Value("SELECT [Source_Id] FROM *database*.[electronic_invoice] WHERE [Unique_Id]='PY12-2-P2'"), "P2");
  // 18:04:59 on the host's clock (UTC in the test run) is 12:04:59 in
  // Mexico City; both marks get the same moment.
  const std::string expected_time = [&] {
    const auto mexico = kvx::FromUnixTimeInZone(kvx::ToUnixTimeLocal(clock.now), "America/Mexico_City");
    return kvx::FormatDateTime("yyyy/mm/dd", mexico) + "T" + kvx::FormatDateTime("hh:nn:ss", mexico);
  }();
  const std::string ini = Value("SELECT [Source_Text] FROM *database*.[electronic_invoice] WHERE [Source_Id]='P1'");
  EXPECT_NE(ini.find("Fecha=" + expected_time + "\r\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("FechaEmision=" + expected_time + "\r\n"), std::string::npos) << ini;
  EXPECT_EQ(ini.find("**fecha**"), std::string::npos);
  EXPECT_EQ(Row("payroll_paychecks_employee", "P1"), "70 OK");
  EXPECT_EQ(Row("payroll_paychecks_employee", "P4"), "70 ");
  EXPECT_EQ(Row("payroll_paychecks_master", "M1"), "70 ");
  EXPECT_EQ(Row("payroll_paychecks_master", "M2"), "70 ");
  EXPECT_EQ(Row("payroll_paychecks_master", "M0"), "0 ");
}

TEST_F(PayrollTest, ARequestAndItsPaycheckCommitTogetherAtEveryFailure) {
  // Each statement of the run fails once in turn: a paycheck is at 70
  // exactly when its request exists, a failed one keeps 10 with a reason, and
  // the payroll reaches 70 only with all its paychecks; the next run without
  // a failure finishes what is left.
  bool saw_failed_row = false;
  for (int nth = 1;; ++nth) {
    Exec("DELETE FROM *database*.[electronic_invoice]");
    Exec("DELETE FROM *database*.[payroll_paychecks_employee]");
    Exec("DELETE FROM *database*.[payroll_paychecks_master]");
    Master("M1", 12, 10);
    Paycheck("P1", "M1", 1, 10);
    Paycheck("P2", "M1", 2, 10);
    platform::ResetFaultCounters();
    platform::ArmFault(platform::FaultPoint::DbExecute, nth);
    std::string answer;
    try {
      answer = RunBulk();
    } catch (const std::exception& e) {
      answer = e.what();
    }
    const bool fired = !platform::CheckFault(platform::FaultPoint::DbExecute);
    platform::DisarmAllFaults();
    session.KVXDatabase().DBConnect();
    for (const char* id : {"P1", "P2"}) {
      const std::string row = Row("payroll_paychecks_employee", id);
      const std::string requests =
          Value("SELECT COUNT(*) FROM *database*.[electronic_invoice] WHERE [Source_Id]=" + SQLLiteral(id));
      EXPECT_EQ(row.starts_with("70"), requests == "1") << "fault " << nth << " " << id << ": " << row;
      if (row.starts_with("10 Error")) saw_failed_row = true;
      EXPECT_EQ(row.find(kCurp), std::string::npos);
      // The reason, never the statement nor the entity database's name.
      EXPECT_EQ(row.find(" SQL:"), std::string::npos) << row;
      EXPECT_EQ(row.find(Db().Entity()), std::string::npos) << row;
    }
    const std::string waiting =
        Value("SELECT COUNT(*) FROM *database*.[payroll_paychecks_employee] WHERE [Status]=10");
    // A payroll whose own update failed stays at 10 and is finished next run.
    if (Row("payroll_paychecks_master", "M1").starts_with("70")) {
      EXPECT_EQ(waiting, "0") << "fault " << nth;
    }
    EXPECT_EQ(answer.find(kNss), std::string::npos) << answer;
    EXPECT_EQ(RunBulk(), "OK") << "fault " << nth;
    EXPECT_EQ(Row("payroll_paychecks_master", "M1"), "70 ") << "fault " << nth;
    EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[electronic_invoice]"), "2") << "fault " << nth;
    if (!fired) break;  // the run passed every statement
    ASSERT_LT(nth, 200);
  }
  EXPECT_TRUE(saw_failed_row);
}

// The link lost before each statement of a run in turn: a paycheck, its
// payroll and a voucher request keep their status and no reason (the link's
// loss is no row's fault), and the next run ends them as a run without the
// loss does.
TEST_F(PayrollTest, ALostLinkLeavesEveryRowQueuedForTheNextRun) {
  InstallPrint();
  dac::TUniConnection killer;
  zzz::test::TestDatabases::Connect(killer);
  bool raised = false;
  for (int nth = 1;; ++nth) {
    SCOPED_TRACE("link lost before statement " + std::to_string(nth));
    for (const char* table : {"electronic_invoice", "payroll_paychecks_employee", "payroll_paychecks_master",
                              "process", "attachments"})
      Exec(std::string("DELETE FROM *database*.[") + table + "]");
    Master("M1", 12, 10);
    Paycheck("P1", "M1", 1, 10);
    Paycheck("P2", "M1", 2, 10);
    Master("M7", 7, 70);
    StampedPaycheck("S1", "M7", 1);
    VoucherRequest("V1", "7");
    session.KVXDatabase().DBConnection()->Disconnect();  // a fresh link, as every sweep pass has
    platform::ResetFaultCounters();
    bool fired = false;
    platform::ArmFaultHook(platform::FaultPoint::DbExecute, nth, [&] {
      fired = true;
      dac::TUniQuery id;
      id.SetConnection(session.KVXDatabase().DBConnection());
      id.SetSQL("SELECT CONNECTION_ID()");
      id.Open();
      killer.ExecSQL("KILL CONNECTION " + id.Fields(0).AsString());
    });
    try {
      RunBulk();
    } catch (const dac::EDBConnectionError&) {
      raised = true;
    }
    platform::DisarmAllFaults();
    for (const char* id : {"P1", "P2"}) {
      const std::string row = Row("payroll_paychecks_employee", id);
      EXPECT_TRUE(row == "10 " || row == "70 OK") << id << ": " << row;
    }
    const std::string master = Row("payroll_paychecks_master", "M1");
    EXPECT_TRUE(master == "10 " || master == "70 ") << master;
    const std::string voucher = Row("process", "V1", "Last_Status_Info");
    EXPECT_TRUE(voucher == "10 " || voucher == "70 OK") << voucher;

    EXPECT_EQ(RunBulk(), "OK");
    EXPECT_EQ(Row("payroll_paychecks_employee", "P1"), "70 OK");
    EXPECT_EQ(Row("payroll_paychecks_employee", "P2"), "70 OK");
    EXPECT_EQ(Row("payroll_paychecks_master", "M1"), "70 ");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[electronic_invoice] WHERE [Source_Type]='PYIn1' AND "
                    "[Status]=10"),
              "2");
    EXPECT_EQ(Row("process", "V1", "Last_Status_Info"), "70 OK");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[attachments] WHERE [Link_Id]='V1'"), "1");
    if (!fired) break;  // the run passed every statement
    ASSERT_LT(nth, 200);
  }
  EXPECT_TRUE(raised);
}

TEST_F(PayrollTest, AVoucherRequestGetsEveryPaychecksPdf) {
  InstallPrint();
  Master("M1", 12, 70);
  StampedPaycheck("P1", "M1", 1);
  StampedPaycheck("P2", "M1", 2);
  StampedPaycheck("P3", "M1", 3, 74);
  StampedPaycheck("P4", "M1", 4, 75);  // cancelled: no voucher
  Master("M2", 12, 70, "C02");         // the same number in another company
  VoucherRequest("V1", "12");
  session.SetCompanyId("C09");

  EXPECT_EQ(RunBulk(), "OK");
  EXPECT_EQ(Row("process", "V1", "Last_Status_Info"), "70 OK");
  EXPECT_EQ(printed_for, (std::vector<std::string>{"C01 EIP1 <cfdi/>", "C01 EIP2 <cfdi/>", "C01 EIP3 <cfdi/>"}));
  const auto files = Column("SELECT [File] FROM *database*.[attachments] WHERE [Link_Id]='V1' AND [Company]='C01' "
                            "AND [File_Type]='std' ORDER BY [File]");
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0], TinyPdf("EIP1"));  // stored as the PDF itself
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[attachments] WHERE [File_Name] LIKE '%.pdf'"), "0");
  EXPECT_TRUE(TempIsEmpty());
  EXPECT_EQ(session.CompanyId(), "C09");
}

TEST_F(PayrollTest, AVoucherRequestThatCannotBeServedEndsWithItsReason) {
  InstallPrint();
  Master("M1", 12, 0);  // open for editing
  Master("M5", 5, 70);
  Master("M6", 5, 70);   // two payrolls numbered 5
  Master("M7", 7, 70);   // no paycheck to print
  struct Case {
    const char* id;
    const char* number;
    const char* outcome;
  } cases[] = {
      {"V1", "12", "9 Error: La nómina no ha sido aprobada"},
      {"V2", "99", "9 Error: No existe la nómina 99"},
      {"V3", "5", "9 Error: Hay 2 nóminas con el número 5"},
      {"V4", "7", "9 Error: Anexa PDF"},
      {"V5", "1 OR 1=1", "9 Error: El número de nómina no es válido"},
  };
  for (const Case& c : cases) VoucherRequest(c.id, c.number);
  RunBulk();
  for (const Case& c : cases) EXPECT_EQ(Row("process", c.id, "Last_Status_Info"), c.outcome) << c.id;
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[attachments]"), "0");

  // Without a print step nothing is printed, and the request says why.
  kvx::process::emission::EmissionSteps() = {};
  StampedPaycheck("P1", "M7", 1);
  VoucherRequest("V6", "7");
  RunBulk();
  EXPECT_EQ(Row("process", "V6", "Last_Status_Info"), "9 Error: CreateCFDIPDFXLS_File no disponible: sin PDF");
  EXPECT_TRUE(TempIsEmpty());

  // A print step that raises its own error text: told with one opening.
  kvx::process::emission::EmissionSteps().CreateCFDIPDFXLS_File =
      [](kvx::TKVXUserSession&, const std::string&, const std::string&, const std::string&,
         const std::string&) -> std::string { throw kvx::EKVXError("Error: la plantilla del recibo no existe"); };
  VoucherRequest("V7", "7");
  RunBulk();
  EXPECT_EQ(Row("process", "V7", "Last_Status_Info"), "9 Error: la plantilla del recibo no existe");
}

// On a server whose statements take at most 1 MiB.
class PayrollSmallPacketTest : public zzz::test::OnSmallPacketServer<PayrollTest> {};

// A voucher too big for one statement of the server's is never sent (the
// server would drop the link on every run, and the request would wait for
// ever): its request ends at 9 naming the limit, nothing of it stored, and
// the request queued behind it gets its voucher in the same run.
TEST_F(PayrollSmallPacketTest, AVoucherPastTheServersPacketEndsAt9AndTheNextIsServed) {
  kvx::process::emission::EmissionSteps().CreateCFDIPDFXLS_File = [](kvx::TKVXUserSession&, const std::string& base,
                                                                     const std::string&, const std::string&,
                                                                     const std::string& row_id) {
    // Payroll 12's voucher carries 3 MiB of pictures.
    zzz::test::WriteFile(base + ".pdf", TinyPdf(row_id) + (row_id == "EIP1" ? std::string(3 << 20, 'p') : ""));
    return std::string("OK");
  };
  Master("M1", 12, 70);
  StampedPaycheck("P1", "M1", 1);
  Master("M2", 13, 70);
  StampedPaycheck("P2", "M2", 1);
  VoucherRequest("V1", "12");
  VoucherRequest("V2", "13");

  std::string answer;
  EXPECT_NO_THROW(answer = RunBulk());
  const std::string refused = Row("process", "V1", "Last_Status_Info");
  EXPECT_TRUE(refused.starts_with("9 Error: Anexa PDF: ")) << refused;
  EXPECT_TRUE(
      refused.ends_with(" bytes y no cabe en un paquete de la base de datos (max_allowed_packet de 1048576 "
                        "bytes)"))
      << refused;
  EXPECT_NE(answer.find(refused.substr(2)), std::string::npos) << answer;
  EXPECT_EQ(Row("process", "V2", "Last_Status_Info"), "70 OK");
  EXPECT_EQ(Column("SELECT [Link_Id] FROM *database*.[attachments]"), std::vector<std::string>{"V2"});
  EXPECT_TRUE(TempIsEmpty());
}

// A pass serving two voucher requests, each of its statements refused once,
// or met with a lost link, in turn. The vouchers are employees' documents
// in a folder other entities share: none stays there, whatever ended the
// request (a lost link after the first of two vouchers is printed, or at
// its storing, among them). A refused statement ends its request at 9 with
// the reason (a refused start of the storing's transaction: "Error: Anexa
// PDF: " and the database's reason) and the pass serves the other request;
// a lost link leaves the request queued, and the next pass serves it.
TEST_F(PayrollTest, AVoucherRequestLeavesNoVoucherBehindAtEveryFailure) {
  InstallPrint();
  dac::TUniConnection killer;
  zzz::test::TestDatabases::Connect(killer);
  const auto seed = [&] {
    EmptyVoucherTables();
    Master("M1", 12, 70);
    StampedPaycheck("P1", "M1", 1);
    StampedPaycheck("P2", "M1", 2);
    Master("M2", 13, 70);
    StampedPaycheck("P3", "M2", 1);
    VoucherRequest("V1", "12");
    VoucherRequest("V2", "13");
    session.KVXDatabase().DBConnection()->Disconnect();  // a fresh link, as every pass of the sweep has
    // What an earlier case left is that case's fault, told there.
    for (const auto& left : std::filesystem::directory_iterator(temp)) std::filesystem::remove_all(left.path());
  };
  const std::map<std::string, std::string> vouchers = {{"V1", "2"}, {"V2", "1"}};
  const auto other = [](const std::string& request) { return request == "V1" ? "V2" : "V1"; };

  // The clean pass's statements, each with the request it serves (the last
  // one named so far; "" before the first).
  seed();
  std::vector<std::string> sent, owner;
  session.KVXDatabase().DBConnectionProperties.MonitorActive = true;
  session.KVXDatabase().MonitorSink = [&](std::string_view sql) {
    std::string serves = owner.empty() ? "" : owner.back();
    for (const auto& [id, count] : vouchers)
      if (sql.find("'" + id + "'") != std::string_view::npos) serves = id;
    sent.emplace_back(sql);
    owner.push_back(serves);
  };
  platform::ResetFaultCounters();
  ASSERT_EQ(RunBulk(), "OK");
  session.KVXDatabase().MonitorSink = {};
  ASSERT_EQ(static_cast<long>(sent.size()), platform::FaultCallCount(platform::FaultPoint::DbExecute));
  for (const auto& [id, count] : vouchers) ASSERT_EQ(Row("process", id, "Last_Status_Info"), "70 OK");

  const struct Case {
    const char* what;
    bool lost;
  } cases[] = {{"statement refused", false}, {"link lost before statement", true}};
  int store_starts_refused = 0;
  for (const Case& c : cases) {
    for (size_t nth = 1; nth <= sent.size(); ++nth) {
      const std::string request = owner[nth - 1];
      SCOPED_TRACE(std::string(c.what) + " " + std::to_string(nth) + " (" + sent[nth - 1].substr(0, 80) + ") of " +
                   (request.empty() ? "the queue" : request));
      seed();
      platform::ResetFaultCounters();
      if (c.lost) {
        platform::ArmFaultHook(platform::FaultPoint::DbExecute, static_cast<int>(nth), [&] {
          zzz::test::TestDatabases::EndLink(killer, *session.KVXDatabase().DBConnection());
        });
      } else {
        platform::ArmFault(platform::FaultPoint::DbExecute, static_cast<int>(nth));
      }
      try {
        RunBulk();
      } catch (const std::exception&) {
      }
      platform::DisarmAllFaults();
      EXPECT_TRUE(TempIsEmpty());

      if (!c.lost && !request.empty()) {
        // The refusal was one request's: the pass went on to the other.
        if (sent[nth - 1] == "START TRANSACTION") {
          ++store_starts_refused;
          EXPECT_EQ(Row("process", request, "Last_Status_Info"),
                    std::string("9 Error: Anexa PDF: ") +
                        platform::InjectedFault(platform::FaultPoint::DbExecute).what());
        }
        EXPECT_EQ(Row("process", other(request), "Last_Status_Info"), "70 OK");
      }

      // The next passes find every request final: served with all its
      // vouchers, or (refused only) ended at 9 with the reason and none.
      for (int pass = 0; pass < 3 && Value("SELECT COUNT(*) FROM *database*.[process] WHERE [Status]=10") != "0";
           ++pass)
        RunBulk();
      for (const auto& [id, count] : vouchers) {
        const std::string outcome = Row("process", id, "Last_Status_Info");
        const std::string stored =
            Value("SELECT COUNT(*) FROM *database*.[attachments] WHERE [Link_Id]=" + SQLLiteral(id));
        if (c.lost || outcome == "70 OK") {
          EXPECT_EQ(outcome, "70 OK") << id;
          EXPECT_EQ(stored, count) << id;
        } else {
          EXPECT_TRUE(outcome.starts_with("9 Error")) << id << ": " << outcome;
          EXPECT_EQ(outcome.find(" SQL:"), std::string::npos) << id << ": " << outcome;
          EXPECT_EQ(outcome.find(Db().Entity()), std::string::npos) << id << ": " << outcome;
          EXPECT_EQ(stored, "0") << id;
        }
      }
      EXPECT_TRUE(TempIsEmpty());
    }
  }
  EXPECT_EQ(store_starts_refused, 2);  // one storing per request
}

// A print that meets a lost link answers it as a print that failed (the
// printing answers, it never raises): the link's loss is no request's
// fault. Met at the first voucher or at the second, after the first was
// printed, it leaves the request queued with nothing of it stored or left
// in the temporary folder, and the next pass serves it.
TEST_F(PayrollTest, APrintThatMeetsALostLinkLeavesTheRequestQueued) {
  dac::TUniConnection killer;
  zzz::test::TestDatabases::Connect(killer);
  for (const int lost_at : {1, 2}) {
    SCOPED_TRACE("link lost at print " + std::to_string(lost_at));
    EmptyVoucherTables();
    Master("M1", 12, 70);
    StampedPaycheck("P1", "M1", 1);
    StampedPaycheck("P2", "M1", 2);
    VoucherRequest("V1", "12");
    int prints = 0;
    kvx::process::emission::EmissionSteps().CreateCFDIPDFXLS_File = [&](kvx::TKVXUserSession& s,
                                                                        const std::string& base, const std::string&,
                                                                        const std::string&, const std::string& row_id) {
      if (++prints == lost_at) zzz::test::TestDatabases::EndLink(killer, *s.KVXDatabase().DBConnection());
      // As the printing reads its company's template first, and answers
      // "Error" and the read's answer when it cannot.
      dac::TUniQuery company;
      const std::string read =
          s.OpenDataset(&company, "SELECT [Name] FROM *database*.[legal_entities] WHERE [Id]='*currentid*'", "",
                        s.CompanyId(), "print");
      if (read != "OK" || company.IsEmpty()) return "Error" + read;
      zzz::test::WriteFile(base + ".pdf", TinyPdf(row_id));
      zzz::test::WriteFile(base + ".xls", "workbook");
      return std::string("OK");
    };
    try {
      RunBulk();
    } catch (const dac::EDBConnectionError&) {
    }
    EXPECT_EQ(Row("process", "V1", "Last_Status_Info"), "10 ");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[attachments]"), "0");
    EXPECT_TRUE(TempIsEmpty());

    EXPECT_EQ(RunBulk(), "OK");
    EXPECT_EQ(Row("process", "V1", "Last_Status_Info"), "70 OK");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[attachments] WHERE [Link_Id]='V1'"), "2");
    EXPECT_TRUE(TempIsEmpty());
  }
}

// The link lost at the first selection of payrolls ends the entity's run
// with the database's reason marked as the database's.
TEST_F(PayrollTest, ALostLinkAtTheFirstSelectionEndsTheRunWithItsReason) {
  Master("M1", 12, 10);
  const std::string link = Value("SELECT CONNECTION_ID()");
  dac::TUniConnection killer;
  zzz::test::TestDatabases::Connect(killer);
  killer.ExecSQL("KILL CONNECTION " + link);
  try {
    RunBulk();
    ADD_FAILURE() << "no exception";
  } catch (const dac::EDBConnectionError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("(DBs)Error:  ", 0), 0u) << e.what();
  }
  EXPECT_EQ(Row("payroll_paychecks_master", "M1"), "10 ");
}

TEST_F(PayrollTest, APayrollToPostGetsItsJournalOrTheReason) {
  Master("M1", 12, 71);
  Master("M2", 13, 71, "C02");  // C02 has no script
  Paycheck("P1", "M1", 1, 70);
  Exec("INSERT INTO *database*.[journals_config] ([Id],[Type_Code],[Company],[Config]) VALUES ('J1',"
       "'PayrollPaychecks','C01'," +
       SQLLiteral("[Poliza1]\r\nAsiento.Query1=SELECT 'PY' AS Type_code, CAST('2024-05-15' AS DATETIME) AS "
                  "DocDateTime, 1500 AS Amount, m.* FROM *database*.[payroll_paychecks_master] m WHERE "
                  "[Id]='*currentid*'\r\n"
                  "Asiento.1.Master.Description=Nómina dataset(ds01,Number)\r\n"
                  "Asiento.1.Master.Date=2024-05-15\r\nAsiento.1.Master.Type_Doc=PY\r\n"
                  "Asiento.1.Master.Reference=dataset(ds01,Number)\r\n"
                  "Asiento.2.Detail.Account=6100\r\nAsiento.2.Detail.Amount=dataset(ds01,Amount)\r\n"
                  "Asiento.2.Detail.Type=DEBIT\r\nAsiento.3.Detail.Account=2100\r\n"
                  "Asiento.3.Detail.Amount=dataset(ds01,Amount)\r\nAsiento.3.Detail.Type=CREDIT\r\n") +
       ")");

  RunBulk();
  const std::string posted = Row("payroll_paychecks_master", "M1");
  EXPECT_TRUE(posted.starts_with("72 Post Journals:OK")) << posted;
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[gl_journals_master]"), "1");
  EXPECT_EQ(Row("payroll_paychecks_master", "M2"),
            "9 Error: No existe el script de pólizas PayrollPaychecks de la compañía C02");
  // A second run finds nothing to post: never a second journal.
  RunBulk();
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[gl_journals_master]"), "1");

  // A reversal asked of the posted payroll.
  Exec("UPDATE *database*.[payroll_paychecks_master] SET [Status]=74 WHERE [Id]='M1'");
  TProcessPayroll p;
  p.SetKVXUserSession(&session);
  const std::string reversed = p.CreateGLJournals("M1");
  EXPECT_TRUE(reversed.starts_with("Cancel Journals:OK")) << reversed;
  EXPECT_TRUE(Row("payroll_paychecks_master", "M1").starts_with("75 Cancel Journals:OK"));

  // A reversal without the script is still the engine's: refused with its
  // answer, nothing written.
  Exec("UPDATE *database*.[payroll_paychecks_master] SET [Status]=74 WHERE [Id]='M2'");
  EXPECT_EQ(p.CreateGLJournals("M2"),
            "Cancel Journals:Error:journals_config WHERE [Type_Code]='PayrollPaychecks' AND [Company]='C02' ");
  EXPECT_EQ(Row("payroll_paychecks_master", "M2"),
            "79 Cancel Journals:Error:journals_config WHERE [Type_Code]='PayrollPaychecks' AND [Company]='C02' ");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[gl_journals_master]"), "2");
}

TEST_F(PayrollTest, AJournalThatFailsLeavesNothingAndTheReason) {
  Master("M1", 12, 71);
  Exec("INSERT INTO *database*.[journals_config] ([Id],[Type_Code],[Company],[Config]) VALUES ('J1',"
       "'PayrollPaychecks','C01'," +
       SQLLiteral("[Poliza1]\r\nAsiento.Query1=SELECT m.* FROM *database*.[payroll_paychecks_master] m WHERE "
                  "[Id]='*currentid*'\r\nAsiento.1.Master.Description=x\r\nAsiento.2.Detail.Account=6100\r\n"
                  "Asiento.2.Detail.Amount=dataset(ds01,No_Such_Column)\r\nAsiento.2.Detail.Type=DEBIT\r\n") +
       ")");
  RunBulk();
  const std::string outcome = Row("payroll_paychecks_master", "M1");
  EXPECT_TRUE(outcome.starts_with("79 Post Journals:") || outcome.starts_with("9 Error: except ")) << outcome;
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[gl_journals_detail]"), "0");
}

TEST_F(PayrollTest, IntegratedDailyWagesOfACompanysEmployees) {
  Exec("INSERT INTO *database*.[payroll_benefits_master] ([Id],[Company]) VALUES ('PLAN1','C01'),('PLAN2','C01')");
  Exec("INSERT INTO *database*.[payroll_benefits_detail] ([Id],[payroll_benefit_master],[begin_years_old],"
       "[End_Years_Old],[Factor]) VALUES ('B1','PLAN1',1,5,1.0452),('B2','PLAN1',6,10,1.0493),"
       "('B3','PLAN2',1,99,0.5)");
  Exec("INSERT INTO *database*.[contacts_legal_entities] ([Id],[Company],[Code],[Role_Employee],"
       "[Payroll_Date_Start],[Payroll_Wage],[Payroll_Base_Wage],[Payroll_Integrated_Daily_Wage],"
       "[Payroll_Benefit_Type]) VALUES "
       "('X1','C01','E1',1,'2023-11-15',400,410,1,'PLAN1'),"    // half a year: the first band
       "('X2','C01','E2',1,'2018-05-15',400,410,1,'PLAN1'),"    // six years on the day: the second band
       "('X3','C01','E3',1,'2020-01-01',200.0001,0,1,'PLAN2'),"  // 100.00005: halves go to even
       "('X4','C01','E4',1,NULL,400,0,1,'PLAN1'),"              // no start date
       "('X5','C01','E5',1,'2020-01-01',400,0,1,'NOPLAN'),"     // no plan
       "('X6','C01','E6',0,'2020-01-01',400,0,1,'PLAN1'),"      // not an employee
       "('X1','C02','E1',1,'2020-01-01',400,0,1,'PLAN1')");     // another company
  Exec("INSERT INTO *database*.[process] ([Id],[Process_Type],[Company],[Status],[Parameters_0],[Parameters_1]) "
       "VALUES ('U1','Utils','C01',10,'Calcula_SDI','20240515'),('U2','Utils','C01',10,'Calcula_SDI','2024-05-15')");
  TProcessPayroll p;
  p.SetKVXUserSession(&session);
  EXPECT_EQ(p.Execute_Bulk_Employee_SDI("U1"), "OK Sin fecha de ingreso, plan o banda: E4, E5");
  EXPECT_EQ(Column("SELECT CONCAT([Code],' ',[Payroll_Integrated_Daily_Wage]) FROM *database*.[contacts_legal_entities] "
                   "WHERE [Company]='C01' ORDER BY [Code]"),
            (std::vector<std::string>{"E1 418.0800", "E2 419.7200", "E3 100.0000", "E4 1.0000", "E5 1.0000",
                                      "E6 1.0000"}));
  EXPECT_EQ(Value("SELECT CONCAT_WS(' ',[Payroll_Date_Change_Wage],[Payroll_Wage],[Payroll_Base_Wage],"
                  "[Payroll_Integrated_Daily_Wage]) FROM *database*.[payroll_history_wage] WHERE [Employee_Id]='X1'"),
            "2024-05-15 00:00:00 400.0000 410.0000 1.0000");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[payroll_history_wage]"), "3");
  EXPECT_EQ(p.Execute_Bulk_Employee_SDI("U2"), "Error: La fecha de cálculo no es válida (AAAAMMDD)");
}

// --- years of service and settlements ---------------------------------------

TEST(PayrollYears, CompletedCalendarYears) {
  using kvx::EncodeDate;
  struct Case {
    kvx::TDateTime start, finish;
    int years;
  } cases[] = {
      {EncodeDate(2021, 1, 1), EncodeDate(2022, 1, 1), 1},    // 365 days
      {EncodeDate(2021, 1, 1), EncodeDate(2021, 12, 31), 0},  // a day short
      {EncodeDate(2021, 1, 1), EncodeDate(2023, 1, 1), 2},    // 730 days
      {EncodeDate(2019, 1, 1), EncodeDate(2021, 1, 1), 2},    // 731 days over a leap year
      {EncodeDate(2020, 3, 10), EncodeDate(2024, 3, 10), 4},  // the anniversary itself
      {EncodeDate(2020, 2, 29), EncodeDate(2023, 2, 28), 3},  // 29 February's anniversary in a common year
      {EncodeDate(2020, 2, 29), EncodeDate(2023, 2, 27), 2},
      {EncodeDate(2020, 2, 29), EncodeDate(2024, 2, 28), 3},  // a leap year has its 29th
      {EncodeDate(2020, 2, 29), EncodeDate(2024, 2, 29), 4},
      {EncodeDate(2024, 3, 10) + 0.75, EncodeDate(2020, 3, 10) + 0.25, 4},  // order and time of day aside
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TProcessPayroll::CompletedYears(c.start, c.finish), c.years)
        << kvx::FormatDateTime("yyyy-mm-dd", c.start) << " " << kvx::FormatDateTime("yyyy-mm-dd", c.finish);
    // The bands begin at the first year.
    EXPECT_EQ(TProcessPayroll::Calc_Year_Old(c.start, c.finish), std::max(1, c.years));
  }
}

class SettlementTest : public PayrollTest {
 protected:
  void SetUp() override {
    PayrollTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Exec("INSERT INTO *database*.[payroll_benefits_detail] ([Id],[payroll_benefit_master],[begin_years_old],"
         "[End_Years_Old],[Factor],[Bonus],[Vacations]) VALUES ('B1','PLAN1',1,5,1.0452,15,12),"
         "('B2','PLAN1',6,10,1.0493,15,14)");
  }
  // An employee, a settlement and its one detail row (severance columns at 99).
  void Settlement(const std::string& id, int type, const std::string& start, const std::string& leaving,
                  const std::string& wage, const std::string& sdi, const std::string& pending_days) {
    Exec("INSERT INTO *database*.[contacts_legal_entities] ([Id],[Company],[Code],[Payroll_Date_Start],"
         "[Payroll_Wage],[Payroll_Integrated_Daily_Wage],[Payroll_Benefit_Type]) VALUES (" +
         SQLLiteral("EMP" + id) + ",'C01'," + SQLLiteral("E" + id) + "," + SQLLiteral(start) + "," + wage + "," +
         sdi + ",'PLAN1')");
    Exec("INSERT INTO *database*.[payroll_settlements_master] ([Id],[Company],[Type],[Date_Settlement]) VALUES (" +
         SQLLiteral("S" + id) + ",'C01'," + SQLLiteral(type) + "," + SQLLiteral(leaving) + ")");
    Exec("INSERT INTO *database*.[payroll_settlements_detail] ([Id],[Company],[Payroll_Settlement_Id],[Employee_Id],"
         "[Payroll_Minimum_Wage],[Vacations_Pending_Days],[Months_Settlement],[Twenty_Days_Each_Year],"
         "[Seniority_Premium],[Seniority_Premium_Pending]) VALUES (" +
         SQLLiteral(id) + ",'C01'," + SQLLiteral("S" + id) + "," + SQLLiteral("EMP" + id) + ",248.93," +
         pending_days + ",99,99,99,99)");
  }
  // Months, twenty days, premium, premium pending | bonus, vacations pending, vacations proportional.
  std::string Amounts(const std::string& id) {
    return Value("SELECT CONCAT_WS(' ',[Months_Settlement],[Twenty_Days_Each_Year],[Seniority_Premium],"
                 "[Seniority_Premium_Pending],'|',[Bonus],[Vacations_Pending_Amount],[Vacations_Proportional_Days]) "
                 "FROM *database*.[payroll_settlements_detail] WHERE [Id]=" + SQLLiteral(id));
  }
  std::string Settle(const std::string& id) {
    TProcessPayroll p;
    p.SetKVXUserSession(&session);
    return p.Execute_Settlement(id);
  }
};

TEST_F(SettlementTest, HandWorkedSettlements) {
  struct Case {
    const char* id;
    int type;
    const char* start;
    const char* leaving;
    const char* wage;
    const char* sdi;
    const char* pending_days;
    const char* amounts;
  } cases[] = {
      // Y 4, D 1 on the anniversary; the wage below twice the minimum wage
      // (497.86) is the premium's: 400 x 12 = 4800 a year, 13.1507 a day.
      {"D1", 1, "2020-03-10", "2024-03-10", "400", "500", "3",
       "45000.0000 40027.3973 19200.0000 13.1507 | 16.4384 1200.0000 13.1507"},
      // Y 3 from a 29 February, D 1; the wage above the cap: 497.86 x 12 =
      // 5974.32 a year, 16.3680 a day.
      {"D2", 1, "2020-02-29", "2023-02-28", "600", "630", "2",
       "56700.0000 37834.5205 17922.9600 16.3680 | 24.6575 1200.0000 19.7260"},
      // Another type, 364 days (Y 0, the first year's band): only the shares
      // of D 364 and the pending days; the severance columns keep their 99.
      {"D3", 2, "2023-03-11", "2024-03-08", "300", "320", "0",
       "99.0000 99.0000 99.0000 99.0000 | 4487.6832 0.0000 3590.1320"},
      // Type 1 with 364 days: the twenty days are only D's share.
      {"D4", 1, "2023-03-11", "2024-03-08", "300", "320", "0",
       "28800.0000 6382.4488 0.0000 3590.1320 | 4487.6832 0.0000 3590.1320"},
  };
  for (const Case& c : cases) {
    Settlement(c.id, c.type, c.start, c.leaving, c.wage, c.sdi, c.pending_days);
    EXPECT_EQ(Settle(c.id), "OK") << c.id;
    EXPECT_EQ(Amounts(c.id), c.amounts) << c.id;
    EXPECT_EQ(Settle(c.id), "OK") << c.id;  // again: the same amounts
    EXPECT_EQ(Amounts(c.id), c.amounts) << c.id;
  }
}

TEST_F(SettlementTest, AMissingRowIsNamedAndNothingIsWritten) {
  Settlement("D1", 1, "2020-03-10", "2024-03-10", "400", "500", "3");
  Exec("UPDATE *database*.[payroll_settlements_detail] SET [Employee_Id]='NOBODY' WHERE [Id]='D1'");
  EXPECT_EQ(Settle("D1"), "Error: No existe el empleado del detalle de finiquito D1");
  EXPECT_EQ(Settle("D9"), "Error: No existe el detalle de finiquito D9");
  Exec("UPDATE *database*.[payroll_settlements_detail] SET [Employee_Id]='EMPD1', [Payroll_Settlement_Id]='S9' "
       "WHERE [Id]='D1'");
  EXPECT_EQ(Settle("D1"), "Error: No existe el finiquito S9 o no tiene fecha");
  EXPECT_EQ(Amounts("D1"), "99.0000 99.0000 99.0000 99.0000 |");
}

}  // namespace
