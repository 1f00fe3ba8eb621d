/*
 * Deals real passes of the process dealer on the test databases and checks which entities and
 * reports it ran, in what order, and what it wrote in their rows. Environment() ties a dealer to
 * the fixture: a fake clock whose hook lets a test act in the middle of a pass, a process table
 * whose runs are noted in gRuns, and a report host whose calls go to hostCalls_. Entities and
 * reports run on threads of the dealer, so a test calls WaitForThreads before it reads what they
 * left. Rows, gRuns and hostCalls_ outlive a test or are shared with those threads; SetUp empties
 * them and mutexes guard the ones in memory.
 */
#include "server/processExecuteDealer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "base/KVX.Zip.h"
#include "platform/Streams.h"
#include "platform/workbook/Workbook.h"
#include "process/KVX.EventLog.h"
#include "ServerTestSupport.h"

namespace kvx::server {
namespace {

using process::RunQueue;
using process::TProcessTableRow;
using zzz::test::FakeClock;
using zzz::test::Sql;

// What the recording process saw: each run's entity, and whether two runs of
// one entity ever overlapped.
struct Runs {
  // Guards the fields below, which the workers' threads write while they run.
  std::mutex m;
  // Runs in progress by entity id; an id not seen before starts at zero through operator[].
  std::map<std::string, int> active;
  std::vector<std::string> entities;
  int overlaps = 0;
};
// Slots 1 and 2 are used, so that a server number indexes directly; slot 0 stays empty.
Runs gRuns[3];  // by server number

// The server number is a template argument because a table row holds a plain function and can
// carry no state: each instance of the template writes to its own slot of gRuns.
template <int Server>
struct TRecordingProcess {
  TKVXUserSession* FKVXUserSession = nullptr;
  void SetKVXUserSession(TKVXUserSession* s) { FKVXUserSession = s; }
  std::string Execute_Bulk() {
    Runs& r = gRuns[Server];
    std::string id = FKVXUserSession->EntityId();
    {
      // This lock ends with its block, before the pause: held across it, it would make a second
      // run wait its turn and no overlap could be counted.
      std::lock_guard lock(r.m);
      // The count before the increment decides: a run alone sees 0; a second one entering while
      // the first is in its pause sees 1 and adds an overlap.
      if (r.active[id]++ > 0) ++r.overlaps;
      r.entities.push_back(id);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // widen any overlap
    std::lock_guard lock(r.m);
    --r.active[id];
    return "OK";
  }
};

constexpr TProcessTableRow kServer1Table[] = {
    {"ExecuteProcess_TRec", "recording", "TRec", {}, RunQueue<TRecordingProcess<1>, &TRecordingProcess<1>::Execute_Bulk>}};
// Differs from the table above only in the slot its runs are noted in, so a test can tell which
// server ran an entity.
constexpr TProcessTableRow kServer2Table[] = {
    {"ExecuteProcess_TRec", "recording", "TRec", {}, RunQueue<TRecordingProcess<2>, &TRecordingProcess<2>::Execute_Bulk>}};

// Collects the event log's lines while it lives. The output it registers keeps a pointer to this
// object, so the destructor takes that output away by its id before the lines go.
struct LogCapture {
  std::mutex m;
  std::vector<std::string> lines;
  int id;
  LogCapture() {
    id = eventlog::AddOutput([this](const std::string& line) {
      std::lock_guard lock(m);
      lines.push_back(line);
    });
  }
  ~LogCapture() { eventlog::RemoveOutput(id); }
  bool Has(const std::string& text) {
    std::lock_guard lock(m);
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
};

class DealerTest : public zzz::test::ServerSuite {
 protected:
  void SetUp() override {
    ServerSuite::SetUp();
    // A skipped or failed base set-up may have left no databases or token service to work with, so
    // nothing below is touched.
    if (IsSkipped() || HasFailure()) return;
    g_ = "`" + Db().Global() + "`";
    // The suite's tests share one global database; rows left by an earlier test would be dealt, or
    // counted as running, in this one.
    for (const char* t : {"entities", "config", "process_server", "reports"}) sql_.Exec("DELETE FROM " + g_ + "." + t);
    sql_.Exec("DELETE FROM `" + Db().Entity() + "`.database_config");
    sql_.Exec("INSERT INTO " + g_ + ".config (Id, Config_File) VALUES (1, '')");
    // gRuns is global and keeps the runs of the test before unless it is emptied here.
    for (Runs& r : gRuns) {
      std::lock_guard lock(r.m);
      r.entities.clear();
      r.active.clear();
      r.overlaps = 0;
    }
    std::lock_guard lock(hostMutex_);
    hostCalls_.clear();
  }

  // Builds a dealer's surroundings in a new configuration folder. An empty `restUrl` stands for
  // the suite's token service, and `lines` go into the server's section of "server.ini". Number 2
  // takes the second table and every other number the first, so server 3 would note its runs in
  // gRuns[1]. The clock and the host belong to the fixture, which outlives the dealers a test
  // makes.
  TServerEnvironment Environment(int number, const std::string& lines = "", std::string restUrl = "",
                                 bool withPin = true) {
    TServerEnvironment env;
    env.configDirectory =
        zzz::test::MakeConfigDir(Db().Global(), restUrl.empty() ? tokens_->Url() : restUrl, number, lines, withPin);
    env.clock = &clock_;
    env.processes = number == 2 ? std::span<const TProcessTableRow>(kServer2Table)
                                : std::span<const TProcessTableRow>(kServer1Table);
    env.addons = {};
    // The start of the report's id chooses the outcome: "fail" throws a plain error, "lost" throws
    // a lost link on the first call, and the rest end with status 70. The call is noted before
    // that choice, so a call that throws counts too.
    env.reportHost = [this](const std::string& db, const std::string& entity, const std::string& report) {
      {
        // Must be released before the check for "lost", since HostCalls() locks the same mutex,
        // which is not recursive.
        std::lock_guard lock(hostMutex_);
        hostCalls_.push_back(report);
      }
      if (report.rfind("fail", 0) == 0) throw std::runtime_error("the template is missing");
      // With "lost000001" alone in the queue, its first call finds one noted call and throws; the
      // second finds two and goes on to write the final status.
      if (report.rfind("lost", 0) == 0 && HostCalls().size() == 1)
        throw dac::EDBConnectionError("Lost connection to server during query");
      Sql sql;  // the report host writes the final status on its own connection
      sql.Exec("UPDATE " + g_ + ".reports SET Status=70 WHERE Process_Report_Id='" + report + "'");
      (void)db;
      (void)entity;
    };
    return env;
  }

  // `status`, `lastDateTime` and `inactive` are put in the statement as raw SQL: NULL goes in
  // bare, and a date has to bring its own quotes, as in "'2026-01-01 00:00:00'". The entities all
  // point at the one test entity database and differ only by id.
  void AddEntity(const std::string& id, int server, const std::string& status = "0",
                 const std::string& lastDateTime = "NULL", const std::string& inactive = "0") {
    sql_.Exec("INSERT INTO " + g_ +
              ".entities (Id, Database_Connection, ProcessServer_Number, ProcessServer_InActive, "
              "ProcessServer_LastStatus, ProcessServer_LastDateTime) VALUES ('" + id + "', '" + Db().Entity() + "', " +
              std::to_string(server) + ", " + inactive + ", " + status + ", " + lastDateTime + ")");
    sql_.Exec("INSERT INTO `" + Db().Entity() + "`.database_config (Id, Config_File) VALUES ('" + id + "', '')");
  }

  // Queues a report (status 10) unless told otherwise. `requested` is quoted here, while `server`
  // is raw SQL so that it can be NULL, meaning claimed by nobody yet. The id also serves as
  // Process_Report_Id, which is what the host is handed and what its update looks for.
  void AddReport(const std::string& id, int priority, const std::string& requested, int status = 10,
                 const std::string& server = "NULL") {
    sql_.Exec("INSERT INTO " + g_ +
              ".reports (Id, Status, Priority, DateTime_Request, ProcessServer_Number, Entity_Database, Entity_Id, "
              "Process_Report_Id) VALUES ('" + id + "', " + std::to_string(status) + ", " + std::to_string(priority) +
              ", '" + requested + "', " + server + ", '" + Db().Entity() + "', 'ent0000001', '" + id + "')");
  }

  // `column` may be any SQL expression over the row. A null reads as "" and a missing row as "<no
  // row>".
  std::string Entity(const std::string& id, const std::string& column) {
    return sql_.Value("SELECT " + column + " FROM " + g_ + ".entities WHERE Id='" + id + "'");
  }
  std::string ServerRow(const std::string& column, int number = 1) {
    return sql_.Value("SELECT " + column + " FROM " + g_ + ".process_server WHERE Id='Server" +
                      std::to_string(number) + "'");
  }
  // Answers a copy taken under the lock, as report threads may still be adding calls.
  std::vector<std::string> HostCalls() {
    std::lock_guard lock(hostMutex_);
    return hostCalls_;
  }

  // The global database's name in back quotes, ready to stand before a table name.
  std::string g_;
  FakeClock clock_;
  Sql sql_;
  std::mutex hostMutex_;
  std::vector<std::string> hostCalls_;
};

TEST_F(DealerTest, FirstPassInsertsTheServerRowAndRunsIdleEntities) {
  AddEntity("ent0000001", 1);
  AddEntity("ent0000002", 1);
  TKVXProcessDealer dealer(Environment(1));
  // No Start() is called first: the pass starts the dealer itself.
  EXPECT_EQ(dealer.ExecuteAll(), "");
  EXPECT_TRUE(dealer.Started());
  EXPECT_EQ(ServerRow("Last_Status"), "TKVXProcessDealer End Process Cycle");
  EXPECT_EQ(ServerRow("PowerOFF"), "");
  dealer.WaitForThreads();
  for (const char* id : {"ent0000001", "ent0000002"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(Entity(id, "ProcessServer_LastStatus"), "0");
    EXPECT_EQ(Entity(id, "ProcessServer_LastStatus_Description").substr(0, 19), "End TProcessEntity ");
  }
  // The two workers run side by side and may note their runs in either order, hence the sort.
  std::vector<std::string> ran = gRuns[1].entities;
  std::sort(ran.begin(), ran.end());
  EXPECT_EQ(ran, (std::vector<std::string>{"ent0000001", "ent0000002"}));
  // After each start, at the end of each run, and each thread's rest after it.
  EXPECT_EQ(clock_.CountSleeps(1000), 2 + 2 + 2);
  EXPECT_EQ(dealer.CountProcessRunning(), 0);
}

TEST_F(DealerTest, PowerOffStopsThePassAndTheDealerForGood) {
  AddEntity("ent0000001", 1);
  AddReport("rep0000001", 1, "2026-01-01 10:00:00");
  sql_.Exec("INSERT INTO " + g_ + ".process_server (Id, PowerOFF) VALUES ('Server1', 1)");
  TKVXProcessDealer dealer(Environment(1));
  EXPECT_EQ(dealer.ExecuteAll(), "PowerOFF");
  EXPECT_TRUE(dealer.PleaseStop());
  // The pass wrote its opening mark and stopped at the flag, so the closing "End Process Cycle" is
  // missing.
  EXPECT_EQ(ServerRow("Last_Status"), "TKVXProcessDealer Started Cycle");
  // Clearing the flag in the row does not revive this dealer: its own stop request stays set, so
  // the next pass answers "" and leaves the row, the entity and the report as they were.
  sql_.Exec("UPDATE " + g_ + ".process_server SET PowerOFF=0");
  EXPECT_EQ(dealer.ExecuteAll(), "");
  EXPECT_EQ(ServerRow("Last_Status"), "TKVXProcessDealer Started Cycle");
  EXPECT_EQ(Entity("ent0000001", "ProcessServer_LastStatus"), "0");
  EXPECT_EQ(Entity("ent0000001", "ProcessServer_LastStatus_Description"), "");
  EXPECT_EQ(sql_.Value("SELECT Status FROM " + g_ + ".reports"), "10");
  EXPECT_TRUE(HostCalls().empty());
}

TEST_F(DealerTest, PowerOffDuringAPassDealsNoFurtherEntity) {
  AddEntity("ent0000001", 1);
  AddEntity("ent0000002", 1);
  TKVXProcessDealer dealer(Environment(1));
  // ExecuteAll runs on the test's own thread, so this id tells the dealer's pauses from those of
  // its workers.
  std::thread::id dealerThread = std::this_thread::get_id();
  clock_.SetHook([&](int ms) {
    // The dealer pauses 1000 ms after each start, so the flag is raised once the first entity is
    // dealt and before the second. Workers also pause 1000 ms, at times that vary, and are left
    // out.
    if (ms == 1000 && std::this_thread::get_id() == dealerThread) {
      Sql().Exec("UPDATE " + g_ + ".process_server SET PowerOFF=1");
    }
  });
  EXPECT_EQ(dealer.ExecuteAll(), "PowerOFF");
  clock_.SetHook({});
  dealer.WaitForThreads();
  // Unlike a pass that finds the flag at its beginning, one stopped midway still writes its
  // closing mark.
  EXPECT_EQ(ServerRow("Last_Status"), "TKVXProcessDealer End Process Cycle");
  EXPECT_EQ(gRuns[1].entities, (std::vector<std::string>{"ent0000001"}));
  EXPECT_EQ(Entity("ent0000002", "ProcessServer_LastStatus_Description"), "");
}

TEST_F(DealerTest, FiveBusySlotsMakeThePassWait) {
  for (int i = 1; i <= 5; ++i) AddEntity("busy00000" + std::to_string(i), 1, "10", "'2026-01-01 00:00:00'");
  AddEntity("ent0000001", 1);
  AddEntity("other00001", 2);  // another server's running entity does not count
  sql_.Exec("UPDATE " + g_ + ".entities SET ProcessServer_LastStatus=10 WHERE Id='other00001'");
  TKVXProcessDealer dealer(Environment(1));
  // Started by hand before the marks are set, because a start clears this server's running marks
  // and would free all five slots.
  dealer.Start();
  // Marks set after the start stand for five workers still running.
  sql_.Exec("UPDATE " + g_ + ".entities SET ProcessServer_LastStatus=10 WHERE Id LIKE 'busy%'");
  int waits = 0;
  clock_.SetHook([&](int ms) {
    // The 5000 ms pause is the wait for a free slot, and only those pauses raise the counter. The
    // first leaves it at 1 and changes nothing; the second makes it 2 and frees a slot, so the
    // pass goes on after exactly two waits.
    if (ms == 5000 && ++waits == 2) Sql().Exec("UPDATE " + g_ + ".entities SET ProcessServer_LastStatus=0 WHERE Id='busy000001'");
  });
  EXPECT_EQ(dealer.ExecuteAll(), "");
  clock_.SetHook({});
  dealer.WaitForThreads();
  EXPECT_EQ(clock_.CountSleeps(5000), 2);
  // The entity freed during the wait is idle by now, yet it is not run: it was not among the idle
  // ones when the pass began.
  EXPECT_EQ(gRuns[1].entities, (std::vector<std::string>{"ent0000001"}));
}

// The rows go in as 4, 3, 2, 1 and must be dealt as 1, 3, 2, 4: those without a date first, by id,
// then the older date before the newer. That differs from both the order of insertion and the
// plain order of ids, so neither can pass by chance. A null status counts as idle.
TEST_F(DealerTest, LeastRecentlyServedFirstAndNeverServedBeforeAll) {
  AddEntity("ent0000004", 1, "0", "'2026-01-02 00:00:00'");
  AddEntity("ent0000003", 1, "NULL", "NULL");
  AddEntity("ent0000002", 1, "0", "'2026-01-01 00:00:00'");
  AddEntity("ent0000001", 1, "0", "NULL");
  AddEntity("ent0000005", 1, "0", "NULL", "1");  // inactive: neither served nor reset
  sql_.Exec("UPDATE " + g_ + ".entities SET ProcessServer_LastStatus=10 WHERE Id='ent0000005'");
  TKVXProcessDealer dealer(Environment(1));
  // The start needs a token for the dealer itself, so it has to come before the service begins to
  // refuse.
  dealer.Start();
  // Workers without a token end before they connect: each row keeps the
  // dealer's own mark, stamped in dealing order.
  tokens_->SetRefuse(true);
  LogCapture log;
  EXPECT_EQ(dealer.ExecuteAll(), "");
  EXPECT_EQ(sql_.Column("SELECT Id FROM " + g_ +
                        ".entities WHERE ProcessServer_LastStatus_Description='Start 0a' ORDER BY ProcessServer_LastDateTime"),
            (std::vector<std::string>{"ent0000001", "ent0000003", "ent0000002", "ent0000004"}));
  // Once those threads have ended the dealer clears the marks they left.
  dealer.WaitForThreads();
  EXPECT_EQ(dealer.CountProcessRunning(), 0);
  EXPECT_EQ(Entity("ent0000001", "ProcessServer_LastStatus"), "0");
  EXPECT_TRUE(log.Has("Error: Entity ent0000001: running mark cleared"));
  // An inactive entity keeps even a running mark through the start, the pass and the clean-up of
  // ended threads.
  EXPECT_EQ(Entity("ent0000005", "ProcessServer_LastStatus"), "10");
  EXPECT_TRUE(gRuns[1].entities.empty());
}

TEST_F(DealerTest, StartClearsOnlyThisServersMarks) {
  AddEntity("ent0000001", 1, "10");
  AddEntity("ent0000002", 2, "10");
  // Status 11 is a report claimed by a server. After a restart nobody is working on this server's
  // claim, so it ends as an error, while the claim of server 2 may still be in progress and stays.
  AddReport("rep0000001", 1, "2026-01-01 10:00:00", 11, "1");
  AddReport("rep0000002", 1, "2026-01-01 10:00:00", 11, "2");
  TKVXProcessDealer dealer(Environment(1, "", ""));
  dealer.Start();
  EXPECT_EQ(Entity("ent0000001", "ProcessServer_LastStatus"), "0");
  EXPECT_EQ(Entity("ent0000002", "ProcessServer_LastStatus"), "10");
  EXPECT_EQ(sql_.Value("SELECT CONCAT(Status, ' ', Last_Status) FROM " + g_ + ".reports WHERE Id='rep0000001'"),
            "9 Error: the process server restarted while the report was running");
  EXPECT_EQ(sql_.Value("SELECT Status FROM " + g_ + ".reports WHERE Id='rep0000002'"), "11");
  EXPECT_EQ(dealer.CountProcessReportsRunning(), 0);
}

TEST_F(DealerTest, ReportsAreDealtTenAtATimeInTheirOrder) {
  for (int i = 1; i <= 12; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "rep00000%02d", i);
    // Even numbers get priority 0 and odd ones 1, and the lower value goes first. The ten dealt
    // are thus 02, 04, 06, 08, 10 and 12, then 01, 03, 05 and 07 by time of request, which leaves
    // 09 and 11 for the second call.
    AddReport(id, i % 2, "2026-01-01 10:00:" + std::to_string(10 + i));  // odd ones later
  }
  TKVXProcessDealer dealer(Environment(1));
  dealer.Start();
  dealer.ExecuteReports();
  dealer.WaitForThreads();
  std::vector<std::string> first = HostCalls();
  ASSERT_EQ(first.size(), 10u);
  EXPECT_EQ(sql_.Column("SELECT Id FROM " + g_ + ".reports WHERE Status=10 ORDER BY Id"),
            (std::vector<std::string>{"rep0000009", "rep0000011"}));
  dealer.ExecuteReports();
  dealer.WaitForThreads();
  EXPECT_EQ(HostCalls().size(), 12u);
  // The rows were queued with no server number; the dealer's claim wrote its own.
  EXPECT_EQ(sql_.Int("SELECT COUNT(*) FROM " + g_ + ".reports WHERE Status=70 AND ProcessServer_Number=1"), 12);
}

TEST_F(DealerTest, ReportsTurnedOffOrWithoutHostAreNotDealt) {
  AddReport("rep0000001", 1, "2026-01-01 10:00:00");
  {
    // The block ends this dealer, and with it its hold on server number 1, before the next one
    // asks for the same number.
    TKVXProcessDealer dealer(Environment(1, "ProcessReportsTurnOff=TRUE\r\n"));
    EXPECT_EQ(dealer.ExecuteAll(), "");
  }
  {
    TServerEnvironment env = Environment(1);
    env.reportHost = {};
    TKVXProcessDealer dealer(env);
    EXPECT_EQ(dealer.ExecuteAll(), "");
    // Asked for directly, not just within a pass, reports are still not dealt without a host to
    // run them.
    dealer.ExecuteReports();
  }
  EXPECT_TRUE(HostCalls().empty());
  EXPECT_EQ(sql_.Value("SELECT Status FROM " + g_ + ".reports"), "10");
}

TEST_F(DealerTest, AFailingReportHostIsLoggedAndItsRowEnds) {
  AddReport("fail000001", 1, "2026-01-01 10:00:00");
  LogCapture log;
  TKVXProcessDealer dealer(Environment(1));
  EXPECT_EQ(dealer.ExecuteAll(), "");
  dealer.WaitForThreads();
  EXPECT_TRUE(log.Has("Error: TThreadEntityReports fail000001: the template is missing"));
  // The host threw before it wrote a status, so the dealer closes the row itself; a plain error is
  // not queued again.
  EXPECT_EQ(sql_.Value("SELECT CONCAT(Status, ' ', Last_Status) FROM " + g_ + ".reports"),
            "9 Error: the report host ended without writing the report's status");
}

// A host that lost its database link kept nothing of the report: the claim
// goes back to the queue, and the next pass deals it again.
TEST_F(DealerTest, AReportWhoseHostLostItsLinkIsQueuedAgain) {
  AddReport("lost000001", 1, "2026-01-01 10:00:00");
  LogCapture log;
  TKVXProcessDealer dealer(Environment(1));
  EXPECT_EQ(dealer.ExecuteAll(), "");
  dealer.WaitForThreads();
  EXPECT_TRUE(log.Has("Report lost000001: its host lost the database link, queued again"));
  // CONCAT gives null as soon as one argument is null, so COALESCE keeps the status readable when
  // Last_Status is empty.
  EXPECT_EQ(sql_.Value("SELECT CONCAT(Status, ' ', COALESCE(Last_Status, '')) FROM " + g_ + ".reports"), "10 ");
  EXPECT_EQ(dealer.ExecuteAll(), "");
  dealer.WaitForThreads();
  EXPECT_EQ(HostCalls(), (std::vector<std::string>{"lost000001", "lost000001"}));
  EXPECT_EQ(sql_.Value("SELECT Status FROM " + g_ + ".reports"), "70");
}

// The program's own report host, dealt a queued report by the dealer: the
// report is really produced and both rows end.
TEST_F(DealerTest, TheInstalledHostProducesADealtReport) {
  const std::string e = "`" + Db().Entity() + "`";
  AddEntity("ent0000001", 2);  // served by another server: only its report is dealt here
  auto book = workbook::Workbook::Create();
  book->AddSheet("Hoja1").SetText(1, 1, "Titulo <#dataset1.Titulo>");
  platform::TMemoryStream tpl(book->SaveToBytes()), zip;
  ASSERT_TRUE(ZipStreamAsEntry(tpl, "template.xlsx", zip));
  std::string hex;
  // Two hexadecimal digits for each byte, high half first: 0x5A gives "5A". The unsigned type
  // matters, since a negative char would index outside the digits.
  for (unsigned char ch : zip.Bytes()) hex += "0123456789ABCDEF"[ch >> 4], hex += "0123456789ABCDEF"[ch & 15];
  // SetUp empties only database_config in the entity database, so this test clears the other
  // tables it fills.
  sql_.Exec("DELETE FROM " + e + ".reports");
  sql_.Exec("DELETE FROM " + e + ".reports_config");
  sql_.Exec("DELETE FROM " + e + ".process");
  sql_.Exec("INSERT INTO " + e + ".reports (Id, Name, Type, Template) VALUES ('def1', 'r', 'Flex6xlsx', X'" + hex + "')");
  sql_.Exec("INSERT INTO " + e + ".reports_config (Id, Id_Report, Item, SQL_Text) VALUES "
            "('cfg1', 'def1', 'ds1', 'SELECT ''uno'' AS Titulo')");
  // This row carries the same id as the queue's report below; that shared id leads the host from
  // the global queue to the request, whose Parameters_1 names the report definition.
  sql_.Exec("INSERT INTO " + e + ".process (Id, Process_Type, Company, Status, Parameters_1, Request_DateTime) "
            "VALUES ('rep0000001', 'Report', 'C1', 10, 'def1', NOW())");
  AddReport("rep0000001", 1, "2026-01-01 10:00:00");
  TServerEnvironment env = Environment(1);
  env.reportHost = InstalledReportHost(env.configDirectory, clock_);
  TKVXProcessDealer dealer(env);
  EXPECT_EQ(dealer.ExecuteAll(), "");
  dealer.WaitForThreads();
  EXPECT_EQ(sql_.Value("SELECT Status FROM " + g_ + ".reports"), "70");
  EXPECT_EQ(sql_.Value("SELECT Status FROM " + e + ".process WHERE Id='rep0000001'"), "70");
  EXPECT_GT(sql_.Int("SELECT LENGTH(Delivery_File) FROM " + e + ".process WHERE Id='rep0000001'"), 0);
}

TEST_F(DealerTest, TwoServersOnOneGlobalDatabaseNeverShareWork) {
  for (int i = 1; i <= 4; ++i) {
    AddEntity("one000000" + std::to_string(i), 1);
    AddEntity("two000000" + std::to_string(i), 2);
  }
  for (int i = 10; i < 25; ++i) AddReport("rep00000" + std::to_string(i), 1, "2026-01-01 10:00:00");
  TKVXProcessDealer one(Environment(1));
  TKVXProcessDealer two(Environment(2));
  // Waiting after each pass lets every entity go idle again, so each pass runs all four of its
  // server's entities and the total is exactly 12.
  auto passes = [](TKVXProcessDealer& d) {
    for (int i = 0; i < 3; ++i) {
      d.ExecuteAll();
      d.WaitForThreads();
    }
  };
  std::thread a([&] { passes(one); });
  std::thread b([&] { passes(two); });
  a.join();
  b.join();
  for (int server : {1, 2}) {
    SCOPED_TRACE(server);
    EXPECT_EQ(gRuns[server].overlaps, 0);
    EXPECT_EQ(gRuns[server].entities.size(), 12u);  // 4 entities x 3 passes
    for (const std::string& id : gRuns[server].entities) EXPECT_EQ(id.substr(0, 3), server == 1 ? "one" : "two");
  }
  std::vector<std::string> calls = HostCalls();
  std::set<std::string> distinct(calls.begin(), calls.end());
  // Both dealers draw from one queue of 15 reports. Fifteen calls show that none was left behind,
  // and fifteen distinct ids that none was dealt twice.
  EXPECT_EQ(calls.size(), 15u);
  EXPECT_EQ(distinct.size(), 15u);
}

// One process per server number: a second one does not start (nor clears
// the first one's marks), and the number is free again once the first ends.
TEST_F(DealerTest, ASecondDealerWithTheSameNumberRefusesToStart) {
  AddEntity("ent0000001", 1, "10");
  LogCapture log;
  // Held by pointer so that the test can end this dealer midway and see its number become free.
  auto first = std::make_unique<TKVXProcessDealer>(Environment(1));
  first->Start();
  ASSERT_TRUE(first->Started());
  AddEntity("ent0000002", 1, "10");  // marked by the running server
  {
    TKVXProcessDealer second(Environment(1));
    second.Start();
    EXPECT_FALSE(second.Started());
    EXPECT_TRUE(second.PleaseStop());
    EXPECT_TRUE(second.NumberTaken());
    EXPECT_FALSE(first->NumberTaken());
    // A dealer that was refused has its stop request set, so a pass on it does no work and gives
    // no error.
    EXPECT_EQ(second.ExecuteAll(), "");
    EXPECT_TRUE(log.Has("| Error: Process server 1: another process server with this number is running on this "
                        "global database; this one does not start"));
    EXPECT_EQ(Entity("ent0000002", "ProcessServer_LastStatus"), "10") << "the running server's mark stays";
    // Another number is another server.
    TKVXProcessDealer other(Environment(2));
    other.Start();
    EXPECT_TRUE(other.Started());
  }
  // Must come before the third dealer starts, which would otherwise be refused like the second.
  first.reset();
  TKVXProcessDealer third(Environment(1));
  third.Start();
  EXPECT_TRUE(third.Started());
  EXPECT_FALSE(third.NumberTaken());
  // With the number its own, the third dealer's start treats the mark as left over from an ended
  // server and clears it.
  EXPECT_EQ(Entity("ent0000002", "ProcessServer_LastStatus"), "0");
}

// A running server whose link was made again holds its number no more: a
// pass that finds another process holding it stops for good, and says the
// number was taken.
TEST_F(DealerTest, APassThatFindsTheNumberTakenStops) {
  LogCapture log;
  TKVXProcessDealer dealer(Environment(1));
  dealer.Start();
  ASSERT_TRUE(dealer.Started());
  // The server number is held as a named lock of the database server, one name for each number and
  // global database. The test has to spell the name just as the dealer does, or it would find no
  // holder.
  const std::string lock = SQLLiteral("ZelkorZureZaz.server1." + Db().Global());
  Sql other;
  // IS_USED_LOCK answers the id of the connection that holds the lock, here the dealer's; killing
  // that connection makes the dealer lose its number without being told.
  other.Exec("KILL CONNECTION " + other.Value("SELECT IS_USED_LOCK(" + lock + ")"));
  // The killed link's lock is given back once the database server has ended
  // its thread.
  ASSERT_EQ(other.Value("SELECT GET_LOCK(" + lock + ", 60)"), "1");
  EXPECT_ANY_THROW(dealer.ExecuteAll()) << "the statement that finds the link broken";
  EXPECT_FALSE(dealer.NumberTaken());
  // This pass works on a new link and finds the lock held by `other`, which keeps it for as long
  // as its connection lives.
  EXPECT_EQ(dealer.ExecuteAll(), "");
  EXPECT_TRUE(dealer.PleaseStop());
  EXPECT_TRUE(dealer.NumberTaken());
  EXPECT_TRUE(log.Has("| Error: Process server 1: the server number is held by another process server; this one "
                      "stops"));
}

// The entity claim is one conditional update: an entity marked running by
// anyone after the pass read the idle ones is not run.
TEST_F(DealerTest, AnEntityMarkedMeanwhileIsNotRun) {
  AddEntity("ent0000001", 1);
  AddEntity("ent0000002", 1);
  const std::string mark = "UPDATE " + g_ + ".entities SET ProcessServer_LastStatus=10 WHERE Id='ent0000002'";
  // The first pause comes after entity 1 is dealt, with entity 2 already read as idle but not yet
  // claimed. The hook runs on whichever thread pauses, so it opens a connection of its own for
  // each call.
  clock_.SetHook([mark](int) {
    Sql sql;
    sql.Exec(mark);
  });
  TKVXProcessDealer dealer(Environment(1));
  dealer.ExecuteAll();
  dealer.WaitForThreads();
  clock_.SetHook(nullptr);
  EXPECT_EQ(gRuns[1].entities, std::vector<std::string>{"ent0000001"});
}

// A worker marks its entity idle, then rests before its thread ends. A pass
// in that rest must not deal the entity again, and reaping the ended thread
// must not clear the mark of a later run of the same entity.
TEST_F(DealerTest, AnEntityDealtAgainDuringItsThreadsRestKeepsOneRun) {
  AddEntity("ent0000001", 1);
  LogCapture log;
  TKVXProcessDealer dealer(Environment(1));
  const std::thread::id dealerThread = std::this_thread::get_id();
  std::mutex m;
  std::condition_variable cv;
  bool resting = false, release = false;
  const std::string idleMark = "SELECT ProcessServer_LastStatus FROM " + g_ + ".entities WHERE Id='ent0000001'";
  // Holds the worker in its final rest until the test lets it go. The dealer's own pauses pass
  // through, or the pass itself would block.
  clock_.SetHook([&](int ms) {
    if (ms != 1000 || std::this_thread::get_id() == dealerThread) return;
    std::unique_lock lock(m);
    // A worker pauses 1000 ms twice: at the end of its run and again before its thread ends. An
    // idle mark in the row singles out the second, and `resting` lets later pauses go by once one
    // has been caught.
    if (resting || Sql().Value(idleMark) != "0") return;  // the rest comes after the end mark
    resting = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
  });
  dealer.ExecuteAll();
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return resting; });
  }
  dealer.ExecuteAll();
  // The checks from here to the release are not fatal ones: a fatal one would leave the test while
  // the worker still waits on `cv`.
  EXPECT_EQ(dealer.EntityThreadsRunning(), 1);
  EXPECT_EQ(gRuns[1].entities.size(), 1u) << "dealt again while its thread rests";
  // A later run of the entity (as another pass would have made) keeps its
  // mark when the rested thread is reaped.
  sql_.Exec("UPDATE " + g_ + ".entities SET ProcessServer_LastStatus=10, ProcessServer_LastId='run0000002' "
            "WHERE Id='ent0000001'");
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  dealer.WaitForThreads();
  clock_.SetHook(nullptr);
  // The rested thread belonged to an earlier run than the one named in the row, so reaping it
  // leaves the mark alone.
  EXPECT_EQ(Entity("ent0000001", "CONCAT(ProcessServer_LastStatus, ' ', ProcessServer_LastId)"), "10 run0000002");
  EXPECT_FALSE(log.Has("running mark cleared"));
  // The made-up later run still marks the entity as running, so this pass does not deal it and the
  // count of runs stays at one.
  dealer.ExecuteAll();
  dealer.WaitForThreads();
  EXPECT_EQ(gRuns[1].entities.size(), 1u);
  EXPECT_EQ(gRuns[1].overlaps, 0);
}

TEST_F(DealerTest, UnreachableServiceLeavesTheDealerUnstarted) {
  LogCapture log;
  TKVXProcessDealer dealer(Environment(1, "", "http://127.0.0.1:9"));
  EXPECT_EQ(dealer.ExecuteAll(), "");
  EXPECT_FALSE(dealer.Started());
  EXPECT_TRUE(dealer.PleaseStop());
  EXPECT_TRUE(log.Has("| Error: APIRestServer_uriFull: http://127.0.0.1:9"));
  // The start failed before a row for this server was inserted.
  EXPECT_EQ(ServerRow("Last_Status"), "<no row>");
  EXPECT_EQ(dealer.CountProcessRunning(), 0);
}

TEST_F(DealerTest, WithoutMasterPinNoTokenIsAskedForAndNoWorkDealt) {
  AddEntity("ent0000001", 1, "0");
  LogCapture log;
  // The service and its counter are shared by the suite, so only the difference across this test
  // means anything.
  const int before = tokens_->Requests();
  TKVXProcessDealer dealer(Environment(1, "", "", false));
  dealer.Start();
  EXPECT_EQ(dealer.ExecuteAll(), "");
  dealer.WaitForThreads();
  EXPECT_EQ(tokens_->Requests(), before);
  EXPECT_TRUE(log.Has("| Error: TKVXProcessDealer: no bearer token requested: [ZelkorZureZaz] "
                      "APIRestServer_MasterPIN is not set in "));
  EXPECT_TRUE(gRuns[1].entities.empty());
}

TEST_F(DealerTest, UnreachableDatabaseRaisesDBConnect) {
  TServerEnvironment env = Environment(1);
  // Replaces the working "db.ini" that Environment has just written with one pointing to a port
  // where no database answers.
  zzz::test::WriteFile(env.configDirectory + "db.ini",
                       "[DatabaseConnection]\r\nProvider=MYSQL\r\nServer=127.0.0.1\r\nPort=9\r\nUser=x\r\n"
                       "Password=y\r\n[GlobalDatabase]\r\nDatabase=" + Db().Global() + "\r\n");
  TKVXProcessDealer dealer(env);
  try {
    // A database out of reach comes out of Start() as an exception, while a token service out of
    // reach is only logged and leaves the dealer stopped.
    dealer.Start();
    FAIL() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind("DB Connect: ", 0), 0u) << e.what();
  }
  EXPECT_FALSE(dealer.Started());
}

TEST_F(DealerTest, ShutDownSetsThePowerOffFlag) {
  TKVXProcessDealer dealer(Environment(3));
  // The pass is what inserts the row Server3, in which ShutDown then sets the flag.
  EXPECT_EQ(dealer.ExecuteAll(), "");
  dealer.ShutDown();
  EXPECT_TRUE(dealer.PleaseStop());
  // The flag stays in the database after this dealer ends, and a later dealer with the same number
  // would stop at it on its first pass.
  EXPECT_EQ(ServerRow("PowerOFF", 3), "1");
}

}  // namespace
}  // namespace kvx::server
