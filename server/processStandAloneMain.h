// The server's main window: the operator starts and stops the cycle loop and
// reads the event log here.
//
// Map: window and log set-up (constructor = FormCreate), the three buttons,
// the cycle loop (ServiceExecute, run inside the click handler on the
// window's own thread), the wait for running work, the guarded close.
//
// The loop: each cycle asks the dealer for one pass, then pauses 5000 ms in
// one piece unless the loop is ending; window events are processed at the
// end of each cycle and at each line the window itself logs, which is where
// Stop, another click or a close request take effect. Start runs until Stop
// or the server's PowerOFF; One Cycle runs one cycle. After the loop the
// window waits in steps of 5 x 1000 ms while entity or report threads this
// server started are still running, then logs "Stopping" and "Stopped"; a
// close is refused while they run. Marks in the database are not what is
// waited on: one left by anything else never blocks the end. The memo keeps
// the last 10,000 lines.
//
// Thread safety: a window lives on the application's main thread and all its
// members are called there. Log lines from other threads reach its memo
// through the event log, handed to this thread in order.
#pragma once

#include <QMainWindow>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "server/processExecuteDealer.h"

class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace kvx::server {

// The program's exit status when it ends because another process holds its
// server number (its start refused, or the number taken while it ran), so
// that a start script tells it from a normal stop (0). Read by start
// scripts: fixed.
inline constexpr int kExitServerNumberTaken = 3;
// The program's exit status when its start failed (the global database not
// reached, a start-up statement failed, the front end's token service not
// reached) and the program ended without serving: a service manager that
// restarts a failed service starts it again. Read by start scripts: fixed.
inline constexpr int kExitStartFailed = 4;

class TfrmProcessStandAloneMain : public QMainWindow {
 public:
  // Builds the window (FormCreate): log outputs, start-up lines, the server
  // number in the caption, the dealer. The environment names the folder of
  // "server.ini" and "db.ini" and the clock of every pause (which must
  // outlive the window); the dealer gets the same environment.
  explicit TfrmProcessStandAloneMain(TServerEnvironment environment);
  // FormDestroy: removes the log outputs and frees the dealer (which lets
  // its running threads end first).
  ~TfrmProcessStandAloneMain() override;

  // ServiceStart: the start line of the log ("Start One Time" or
  // "Start Continuous").
  void ServiceStart();
  // ServiceStop: logs "Stop requested" and asks the loop to end.
  void ServiceStop();
  // The cycle loop, then the wait and the stopped state. Exceptions of the
  // dealer's start leave it (the click handlers show them); exceptions inside
  // a cycle are logged at level Error and the loop goes on.
  void ServiceExecute();

  // The widgets, for the program's entry and for tests.
  QPushButton* StopButton() const { return btnStop2; }
  QPushButton* StartButton() const { return btnStart2; }
  QPushButton* OneCycleButton() const { return btnStartOneCycle; }
  QPlainTextEdit* EventViewer() const { return memEventViewer; }
  TKVXProcessDealer& Dealer() { return *GKVXProcessDealer; }

  // The program's exit status once the window has closed:
  // kExitServerNumberTaken when the dealer gave up because another process
  // holds this server's number; kExitStartFailed when the last start of the
  // dealer failed; else 0.
  int ExitStatus() const {
    if (GKVXProcessDealer->NumberTaken()) return kExitServerNumberTaken;
    return FStartFailed ? kExitStartFailed : 0;
  }

 protected:
  void showEvent(QShowEvent* event) override;    // FormShow
  void closeEvent(QCloseEvent* event) override;  // FormClose

 private:
  void btnStart2Click();
  void btnStartOneCycleClick();
  void btnStop2Click();
  void StartLoop(bool onlyOneTime);
  void Log(const std::string& message, const std::string& kind = "");
  void WaitForProcesses();
  void SetStopped();
  void ProcessMessages();
  void DeliverLine(const std::string& line);
  void FlushPendingLines();

  TServerEnvironment FEnvironment;

  bool GPleaseStop = false;
  bool GRunOnlyOneTime = false;
  bool GAppStarted = false;
  // Whether the dealer's last start raised or left it not started (not for
  // a number held by another process, which has its own status).
  bool FStartFailed = false;
  std::unique_ptr<TKVXProcessDealer> GKVXProcessDealer;

  // A click on Start or One Cycle made while a loop (or its wait) is still
  // running is kept here and started when that loop has ended, instead of a
  // second loop inside the first.
  bool FInLoop = false;
  std::optional<bool> FPendingStartOneTime;

  QTabWidget* pagerMain = nullptr;
  QPushButton* btnStop2 = nullptr;
  QPushButton* btnStart2 = nullptr;
  QPushButton* btnStartOneCycle = nullptr;
  QPlainTextEdit* memEventViewer = nullptr;

  int FMemoOutput = 0;
  int FStdErrOutput = 0;
  std::mutex FPendingMutex;
  std::deque<std::string> FPendingLines;  // lines from other threads, in order
};

}  // namespace kvx::server
