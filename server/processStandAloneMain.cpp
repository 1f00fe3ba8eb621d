#include "server/processStandAloneMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTabWidget>
#include <QThread>
#include <QVBoxLayout>

#include <exception>
#include <utility>

#include "base/KVX.Ini.h"
#include "base/KVX.ServerIni.h"
#include "process/KVX.EventLog.h"
#include "server/KVX.ServerHosts.h"

namespace kvx::server {

namespace {

// The window's texts and colours are what operators know: fixed.
constexpr char kCaption[] = "ZelkorERP Process Server";
constexpr char kCloseRefused[] = "Esperar a terminar procesos";
constexpr int kMemoLines = 10000;
const QColor kMaroon(0x80, 0x00, 0x00);
const QColor kGreen(0x00, 0x80, 0x00);
const QColor kCream(0xFF, 0xFB, 0xF0);

QPushButton* MakeButton(QWidget* parent, const char* text, const QColor& colour, int x) {
  auto* button = new QPushButton(QString::fromUtf8(text), parent);
  button->setGeometry(x, 4, 75, 25);
  QPalette p = button->palette();
  p.setColor(QPalette::ButtonText, colour);
  button->setPalette(p);
  button->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
  return button;
}

}  // namespace

TfrmProcessStandAloneMain::TfrmProcessStandAloneMain(TServerEnvironment environment)
    : FEnvironment(std::move(environment)) {
  setObjectName(QStringLiteral("ZelkorZureZaz"));
  setWindowTitle(QString::fromUtf8(kCaption));
  setFont(QFont(QStringLiteral("Tahoma")));

  pagerMain = new QTabWidget(this);
  pagerMain->setObjectName(QStringLiteral("pagerMain"));
  auto* ts2 = new QWidget;
  ts2->setObjectName(QStringLiteral("ts2"));
  pagerMain->addTab(ts2, QStringLiteral("Process"));
  setCentralWidget(pagerMain);

  auto* panTop = new QWidget(ts2);
  panTop->setObjectName(QStringLiteral("panTop"));
  panTop->setFixedHeight(33);
  btnStop2 = MakeButton(panTop, "Stop", kMaroon, 0);
  btnStart2 = MakeButton(panTop, "Start", kGreen, 81);
  btnStartOneCycle = MakeButton(panTop, "One Cycle", kGreen, 162);
  btnStop2->setObjectName(QStringLiteral("btnStop2"));
  btnStart2->setObjectName(QStringLiteral("btnStart2"));
  btnStartOneCycle->setObjectName(QStringLiteral("btnStartOneCycle"));

  memEventViewer = new QPlainTextEdit(ts2);
  memEventViewer->setObjectName(QStringLiteral("memEventViewer"));
  memEventViewer->setReadOnly(true);
  // A server runs for months: the memo keeps the last lines only (every line
  // also goes to standard error).
  memEventViewer->setMaximumBlockCount(kMemoLines);
  memEventViewer->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memEventViewer->setStyleSheet(
      QStringLiteral("QPlainTextEdit { background-color: black; color: %1; }").arg(kCream.name()));
  memEventViewer->setPlainText(QStringLiteral("Server Status (Event Viewer):"));

  auto* layout = new QVBoxLayout(ts2);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(panTop);
  layout->addWidget(memEventViewer);

  resize(479, 198);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }

  connect(btnStart2, &QPushButton::clicked, this, [this] { btnStart2Click(); });
  connect(btnStartOneCycle, &QPushButton::clicked, this, [this] { btnStartOneCycleClick(); });
  connect(btnStop2, &QPushButton::clicked, this, [this] { btnStop2Click(); });

  // FormCreate.
  FMemoOutput = eventlog::AddOutput([this](const std::string& line) { DeliverLine(line); });
  FStdErrOutput = eventlog::AddOutput(eventlog::StandardErrorOutput());
  Log("Server (64 bits)");
  Log("Service name: " + objectName().toStdString());
  Log("Logger console active");
  const std::string& dir = FEnvironment.configDirectory;
  Log("DBHost:" + ReadIniValue(dir + "db.ini", "DatabaseConnection", "Server", ""));
  int number = ParseServerNumber(server_ini::ReadNumber(server_ini::ServerIniPath(dir)));
  setWindowTitle(windowTitle() + QStringLiteral(":") + QString::number(number));
  Log("Process Server:" + std::to_string(number));
  GKVXProcessDealer = std::make_unique<TKVXProcessDealer>(FEnvironment);
}

TfrmProcessStandAloneMain::~TfrmProcessStandAloneMain() {
  eventlog::RemoveOutput(FMemoOutput);
  eventlog::RemoveOutput(FStdErrOutput);
  GKVXProcessDealer.reset();
}

void TfrmProcessStandAloneMain::showEvent(QShowEvent* event) {
  pagerMain->setCurrentIndex(0);
  QMainWindow::showEvent(event);
}

void TfrmProcessStandAloneMain::closeEvent(QCloseEvent* event) {
  // Decided by this server's own threads: a running mark left in the database
  // by anything else must not keep the program from ending.
  TKVXProcessDealer& dealer = *GKVXProcessDealer;
  const bool refuse = GAppStarted && (dealer.EntityThreadsRunning() > 0 || dealer.ReportThreadsRunning() > 0);
  if (refuse) {
    event->ignore();
    // Not modal: the loop may be running inside a click handler, and a host
    // without a display has nobody to close a modal box.
    auto* box = new QMessageBox(QMessageBox::Information, windowTitle(),
                                QString::fromUtf8(kCloseRefused), QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    return;
  }
  // A loop still running would go on dealing behind a closed window: let it
  // end after its cycle.
  if (FInLoop) GPleaseStop = true;
  FPendingStartOneTime.reset();
  event->accept();
}

void TfrmProcessStandAloneMain::ProcessMessages() { QCoreApplication::processEvents(); }

void TfrmProcessStandAloneMain::Log(const std::string& message, const std::string& kind) {
  eventlog::Log(message, kind);
  ProcessMessages();
}

void TfrmProcessStandAloneMain::DeliverLine(const std::string& line) {
  if (QThread::currentThread() == thread()) {
    FlushPendingLines();
    memEventViewer->appendPlainText(QString::fromStdString(line));
    return;
  }
  bool first;
  {
    std::lock_guard lock(FPendingMutex);
    first = FPendingLines.empty();
    FPendingLines.push_back(line);
  }
  if (first) QMetaObject::invokeMethod(this, [this] { FlushPendingLines(); }, Qt::QueuedConnection);
}

void TfrmProcessStandAloneMain::FlushPendingLines() {
  std::deque<std::string> lines;
  {
    std::lock_guard lock(FPendingMutex);
    lines.swap(FPendingLines);
  }
  for (const std::string& line : lines) memEventViewer->appendPlainText(QString::fromStdString(line));
}

void TfrmProcessStandAloneMain::btnStart2Click() { StartLoop(false); }

void TfrmProcessStandAloneMain::btnStartOneCycleClick() { StartLoop(true); }

void TfrmProcessStandAloneMain::StartLoop(bool onlyOneTime) {
  btnStart2->setEnabled(false);
  btnStartOneCycle->setEnabled(false);
  btnStop2->setEnabled(true);
  if (FInLoop) {
    FPendingStartOneTime = onlyOneTime;
    return;
  }
  FInLoop = true;
  std::optional<bool> next = onlyOneTime;
  try {
    while (next) {
      GRunOnlyOneTime = *next;
      FPendingStartOneTime.reset();
      btnStart2->setEnabled(false);
      btnStartOneCycle->setEnabled(false);
      btnStop2->setEnabled(true);
      ProcessMessages();
      GPleaseStop = false;
      ServiceStart();
      ServiceExecute();
      next = FPendingStartOneTime;
    }
  } catch (const std::exception& e) {
    // The dealer's start failed (the global database cannot be reached, a
    // start-up statement failed): shown like any unhandled error; no wait and
    // no "Stopped" follow, the buttons stay as in Running until Stop.
    FPendingStartOneTime.reset();
    FInLoop = false;
    eventlog::Log(e.what(), "Err");
    auto* box = new QMessageBox(QMessageBox::Critical, windowTitle(), QString::fromUtf8(e.what()),
                                QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    return;
  }
  FInLoop = false;
}

void TfrmProcessStandAloneMain::btnStop2Click() {
  btnStart2->setEnabled(true);
  btnStartOneCycle->setEnabled(true);
  btnStop2->setEnabled(false);
  FPendingStartOneTime.reset();
  ProcessMessages();
  ServiceStop();
}

void TfrmProcessStandAloneMain::ServiceStart() {
  Log(GRunOnlyOneTime ? "Start One Time" : "Start Continuous");
}

void TfrmProcessStandAloneMain::ServiceStop() {
  Log("Stop requested");
  GPleaseStop = true;
}

void TfrmProcessStandAloneMain::ServiceExecute() {
  GAppStarted = true;
  Log("Service Execute");
  TKVXProcessDealer& dealer = *GKVXProcessDealer;
  if (!dealer.Started()) {
    // Failed until the start has gone through: a start that raises leaves
    // it set.
    FStartFailed = true;
    dealer.Start();
    FStartFailed = !dealer.Started() && !dealer.NumberTaken();
  }
  if (dealer.Started()) {
    std::string answer;
    long cycle = 0;
    while (!GPleaseStop) {
      try {
        if (!GPleaseStop) answer = dealer.ExecuteAll();
        // Decided before the cycle's line handles the window's clicks: a Stop
        // clicked during the pass ends the loop after the pause, as one
        // clicked during the pause does.
        const bool pause = answer != "PowerOFF" && !dealer.PleaseStop() && !GRunOnlyOneTime && !GPleaseStop;
        if (answer == "PowerOFF") {
          Log("process_server.PowerOFF=1");
          GPleaseStop = true;
        } else if (dealer.PleaseStop()) {
          // The dealer gave up its work for good (it logged why).
          GPleaseStop = true;
        } else {
          // One line per pass, so that an operator reading the log of a host
          // without a desktop sees the server at work.
          Log("Cycle " + std::to_string(++cycle) + " done: " + std::to_string(dealer.CountProcessRunning()) +
              " entity workers and " + std::to_string(dealer.CountProcessReportsRunning()) +
              " report workers running");
        }
        if (GRunOnlyOneTime) GPleaseStop = true;
        if (pause) FEnvironment.clock->Sleep(5000);
      } catch (const std::exception& e) {
        // The cycle counts as done; the loop goes on after its pause.
        Log(std::string("Cycle: ") + e.what(), "Err");
        if (!GPleaseStop) FEnvironment.clock->Sleep(5000);
      }
      ProcessMessages();
    }
  }
  WaitForProcesses();
  SetStopped();
}

void TfrmProcessStandAloneMain::WaitForProcesses() {
  Log("Waiting Finish processes");
  // The threads this server started, not the marks in the database: a mark
  // left by anything else would keep the wait going for ever.
  TKVXProcessDealer& dealer = *GKVXProcessDealer;
  int n = GAppStarted ? dealer.EntityThreadsRunning() : 0;
  while (n > 0) {
    Log("Running processes: " + std::to_string(n));
    for (int i = 0; i < 5; ++i) {
      FEnvironment.clock->Sleep(1000);
      ProcessMessages();
    }
    n = dealer.EntityThreadsRunning();
  }
  n = GAppStarted ? dealer.ReportThreadsRunning() : 0;
  while (n > 0) {
    Log("Running reports: " + std::to_string(n));
    for (int i = 0; i < 5; ++i) {
      FEnvironment.clock->Sleep(1000);
      ProcessMessages();
    }
    n = dealer.ReportThreadsRunning();
  }
  Log("Stopping");
}

void TfrmProcessStandAloneMain::SetStopped() {
  Log("Stopped");
  btnStart2->setEnabled(true);
  btnStartOneCycle->setEnabled(true);
  btnStop2->setEnabled(false);
}

}  // namespace kvx::server
