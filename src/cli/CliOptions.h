#pragma once
// The command line of kaldeo-export: which data sets go to which files, the period end, the
// tax basis, the operator and the server. The operator's password is never an argument (it
// would show in the process list and the shell history): it comes from KALDEO_PASSWORD or
// standard input, and an argument that looks like one is refused.
#include <QString>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

// One export of a run: the company data folder and the intermediate file to create.
struct TExportTarget {
  std::filesystem::path dataDir;
  std::filesystem::path outFile;
};

struct TCliOptions {
  std::vector<TExportTarget> targets;
  std::optional<int> endSlot;  // default: the data set's last slot
  std::optional<int> tax;      // default: the data set's TAXDEFUH
  QString operatorCode;        // --operator, else KALDEO_OPERATOR
  // The data server: --host, else the server of the desk's settings when its last logon was
  // a client's (APPLICATION/CONNECT), as the wizard's logon preselects it.
  std::optional<QString> host;
  bool standalone = false;  // --standalone: stand-alone whatever the desk's settings say
  bool check = false;       // --check: everything but the save; --out may be left out
  std::optional<std::filesystem::path> report;  // --report: JSON record of the run
  bool strict = false;                          // --strict: a warning fails its data set
  bool help = false;
  bool version = false;  // --version: print the program's version and end
};

struct TCliParseResult {
  bool ok = false;
  TCliOptions options;
  QString error;  // the user's message when !ok
};

// Reads one environment variable (nullopt when unset); tests pass their own.
using TEnvLookup = std::function<std::optional<QString>(const char* name)>;
std::optional<QString> ProcessEnv(const char* name);

// Parses the arguments (without the program name). "--name VALUE" and "--name=VALUE" are
// both accepted. Relative paths are kept as given.
TCliParseResult ParseCliArguments(const QStringList& args, const TEnvLookup& env = ProcessEnv);

// Reads a list file: one export a line, "data folder<TAB>intermediate file"; blank lines and
// lines starting with "#" are skipped. Text is UTF-8. Throws std::runtime_error with the
// user's message (file and line) on any fault.
std::vector<TExportTarget> ReadListFile(const std::filesystem::path& file);

// The lines of a list file already read; fileName only names the file in messages. A line
// that is not UTF-8 is refused rather than read with replacement characters, which would
// turn a folder name into one that does not exist. A byte order mark at the start is skipped.
std::vector<TExportTarget> ParseListText(std::string_view bytes, const QString& fileName);

// The usage of kaldeo-export in both languages (the manual pages are made from it) and the
// text of --help.
namespace usage {
struct Doc;
}
const usage::Doc& CliUsageDoc();
QString CliUsage();
