// The one check of an intermediate-file target, driven through the export job's real save
// (the path of the wizard's completion and of a host start) on a small installation with
// real Firebird database files: each target is either created (where its links end) or
// refused with a message naming it, and every other byte under the installation and the
// documents folder stays as it was.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "FbTestDatabase.h"
#include "TempDir.h"
#include "database/Environment.h"
#include "export/ComDataExport.h"
#include "export/ExportError.h"
#include "export/OutputTarget.h"
#include "platform/Cp932.h"
#include "platform/UserPrompt.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string rather than an error, so a save that wrote nothing shows up later as a missing XML
// declaration.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Missing parent folders are made first, and an existing file is replaced. The stream is a
// temporary that closes at the end of the statement, so the bytes can be read back or copied right
// after the call.
void writeFile(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

QString q(const fs::path& p) { return QFile::decodeName(p.c_str()); }

// Everything under a folder, links not followed: kind and content of each entry.
using Snapshot = std::map<fs::path, std::string>;
// The iterator does not descend through folder links, so data-link is one entry and the data set
// behind it is listed only under its real path. Permissions and times of regular files and folders
// are not recorded; a change there would go unnoticed.
Snapshot snapshot(const fs::path& root) {
  Snapshot s;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const fs::path p = it->path();
    struct stat st {};
    ::lstat(p.c_str(), &st);
    std::string v;
    if (S_ISLNK(st.st_mode)) {
      // The stored text is the link's own target, not what it resolves to, so dangling and looping
      // links can be recorded as well.
      v = "link:" + fs::read_symlink(p).string();
    } else if (S_ISREG(st.st_mode)) {
      v = "file:" + readFile(p);
    } else if (S_ISDIR(st.st_mode)) {
      v = "dir";
    } else {
      // Special files are described by mode and device number and not opened: opening a FIFO for
      // reading would block until a writer came.
      v = "special:" + std::to_string(st.st_mode) + ":" + std::to_string(st.st_rdev);
    }
    s[p] = v;
  }
  return s;
}

// Ignores the request and returns the same single account each time, so the job has something to
// write without querying the databases. The name is given as CP932 bytes.
struct FixedSource : IExportDataSource {
  std::vector<TExportAccount> Load(const TDataLoadRequest&) override {
    return {TExportAccount{
        "1010", "101", cp932::encode(QStringLiteral("現金")), 1, Currency::fromRaw(1500'0000), {}}};
  }
};

// Serves for targets that may be replaced and also for notes.xml in the data set's folder. That
// one is refused although its content is acceptable, which shows that the place counts too.
const std::string kPreviousFile =
    "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<REPORT><SYSTEM/></REPORT>\n";

// Builds a fresh tree for each test and points the process-wide environment() and systemDef() at
// it. Both are saved in SetUp and put back in TearDown, so that later tests in the same program do
// not see these paths.
class OutputTargetTest : public ::testing::Test {
 protected:
  // program/              AppInfo.ini
  // appdata/Tolvane/      the installation's data folder: product settings, ini/Kaldeo.ini
  // server/data/          the system database folder: qzdef.fdb, data set 0001
  // documents/            the user's files, the default folder of the wizard
  void SetUp() override {
    setUserPrompt(&prompt_);
    program_ = root_ / "program";
    dataDir_ = root_ / "appdata" / "Tolvane";
    sysDir_ = root_ / "server" / "data";
    dataSet_ = sysDir_ / "0001";
    docs_ = root_ / "documents";
    for (const fs::path& d : {program_, dataDir_ / "ini", dataDir_ / "log", dataSet_, docs_})
      fs::create_directories(d);
    writeFile(program_ / "AppInfo.ini", "[Zaimu]\r\nAppName=TolvaneZaimu\r\n");
    writeFile(dataDir_ / "TolvaneZaimu.ini", "[LOCAL]\r\nSYSDIR=x\r\n");
    writeFile(dataDir_ / "ini" / "Kaldeo.ini", "[UTIWAKESYO]\r\nKOMONSAKI=x\r\n");
    fbtest::createDatabaseFile(sysDir_ / "qzdef.fdb");
    fbtest::createDatabaseFile(dataSet_ / "qzacc.fdb");
    writeFile(dataSet_ / "qzacc.ini", "[DATASTS]\r\nSTATUS=0\r\n");
    writeFile(dataSet_ / "notes.xml", kPreviousFile);
    writeFile(docs_ / "empty.xml", "");
    writeFile(docs_ / "previous.xml", kPreviousFile);
    writeFile(docs_ / "notes.txt", "a note of the user\n");
    // A real database whose name does not give it away: only its content can lead to the refusal.
    // The row for new.fdb is the opposite case, where the file does not exist and only the name
    // can tell.
    fs::copy_file(dataSet_ / "qzacc.fdb", docs_ / "books.dat");
    fs::create_directory(docs_ / "folder");
    fs::create_directory(docs_ / "sub");
    writeFile(docs_ / "sub" / "linked.xml", kPreviousFile);
    ASSERT_EQ(::mkfifo((docs_ / "fifo").c_str(), 0600), 0);
    makeSocket(docs_ / "socket");
    // A device node with the numbers of /dev/full, inside the temporary folder only.
    deviceMade_ = ::mknod((docs_ / "device").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0;
    fs::create_symlink(docs_ / "sub" / "linked.xml", docs_ / "link-to-file.xml");
    // Relative link texts are resolved from the folder that holds the link, here documents, so
    // this one climbs to the root and ends at the company database.
    fs::create_symlink("../server/data/0001/qzacc.fdb", docs_ / "link-to-db.xml");
    fs::create_symlink("sub/made-through-link.xml", docs_ / "link-to-missing.xml");
    fs::create_symlink("fifo", docs_ / "link-to-fifo.xml");
    // Each link names the other, so following them never reaches a file. Creating them in this
    // order works because a link's target need not exist.
    fs::create_symlink("loop-b.xml", docs_ / "loop-a.xml");
    fs::create_symlink("loop-a.xml", docs_ / "loop-b.xml");
    // A path through this link reads as if it lay in documents but lands in the data set's folder,
    // so a check of the path text alone would let it pass.
    fs::create_directory_symlink(dataSet_, docs_ / "data-link");

    TEnvironment& env = environment();
    // The copies must be taken before the assignments below, since env is a reference to the
    // shared object.
    savedEnv_ = env;
    savedDef_ = systemDef();
    env.programDir = program_;
    env.dataDir = dataDir_;
    env.iniDir = dataDir_ / "ini";
    env.logDir = dataDir_ / "log";
    env.tempDir = dataDir_ / "temp";
    env.productSettingsFile = dataDir_ / "TolvaneZaimu.ini";
    env.appInfo.appName = QStringLiteral("TolvaneZaimu");
    env.appInfo.dataDefFile = QStringLiteral("qzdef.fdb");
    env.appInfo.dataFile = QStringLiteral("qzacc.fdb");
    env.appInfo.dataIniFile = QStringLiteral("qzacc.ini");
    systemDef().sysDir = sysDir_;
    systemDef().dataPath = dataSet_;
    ::setenv("KALDEO_DOCUMENTS", docs_.c_str(), 1);

    TExportJobPlaces places;
    places.dataDir = dataDir_;
    job_ =
        std::make_unique<TUtiwakesyoDataExport>(program_ / "kaldeo-utiwake", 0, QString(), places);
    job_->setDataSource(&source_);
    job_->clientName = QStringLiteral("株式会社テスト");
    job_->fiscalYearStart = TDate::fromYmd(2024, 4, 1);
    job_->fiscalYearEnd = TDate::fromYmd(2025, 3, 31);
    job_->endSlot = job_->lastSlot = 15;
    job_->dataPath = q(dataSet_);
  }

  void TearDown() override {
    // The job goes first, while the data source it was given by pointer and the environment it was
    // set up with are still in place. The prompt is unregistered before the fixture destroys it.
    job_.reset();
    environment() = savedEnv_;
    systemDef() = savedDef_;
    ::unsetenv("KALDEO_DOCUMENTS");
    setUserPrompt(nullptr);
  }

  // Binding is what creates the file in the folder; no listener is needed. Closing the descriptor
  // does not remove it.
  void makeSocket(const fs::path& p) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path is a short fixed array. A long temporary folder fails here instead of being cut to
    // another name, and the strict comparison leaves room for the final zero.
    ASSERT_LT(p.string().size(), sizeof addr.sun_path);
    std::strncpy(addr.sun_path, p.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);  // the socket file stays
  }

  TempDir root_{"target"};
  fs::path program_, dataDir_, sysDir_, dataSet_, docs_;
  // Creating a device node usually needs root. When it fails, this stays false and the row is left
  // out, so the test still runs for ordinary users.
  bool deviceMade_ = false;
  TEnvironment savedEnv_;
  TSystemDef savedDef_;
  ScriptedPrompt prompt_;
  FixedSource source_;
  std::unique_ptr<TUtiwakesyoDataExport> job_;
};

// One row of the table. The field written is filled in only where the created file has another
// path than the target, as with links and "..".
struct TargetCase {
  const char* what;
  fs::path target;
  TOutputRefusal refusal;  // None: created
  fs::path written;        // where a created file ends up (the target itself when empty)
};

TEST_F(OutputTargetTest, EachTargetIsCreatedOrRefusedAndNothingElseChanges) {
  using R = TOutputRefusal;
  // The rows share one tree that is not reset in between, so files created by earlier rows stay.
  // That does no harm, because each row compares with a snapshot taken just before its own save.
  std::vector<TargetCase> cases = {
      {"new file", docs_ / "new.xml", R::None, {}},
      {"empty file made in advance", docs_ / "empty.xml", R::None, {}},
      {"previous intermediate file", docs_ / "previous.xml", R::None, {}},
      {"new file in the program folder", program_ / "out.xml", R::None, {}},
      {"relative path with ..", docs_ / "sub" / ".." / "dotdot.xml", R::None, docs_ / "dotdot.xml"},
      {"company database", dataSet_ / "qzacc.fdb", R::DatabaseFile, {}},
      {"system database", sysDir_ / "qzdef.fdb", R::DatabaseFile, {}},
      {"database copied under another name", docs_ / "books.dat", R::DatabaseFile, {}},
      {"new file named like a database", docs_ / "new.fdb", R::DatabaseFile, {}},
      {"data information file", dataSet_ / "qzacc.ini", R::SettingsFile, {}},
      {"AppInfo.ini", program_ / "AppInfo.ini", R::SettingsFile, {}},
      {"product settings file", dataDir_ / "TolvaneZaimu.ini", R::SettingsFile, {}},
      {"Kaldeo.ini", dataDir_ / "ini" / "Kaldeo.ini", R::SettingsFile, {}},
      {"XML file in the data set's folder", dataSet_ / "notes.xml", R::DataFolder, {}},
      {"new file in the system database folder", sysDir_ / "new.xml", R::DataFolder, {}},
      {"new file in the installation's data folder",
       dataDir_ / "log" / "new.xml",
       R::DataFolder,
       {}},
      {"new file through a linked folder", docs_ / "data-link" / "new.xml", R::DataFolder, {}},
      {"folder", docs_ / "folder", R::Folder, {}},
      {"FIFO", docs_ / "fifo", R::SpecialFile, {}},
      {"socket", docs_ / "socket", R::SpecialFile, {}},
      {"other existing file", docs_ / "notes.txt", R::NotIntermediate, {}},
      {"link to a file", docs_ / "link-to-file.xml", R::None, docs_ / "sub" / "linked.xml"},
      {"link to a database", docs_ / "link-to-db.xml", R::DatabaseFile, {}},
      {"link to a missing file", docs_ / "link-to-missing.xml", R::None,
       docs_ / "sub" / "made-through-link.xml"},
      {"link to a FIFO", docs_ / "link-to-fifo.xml", R::SpecialFile, {}},
      {"loop of links", docs_ / "loop-a.xml", R::LinkLoop, {}},
  };
  if (deviceMade_) {
    cases.push_back({"device node", docs_ / "device", R::SpecialFile, {}});
  } else {
    std::printf("device node row left out: mknod is not permitted here (%s)\n",
                std::strerror(errno));
  }

  for (const TargetCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The check is asked on its own first, and then the real save runs with the same target. Both
    // must agree, down to the text of the message.
    const TOutputTargetCheck check = job_->CheckTarget(q(c.target));
    EXPECT_EQ(check.refusal, c.refusal) << check.message.toStdString();

    const Snapshot before = snapshot(root_.path());
    job_->targetFile = q(c.target);
    QString failure;
    try {
      job_->WriteIntermediateFile();
    } catch (const EXmlSaveError& e) {
      failure = e.message();
    }
    Snapshot after = snapshot(root_.path());

    if (c.refusal != R::None) {
      EXPECT_EQ(failure, check.message);
      // The message must show the path as it was given: for link-to-db.xml the link's path, not
      // only that of the database behind it.
      EXPECT_TRUE(failure.contains(q(c.target))) << failure.toStdString();
      EXPECT_TRUE(after == before) << "something changed on disk";
      continue;
    }
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    // Snapshot keys contain no "..", so the path is normalized to match them:
    // documents/sub/../dotdot.xml becomes documents/dotdot.xml.
    const fs::path written = (c.written.empty() ? c.target : c.written).lexically_normal();
    const std::string bytes = readFile(written);
    // Searching backwards from position 0 can only match at the very start, so this is a
    // starts-with test.
    EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>", 0), 0u) << written;
    EXPECT_NE(bytes.find("<GYOUMUPREFIX>UG13</GYOUMUPREFIX>"), std::string::npos);
    // A link stays the same link; only the file it ends at changed, and nothing else.
    if (fs::is_symlink(c.target)) {
      EXPECT_EQ(after[c.target], before.at(c.target));
    }
    // The written file is taken out of both snapshots; for a new file the second erase finds
    // nothing. Whatever still differs is a side effect, such as a leftover temporary file or a
    // link replaced by a regular file.
    after.erase(written);
    Snapshot expected = before;
    expected.erase(written);
    EXPECT_TRUE(after == expected) << "more than " << written << " changed";
  }
}

// The last path, folder/.., does exist as a folder, yet NoFileName is expected and not Folder: the
// missing name takes precedence.
TEST_F(OutputTargetTest, TargetsEndingInADelimiterOrDotsHaveNoFileName) {
  for (const fs::path& p :
       {fs::path(q(docs_ / "new").toStdString() + "/"), docs_ / ".", docs_ / "folder" / ".."}) {
    const TOutputTargetCheck check = job_->CheckTarget(q(p));
    EXPECT_EQ(check.refusal, TOutputRefusal::NoFileName) << p;
  }
  EXPECT_EQ(job_->CheckTarget(QString()).message,
            QStringLiteral("中間ファイルの名前が指定されていません。"));
}

TEST_F(OutputTargetTest, ADataFolderThatHoldsTheProgramFolderStaysUsableThere) {
  // Without a common application-data folder the data folder lies inside the program
  // folder's parent; the program folder itself is the file dialog's fallback.
  environment().dataDir = root_.path();
  environment().iniDir = dataDir_ / "ini";
  const TOutputTargetCheck inProgram = job_->CheckTarget(q(program_ / "out.xml"));
  EXPECT_TRUE(inProgram.ok()) << inProgram.message.toStdString();
  EXPECT_EQ(job_->CheckTarget(q(dataDir_ / "ini" / "new.xml")).refusal, TOutputRefusal::DataFolder);
  // Being usable as a folder does not open up the settings file inside it.
  EXPECT_EQ(job_->CheckTarget(q(program_ / "AppInfo.ini")).refusal, TOutputRefusal::SettingsFile);
}

TEST_F(OutputTargetTest, SameTargetFileSeesThroughLinksDotsAndHardLinks) {
  fs::create_hard_link(docs_ / "previous.xml", docs_ / "hard.xml");
  EXPECT_TRUE(SameTargetFile(docs_ / "link-to-file.xml", docs_ / "sub" / "linked.xml"));
  // new.xml does not exist in this test, so the two paths have to be matched without a file to
  // look at.
  EXPECT_TRUE(SameTargetFile(docs_ / "sub" / ".." / "new.xml", docs_ / "new.xml"));
  EXPECT_TRUE(
      SameTargetFile(docs_ / "link-to-missing.xml", docs_ / "sub" / "made-through-link.xml"));
  // Two hard links have different paths and no link to follow; they are the same only as one file
  // on disk.
  EXPECT_TRUE(SameTargetFile(docs_ / "hard.xml", docs_ / "previous.xml"));
  EXPECT_FALSE(SameTargetFile(docs_ / "new.xml", docs_ / "new2.xml"));
  EXPECT_FALSE(SameTargetFile(docs_ / "empty.xml", docs_ / "previous.xml"));
}

}  // namespace
