// The shared data exchange against a system database built from schema/ and a "share" folder
// that the product settings file declares as share drive S. Data sets here are plain files:
// the exchange copies them and reads their information files, and never opens a database.
#include <QFile>
#include <fstream>

#include "database/DataInfo.h"
#include "platform/DataCopy.h"
#include "platform/IniFile.h"
#include "platform/ShareRoots.h"
#include "selection/logic/DataSentakuListCtl.h"
#include "selection/logic/SharedData.h"
#include "selection_fixture.h"

namespace fs = std::filesystem;
using seltest::sj;

namespace {

void writeFile(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    out.push_back(it->path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class SharedExchangeTest : public seltest::SystemDbFixture {
 protected:
  void SetUp() override {
    SystemDbFixture::SetUp();
    ::setenv("KALDEO_MOUNTINFO", "/nonexistent", 1);
    environment().computerName = QStringLiteral("PC-HERE");
    operatorSettings().operatorName = sj("山田");
    fs::create_directories(shareRoot());
    fs::create_directories(dataRoot());
    const fs::path settings = root.path() / "tolvanezaimu.ini";
    writeFile(settings, "[SHAREDRIVE]\r\nS=" + (root.path() / "share").string() + "\r\n");
    platform::setShareSettingsFile(settings);
  }
  void TearDown() override {
    platform::setShareSettingsFile({});
    fileutil::setCopyStageHookForTests({});
    ::unsetenv("KALDEO_MOUNTINFO");
    SystemDbFixture::TearDown();
  }

  fs::path shareRoot() const { return root.path() / "share" / "tolvanezaimu"; }
  fs::path local(int rec) const {
    char n[8];
    std::snprintf(n, sizeof n, "%.4d", rec);
    return dataRoot() / n;
  }

  // A data set in folder: database bytes and an information file.
  void makeDataSet(const fs::path& folder, const std::string& db, const char* name, int gassan = 0,
                   int status = 1) {
    fs::create_directories(folder);
    writeFile(folder / "qzacc.fdb", db);
    writeFile(folder / "qzacc.log", "log of " + db);
    TDataInfomation di;
    TDataInfomationRec r;
    r.Status = static_cast<std::uint8_t>(status);
    r.DataListName = sj(name);
    r.Shougou = sj(name);
    r.Nendo = 7;
    r.Kishu = "2024/04/01";
    r.Kimatu = "2025/03/31";
    r.GassanKbn = static_cast<std::uint8_t>(gassan);
    di.WriteDataInfo(folder, {}, r);
  }
  // The data list row REC of a shared data set kept in share folder.
  void addSharedRow(int rec, const fs::path& share, int gassan = 0) {
    exec(
        "INSERT INTO DATALIST(GROUPID,REC,ENTTEXT,PASNAME,NETDRIVE,KYOYULOCK,GASSAN) "
        "VALUES(10000," +
        std::to_string(rec) + ",'" + sj("共有") + "','" + share.string() + "',1,0," +
        std::to_string(gassan) + ")");
  }
  TDataInfomationRec info(const fs::path& folder) {
    return TDataInfomation::ReadInfoFile(TDataInfomation::InfoFilePath(folder));
  }
  int kyoyuLock(int rec) {
    return std::stoi(scalar("SELECT KYOYULOCK FROM DATALIST WHERE REC=" + std::to_string(rec)));
  }
  // The share folder marked as taken out by another computer.
  void takenBy(const fs::path& share, const char* computer) {
    IniFile ini(TDataInfomation::InfoFilePath(share));
    ini.writeInteger(QStringLiteral("DATASTS"), QStringLiteral("SHARE_STATUS"), 2);
    ini.writeInteger(QStringLiteral("DATASTS"), QStringLiteral("SHARE_OPCODE"), 100000020);
    ini.writeString(QStringLiteral("DATASTS"), QStringLiteral("SHARE_COMPUTER"),
                    QString::fromLatin1(computer));
  }
  int receive(int rec, bool quiet = true) {
    TDataSentakuListCtl ctl;
    TDataSentakuRec r;
    EXPECT_EQ(ctl.PrepareSharedRecord(local(rec), r), 1);
    return ctl.ReceiveSharedData(r, quiet);
  }
  int store(int rec) {
    TDataSentakuListCtl ctl;
    TDataSentakuRec r;
    EXPECT_EQ(ctl.PrepareSharedRecord(local(rec), r), 1);
    return ctl.ReturnSharedData(r, true);
  }
  bool shown(const char* text) const {
    for (const auto& p : prompt.shown)
      if (p.text.contains(QString::fromUtf8(text))) return true;
    return false;
  }
};

TEST_F(SharedExchangeTest, ReceiveWorkAndStoreBack) {
  const fs::path share = shareRoot() / "sv0001";
  makeDataSet(share, "share database", "共有会社");
  addSharedRow(1, share);

  // While the files are copied the share says "貼り付け中" and is not yet taken out.
  std::vector<int> duringCopy;
  fileutil::setCopyStageHookForTests([&](std::size_t, const fs::path&) {
    duringCopy.push_back(info(share).Status * 10 + info(share).ShareStatus);
  });
  EXPECT_EQ(receive(1), 1);
  EXPECT_EQ(duringCopy, (std::vector<int>{71, 71, 71}));
  EXPECT_EQ(readFile(local(1) / "qzacc.fdb"), "share database");
  EXPECT_EQ(kyoyuLock(1), 1);
  EXPECT_EQ(info(local(1)).Status, 1);
  EXPECT_EQ(info(local(1)).ShareStatus, 2);
  EXPECT_EQ(info(share).Status, 1);
  EXPECT_EQ(info(share).ShareStatus, 2);
  EXPECT_EQ(info(share).ShareOpCode, systemDef().operatorCode());
  EXPECT_EQ(info(share).ShareComputer, "PC-HERE");
  // The server list has the share folder's row under the configured letter.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM SERVERDATALIST WHERE DRIVELETTER='S' AND PASNAME='" +
                   share.string() + "'"),
            "1");

  // Work on the local copy, then store it back.
  writeFile(local(1) / "qzacc.fdb", "worked on locally");
  fileutil::setCopyStageHookForTests([&](std::size_t, const fs::path&) {
    duringCopy.push_back(info(share).Status * 10 + info(share).ShareStatus);
  });
  duringCopy.clear();
  EXPECT_EQ(store(1), 1);
  // Storing back, the share stays taken out until every file is there.
  EXPECT_EQ(duringCopy, (std::vector<int>{72, 72, 72}));
  EXPECT_EQ(readFile(share / "qzacc.fdb"), "worked on locally");
  EXPECT_EQ(kyoyuLock(1), 0);
  EXPECT_EQ(info(share).ShareStatus, 1);
  EXPECT_EQ(info(share).Status, 1);
  EXPECT_EQ(info(local(1)).ShareStatus, 1);
  EXPECT_EQ(entries(share), (std::vector<std::string>{"qzacc.fdb", "qzacc.ini", "qzacc.log"}));

  // And the next receive takes the stored work out again.
  EXPECT_EQ(receive(1), 1);
  EXPECT_EQ(readFile(local(1) / "qzacc.fdb"), "worked on locally");
}

TEST_F(SharedExchangeTest, TakenOutByAnotherComputerIsCopiedButReportedInUse) {
  const fs::path share = shareRoot() / "sv0001";
  makeDataSet(share, "share database", "共有会社");
  takenBy(share, "PC-OTHER");
  addSharedRow(1, share);
  EXPECT_EQ(receive(1), -1);
  EXPECT_TRUE(shown("共有データは現在使用されています。"));
  EXPECT_EQ(readFile(local(1) / "qzacc.fdb"), "share database");
  EXPECT_EQ(kyoyuLock(1), 0);
  // The other computer keeps it.
  EXPECT_EQ(info(share).ShareStatus, 2);
  EXPECT_EQ(info(share).ShareComputer, "PC-OTHER");
}

// The share taken out by this computer while the row says "not received" (a receive that
// ended between the two marks): the hold goes on with the local copy, nothing is copied over
// it, and the row says received again, so that the next store back can run.
TEST_F(SharedExchangeTest, TakenOutByThisComputerGoesOnWithTheLocalCopy) {
  const fs::path share = shareRoot() / "sv0001";
  makeDataSet(share, "older share database", "共有会社");
  takenBy(share, "pc-here");
  addSharedRow(1, share);
  makeDataSet(local(1), "newer local work", "共有会社");
  EXPECT_EQ(receive(1), 1);
  EXPECT_FALSE(shown("共有データは現在使用されています。"));
  EXPECT_EQ(readFile(local(1) / "qzacc.fdb"), "newer local work");
  EXPECT_EQ(info(share).ShareStatus, 2);
  EXPECT_EQ(info(local(1)).ShareStatus, 2);
  EXPECT_EQ(kyoyuLock(1), 1);
  EXPECT_EQ(store(1), 1);
  EXPECT_EQ(readFile(share / "qzacc.fdb"), "newer local work");
  EXPECT_EQ(info(share).ShareStatus, 1);
}

TEST_F(SharedExchangeTest, AStaleRowNeverStoresOverAnotherComputersHold) {
  const fs::path share = shareRoot() / "sv0001";
  makeDataSet(share, "the other computer's share", "共有会社");
  takenBy(share, "PC-OTHER");
  addSharedRow(1, share);
  makeDataSet(local(1), "stale local copy", "共有会社");
  EXPECT_EQ(store(1), 0);
  EXPECT_EQ(readFile(share / "qzacc.fdb"), "the other computer's share");
  EXPECT_EQ(info(share).ShareStatus, 2);
  EXPECT_EQ(info(share).ShareComputer, "PC-OTHER");
  EXPECT_EQ(readFile(local(1) / "qzacc.fdb"), "stale local copy");
}

TEST_F(SharedExchangeTest, AReceiveFailingBeforeItTookTheShareLeavesItsStateAlone) {
  const fs::path share = shareRoot() / "sv0001";
  makeDataSet(share, "share database", "共有会社");
  takenBy(share, "PC-OTHER");
  addSharedRow(1, share);
  // The local data root is a file: the working folder cannot be created.
  writeFile(dataRoot() / "0001", "in the way");
  EXPECT_EQ(receive(1, false), 0);
  EXPECT_TRUE(shown("の作成に失敗しました。"));
  EXPECT_EQ(info(share).ShareStatus, 2);
  EXPECT_EQ(info(share).ShareComputer, "PC-OTHER");
}

TEST_F(SharedExchangeTest, ACopyFailingHalfWayLeavesBothFoldersUsableAndTheNextReceiveWorks) {
  const fs::path share = shareRoot() / "sv0001";
  makeDataSet(share, "share database", "共有会社");
  addSharedRow(1, share);
  makeDataSet(local(1), "old local copy", "共有会社");
  fileutil::setCopyStageHookForTests([](std::size_t i, const fs::path&) {
    if (i == 1) throw std::runtime_error("copy broken off");
  });
  EXPECT_EQ(receive(1), 0);
  EXPECT_EQ(readFile(local(1) / "qzacc.fdb"), "old local copy");
  EXPECT_EQ(readFile(share / "qzacc.fdb"), "share database");
  EXPECT_EQ(info(share).Status, 1);
  EXPECT_EQ(info(share).ShareStatus, 1);
  EXPECT_EQ(kyoyuLock(1), 0);
  EXPECT_EQ(entries(local(1)), (std::vector<std::string>{"qzacc.fdb", "qzacc.ini", "qzacc.log"}));

  fileutil::setCopyStageHookForTests({});
  EXPECT_EQ(receive(1), 1);
  EXPECT_EQ(readFile(local(1) / "qzacc.fdb"), "share database");

  // A store back broken off half-way keeps the share's copy and the data taken out.
  writeFile(local(1) / "qzacc.fdb", "local work");
  fileutil::setCopyStageHookForTests([](std::size_t i, const fs::path&) {
    if (i == 2) throw std::runtime_error("copy broken off");
  });
  EXPECT_EQ(store(1), 0);
  EXPECT_EQ(readFile(share / "qzacc.fdb"), "share database");
  EXPECT_EQ(info(share).ShareStatus, 2);
  EXPECT_EQ(info(share).Status, 1);
  EXPECT_EQ(kyoyuLock(1), 1);
  fileutil::setCopyStageHookForTests({});
  EXPECT_EQ(store(1), 1);
  EXPECT_EQ(readFile(share / "qzacc.fdb"), "local work");
  EXPECT_EQ(kyoyuLock(1), 0);
}

TEST_F(SharedExchangeTest, MergedDataWithTwoChildrenRoundTrips) {
  const fs::path share = shareRoot() / "sv0002";
  makeDataSet(share, "head office", "合算会社", 1);
  makeDataSet(share / "01", "branch one", "支店一");
  makeDataSet(share / "02", "branch two", "支店二");
  addSharedRow(2, share, 1);
  // A stale local child that the share no longer has.
  makeDataSet(local(2) / "09", "stale", "古い支店");

  EXPECT_EQ(receive(2), 1);
  EXPECT_EQ(readFile(local(2) / "01" / "qzacc.fdb"), "branch one");
  EXPECT_EQ(readFile(local(2) / "02" / "qzacc.fdb"), "branch two");
  EXPECT_FALSE(fs::exists(local(2) / "09"));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM CHILD_DATALIST WHERE REC=2 AND KYOYULOCK=1"), "2");
  EXPECT_EQ(info(share / "01").ShareStatus, 2);

  TSharedDataExchange exchange;
  const auto members = exchange.MemberDataSets(local(2));
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0], local(2) / "01");

  writeFile(local(2) / "02" / "qzacc.fdb", "branch two, worked on");
  fs::remove_all(local(2) / "01");  // one branch given up locally
  EXPECT_EQ(store(2), 1);
  EXPECT_EQ(readFile(share / "02" / "qzacc.fdb"), "branch two, worked on");
  EXPECT_FALSE(fs::exists(share / "01"));
  EXPECT_EQ(entries(share),
            (std::vector<std::string>{"02", "qzacc.fdb", "qzacc.ini", "qzacc.log"}));
  EXPECT_EQ(info(share / "02").ShareStatus, 1);
  EXPECT_EQ(kyoyuLock(2), 0);
}

TEST_F(SharedExchangeTest, AnIncompleteLocalChildStopsTheStoreBeforeTheShareIsTouched) {
  const fs::path share = shareRoot() / "sv0002";
  makeDataSet(share, "head office", "合算会社", 1);
  makeDataSet(share / "01", "branch one", "支店一");
  addSharedRow(2, share, 1);
  ASSERT_EQ(receive(2), 1);
  // The local child is damaged: its information says so.
  TDataInfomation().SetDataStatus(local(2) / "01", kDataStatusDamaged);
  EXPECT_EQ(store(2), 0);
  EXPECT_EQ(readFile(share / "01" / "qzacc.fdb"), "branch one");
  EXPECT_EQ(info(share).ShareStatus, 2);
  EXPECT_EQ(kyoyuLock(2), 1);
}

TEST_F(SharedExchangeTest, ABrokenChildStopsTheReceiveWithItsMessage) {
  const fs::path share = shareRoot() / "sv0003";
  makeDataSet(share, "head office", "合算会社", 2);
  makeDataSet(share / "01", "branch one", "支店一");
  makeDataSet(share / "02", "broken branch", "支店二", 0, kDataStatusDamaged);
  addSharedRow(3, share, 2);
  EXPECT_EQ(receive(3), -1);
  EXPECT_TRUE(shown("共有サーバー上のデータが破損しているため、共有データの取得を中止します。"));
  bool namesChild = false;
  for (const auto& p : prompt.shown)
    namesChild = namesChild || p.text.contains(QString::fromStdString((share / "02").string()));
  EXPECT_TRUE(namesChild);
  EXPECT_FALSE(fs::exists(local(3) / "qzacc.fdb"));
  EXPECT_EQ(info(share).ShareStatus, 1);
  EXPECT_EQ(kyoyuLock(3), 0);
}

TEST_F(SharedExchangeTest, TheDamagedStateBeforeStoringBackIsTheDataSetsOwn) {
  // Data set 1's information says damaged, data set 2's row is marked broken, data set 3
  // is sound: each is judged by its own marks, whatever was verified last.
  makeDataSet(local(1), "one", "一");
  makeDataSet(local(2), "two", "二");
  addSharedRow(1, shareRoot() / "sv0001");
  addSharedRow(2, shareRoot() / "sv0002");
  TDataInfomation().SetDataStatus(local(1), kDataStatusDamaged);
  exec("UPDATE DATALIST SET DATA_STATUS=1 WHERE REC=2");
  makeDataSet(local(3), "three", "三");
  addSharedRow(3, shareRoot() / "sv0003");
  TSharedDataExchange exchange;
  EXPECT_TRUE(exchange.IsDamaged(local(1)));
  EXPECT_TRUE(exchange.IsDamaged(local(2)));
  EXPECT_FALSE(exchange.IsDamaged(local(3)));
}

TEST_F(SharedExchangeTest, TwoServerRowsOfOneFolderAreReplacedByOne) {
  const fs::path share = shareRoot() / "sv0001";
  makeDataSet(share, "share database", "共有会社");
  for (int rec : {4, 9})
    exec("INSERT INTO SERVERDATALIST(GROUPID,DRIVELETTER,REC,PASNAME) VALUES(10000,'S'," +
         std::to_string(rec) + ",'" + share.string() + "')");
  TDataSentakuListCtl ctl;
  TDataListRec r;
  ctl.InitRecord(r, share);
  r.NETDRIVE = 1;
  r.ENTTEXT = sj("共有会社");
  r.NENDO = 7;
  ASSERT_TRUE(ctl.UpdateServerDataListRecord(r, false, true));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM SERVERDATALIST WHERE PASNAME='" + share.string() + "'"),
            "1");
  // The new row follows the greatest REC of the drive.
  EXPECT_EQ(scalar("SELECT REC FROM SERVERDATALIST WHERE PASNAME='" + share.string() + "'"), "1");
  EXPECT_EQ(scalar("SELECT NENDO FROM SERVERDATALIST WHERE PASNAME='" + share.string() + "'"), "7");
}

TEST_F(SharedExchangeTest, NextServerFolderNameMatchesTheShareRootLiterally) {
  // Rows of a share root whose name holds LIKE's wildcards, and of a look-alike root that
  // those wildcards would match.
  const fs::path dir = root.path() / "sh_re%x";
  fs::create_directories(dir / "tolvanezaimu");
  const fs::path settings = root.path() / "tolvanezaimu.ini";
  writeFile(settings, "[SHAREDRIVE]\r\nS=" + dir.string() +
                          "\r\nT=" + (root.path() / "share").string() + "\r\n");
  const fs::path own = dir / "tolvanezaimu";
  const fs::path lookAlike = root.path() / "shAre%xyz" / "tolvanezaimu";
  exec("INSERT INTO SERVERDATALIST(GROUPID,DRIVELETTER,REC,PASNAME) VALUES(10000,'S',1,'" +
       (own / "sv0003").string() + "')");
  exec("INSERT INTO SERVERDATALIST(GROUPID,DRIVELETTER,REC,PASNAME) VALUES(10000,'S',2,'" +
       (lookAlike / "sv0042").string() + "')");
  TDataSentakuListCtl ctl;
  EXPECT_EQ(ctl.NextServerFolderName(own, 1), "sv0004");
  EXPECT_EQ(ctl.NextServerFolderName(shareRoot(), 1), "sv0001");  // drive T has no rows
  EXPECT_EQ(EscapeLikeText(QStringLiteral("a_b%c!d")), "a!_b!%c!!d");
}

TEST_F(SharedExchangeTest, ServerListRebuiltFromTheFoldersAndReadBack) {
  makeDataSet(shareRoot() / "sv0001", "one", "一");
  makeDataSet(shareRoot() / "sv0002", "two", "二", 1);
  makeDataSet(shareRoot() / "sv0002" / "01", "child", "子");
  TDataSentakuListCtl ctl;
  ctl.ListKind = 1;
  ASSERT_TRUE(ctl.ServerExecute(1, shareRoot(), false, 1));
  ASSERT_EQ(ctl.Rows().size(), 2u);
  EXPECT_EQ(ctl.Rows()[1].ChildCount, 1);
  EXPECT_EQ(ctl.Rows()[0].ENTTEXT, sj("空き領域"));
  // A broken folder is listed broken.
  TDataInfomation().SetDataStatus(shareRoot() / "sv0002" / "01", kDataStatusDamaged);
  ASSERT_TRUE(ctl.RebuildServerList(shareRoot(), false, 5));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM SERVERDATALIST WHERE DRIVELETTER='S'"), "2");
  EXPECT_EQ(scalar("SELECT DATA_STATUS FROM CHILD_SERVERDATALIST WHERE DRIVELETTER='S'"), "1");
  ASSERT_EQ(ctl.Rows().size(), 2u);
  ASSERT_EQ(ctl.Rows()[1].Children.size(), 1u);
  EXPECT_EQ(ctl.Rows()[1].Children[0].ENTTEXT, sj("子"));
  ASSERT_TRUE(ctl.ServerExecute(0, shareRoot(), false, 5));
  ASSERT_EQ(ctl.Rows().size(), 2u);
  EXPECT_EQ(ctl.Rows()[0].ENTTEXT, sj("一"));
  EXPECT_EQ(ctl.Rows()[1].pasnamePath(), shareRoot() / "sv0002");
}

}  // namespace
