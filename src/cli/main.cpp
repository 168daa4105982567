// kaldeo-export: the wizard's export from the command line.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "cli/CliOptions.h"
#include "cli/ExportRun.h"
#include "firebird/Embedded.h"
#include "platform/EnvVars.h"
#include "platform/StopSignals.h"
#include "platform/UserPrompt.h"

namespace {

// Puts the terminal back however the read ends (a stop signal included).
class TerminalEcho {
 public:
  TerminalEcho() {
    if (::tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    off_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  }
  ~TerminalEcho() {
    if (off_) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
  }
  TerminalEcho(const TerminalEcho&) = delete;
  TerminalEcho& operator=(const TerminalEcho&) = delete;

 private:
  termios saved_{};
  bool off_ = false;
};

// One line of standard input, read byte by byte so that nothing beyond it is consumed and
// a stop signal ends the wait at once. nullopt at end of input before any byte, on a read
// error, or when a stop was requested.
std::optional<std::string> readLine() {
  std::string line;
  for (;;) {
    if (platform::stopRequested()) return std::nullopt;
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {platform::stopWakeFd(), POLLIN, 0}};
    if (::poll(fds, fds[1].fd >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (fds[0].revents == 0) continue;
    char c = 0;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return line.empty() ? std::nullopt : std::optional<std::string>(line);
    if (c == '\n') return line;
    line.push_back(c);
  }
}

// The password from KALDEO_PASSWORD, else the first line of standard input (typed without
// echo when it is a terminal). Never from the arguments.
std::optional<QString> readPassword() {
  if (std::optional<QString> env = ProcessEnv(envvars::kPassword.name)) return env;
  const bool tty = ::isatty(STDIN_FILENO) == 1;
  std::optional<std::string> line;
  if (tty) {
    std::fputs("パスワード: ", stderr);
    std::fflush(stderr);
    TerminalEcho echoOff;
    line = readLine();
  } else {
    line = readLine();
  }
  if (tty) std::fputs("\n", stderr);
  if (!line) return std::nullopt;
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return QString::fromLocal8Bit(line->data(), static_cast<qsizetype>(line->size()));
}

std::filesystem::path executablePath(const char* argv0) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || p.empty()) p = std::filesystem::absolute(argv0, ec);
  return p;
}

int run(int argc, char** argv) {
  // Before anything is opened: from here on Ctrl-C, SIGTERM and SIGHUP end the run at its
  // next safe point, and a file-size limit is a write error instead of a silent death.
  platform::installStopSignals();
  fb::keepEngineOnSignals();
  QCoreApplication app(argc, argv);
  StderrPrompt prompt;
  ScopedUserPrompt scoped(&prompt);

  QStringList args = QCoreApplication::arguments();
  args.removeFirst();
  const TCliParseResult parsed = ParseCliArguments(args);
  if (!parsed.ok) {
    std::fprintf(stderr, "%s\n", parsed.error.toUtf8().constData());
    return 2;
  }
  if (parsed.options.help) {
    std::fputs(CliUsage().toUtf8().constData(), stdout);
    return 0;
  }
  if (parsed.options.version) {
    std::fputs("kaldeo-export " KALDEO_PROGRAM_VERSION "\n", stdout);
    return 0;
  }
  const auto password = []() -> std::optional<QString> {
    std::optional<QString> p = readPassword();
    platform::throwIfStopRequested();  // Ctrl-C at the prompt is no missing password
    return p;
  };
  const TRunResult r = RunExportTool(parsed.options, password, executablePath(argv[0]));
  if (parsed.options.check || parsed.options.strict)
    std::fputs(FindingsText(r.outcomes).toUtf8().constData(), stdout);
  if (parsed.options.targets.size() > 1) {
    std::fputs(OutcomeTable(r.outcomes).toUtf8().constData(), stdout);
    std::fflush(stdout);
  }
  if (r.stopSignal != 0) {
    std::fprintf(stderr,
                 "処理を中断しました（%s）。中断したデータの中間ファイルは作成していません。\n",
                 platform::signalName(r.stopSignal));
  }
  return r.exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  const int rc = run(argc, argv);
  // Every attachment is closed by now; the client's threads go before the process does. A
  // logon cut by a stop signal may leave its attach waiting for a silent server: then nothing
  // of ours is open any more, and the process does not wait for it.
  if (!fb::shutdownEngine()) {
    std::fflush(nullptr);
    std::_Exit(rc);
  }
  return rc;
}
