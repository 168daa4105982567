// kaldeo-export when the target's disk or folder fails under it: the run says so with the
// failure message and result code 2, leaves no partial or temporary file, keeps the older
// file as it was, and closes the data set and the logon on the way out.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "CliRun.h"
#include "firebird/Database.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"
#include "generator/DemoData.h"
#include "platform/Cp932.h"
#include "platform/IniFile.h"

namespace fs = std::filesystem;
using namespace Qt::StringLiterals;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void spit(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::set<std::string> namesIn(const fs::path& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.insert(e.path().filename().string());
  return out;
}

// STATUS of the DATASTS section of a data folder's information file.
std::string infoStatus(const fs::path& folder) {
  const std::string text = slurp(folder / "qzacc.ini");
  const std::size_t section = text.find("[DATASTS]");
  if (section == std::string::npos) return {};
  const std::size_t key = text.find("\nSTATUS=", section);
  if (key == std::string::npos) return {};
  const std::size_t end = text.find_first_of("\r\n", key + 8);
  return text.substr(key + 8, end - key - 8);
}

const QString kFailed = QStringLiteral("中間ファイルの作成に失敗しました。");
const std::string kOlder = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<OLDER/>\r\n";

class ExportFaultTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    const char* base = std::getenv("KALDEO_TEST_TMP");
    root_ = (base && *base ? fs::path(base) : fs::temp_directory_path()) /
            ("cli-faults-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "runtime");
    fs::permissions(root_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("XDG_RUNTIME_DIR", (root_ / "runtime").c_str(), 1);
    ::setenv("FIREBIRD_LOCK", (root_ / "demo" / "firebird").c_str(), 1);
    schema::InstallationOptions o;
    o.entries = 120;
    inst_ = std::make_unique<schema::Installation>(schema::createInstallation(root_ / "demo", o));
  }
  static void TearDownTestSuite() {
    inst_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

 protected:
  static QProcessEnvironment baseEnv() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    auto set = [&](const char* name, const fs::path& p) {
      env.insert(QString::fromLatin1(name), QString::fromStdString(p.string()));
    };
    set("KALDEO_PROGRAM_DIR", inst_->programDir);
    set("KALDEO_COMMON_APPDATA", inst_->commonAppData);
    set("KALDEO_DOCUMENTS", inst_->documentsDir);
    set("KALDEO_REGISTRY_FILE", inst_->registryFile);
    set("KALDEO_FIREBIRD_LOCK", inst_->lockDir);
    set("FIREBIRD_LOCK", inst_->lockDir);
    set("XDG_RUNTIME_DIR", root_ / "runtime");
    env.insert(QStringLiteral("KALDEO_COMPUTERNAME"), QStringLiteral("CLI-FAULTS"));
    env.insert(QStringLiteral("KALDEO_OPERATOR"), QStringLiteral("10"));
    env.insert(QStringLiteral("KALDEO_PASSWORD"), QStringLiteral("kanri"));
    return env;
  }

  static CliRun finish(QProcess& p) { return finishRun(p, 300000); }

  static CliRun run(const QStringList& args, const QProcessEnvironment& env = baseEnv()) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KALDEO_EXPORT_EXE), args);
    EXPECT_TRUE(p.waitForStarted());
    p.closeWriteChannel();
    return finish(p);
  }

  static QStringList exportArgs(const fs::path& out) {
    return {QStringLiteral("--data-dir"), QString::fromStdString(inst_->dataFolders[0].string()),
            QStringLiteral("--out"), QString::fromStdString(out.string())};
  }

  static int logonEntries() {
    fb::Database db;
    schema::openDatabase(db, (inst_->sysDir / "qzdef.fdb").string());
    fb::Transaction tr(db, fb::TransactionKind::ReadCommitted);
    tr.start();
    fb::Statement q(tr);
    q.setSql("SELECT COUNT(*) AS N FROM LOGONUSERLIST");
    q.execQuery();
    const int n = q.fieldByName("N").asInteger();
    q.close();
    tr.commit();
    db.disconnect();
    return n;
  }

  // What every failed save leaves: the message once, code 2, no success line, the data set
  // free again and no logon entry.
  static void expectCleanFailure(const CliRun& r, const QString& reason) {
    EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
    EXPECT_EQ(r.err.count(kFailed), 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(reason)) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("中間ファイルが作成されました。")));
    EXPECT_EQ(infoStatus(inst_->dataFolders[0]), "1");
    EXPECT_EQ(logonEntries(), 0);
  }

  static fs::path root_;
  static std::unique_ptr<schema::Installation> inst_;
};

fs::path ExportFaultTest::root_;
std::unique_ptr<schema::Installation> ExportFaultTest::inst_;

// A small file system of its own, unmounted again at the end. Only root in a mount namespace
// of its own may mount (the test run's sandbox); anywhere else the test cannot run.
class SmallDisk {
 public:
  explicit SmallDisk(fs::path dir) : dir_(std::move(dir)) {
    fs::create_directories(dir_);
    mounted_ = ::mount("tmpfs", dir_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") == 0;
    if (!mounted_) error_ = std::strerror(errno);
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }
  // Fills the disk with a file of its own until only about `left` bytes are free.
  void fillUpTo(std::size_t left) const {
    struct statvfs v {};
    ASSERT_EQ(::statvfs(dir_.c_str(), &v), 0);
    const std::size_t freeBytes = static_cast<std::size_t>(v.f_bavail) * v.f_frsize;
    ASSERT_GT(freeBytes, left);
    spit(dir_ / "filler.bin", std::string(freeBytes - left, '\0'));
  }

 private:
  fs::path dir_;
  bool mounted_ = false;
  std::string error_;
};

TEST_F(ExportFaultTest, DiskFullDuringTheSaveKeepsTheOlderFile) {
  const fs::path disk = root_ / "small-disk";
  SmallDisk small(disk);
  if (!small.mounted()) {
    // Inside the test run's namespace the mount must work; a failure there is a fault.
    ASSERT_EQ(std::getenv("KALDEO_TEST_NAMESPACE"), nullptr) << "tmpfs: " << small.error();
    GTEST_SKIP() << "needs root in a mount namespace of its own (scripts/sandbox.sh): "
                 << small.error();
  }
  const fs::path out = disk / "kaldeo.xml";
  const std::string older = kOlder;
  spit(out, older);
  small.fillUpTo(4096);
  const std::set<std::string> before = namesIn(disk);

  const CliRun r = run(exportArgs(out));
  expectCleanFailure(r, QStringLiteral("ディスクの空き容量"));
  EXPECT_EQ(slurp(out), older) << "the older file stays as it was";
  EXPECT_EQ(namesIn(disk), before) << "no temporary file is left on the full disk";

  // Room again: the next run writes the file.
  fs::remove(disk / "filler.bin");
  const CliRun again = run(exportArgs(out));
  EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
  EXPECT_NE(slurp(out), older);
  EXPECT_EQ(namesIn(disk), std::set<std::string>{"kaldeo.xml"});
}

// The folder of the target goes away while the file is being saved (a network share that
// drops, a colleague who deletes it); in one case it is back, empty, before the save ends.
TEST_F(ExportFaultTest, TargetFolderDisappearsDuringTheSave) {
  for (const bool comesBack : {false, true}) {
    SCOPED_TRACE(comesBack ? "folder comes back empty" : "folder gone");
    const fs::path folder = root_ / (comesBack ? "vanishing-back" : "vanishing");
    fs::create_directories(folder);
    const fs::path out = folder / "kaldeo.xml";
    // An intermediate file of an earlier run (anything else the tool refuses to replace).
    spit(out, kOlder);
    const fs::path pause = root_ / (comesBack ? "pause-back" : "pause");
    fs::remove(pause);

    QProcessEnvironment env = baseEnv();
    env.insert(QStringLiteral("KALDEO_TEST_PAUSE_AT"), QStringLiteral("intermediate-file"));
    env.insert(QStringLiteral("KALDEO_TEST_PAUSE_FILE"), QString::fromStdString(pause.string()));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KALDEO_EXPORT_EXE), exportArgs(out));
    ASSERT_TRUE(p.waitForStarted());
    p.closeWriteChannel();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < until && p.state() == QProcess::Running &&
           !fs::exists(pause))
      p.waitForFinished(50);
    ASSERT_TRUE(fs::exists(pause)) << QString::fromUtf8(p.readAllStandardError()).toStdString();
    // The new bytes sit under a temporary name beside the older file.
    EXPECT_EQ(namesIn(folder).size(), 2u);

    fs::remove_all(folder);
    if (comesBack) fs::create_directories(folder);
    fs::remove(pause);  // go on
    const CliRun r = finish(p);
    expectCleanFailure(r, QStringLiteral("中間ファイル"));
    if (comesBack) {
      EXPECT_TRUE(fs::is_empty(folder)) << "no partial file in the folder that came back";
    } else {
      EXPECT_FALSE(fs::exists(folder)) << "the folder is not made again behind the user's back";
    }
  }
}

// Ways a settings file arrives broken: cut off by a crash or a full disk, overwritten with
// other bytes, grown huge, saved by an editor in another encoding.
enum class Damage { Truncated, Binary, Huge, Utf16, Utf8 };

const char* damageName(Damage d) {
  switch (d) {
    case Damage::Truncated:
      return "truncated";
    case Damage::Binary:
      return "binary";
    case Damage::Huge:
      return "huge";
    case Damage::Utf16:
      return "UTF-16";
    case Damage::Utf8:
      return "UTF-8";
  }
  return "?";
}

std::string damaged(const std::string& original, Damage d) {
  switch (d) {
    case Damage::Truncated:
      return original.substr(0, 9);  // "[Applicat": the first line cut off
    case Damage::Binary: {
      std::string bytes(4096, '\0');
      std::uint32_t x = 12345;
      for (char& c : bytes) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
      }
      return bytes;
    }
    case Damage::Huge: {
      std::string bytes = original + "\r\n";
      const std::string junk =
          "; " + std::string(78, 'x') + "\r\nKEY=" + std::string(200, 'y') + "\r\n[Junk]\r\n";
      while (bytes.size() < (16u << 20)) bytes += junk;
      return bytes;
    }
    case Damage::Utf16: {
      // As an editor's "Unicode" save: a byte order mark and two bytes for every one.
      std::string bytes = "\xFF\xFE";
      for (char c : original) {
        bytes += c;
        bytes += '\0';
      }
      return bytes;
    }
    case Damage::Utf8:
      // Saved by an editor as UTF-8: every Japanese text changes its bytes.
      return cp932::decode(original).toUtf8().toStdString();
  }
  return original;
}

struct MalformedCase {
  const char* file;
  Damage damage;
  int exitCode;     // 0: the documented defaults carry the run; 2: refused with a message
  QString message;  // what the user is told
};

// What the file holds after the run, read as the programs read it: the key that the run
// (re)wrote, or nothing to check for the files the programs only read.
struct Afterwards {
  QString section, key;
  std::function<std::string()> value;
};

// One test a file, so that a parallel run spreads the twenty exports over its shards.
class MalformedSettingsTest : public ExportFaultTest,
                              public ::testing::WithParamInterface<const char*> {};

TEST_P(MalformedSettingsTest, GiveDefaultsOrAClearMessage) {
  const fs::path out = root_ / "malformed" / "kaldeo.xml";
  const std::map<std::string, fs::path> files = {
      {"AppInfo.ini", inst_->programDir / "AppInfo.ini"},
      {"product settings", inst_->dataDir / "TolvaneZaimu.ini"},
      {"Kaldeo.ini", inst_->dataDir / "ini" / "Kaldeo.ini"},
      {"data information", inst_->dataFolders[0] / "qzacc.ini"},
  };
  const std::map<std::string, Afterwards> afterwards = {
      // Read only: left exactly as it was found.
      {"AppInfo.ini", {}},
      // The login of the database is there again: the default file was written over it.
      {"product settings", {u"LOCAL"_qs, u"USER"_qs, [] { return std::string("TOLVANE"); }}},
      // The run is remembered.
      {"Kaldeo.ini", {u"UTIWAKESYO"_qs, u"EXPORTFILE"_qs, [&] { return out.string(); }}},
      // The data set is free again.
      {"data information", {u"DATASTS"_qs, u"STATUS"_qs, [] { return std::string("1"); }}},
  };
  // Kaldeo.ini exists after a first run.
  fs::create_directories(out.parent_path());
  ASSERT_EQ(run(exportArgs(out)).exitCode, 0);
  for (const auto& [name, path] : files) ASSERT_TRUE(fs::exists(path)) << name;

  const QString noValue =
      QStringLiteral("アプリケーションの設定ファイル(AppInfo.ini)の値を参照できませんでした。");
  const QString unreadable =
      QStringLiteral("アプリケーションの設定ファイル(AppInfo.ini)を参照できませんでした。");
  const QString made = QStringLiteral("中間ファイルが作成されました。");
  const std::vector<MalformedCase> cases = {
      // No edition value to be found: the value message.
      {"AppInfo.ini", Damage::Truncated, 2, noValue},
      {"AppInfo.ini", Damage::Binary, 2, noValue},
      {"AppInfo.ini", Damage::Utf16, 2, noValue},
      // Texts that are not Shift_JIS: the file cannot be read.
      {"AppInfo.ini", Damage::Utf8, 2, unreadable},
      {"AppInfo.ini", Damage::Huge, 0, made},
      // No LOCAL section to be found: the default file is written and carries the run.
      {"product settings", Damage::Truncated, 0, made},
      {"product settings", Damage::Binary, 0, made},
      {"product settings", Damage::Huge, 0, made},
      {"product settings", Damage::Utf16, 0, made},
      {"product settings", Damage::Utf8, 0, made},
      // Nothing remembered: empty client and target, then this run's values are stored.
      {"Kaldeo.ini", Damage::Truncated, 0, made},
      {"Kaldeo.ini", Damage::Binary, 0, made},
      {"Kaldeo.ini", Damage::Huge, 0, made},
      {"Kaldeo.ini", Damage::Utf16, 0, made},
      {"Kaldeo.ini", Damage::Utf8, 0, made},
      // Missing keys read as free; closing the data set writes both sections anew.
      {"data information", Damage::Truncated, 0, made},
      {"data information", Damage::Binary, 0, made},
      {"data information", Damage::Huge, 0, made},
      {"data information", Damage::Utf16, 0, made},
      {"data information", Damage::Utf8, 0, made},
  };
  for (const MalformedCase& c : cases) {
    if (std::string_view(c.file) != GetParam()) continue;
    SCOPED_TRACE(std::string(c.file) + " " + damageName(c.damage));
    const fs::path& path = files.at(c.file);
    const std::string original = slurp(path);
    const std::string broken = damaged(original, c.damage);
    spit(path, broken);
    fs::remove(out);
    const CliRun r = run(exportArgs(out));
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
    EXPECT_EQ(r.err.count(c.message), 1) << r.err.toStdString();
    EXPECT_EQ(fs::exists(out), c.exitCode == 0);
    EXPECT_EQ(logonEntries(), 0);
    EXPECT_EQ(infoStatus(inst_->dataFolders[0]), "1") << "the data set is free";
    const Afterwards& after = afterwards.at(c.file);
    if (!after.value) {
      EXPECT_EQ(slurp(path), broken) << "a file the programs only read stays as it was";
    } else {
      const IniFile ini(path);
      EXPECT_EQ(ini.readRaw(after.section, after.key).value_or("(missing)"), after.value());
    }
    spit(path, original);
  }
}

INSTANTIATE_TEST_SUITE_P(EachFile, MalformedSettingsTest,
                         ::testing::Values("AppInfo.ini", "product settings", "Kaldeo.ini",
                                           "data information"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::to_string(info.index);
                         });

}  // namespace
