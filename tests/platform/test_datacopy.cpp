// The data set copy: files are staged under temporary names and checked before any target
// is replaced, so a copy that fails on an unreadable file, or a process stopped between two
// files, leaves the target folder as it was; the next copy works. Also the share drives that
// the settings file and the mount table offer.
#include "platform/DataCopy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <cstdlib>
#include <fstream>

#include "TempDir.h"
#include "platform/IniFile.h"
#include "platform/ShareRoots.h"

namespace fs = std::filesystem;

namespace {

const char kChildSource[] = "KALDEO_DATACOPY_CHILD_SOURCE";
const char kChildTarget[] = "KALDEO_DATACOPY_CHILD_TARGET";

void writeFile(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

fs::path selfExe() { return fs::read_symlink("/proc/self/exe"); }

// A source data set (three files) and a target holding an older one.
struct CopyFixture {
  CopyFixture() {
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_read |
                                    fs::perms::others_exec | fs::perms::others_write);
    fs::create_directories(source);
    fs::create_directories(target);
    for (const fs::path& f : {source, target}) fs::permissions(f, fs::perms::all);
    writeFile(source / "qzacc.fdb", std::string(200000, 'N'));
    writeFile(source / "qzacc.ini", "[DATASTS]\r\nSTATUS=1\r\n");
    writeFile(source / "qzacc.log", "new log");
    writeFile(target / "qzacc.fdb", "old database");
    writeFile(target / "qzacc.ini", "old ini");
    for (const auto& e : fs::directory_iterator(source))
      fs::permissions(e.path(),
                      fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  }
  void expectTargetUntouched() const {
    EXPECT_EQ(readFile(target / "qzacc.fdb"), "old database");
    EXPECT_EQ(readFile(target / "qzacc.ini"), "old ini");
    EXPECT_EQ(entries(target), (std::vector<std::string>{"qzacc.fdb", "qzacc.ini"}));
  }
  std::vector<fs::path> files() const { return fileutil::dataSetFiles(source, "qzacc.fdb"); }

  TempDir dir{"datacopy", TempDir::Reach::everyone};
  fs::path source = dir / "share";
  fs::path target = dir / "local";
};

// Runs the copy in a child: this program again, from a folder every user can reach, limited
// to the test below, optionally as the unprivileged user.
int runChild(const CopyFixture& f, bool unprivileged, const char* stopAfter, QString* err) {
  TempDir exeDir("child", TempDir::Reach::everyone);
  const fs::path exe = exeDir / "datacopy-child";
  fs::copy_file(selfExe(), exe);
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QString::fromLatin1(kChildSource), QString::fromStdString(f.source.string()));
  env.insert(QString::fromLatin1(kChildTarget), QString::fromStdString(f.target.string()));
  if (stopAfter)
    env.insert(QStringLiteral("KALDEO_TEST_STOP_COPY_AFTER"), QString::fromLatin1(stopAfter));
  p.setProcessEnvironment(env);
  QStringList args;
  QString program = QString::fromStdString(exe.string());
  if (unprivileged && ::geteuid() == 0) {
    args << QStringLiteral("--reuid=65534") << QStringLiteral("--regid=65534")
         << QStringLiteral("--clear-groups") << program;
    program = QStringLiteral("setpriv");
  }
  args << QStringLiteral("--gtest_filter=DataCopyChild.Run");
  p.start(program, args);
  if (!p.waitForFinished(60000)) return -1;
  *err = QString::fromUtf8(p.readAllStandardError() + p.readAllStandardOutput());
  return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
}

}  // namespace

// The child's side: copies and reports through its exit code (3 for a failed copy).
TEST(DataCopyChild, Run) {
  const char* src = std::getenv(kChildSource);
  const char* dst = std::getenv(kChildTarget);
  if (!src || !dst) GTEST_SKIP() << "only as the child of the tests below";
  const auto res = fileutil::copyDataSetFiles(fileutil::dataSetFiles(src, "qzacc.fdb"), dst);
  if (!res.ok) {
    fprintf(stderr, "copy failed: %s\n", res.reason.toLocal8Bit().constData());
    std::_Exit(3);
  }
  std::_Exit(0);
}

TEST(DataCopy, CopiesEveryFileOfTheSetAndLeavesNoTemporaryFile) {
  CopyFixture f;
  writeFile(f.source / "other.fdb", "not of the set");
  fs::create_directories(f.source / "qzacc.dir");
  const auto files = f.files();
  ASSERT_EQ(files.size(), 3u);
  const auto res = fileutil::copyDataSetFiles(files, f.target);
  ASSERT_TRUE(res.ok) << res.reason.toStdString();
  EXPECT_EQ(readFile(f.target / "qzacc.fdb"), std::string(200000, 'N'));
  EXPECT_EQ(readFile(f.target / "qzacc.log"), "new log");
  EXPECT_EQ(entries(f.target), (std::vector<std::string>{"qzacc.fdb", "qzacc.ini", "qzacc.log"}));
}

TEST(DataCopy, AnUnreadableFileAsAnUnprivilegedUserLeavesTheTargetAsItWas) {
  CopyFixture f;
  // The last file of the set cannot be read: the two before it were staged already.
  fs::permissions(f.source / "qzacc.log", fs::perms::owner_read | fs::perms::owner_write);
  QString err;
  EXPECT_EQ(runChild(f, true, nullptr, &err), 3) << err.toStdString();
  f.expectTargetUntouched();
  // Readable again, the next copy goes through.
  fs::permissions(f.source / "qzacc.log", fs::perms::owner_read | fs::perms::others_read);
  EXPECT_EQ(runChild(f, true, nullptr, &err), 0) << err.toStdString();
  EXPECT_EQ(readFile(f.target / "qzacc.log"), "new log");
  EXPECT_EQ(readFile(f.target / "qzacc.fdb"), std::string(200000, 'N'));
}

TEST(DataCopy, AProcessStoppedBetweenTwoFilesLeavesTheTargetAsItWasAndTheNextCopyCleansUp) {
  CopyFixture f;
  QString err;
  EXPECT_EQ(runChild(f, false, "1", &err), 86) << err.toStdString();
  EXPECT_EQ(readFile(f.target / "qzacc.fdb"), "old database");
  EXPECT_EQ(readFile(f.target / "qzacc.ini"), "old ini");
  // The staged file of the stopped process is still there, under its temporary name only.
  EXPECT_EQ(entries(f.target).size(), 3u);
  EXPECT_EQ(runChild(f, false, nullptr, &err), 0) << err.toStdString();
  EXPECT_EQ(entries(f.target), (std::vector<std::string>{"qzacc.fdb", "qzacc.ini", "qzacc.log"}));
  EXPECT_EQ(readFile(f.target / "qzacc.fdb"), std::string(200000, 'N'));
}

TEST(DataCopy, AFailureReportedByTheStageHookDiscardsWhatWasStaged) {
  CopyFixture f;
  fileutil::setCopyStageHookForTests([](std::size_t i, const fs::path&) {
    if (i == 1) throw std::runtime_error("stopped");
  });
  const auto res = fileutil::copyDataSetFiles(f.files(), f.target);
  fileutil::setCopyStageHookForTests({});
  EXPECT_FALSE(res.ok);
  f.expectTargetUntouched();
}

// Links are never followed and never copied, nor are the leftovers of a rebuild or of the
// information writer; a copy is private while staged and ends with the mode, owner and group
// of the file it replaces (of its source where it replaces none).
TEST(DataCopy, NoLinksNoLeftoversAndTheReplacedFilesAccess) {
  CopyFixture f;
  TempDir outside("outside");
  writeFile(outside / "secret", "private file of the user");
  fs::create_symlink(outside / "secret", f.source / "qzacc.lnk");
  writeFile(f.source / "qzacc.fdb.rebuild.old", "set aside by a rebuild");
  writeFile(f.source / "qzacc.ini.Ab12Cd", "an information file being written");
  const auto files = f.files();
  ASSERT_EQ(files.size(), 3u);
  EXPECT_FALSE(fileutil::foreignEntries(f.source, "qzacc.fdb").isEmpty());

  // A link put in place of a file of the set is not read through.
  const std::vector<fs::path> withLink{f.source / "qzacc.fdb", f.source / "qzacc.lnk"};
  const auto refused = fileutil::copyDataSetFiles(withLink, f.target);
  EXPECT_FALSE(refused.ok);
  f.expectTargetUntouched();

  ASSERT_EQ(::chown((f.target / "qzacc.fdb").c_str(), 65534, 100), 0);
  ASSERT_EQ(::chmod((f.target / "qzacc.fdb").c_str(), 0660), 0);
  ::chmod((f.source / "qzacc.log").c_str(), 0640);
  std::vector<unsigned> stagedModes;
  fileutil::setCopyStageHookForTests([&](std::size_t, const fs::path&) {
    for (const auto& e : fs::directory_iterator(f.target)) {
      if (e.path().filename().string().rfind(fileutil::kCopyTempPrefix, 0) != 0) continue;
      struct stat st {};
      ::stat(e.path().c_str(), &st);
      stagedModes.push_back(st.st_mode & 0777);
    }
  });
  const auto res = fileutil::copyDataSetFiles(files, f.target);
  fileutil::setCopyStageHookForTests({});
  ASSERT_TRUE(res.ok) << res.reason.toStdString();
  // A staged file is created private and takes the replaced file's access once it is
  // complete and checked, before anything is renamed: a leftover is never more open.
  ASSERT_FALSE(stagedModes.empty());
  EXPECT_EQ(stagedModes.front(), 0660u);
  struct stat st {};
  ASSERT_EQ(::stat((f.target / "qzacc.fdb").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 100u);
  ASSERT_EQ(::stat((f.target / "qzacc.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(entries(f.target), (std::vector<std::string>{"qzacc.fdb", "qzacc.ini", "qzacc.log"}));
}

TEST(ShareRoots, ConfiguredDrivesThenNetworkMountsWithTheNextFreeLetters) {
  TempDir dir("shares");
  fs::create_directories(dir / "conf/tolvanezaimu");
  fs::create_directories(dir / "asroot/tolvanezaimu");
  fs::create_directories(dir / "nfs/tolvanezaimu");
  fs::create_directories(dir / "cifs/TOLVANEZAIMU");
  fs::create_directories(dir / "missing");
  IniFile ini;
  const std::string root = dir.path().string();
  ini.loadBytes("[SHAREDRIVE]\r\nz=" + root + "/conf\r\nS=" + root +
                "/asroot/tolvanezaimu\r\nZ=" + root + "/ignored\r\nQ=relative\r\nR=/\r\nM=" + root +
                "/missing\r\nAB=" + root + "/conf\r\n");
  const std::string mountinfo = "40 22 0:50 / " + root +
                                "/nfs rw - nfs4 srv:/x rw\n"
                                "41 22 0:51 / " +
                                root + "/cifs rw - cifs //srv/y rw\n42 22 0:52 / " + root +
                                "/conf rw - nfs4 srv:/conf rw\n";
  const auto drives = platform::shareDrives(ini, mountinfo);
  ASSERT_EQ(drives.size(), 5u);
  EXPECT_EQ(drives[0].letter, 'Z');
  EXPECT_EQ(drives[0].shareRoot, dir / "conf/tolvanezaimu");
  EXPECT_TRUE(drives[0].configured);
  EXPECT_EQ(drives[1].letter, 'S');
  EXPECT_EQ(drives[1].root, dir / "asroot");
  EXPECT_EQ(drives[2].letter, 'M');
  EXPECT_FALSE(drives[2].reachable);
  // Mounts take the free letters from Z downwards; the configured one is not listed twice.
  EXPECT_EQ(drives[3].letter, 'Y');
  EXPECT_EQ(drives[3].shareRoot, dir / "nfs/tolvanezaimu");
  EXPECT_FALSE(drives[3].configured);
  EXPECT_EQ(drives[4].letter, 'X');
  EXPECT_EQ(drives[4].shareRoot, dir / "cifs/TOLVANEZAIMU");
  // A folder belongs to the drive whose root holds it, compared by whole components.
  EXPECT_EQ(platform::shareDriveOf(drives, dir / "conf/tolvanezaimu/sv0001")->letter, 'Z');
  EXPECT_FALSE(platform::shareDriveOf(drives, dir / "conference/tolvanezaimu/sv0001"));
  EXPECT_FALSE(platform::shareDriveOf(drives, dir / "elsewhere"));
}
