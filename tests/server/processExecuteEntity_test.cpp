/*
 * Runs the entity worker on a test database with small process and add-on tables, and checks which
 * processes run, in what order, and what the entity's row says afterwards. The processes write
 * short strings to one shared call log, which the tests empty and compare. The fixture resets the
 * tables before each test; RunWorker then builds a server environment, runs one worker and turns
 * an exception into its text. Time comes from a fake clock, so rests can be counted and timer
 * intervals crossed without waiting. The last test uses no fixture and covers only the reading and
 * writing of timer values.
 */
#include "server/processExecuteEntity.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/KVX.Answer.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.DateTime.h"
#include "platform/Data.UniQuery.h"
#include "platform/FaultPoints.h"
#include "process/KVX.EventLog.h"
#include "ServerTestSupport.h"
#include "support/EventLogLines.h"

namespace kvx::server {
namespace {

using process::RunQueue;
using process::TProcessTableRow;
using zzz::test::FakeClock;
using zzz::test::Sql;

// Guards gCalls, so that a process may record from whichever thread it is run on.
std::mutex gCallsMutex;
std::vector<std::string> gCalls;

void Record(const std::string& call) {
  std::lock_guard lock(gCallsMutex);
  gCalls.push_back(call);
}

// Empties the log as it returns it. Tests that run several workers rely on this, since the calls
// of one run would otherwise show up in the comparison of the next.
std::vector<std::string> TakeCalls() {
  std::lock_guard lock(gCallsMutex);
  return std::exchange(gCalls, {});
}

// The entity's progress text as a process sees it through its session.
std::string ProgressSeenBy(TKVXUserSession& session) {
  // The query keeps its *globaldatabase* and *entityid* markers, which the session has to fill in.
  // An error answer is returned in place of the text, so it lands in the recorded call and the
  // failed comparison shows it.
  dac::TUniQuery q;
  std::string answer = session.OpenDataset(
      &q, "SELECT [ProcessServer_LastStatus_Description] FROM *globaldatabase*.[entities] WHERE [Id]='*entityid*'",
      "", "", "Test");
  if (!IsOk(answer)) return answer;
  return q.IsEmpty() ? "<no row>" : q.Fields(0).AsString();
}

// A process of the test table: records its calls and what it saw.
template <int N>
struct TTestProcess {
  // Not owned: the destructor leaves it alone. Execute_Bulk dereferences it without a check, so
  // the session must be set before the queue runs.
  TKVXUserSession* FKVXUserSession = nullptr;
  void SetKVXUserSession(TKVXUserSession* s) { FKVXUserSession = s; }
  std::string Execute_Bulk() {
    // Reading the row from inside the process shows that the worker wrote the progress text before
    // it started the process, not after.
    Record("P" + std::to_string(N) + " saw '" + ProgressSeenBy(*FKVXUserSession) + "'");
    return "OK";
  }
  // An error answer, unlike an exception, changes nothing for the run: after P3's second step the
  // first test still expects P3 freed, the add-ons run and the entity marked idle.
  std::string Second() {
    Record("P" + std::to_string(N) + " second");
    return "Error: answers are discarded";
  }
  // Puts the end of the object's life into the call order. The expected lists have "P1 freed"
  // before "P2 saw ...", so one process is destroyed before the next one starts.
  ~TTestProcess() { Record("P" + std::to_string(N) + " freed"); }
};

// First throws, so Second, queued behind it, must not be reached, while the destructor still runs.
// The expected trace is "X first", "X freed", with no "X second".
struct TThrowingProcess {
  TKVXUserSession* FKVXUserSession = nullptr;
  void SetKVXUserSession(TKVXUserSession* s) { FKVXUserSession = s; }
  std::string First() {
    Record("X first");
    throw std::runtime_error("boom");
  }
  std::string Second() {
    Record("X second");
    return "OK";
  }
  ~TThrowingProcess() { Record("X freed"); }
};

// Makes the next statement sent fail, as a link lost for a moment would.
struct TFailsTheNextStatement {
  TKVXUserSession* FKVXUserSession = nullptr;
  void SetKVXUserSession(TKVXUserSession* s) { FKVXUserSession = s; }
  std::string Execute_Bulk() {
    Record("F armed");
    // Armed as the last act of this process, so the statement it hits is the first one sent after
    // the process returns: the progress text of the next table row.
    platform::ArmFault(platform::FaultPoint::DbExecute, 1);
    return "OK";
  }
};

// Asks for an interval of 7200 s, two hours, under a key that also names the remembered moment in
// the entity's ProcessServer_LastVars.
void RunTimerAddon(process::TProcessRunContext& context) {
  Record(std::string("timer ") +
         (context.ProcessTimerElapsed("addon_zrt_processCFDIs_Generate_Invoice_Report", 7200) ? "fired" : "quiet"));
}

// Row order is run order. A row starts with its switch in the server's ini and its progress text;
// the pair in the fourth column names a database parameter that must be on as well, and an empty
// pair asks for none. A null run function marks a class that is skipped and named in the "Not
// built" text.
constexpr TProcessTableRow kTable[] = {
    {"ExecuteProcess_TP1", "progress P1", "TP1", {}, RunQueue<TTestProcess<1>, &TTestProcess<1>::Execute_Bulk>},
    {"ExecuteProcess_TP2", "progress P2", "TP2", {"Inventory", "ReservedSO"},
     RunQueue<TTestProcess<2>, &TTestProcess<2>::Execute_Bulk>},
    {"ExecuteProcess_TNotBuilt", "progress NB", "TNotBuilt", {}, nullptr},
    {"ExecuteProcess_TP3", "progress P3", "TP3", {},
     RunQueue<TTestProcess<3>, &TTestProcess<3>::Execute_Bulk, &TTestProcess<3>::Second>},
};

// The throwing process stands between two ordinary ones, so the trace shows both that P1 was
// complete before it and that P3 still runs after it.
constexpr TProcessTableRow kThrowingTable[] = {
    {"ExecuteProcess_TP1", "progress P1", "TP1", {}, RunQueue<TTestProcess<1>, &TTestProcess<1>::Execute_Bulk>},
    {"ExecuteProcess_TX", "progress X", "TX", {},
     RunQueue<TThrowingProcess, &TThrowingProcess::First, &TThrowingProcess::Second>},
    {"ExecuteProcess_TP3", "progress P3", "TP3", {}, RunQueue<TTestProcess<3>, &TTestProcess<3>::Execute_Bulk>},
};

// TF must come first, because the fault it arms has to fall on the progress text of TP3.
constexpr TProcessTableRow kProgressFailsTable[] = {
    {"ExecuteProcess_TF", "progress F", "TF", {}, RunQueue<TFailsTheNextStatement, &TFailsTheNextStatement::Execute_Bulk>},
    {"ExecuteProcess_TP3", "progress P3", "TP3", {}, RunQueue<TTestProcess<3>, &TTestProcess<3>::Execute_Bulk>},
};

// An add-on row is switched on by a section and key of the entity's database parameters. It has no
// ini switch of its own; ExecuteProcess_Addons covers them together.
constexpr addons::TAddonTableRow kAddons[] = {
    {{"ADDA", "ProcessFiles"}, "Taddon_a", "Taddon_a", RunQueue<TTestProcess<7>, &TTestProcess<7>::Execute_Bulk>},
    {{"ADDB", "ProcessFiles"}, "Taddon_b", "Taddon_b", nullptr},
    {{"ZRT", "processMain"}, "Taddon_zrt", "Taddon_zrt", RunTimerAddon},
};

constexpr char kEntity[] = "ent0000001";

class EntityWorkerTest : public zzz::test::ServerSuite {
 protected:
  void SetUp() override {
    ServerSuite::SetUp();
    // A skip or failure in the base SetUp only returns from that function, so it has to be checked
    // here before the database is used.
    if (IsSkipped() || HasFailure()) return;
    const std::string g = "`" + Db().Global() + "`", e = "`" + Db().Entity() + "`";
    sql_.Exec("DELETE FROM " + g + ".entities");
    sql_.Exec("DELETE FROM " + g + ".config");
    sql_.Exec("DELETE FROM " + e + ".database_config");
    sql_.Exec("INSERT INTO " + g + ".config (Id, Config_File) VALUES (1, '[EMail]\r\nHost=x\r\n')");
    // As the dealer hands it over: marked running with "Start 0a".
    sql_.Exec("INSERT INTO " + g +
              ".entities (Id, Database_Connection, ProcessServer_Number, ProcessServer_LastStatus, "
              "ProcessServer_LastStatus_Description) VALUES ('" + std::string(kEntity) + "', '" + Db().Entity() +
              "', 1, 10, 'Start 0a')");
    // The three spellings On, ON and on are all expected to switch their process on.
    SetDatabaseParameters("[Inventory]\r\nReservedSO=On\r\n[ADDA]\r\nProcessFiles=ON\r\n[ADDB]\r\nProcessFiles=on\r\n"
                          "[ZRT]\r\nprocessMain=on\r\n");
    // Drops calls left over from an earlier test, as the log is shared by the whole program.
    TakeCalls();
  }

  // Replaces the entity's row, so the given text is the whole of its parameters: a switch left out
  // is absent and does not keep its value from SetUp.
  void SetDatabaseParameters(const std::string& ini) {
    const std::string e = "`" + Db().Entity() + "`";
    sql_.Exec("DELETE FROM " + e + ".database_config");
    sql_.Exec("INSERT INTO " + e + ".database_config (Id, Config_File) VALUES ('" + std::string(kEntity) + "', '" +
              ini + "')");
  }

  std::string EntityColumn(const std::string& column) {
    return sql_.Value("SELECT " + column + " FROM `" + Db().Global() + "`.entities WHERE Id='" + kEntity + "'");
  }

  // Runs one worker for the entity; answers the text of the exception that
  // ended the run, "" when it ended normally.
  std::string RunWorker(const std::string& serverLines, std::span<const TProcessTableRow> table = kTable,
                        const std::string& entityId = kEntity) {
    // Environment and worker are new for each call. What a test carries from one run to the next
    // is the database and the fake clock.
    TServerEnvironment env;
    env.configDirectory = zzz::test::MakeConfigDir(Db().Global(), tokens_->Url(), 1, serverLines);
    env.clock = &clock_;
    env.processes = table;
    env.addons = kAddons;
    TKVXUserSesionParams params;
    params.EntityId = entityId;
    // An empty id empties the database name too, so the refusal can be checked with the whole
    // identity blank.
    params.EntityDatabase = entityId.empty() ? "" : Db().Entity();
    try {
      // Construction is inside the try as well, so a refusal there and one in ExecuteEntity reach
      // the test in the same way. The worker is destroyed before RunWorker returns, so the row
      // read afterwards includes anything done in its destructor.
      TProcessEntity worker(params, env);
      worker.ExecuteEntity();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }

  FakeClock clock_;
  Sql sql_;
};

TEST_F(EntityWorkerTest, RunsSwitchedOnProcessesInOrderThenAddOnsAndMarksTheEntityIdle) {
  std::string lastProgress;
  // The final pause is the moment to read this text, because the "End TProcessEntity" text
  // replaces it before RunWorker returns.
  clock_.SetHook([&](int ms) {
    if (ms == 1000) lastProgress = EntityColumn("ProcessServer_LastStatus_Description");
  });
  EXPECT_EQ(RunWorker(""), "");
  std::vector<std::string> expected = {
      "P1 saw 'progress P1'", "P1 freed",
      "P2 saw 'progress P2'", "P2 freed",
      "P3 saw 'progress P3'", "P3 second", "P3 freed",
      "P7 saw 'Taddon_a'",    "P7 freed",
      "timer fired",
  };
  EXPECT_EQ(TakeCalls(), expected);
  // Classes not built yet are named once, together, before the final pause.
  EXPECT_EQ(lastProgress, "Not built, skipped: TNotBuilt, Taddon_b");
  EXPECT_EQ(EntityColumn("ProcessServer_LastStatus"), "0");
  // "End TProcessEntity " is 19 characters long; the date and time after it are cut off here and
  // checked in a later test.
  EXPECT_EQ(EntityColumn("ProcessServer_LastStatus_Description").substr(0, 19), "End TProcessEntity ");
  EXPECT_EQ(EntityColumn("ProcessServer_LastId"), "");
  EXPECT_EQ(clock_.CountSleeps(1000), 1);
}

TEST_F(EntityWorkerTest, SwitchesOfServerIniAreLowerCasedAndDefaultToTheDefault) {
  struct Case {
    const char* lines;
    std::vector<std::string> runs;  // the processes that ran, add-ons included
  };
  // Only a value that lower-cases to "true" switches a process on: in the third case "yes" and "1"
  // run nothing. In the first case ExecuteProcess_Addons is missing and follows
  // ExecuteProcess_Default, so no add-on runs.
  const Case cases[] = {
      {"ExecuteProcess_Default=false\r\nExecuteProcess_TP3=TRUE\r\n", {"P3"}},
      {"ExecuteProcess_Default=false\r\nExecuteProcess_TP3=True\r\nExecuteProcess_Addons=true\r\n",
       {"P3", "P7", "timer"}},
      {"ExecuteProcess_Default=FALSE\r\nExecuteProcess_TP1=yes\r\nExecuteProcess_TP3=1\r\n", {}},
      {"ExecuteProcess_TP2=false\r\nExecuteProcess_Addons=off\r\n", {"P1", "P3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    EXPECT_EQ(RunWorker(c.lines), "");
    std::vector<std::string> ran;
    for (const std::string& call : TakeCalls()) {
      // Reduces the log to one name per process: "P3 saw 'progress P3'" becomes "P3" and "timer
      // fired" becomes "timer", while "P3 second" and "P3 freed" are dropped.
      if (call.find(" saw ") != std::string::npos || call.rfind("timer", 0) == 0) ran.push_back(call.substr(0, call.find(' ')));
    }
    EXPECT_EQ(ran, c.runs);
  }
}

TEST_F(EntityWorkerTest, ReservedInventoryNeedsItsDatabaseParameter) {
  SetDatabaseParameters("[Inventory]\r\nReservedSO=off\r\n");
  EXPECT_EQ(RunWorker("ExecuteProcess_Addons=false\r\n"), "");
  auto calls = TakeCalls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "P2 freed"), 0);
  EXPECT_EQ(calls.front(), "P1 saw 'progress P1'");
  // Entries 0 and 1 belong to P1, so P3 at index 2 means that P2 left no entry between them.
  EXPECT_EQ(calls[2], "P3 saw 'progress P3'");
}

// A process that raises loses the rest of its own run only: the failure is
// logged with the entity and the process, and the processes after it run.
TEST_F(EntityWorkerTest, AProcessThatRaisesIsLoggedAndTheLaterOnesStillRun) {
  std::vector<std::string> lines;
  std::mutex m;
  int out = eventlog::AddOutput([&](const std::string& line) {
    std::lock_guard lock(m);
    lines.push_back(line);
  });
  EXPECT_EQ(RunWorker("", kThrowingTable), "");
  // The output writes to lines and m by reference, so it has to be removed before they go out of
  // scope.
  eventlog::RemoveOutput(out);
  std::vector<std::string> expected = {"P1 saw 'progress P1'", "P1 freed", "X first", "X freed",
                                       "P3 saw 'progress P3'", "P3 freed", "P7 saw 'Taddon_a'", "P7 freed",
                                       "timer fired"};
  EXPECT_EQ(TakeCalls(), expected);
  bool logged = false;
  for (const std::string& line : lines)
    logged |= line.find("| Error: TProcessEntity ent0000001 TX: boom") != std::string::npos;
  EXPECT_TRUE(logged);
  EXPECT_EQ(EntityColumn("ProcessServer_LastStatus"), "0");
  EXPECT_EQ(EntityColumn("ProcessServer_LastStatus_Description").substr(0, 19), "End TProcessEntity ");
}

// A progress text that cannot be written is an operator's note lost, not
// the entity's run: it is logged and the processes after it still run.
TEST_F(EntityWorkerTest, AProgressTextThatCannotBeWrittenIsLoggedAndTheRunGoesOn) {
  std::string logged;
  {
    // The capture lives only in this block, so its text is copied out before the block ends.
    zzz::test::EventLogLines log;
    EXPECT_EQ(RunWorker("ExecuteProcess_Addons=false\r\n", kProgressFailsTable), "");
    logged = log.Text();
  }
  // A fault that was never hit would otherwise stay armed and fail a later statement, such as the
  // EntityColumn query below.
  platform::DisarmAllFaults();
  // P3 sees "progress F" because the write of "progress P3" failed and the row still holds the
  // text before it.
  std::vector<std::string> expected = {"F armed", "P3 saw 'progress F'", "P3 freed"};
  EXPECT_EQ(TakeCalls(), expected);
  EXPECT_NE(logged.find("| Error: TProcessEntity ent0000001 progress text \"progress P3\" not written: "),
            std::string::npos)
      << logged;
  EXPECT_EQ(EntityColumn("ProcessServer_LastStatus"), "0");
}

TEST_F(EntityWorkerTest, AnEntitySwitchedOffInItsDatabaseIsNotRun) {
  SetDatabaseParameters("[Process]\r\nZelkorZureZaz=OFF\r\n");
  EXPECT_EQ(RunWorker(""), "Not Started");
  EXPECT_TRUE(TakeCalls().empty());
  // SetUp left the mark at 10. The worker had to connect to read the switch, so here it clears the
  // mark itself, unlike the run without a token below.
  EXPECT_EQ(EntityColumn("ProcessServer_LastStatus"), "0");
}

TEST_F(EntityWorkerTest, NoTokenMeansNotStartedBeforeConnecting) {
  tokens_->SetRefuse(true);
  EXPECT_EQ(RunWorker(""), "Not Started");
  EXPECT_TRUE(TakeCalls().empty());
  // Never connected: the dealer's mark stays for the dealer to clear.
  EXPECT_EQ(EntityColumn("ProcessServer_LastStatus"), "10");
  EXPECT_EQ(EntityColumn("ProcessServer_LastStatus_Description"), "Start 0a");
}

TEST_F(EntityWorkerTest, EmptyIdentityIsRefused) {
  EXPECT_EQ(RunWorker("", kTable, ""), "EntityDatabase=\"\", EntityId=\"\", ReportId=\"\"");
}

TEST_F(EntityWorkerTest, AddOnTimerFiresOnTheFirstRunThenOnlyAfterItsInterval) {
  const char* lines = "ExecuteProcess_Default=false\r\nExecuteProcess_Addons=true\r\n";
  EXPECT_EQ(RunWorker(lines), "");
  EXPECT_EQ(TakeCalls().back(), "timer fired");
  std::string vars = EntityColumn("ProcessServer_LastVars");
  // The moment is kept as ini text in the entity's row, which is how a later worker finds it. The
  // pattern stops after "20", the start of the year.
  EXPECT_NE(vars.find("[LastProcessTimer]\r\naddon_zrt_processCFDIs_Generate_Invoice_Report=20"), std::string::npos)
      << vars;
  // Each run ends with its 1 s rest: 1 + 7198 = 7199 s, then 7199 + 1 + 1.
  clock_.Advance(7198);
  EXPECT_EQ(RunWorker(lines), "");
  EXPECT_EQ(TakeCalls().back(), "timer quiet");
  clock_.Advance(1);
  EXPECT_EQ(RunWorker(lines), "");
  EXPECT_EQ(TakeCalls().back(), "timer fired");
}

// The remembered moment decides; one still to come (a clock set back, an old
// day-first value read the other way) counts as elapsed and is written anew.
// The end text's date-time is written in the one fixed form.
TEST_F(EntityWorkerTest, RememberedTimersAndTheEndTextUseTheFixedForm) {
  struct Case {
    const char* name;
    double seconds_ago;  // of the remembered moment; negative: still to come
    bool day_first;      // remembered in the older "dd/mm/yyyy" form
    bool fires;
  };
  static const Case kCases[] = {
      {"a minute ago", 60, false, false},
      {"just past its interval", 7201, false, true},
      {"an hour still to come", -3600, false, true},
      {"a month still to come, day first", -30 * 86400.0, true, true},
  };
  const char* lines = "ExecuteProcess_Default=false\r\nExecuteProcess_Addons=true\r\n";
  const std::string key = "addon_zrt_processCFDIs_Generate_Invoice_Report=";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // TDateTime counts in days, hence the division by 86400. A negative seconds_ago moves the
    // moment forward: -3600 gives one twenty-fourth of a day after now.
    const TDateTime remembered = clock_.Now() - c.seconds_ago / 86400.0;
    const std::string text = c.day_first ? FormatDateTime("dd/mm/yyyy hh:nn:ss", remembered)
                                         : TProcessEntity::FormatTimerValue(remembered);
    sql_.Exec("UPDATE `" + Db().Global() + "`.entities SET ProcessServer_LastVars='[LastProcessTimer]\r\n" + key +
              text + "\r\n' WHERE Id='" + kEntity + "'");
    // Taken before the run because a timer that fires stores the moment it fired, ahead of the
    // closing 1 s rest, whereas the end text is compared with the clock after the run.
    const TDateTime start = clock_.Now();
    EXPECT_EQ(RunWorker(lines), "");
    EXPECT_EQ(TakeCalls().back(), c.fires ? "timer fired" : "timer quiet");
    const std::string vars = EntityColumn("ProcessServer_LastVars");
    // A timer that stays quiet must leave the remembered text exactly as it was.
    const std::string written = c.fires ? TProcessEntity::FormatTimerValue(start) : text;
    EXPECT_NE(vars.find(key + written + "\r\n"), std::string::npos) << vars;
    // The end text: the moment the worker ended, "yyyy-mm-dd hh:nn:ss".
    EXPECT_EQ(EntityColumn("ProcessServer_LastStatus_Description"),
              "End TProcessEntity " + TProcessEntity::FormatTimerValue(clock_.Now()));
  }
}

TEST(EntityWorkerTimers, ReadsTheFixedFormAndTheOlderDayFirstForm) {
  struct Case {
    const char* text;
    const char* expected;  // as written back, "" when unreadable
  };
  // With slashes the day comes first, so 01/02/2026 is the first of February. The half-day marks
  // turn 12 a.m. into hour 00 and 9 p.m. into 21. A month 13 or a 31 February is unreadable; it
  // does not roll over into a neighbouring date.
  static const Case kCases[] = {
      {"2026-12-13 21:04:05", "2026-12-13 21:04:05"},
      {"13/12/2026 21:04:05", "2026-12-13 21:04:05"},
      {"13/12/2026 09:04:05 p. m.", "2026-12-13 21:04:05"},
      {"01/02/2026 12:00:00 a.m.", "2026-02-01 00:00:00"},
      {"  3/1/2026 7:08:09 AM ", "2026-01-03 07:08:09"},
      {"2026-13-01 00:00:00", ""},
      {"31/02/2026 10:00:00", ""},
      {"yesterday", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    auto v = TProcessEntity::ParseTimerValue(c.text);
    // Compares the text written back, which avoids comparing floating-point day counts and gives
    // an unreadable value a plain "" to match.
    EXPECT_EQ(v ? TProcessEntity::FormatTimerValue(*v) : "", c.expected);
  }
}

}  // namespace
}  // namespace kvx::server
