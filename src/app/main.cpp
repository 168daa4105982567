// kaldeo-wizard: the linking wizard. The entry refuses a malformed command line and any
// start beside the accounting product, its tools or another wizard of the family; runs the
// wizard form; and, however the run ends, gives the host back its window and the result.
#include <QApplication>

#include "app/logic/Entry.h"
#include "app/logic/Modules.h"
#include "app/logic/ProgramStart.h"
#include "app/logic/WizardStart.h"
#include "app/logic/WizardUsage.h"
#include "app/ui/Form1.h"
#include "app/ui/HooksQt.h"
#include "app/ui/JapaneseScreen.h"
#include "controls/QtUserPrompt.h"
#include "firebird/Embedded.h"
#include "platform/EnvVars.h"
#include "platform/StopSignalWatcher.h"
#include "platform/StopSignals.h"
#include "selection/TDataSentakuBox.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

namespace {

// The host waits for the result; a run that ends through std::terminate (an exception out
// of a destructor or an event handler) still tells it that the file was not made. The
// overlay goes with the process in any case.
THostLink* g_hostLink = nullptr;

[[noreturn]] void terminateTellingTheHost() {
  if (THostLink* link = g_hostLink) {
    g_hostLink = nullptr;
    link->Finish(kHostResultFailed);
  }
  std::abort();
}

// KALDEO_FIRST_PAINT_EXIT=<nanoseconds since the epoch when the launcher started the program>
// (or any other value: from the form's creation) makes the wizard print the time to the first paint
// of its form on standard error and close as if stopped: the start-up benchmark's probe.
// Nothing is logged on at that point.
class FirstPaintProbe : public QObject {
 public:
  FirstPaintProbe(TForm1& form, const char* launched) : form_(form) {
    sinceMain_.start();
    char* end = nullptr;
    const long long ns = launched ? std::strtoll(launched, &end, 10) : 0;
    if (ns > 0 && end && *end == '\0') launchedNs_ = ns;
    form.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (!done_ && watched == &form_ && e->type() == QEvent::Paint) {
      done_ = true;
      double ms = static_cast<double>(sinceMain_.nsecsElapsed()) / 1e6;
      if (launchedNs_ > 0) {
        const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        ms = static_cast<double>(now - launchedNs_) / 1e6;
      }
      std::fprintf(stderr, "first-paint-ms %.1f\n", ms);
      std::fflush(stderr);
      QTimer::singleShot(0, &form_, [this] { form_.closeForStop(); });
    }
    return false;
  }

 private:
  TForm1& form_;
  QElapsedTimer sinceMain_;
  long long launchedNs_ = 0;
  bool done_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  // Before any display is opened: --help and --version work on a terminal without one.
  {
    QStringList args;
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    if (const std::optional<int> answered = AnswerWizardOptions(args, KALDEO_PROGRAM_VERSION))
      return *answered;
  }
  // Before Qt and the database client start threads: SIGINT, SIGTERM and SIGHUP close the
  // wizard through its close path, and a file-size limit is a write error, not a death.
  platform::installStopSignals();
  fb::keepEngineOnSignals();
  QApplication app(argc, argv);
  // The application's title for message boxes. Qt's display name stays unset: under X11 it
  // would be appended to every window's caption.
  setApplicationTitle(QString::fromUtf8(kEntryTitle));
  app.setQuitOnLastWindowClosed(false);  // the form's close ends the run, not a message box
  TForm1::prepareApplicationFont();
  UseJapaneseScreen();  // whatever LANG says; "はい(&Y)", "キャンセル" on Qt's own buttons
  QtUserPrompt prompt;
  setUserPrompt(&prompt);
  TQtScreenCursor cursor;
  setScreenCursor(&cursor);
  // A stop that arrives while a box of the start-up waits (a refused command line, a second
  // wizard) closes that box; the start then ends as refused. The form's own watcher below
  // takes over once the form exists.
  std::optional<platform::StopSignalWatcher> startUpStop;
  startUpStop.emplace([](int) { closeModalWindows(); });

  QStringList arguments = app.arguments();
  arguments.removeFirst();
  TEntryStart start = BeginEntry(arguments);
  if (!start.proceed()) return kHostResultFailed;

  const TCommandLine& line = start.commandLine;
  THostLink host(line);
  g_hostLink = &host;
  std::set_terminate(terminateTellingTheHost);
  InstallWizardHooks();
  // The data selection module. Registered by call: a library unit nobody refers to would be
  // left out by the linker, and its registration with it.
  RegisterDataSentakuBox();
  if (line.hasArgument) host.DisableHost();

  TWizardStartInfo info;
  info.hasCommandLine = line.hasArgument;
  info.hostWindow = line.hostWindow;
  info.message = line.messageNumber;
  info.functionId = line.functionId;
  info.hostTargetFile = line.hostTargetFile;

  int result = kHostResultFailed;
  {
    TFrameworkLauncher launcher;  // outlives the form that uses it
    auto form = std::make_unique<TForm1>(info);
    std::unique_ptr<FirstPaintProbe> firstPaint;
    if (const char* probe = envvars::get(envvars::kFirstPaintExit))
      firstPaint = std::make_unique<FirstPaintProbe>(*form, probe);
    form->setModuleLauncher(&launcher);
    platform::StopSignalWatcher stopWatch([&form](int) {
      if (form) form->closeForStop();
    });
    startUpStop.reset();
    if (!form->creationRefused()) {
      if (form->startUpInitialisation() && !platform::stopRequested()) {
        // After the initialisation gave the application its caption: the native window
        // made here takes its title from the caption as it then stands.
        MakeTransientForHost(form.get(), line.hostWindow);
        QObject::connect(form.get(), &TForm1::wizardClosed, &app, &QCoreApplication::quit,
                         Qt::QueuedConnection);
        QCoreApplication::processEvents();
        cursor.SetDefault();
        form->show();
        app.exec();
      } else {
        QCoreApplication::processEvents();
      }
    }
    result = form->resultCode();
    form.reset();
  }
  // The host is enabled and told the result whatever happened while the form went.
  ClearWizardHooks();
  g_hostLink = nullptr;
  host.Finish(result);
  EndDataModule();
  setScreenCursor(nullptr);
  setUserPrompt(nullptr);
  // A logon cancelled (or stopped) while it waited for a silent server leaves its attach
  // waiting: nothing of ours is open any more, and the process does not wait for it.
  if (!fb::shutdownEngine()) {
    std::fflush(nullptr);
    std::_Exit(result);
  }
  return result;
}
