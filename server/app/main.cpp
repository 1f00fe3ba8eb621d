// The program's entry: the application object, the main window, the message
// loop.
//
// The window reads nothing from the command line. One switch is accepted, for
// hosts without a display where nobody can click: "--start" presses Start
// (continuous mode) and "--one-cycle" presses One Cycle once the window is
// shown. Without a display (no DISPLAY or WAYLAND_DISPLAY, and no platform
// chosen through QT_QPA_PLATFORM) the window runs on Qt's offscreen platform;
// there, when the loop started by the switch has ended (Stop cannot be
// clicked, so PowerOFF = 1 in the server's `process_server` row, or the end
// of One Cycle) and nothing is left running, the program ends.
//
// Exit status: 0 after a normal stop; kExitServerNumberTaken (3,
// server/processStandAloneMain.h) when another process holds this server's
// number; kExitStartFailed (4) when the server's start failed (its global
// database or the front end's token service not reached, a start-up
// statement failed); 1 when setting the program or its window up raised; 2
// for a switch it does not know.
#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "addons/KVX.ClientHooks.h"
#include "platform/Heap.h"
#include "process/KVX.EventLog.h"
#include "process/cfdis/KVX.TaxesStep.h"
#include "process/inventory/KVX.DocumentSteps.h"
#include "process/addenda/process.Cfdi.AddendaStep.h"
#include "process/printing/KVX.PrintStep.h"
#include "server/processStandAloneMain.h"

namespace {

bool HasDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

int Usage(const char* program) {
  std::fprintf(stderr, "usage: %s [--start | --one-cycle]\n", program);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread: documents built one after another reuse the memory
  // of the one before.
  platform::KeepFreedMemory();
  enum class Press { None, Start, OneCycle } press = Press::None;
  if (argc > 2) return Usage(argv[0]);
  if (argc == 2) {
    std::string arg = argv[1];
    if (arg == "--start") press = Press::Start;
    else if (arg == "--one-cycle") press = Press::OneCycle;
    else return Usage(argv[0]);
  }
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if ((!platform || !*platform) && !HasDisplay()) setenv("QT_QPA_PLATFORM", "offscreen", 1);

  try {
    // Qt reads no option of ours: only the program's name is handed over.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    // The application object switches the C library to the user's locale; a
    // Spanish or German one would read and write "1,5". Numbers in files
    // and texts always use ".", so the numeric part goes back to "C".
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(QStringLiteral("Zelkor ZureZaz Server"));
    // The steps other subsystems lend the emission and the document
    // processes, before any worker runs.
    kvx::process::printing::InstallCfdiPrintStep();
    kvx::process::addenda::InstallCfdiAddendaStep();
    kvx::process::cfdis::InstallCfdiTaxesStep();
    kvx::process::inventory::InstallDocumentInventorySteps();
    kvx::addons::InstallClientHooks();
    kvx::server::TServerEnvironment environment;
    std::string dir = QCoreApplication::applicationDirPath().toStdString();
    if (dir.empty() || dir.back() != '/') dir += '/';
    environment.configDirectory = dir;
    environment.reportHost = kvx::server::InstalledReportHost(dir, *environment.clock);
    kvx::server::TfrmProcessStandAloneMain window(environment);
    window.show();
    bool offscreen = QGuiApplication::platformName() == QStringLiteral("offscreen");
    if (press != Press::None) {
      QTimer::singleShot(0, &window, [&window, press, offscreen] {
        (press == Press::Start ? window.StartButton() : window.OneCycleButton())->click();
        if (offscreen) window.close();
      });
    }
    const int status = app.exec();
    return status != 0 ? status : window.ExitStatus();
  } catch (const std::exception& e) {
    kvx::eventlog::Log(e.what(), "Err");
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
