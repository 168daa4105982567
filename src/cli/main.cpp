// kaldeo-export: the wizard's export from the command line.
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "cli/CliOptions.h"
#include "cli/ExportRun.h"
#include "platform/UserPrompt.h"

namespace {

// The password from KALDEO_PASSWORD, else the first line of standard input (typed without
// echo when it is a terminal). Never from the arguments.
std::optional<QString> readPassword() {
  if (std::optional<QString> env = ProcessEnv("KALDEO_PASSWORD")) return env;
  const bool tty = ::isatty(STDIN_FILENO) == 1;
  termios saved{};
  bool echoOff = false;
  if (tty) {
    std::fputs("パスワード: ", stderr);
    std::fflush(stderr);
    if (::tcgetattr(STDIN_FILENO, &saved) == 0) {
      termios quiet = saved;
      quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
      echoOff = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
  }
  std::string line;
  const bool got = static_cast<bool>(std::getline(std::cin, line));
  if (echoOff) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  if (tty) std::fputs("\n", stderr);
  if (!got && line.empty()) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return QString::fromLocal8Bit(line.data(), static_cast<qsizetype>(line.size()));
}

std::filesystem::path executablePath(const char* argv0) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || p.empty()) p = std::filesystem::absolute(argv0, ec);
  return p;
}

}  // namespace

int main(int argc, char** argv) {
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
  const TRunResult r = RunExportTool(parsed.options, readPassword, executablePath(argv[0]));
  if (parsed.options.check || parsed.options.strict)
    std::fputs(FindingsText(r.outcomes).toUtf8().constData(), stdout);
  if (parsed.options.targets.size() > 1) {
    std::fputs(OutcomeTable(r.outcomes).toUtf8().constData(), stdout);
    std::fflush(stdout);
  }
  return r.exitCode;
}
