/*
 * Drives the process server's window through its buttons, on a test database and a fake clock, and
 * checks what its event memo says about each loop. A click on Start or One Cycle returns only when
 * the loop has ended, so a test that must act in mid-loop does so from the clock's hook, which is
 * called when something sleeps. In these hooks 5000 ms is the pause between passes and 1000 ms a
 * rest inside a pass or in the wait after the loop. Report hosts run on their own threads, so
 * hooks check which thread they are on. Lines and From turn the memo into lists to compare.
 */
#include "server/processStandAloneMain.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "process/KVX.EventLog.h"
#include "ServerTestSupport.h"

namespace kvx::server {
namespace {

using zzz::test::FakeClock;
using zzz::test::Sql;

// Created on the first call and never deleted. QApplication keeps references to argc and argv for
// as long as it lives, which is why these are static too.
QApplication& App() {
  static int argc = 1;
  static char name[] = "window_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// The memo's lines without their time stamps ("Info: text").
std::vector<std::string> Lines(TfrmProcessStandAloneMain& w) {
  // Lines logged on other threads reach the memo through the event queue, so pending events are
  // handled before it is read. This also delivers a click that is still queued.
  QCoreApplication::processEvents();
  std::vector<std::string> out;
  for (const QString& line : w.EventViewer()->toPlainText().split('\n')) {
    std::string s = line.toStdString();
    auto bar = s.find(" | ");
    // Skips the three characters of " | ". A line without a bar, such as the memo's heading, is
    // kept whole.
    out.push_back(bar == std::string::npos ? s : s.substr(bar + 3));
  }
  return out;
}

// Gives the lines from the first exact match to the end, which leaves out the start lines. Without
// a match the result is empty, and one hook below uses that to tell whether a line has appeared
// yet.
std::vector<std::string> From(const std::vector<std::string>& lines, const std::string& first) {
  auto it = std::find(lines.begin(), lines.end(), first);
  return std::vector<std::string>(it, lines.end());
}

class WindowTest : public zzz::test::ServerSuite {
 protected:
  static void SetUpTestSuite() {
    // Widgets need an application object, so it is made before anything else in the suite.
    App();
    ServerSuite::SetUpTestSuite();
  }
  void SetUp() override {
    ServerSuite::SetUp();
    if (IsSkipped() || HasFailure()) return;
    g_ = "`" + Db().Global() + "`";
    // With these tables empty a pass finds nothing to deal, so the counts in the memo come only
    // from rows the test itself adds.
    for (const char* t : {"entities", "config", "process_server", "reports"}) sql_.Exec("DELETE FROM " + g_ + "." + t);
    sql_.Exec("INSERT INTO " + g_ + ".config (Id, Config_File) VALUES (1, '')");
  }

  std::unique_ptr<TfrmProcessStandAloneMain> MakeWindow(int number = 2, TReportHostFn reportHost = {}) {
    TServerEnvironment env;
    env.configDirectory = zzz::test::MakeConfigDir(Db().Global(), tokens_->Url(), number);
    // The window works with the fixture's clock through this pointer, so it must be destroyed
    // before the fixture; the tests hold it in a local variable.
    env.clock = &clock_;
    env.processes = {};
    env.addons = {};
    env.reportHost = std::move(reportHost);
    auto w = std::make_unique<TfrmProcessStandAloneMain>(env);
    w->show();
    return w;
  }

  // A queued report whose host runs on its report thread until Release(),
  // then writes the report's end as a host does.
  struct HeldReport {
    // Atomic because the window's thread sets it while the report thread is polling it.
    std::atomic<bool> released{false};
    void Release() { released = true; }
  };
  // Queues the report row as well as building its host, so the next pass has a report to deal. The
  // host refers to held, which must therefore outlive the report thread: declare it before the
  // window.
  TReportHostFn HoldingHost(HeldReport& held) {
    sql_.Exec("INSERT INTO " + g_ + ".reports (Id, Status, Priority, DateTime_Request, Entity_Database, Entity_Id, "
              "Process_Report_Id) VALUES ('rep0000002', 10, 1, NOW(), '" + Db().Entity() + "', 'ent0000001', 'p1')");
    std::string g = g_;
    return [&held, g](const std::string&, const std::string&, const std::string&) {
      while (!held.released) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // Uses an Sql object of its own, since this runs on the report thread while sql_ is used by
      // the test.
      Sql().Exec("UPDATE " + g + ".reports SET Status=70 WHERE Id='rep0000002'");
    };
  }

  // Whether the calling thread is the window's (the clock's hook also runs on
  // the report threads).
  static bool OnWindowThread() { return QThread::currentThread() == App().thread(); }

  static bool Enabled(QPushButton* b) { return b->isEnabled(); }

  std::string g_;
  FakeClock clock_;
  Sql sql_;
};

TEST_F(WindowTest, OpensWithItsCaptionPageButtonsAndStartLines) {
  auto w = MakeWindow(2);
  EXPECT_EQ(w->windowTitle().toStdString(), "ZelkorERP Process Server:2");
  // All three buttons are enabled on a new window, Stop included. Only after a loop has ended is
  // Stop found disabled, as the One Cycle test checks.
  EXPECT_TRUE(Enabled(w->StartButton()) && Enabled(w->OneCycleButton()) && Enabled(w->StopButton()));
  EXPECT_EQ(w->StopButton()->text().toStdString(), "Stop");
  EXPECT_EQ(w->OneCycleButton()->text().toStdString(), "One Cycle");
  auto lines = Lines(*w);
  // The lines below are read by index, so a shorter memo has to end the test here.
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[0], "Server Status (Event Viewer):");
  EXPECT_EQ(lines[1], "Info: Server (64 bits)");
  EXPECT_EQ(lines[2], "Info: Service name: ZelkorZureZaz");
  EXPECT_EQ(lines[3], "Info: Logger console active");
  EXPECT_EQ(lines[4], "Info: DBHost:127.0.0.1");
  EXPECT_EQ(lines[5], "Info: Process Server:2");
  // The raw line carries the fixed time stamp pattern.
  std::string raw = w->EventViewer()->toPlainText().split('\n')[1].toStdString();
  // The sample shows the stamp's layout; equal length means that every part of it is zero-padded.
  ASSERT_EQ(raw.size(), std::string("2026-12-13 : 18:57:02 | Info: Server (64 bits)").size());
  // Picks out the fixed characters: the dashes at 4 and 7, " : " at 10 to 12 and " | " at 21 to
  // 23. Joined they give "-- :  | ".
  EXPECT_EQ(raw.substr(4, 1) + raw.substr(7, 1) + raw.substr(10, 3) + raw.substr(21, 3), "-- :  | ");
}

TEST_F(WindowTest, MissingNumberIsServerZero) {
  auto w = MakeWindow(-1);
  EXPECT_EQ(w->windowTitle().toStdString(), "ZelkorERP Process Server:0");
  EXPECT_EQ(Lines(*w)[5], "Info: Process Server:0");
}

TEST_F(WindowTest, OneCycleMakesOnePassWithoutThePause) {
  auto w = MakeWindow(2);
  w->OneCycleButton()->click();
  EXPECT_EQ(From(Lines(*w), "Info: Start One Time"),
            (std::vector<std::string>{"Info: Start One Time", "Info: Service Execute",
                                      "Info: Cycle 1 done: 0 entity workers and 0 report workers running",
                                      "Info: Waiting Finish processes",
                                      "Info: Stopping", "Info: Stopped"}));
  EXPECT_EQ(clock_.CountSleeps(5000), 0);
  // SetUp emptied process_server, so a value here also shows that the pass created the row for
  // Server2.
  EXPECT_EQ(sql_.Value("SELECT Last_Status FROM " + g_ + ".process_server WHERE Id='Server2'"),
            "TKVXProcessDealer End Process Cycle");
  EXPECT_TRUE(Enabled(w->StartButton()) && Enabled(w->OneCycleButton()));
  EXPECT_FALSE(Enabled(w->StopButton()));
}

TEST_F(WindowTest, PowerOffInTheFirstPassEndsTheLoop) {
  sql_.Exec("INSERT INTO " + g_ + ".process_server (Id, PowerOFF) VALUES ('Server2', 1)");
  auto w = MakeWindow(2);
  w->StartButton()->click();
  // There is no "Cycle 1 done" line: the pass breaks off at PowerOFF, and the loop ends without
  // its pause.
  EXPECT_EQ(From(Lines(*w), "Info: Start Continuous"),
            (std::vector<std::string>{"Info: Start Continuous", "Info: Service Execute", "Info: process_server.PowerOFF=1",
                                      "Info: Waiting Finish processes", "Info: Stopping", "Info: Stopped"}));
  EXPECT_EQ(clock_.CountSleeps(5000), 0);
}

TEST_F(WindowTest, StopDuringAPassTakesEffectAfterItsPause) {
  auto w = MakeWindow(2);
  clock_.SetHook([&](int ms) {
    if (ms == 5000) w->StopButton()->click();
  });
  w->StartButton()->click();
  // The hook refers to the local window, so it is cleared before the window goes; a later sleep
  // would otherwise call into a destroyed object.
  clock_.SetHook({});
  // One pause means that the stop was noticed right after it and no second pass was begun.
  EXPECT_EQ(clock_.CountSleeps(5000), 1);
  EXPECT_EQ(From(Lines(*w), "Info: Start Continuous"),
            (std::vector<std::string>{"Info: Start Continuous", "Info: Service Execute",
                                      "Info: Cycle 1 done: 0 entity workers and 0 report workers running",
                                      "Info: Stop requested",
                                      "Info: Waiting Finish processes", "Info: Stopping", "Info: Stopped"}));
}

// The click arrives while the pass runs (queued, as a real click is, until
// the window next handles its events): the cycle's line, its pause, then
// the stop.
TEST_F(WindowTest, StopClickedDuringThePassStillWaitsForThePause) {
  // The queued report is what makes the dealer rest for 1000 ms inside the pass, and that rest is
  // where the hook places its click.
  sql_.Exec("INSERT INTO " + g_ + ".reports (Id, Status, Priority, DateTime_Request, Entity_Database, Entity_Id, "
            "Process_Report_Id) VALUES ('rep0000003', 10, 1, NOW(), '" + Db().Entity() + "', 'ent0000001', 'p3')");
  const std::string g = g_;
  auto w = MakeWindow(2, [g](const std::string&, const std::string&, const std::string&) {
    Sql().Exec("UPDATE " + g + ".reports SET Status=70 WHERE Id='rep0000003'");
  });
  bool clicked = false;
  std::vector<std::string> before_pause;
  clock_.SetHook([&](int ms) {
    if (!OnWindowThread()) return;
    if (ms == 1000 && !clicked) {  // the dealer's rest after dealing the report, inside the pass
      clicked = true;
      QPushButton* stop = w->StopButton();
      // A queued call only posts the click. A direct click() would run the Stop handler here,
      // nested inside the pass.
      QMetaObject::invokeMethod(stop, [stop] { stop->click(); }, Qt::QueuedConnection);
    }
    if (ms == 5000) before_pause = Lines(*w);
  });
  w->StartButton()->click();
  clock_.SetHook({});
  w->Dealer().WaitForThreads();
  EXPECT_TRUE(clicked);
  EXPECT_EQ(clock_.CountSleeps(5000), 1);
  std::vector<std::string> lines = From(before_pause, "Info: Start Continuous");
  ASSERT_EQ(lines.size(), 4u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[1], "Info: Service Execute");
  // Only the start is compared, because the count of report workers depends on whether the report
  // thread has finished by then.
  EXPECT_EQ(lines[2].rfind("Info: Cycle 1 done: ", 0), 0u) << lines[2];
  EXPECT_EQ(lines[3], "Info: Stop requested");
  for (const std::string& line : Lines(*w)) EXPECT_NE(line.rfind("Info: Cycle 2", 0), 0u);
}

TEST_F(WindowTest, AnExceptionInACycleIsLoggedAndTheLoopGoesOn) {
  // Without this table each pass raises an exception. The name is restored after the loop, so
  // later tests find the table again.
  sql_.Exec("RENAME TABLE " + g_ + ".process_server TO " + g_ + ".process_server_gone");
  auto w = MakeWindow(2);
  int pauses = 0;
  clock_.SetHook([&](int ms) {
    // Stopping at the second pause gives exactly two failed passes, which shows that the loop went
    // on after the first. The order of the conditions matters: other sleeps must not raise the
    // count.
    if (ms == 5000 && ++pauses == 2) w->StopButton()->click();
  });
  w->StartButton()->click();
  clock_.SetHook({});
  sql_.Exec("RENAME TABLE " + g_ + ".process_server_gone TO " + g_ + ".process_server");
  auto lines = From(Lines(*w), "Info: Start Continuous");
  int errors = 0;
  for (const auto& l : lines) errors += l.rfind("Error: Cycle: Error:", 0) == 0;
  EXPECT_EQ(errors, 2);
  EXPECT_EQ(lines.back(), "Info: Stopped");
}

TEST_F(WindowTest, CloseIsRefusedOnlyWhileThreadsOfThisServerRun) {
  {
    SCOPED_TRACE("before any start");
    auto w = MakeWindow(2);
    EXPECT_TRUE(w->close());
  }
  {
    // Marks in the database left by anything else are no work of this
    // server: they refuse no close (a server without a display closes itself
    // after its loop, and would otherwise never end).
    SCOPED_TRACE("marks left by others");
    auto w = MakeWindow(2);
    // The cycle is run before the marks are inserted, so this server has finished its loop and
    // never dealt the rows that carry its number.
    w->OneCycleButton()->click();
    sql_.Exec("INSERT INTO " + g_ + ".entities (Id, ProcessServer_Number, ProcessServer_LastStatus) VALUES ('ent0000001', 2, 10)");
    sql_.Exec("INSERT INTO " + g_ + ".reports (Id, Status, ProcessServer_Number) VALUES ('rep0000001', 11, 2)");
    EXPECT_TRUE(w->close());
    EXPECT_TRUE(w->findChildren<QMessageBox*>().empty());
    // Removed so that the pass in the next block does not meet these rows.
    sql_.Exec("DELETE FROM " + g_ + ".entities");
    sql_.Exec("DELETE FROM " + g_ + ".reports");
  }
  {
    SCOPED_TRACE("a report thread of this server still running");
    HeldReport held;
    auto w = MakeWindow(2, HoldingHost(held));
    bool tried = false, refused = false;
    std::string box;
    clock_.SetHook([&](int ms) {
      // In the wait after the loop: the report thread is still held.
      if (ms != 1000 || !OnWindowThread() || tried || w->Dealer().ReportThreadsRunning() == 0) return;
      // The dealer also rests 1000 ms inside the pass, so the length of the sleep is not enough.
      // The memo line shows that the loop is over and the wait has begun.
      if (From(Lines(*w), "Info: Waiting Finish processes").empty()) return;
      // Set before close(), so that a sleep reached from inside it does not start a second
      // attempt.
      tried = true;
      refused = !w->close();
      auto boxes = w->findChildren<QMessageBox*>();
      // close() has returned while its message box is still open as a child of the window, so the
      // test reads the box and closes it itself.
      if (boxes.size() == 1) {
        box = boxes[0]->text().toStdString();
        boxes[0]->close();
      }
      // The report must be released here: the wait lasts as long as its thread runs, and click()
      // below would not return.
      held.Release();
    });
    w->OneCycleButton()->click();
    clock_.SetHook({});
    EXPECT_TRUE(tried);
    EXPECT_TRUE(refused);
    EXPECT_EQ(box, "Esperar a terminar procesos");
    EXPECT_EQ(w->Dealer().ReportThreadsRunning(), 0);
    EXPECT_TRUE(w->close());
  }
}

TEST_F(WindowTest, StartClickedDuringTheWaitStartsAfterTheFirstLoopHasEnded) {
  HeldReport held;
  auto w = MakeWindow(2, HoldingHost(held));
  int pauses = 0;
  int waits = 0;
  clock_.SetHook([&](int ms) {
    if (!OnWindowThread()) return;
    if (ms == 5000) {
      ++pauses;
      // Each loop is stopped in its own first pause, so the two loops make two pauses in all.
      w->StopButton()->click();
      if (pauses == 1) {
        // A mark in the database that no thread of this server holds keeps
        // nothing waiting; the report thread still held does.
        Sql().Exec("INSERT INTO " + g_ + ".entities (Id, ProcessServer_Number, ProcessServer_LastStatus) VALUES ('ent0000009', 2, 10)");
      }
    }
    // In the first pass pauses is still 0, which rules out the dealer's rest there. The waits
    // counter comes last, so it counts only sleeps that pass the other checks and lets the body
    // run once.
    if (ms == 1000 && pauses == 1 && w->Dealer().ReportThreadsRunning() > 0 && ++waits == 1) {
      w->StartButton()->click();  // during the wait: starts once the wait is over
      // Clears the mark and gives the row to server 7, so the second loop finds no entity of its
      // own to count.
      Sql().Exec("UPDATE " + g_ + ".entities SET ProcessServer_LastStatus=0, ProcessServer_Number=7");
      // The loop after this lets the report thread finish before the hook returns. So "Running
      // reports: 1" appears once, and the second loop reports 0 report workers.
      held.Release();
      while (w->Dealer().ReportThreadsRunning() > 0) std::this_thread::yield();
    }
  });
  // Returns only after both loops are over, as the second start is taken up when the first loop
  // has ended.
  w->StartButton()->click();
  clock_.SetHook({});
  EXPECT_EQ(pauses, 2);
  EXPECT_EQ(From(Lines(*w), "Info: Start Continuous"),
            (std::vector<std::string>{"Info: Start Continuous", "Info: Service Execute",
                                      "Info: Cycle 1 done: 0 entity workers and 1 report workers running",
                                      "Info: Stop requested",
                                      "Info: Waiting Finish processes", "Info: Running reports: 1", "Info: Stopping",
                                      "Info: Stopped", "Info: Start Continuous", "Info: Service Execute",
                                      "Info: Cycle 1 done: 0 entity workers and 0 report workers running",
                                      "Info: Stop requested", "Info: Waiting Finish processes", "Info: Stopping",
                                      "Info: Stopped"}));
}

TEST_F(WindowTest, TheMemoKeepsItsLastLines) {
  auto w = MakeWindow(2);
  for (int i = 0; i < 10050; ++i) eventlog::Log("line " + std::to_string(i));
  auto lines = Lines(*w);
  ASSERT_EQ(lines.size(), 10000u);
  EXPECT_EQ(lines.front(), "Info: line 50");
  EXPECT_EQ(lines.back(), "Info: line 10049");
}

TEST_F(WindowTest, LinesFromOtherThreadsArriveInOrder) {
  auto w = MakeWindow(2);
  std::thread t([] {
    for (int i = 0; i < 20; ++i) eventlog::Log("worker line " + std::to_string(i));
  });
  // The worker's lines are all logged before the window's own line is. They may still be queued at
  // that point, and the line logged directly on the window's thread must not overtake them.
  t.join();
  eventlog::Log("window line");
  auto lines = From(Lines(*w), "Info: worker line 0");
  // Twenty worker lines and the window's line; the check also protects the indexing below.
  ASSERT_EQ(lines.size(), 21u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(lines[i], "Info: worker line " + std::to_string(i));
  EXPECT_EQ(lines[20], "Info: window line");
}

}  // namespace
}  // namespace kvx::server
