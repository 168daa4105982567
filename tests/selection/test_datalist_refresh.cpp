// "更新" of the data list and the changes of the data detail dialog, against a system database
// built from schema/: client-mode renumbering, information files written back, merged data's
// children rebuilt from their folders, broken rows, a stale information file, and a renamed
// shared row that a second computer reads from the shared list.
#include <QFile>
#include <fstream>

#include "database/DataInfo.h"
#include "platform/IniFile.h"
#include "platform/ShareRoots.h"
#include "selection/logic/DataSentakuListCtl.h"
#include "selection_fixture.h"

namespace fs = std::filesystem;
using seltest::sj;

namespace {

void writeFile(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

class DataListRefreshTest : public seltest::SystemDbFixture {
 protected:
  void SetUp() override {
    SystemDbFixture::SetUp();
    ::setenv("KALDEO_MOUNTINFO", "/nonexistent", 1);
    environment().computerName = QStringLiteral("PC-HERE");
    fs::create_directories(dataRoot());
  }
  void TearDown() override {
    platform::setShareSettingsFile({});
    ::unsetenv("KALDEO_MOUNTINFO");
    SystemDbFixture::TearDown();
  }

  fs::path local(int rec) const {
    char n[8];
    std::snprintf(n, sizeof n, "%.4d", rec);
    return dataRoot() / n;
  }
  // A data set as the list sees it: database bytes and an information file written by hand
  // (only the keys given), so that what the refresh writes back shows.
  void makeDataSet(const fs::path& folder, const std::string& iniBody) {
    fs::create_directories(folder);
    writeFile(folder / "qzacc.fdb", "database of " + folder.filename().string());
    writeFile(TDataInfomation::InfoFilePath(folder), iniBody);
  }
  void addRow(int rec, const char* name, const fs::path& folder, int gassan = 0, int net = 0,
              int kyoyu = 0) {
    exec(
        "INSERT INTO DATALIST(GROUPID,REC,ENTTEXT,SHOUGOU,PASNAME,NETDRIVE,KYOYULOCK,GASSAN,NENDO) "
        "VALUES(10000," +
        std::to_string(rec) + ",'" + sj(name) + "','" + sj(name) + "','" + folder.string() + "'," +
        std::to_string(net) + "," + std::to_string(kyoyu) + "," + std::to_string(gassan) + ",3)");
  }
  void addChild(int rec, int rowNo, const char* name, const fs::path& folder) {
    exec("INSERT INTO CHILD_DATALIST(GROUPID,REC,ROWNO,ENTTEXT,PASNAME,GASSAN) VALUES(10000," +
         std::to_string(rec) + "," + std::to_string(rowNo) + ",'" + sj(name) + "','" +
         folder.string() + "',10)");
  }
  // The loaded parent row of REC, refreshed.
  TDataSentakuRec refreshed(TDataSentakuListCtl& c, int rec) {
    EXPECT_TRUE(c.Execute(false, 1, {}, false));
    for (TDataSentakuRec r : c.Rows())
      if (r.REC == rec) {
        c.RefreshRow(r);
        return r;
      }
    ADD_FAILURE() << "no row " << rec;
    return {};
  }
  std::string column(const std::string& table, const std::string& col, const std::string& where) {
    return scalar("SELECT " + col + " FROM " + table + " WHERE " + where);
  }
  static QString iniValue(const fs::path& folder, const char* section, const char* key) {
    IniFile ini(TDataInfomation::InfoFilePath(folder));
    return ini.readString(QString::fromLatin1(section), QString::fromLatin1(key),
                          QStringLiteral("<none>"));
  }
};

std::string info(const char* name, const char* company, int gassan = 0, int status = 1) {
  std::string s = "[DATASTS]\r\nSTATUS=" + std::to_string(status) + "\r\n[DATAINFO]\r\n";
  if (*name) s += "DATALISTNAME=" + sj(name) + "\r\n";
  s += "SHOUGOU=" + sj(company) +
       "\r\nCODE=K01\r\nDATAKBN=1\r\nNENDO=9\r\nKISHU=2024/04/01\r\nKIMATU=2025/03/31\r\n"
       "VERSION1=10.2.1\r\nGASSANKBN=" +
       std::to_string(gassan) + "\r\n";
  return s;
}

}  // namespace

TEST_F(DataListRefreshTest, ClientModeRenumberingClosesTheGapsInOrderAndChildrenFollow) {
  // Rows 2, 5 and 6 were deleted on the data server; row 7 owns distributed data.
  for (int rec : {1, 3, 4, 7, 9}) addRow(rec, "会社", local(rec), rec == 7 ? 1 : 0);
  addChild(7, 1, "支店", local(7) / "01");
  TDataSentakuListCtl c;
  c.ConnectMode = 1;
  ASSERT_TRUE(c.RenumberList());
  ASSERT_TRUE(c.Execute(false, 1, {}, false));
  std::vector<std::pair<int, std::string>> got;
  for (const TDataSentakuRec& r : c.Rows()) got.emplace_back(r.REC, r.pasnamePath().string());
  const std::vector<std::pair<int, std::string>> want = {{1, local(1).string()},
                                                         {2, local(3).string()},
                                                         {3, local(4).string()},
                                                         {4, local(7).string()},
                                                         {5, local(9).string()}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(column("CHILD_DATALIST", "REC", "ROWNO=1"), "4") << "the child follows its parent";
  ASSERT_EQ(c.Rows()[3].Children.size(), 1u);

  // Stand-alone mode numbers folders by REC: nothing is renumbered there.
  exec("DELETE FROM DATALIST WHERE REC=2");
  TDataSentakuListCtl standalone;
  ASSERT_TRUE(standalone.RenumberList());
  EXPECT_EQ(scalar("SELECT LIST(REC, ',') FROM (SELECT REC FROM DATALIST ORDER BY REC)"),
            "1,3,4,5");
}

TEST_F(DataListRefreshTest, ClientModeRenumberingOfADataPlace) {
  exec("INSERT INTO DATAPLACEMAN(REC,ORDERKBN,NAME,PATH) VALUES(3,4,'P','" + dataRoot().string() +
       "03')");
  for (int rec : {2, 4})
    exec("INSERT INTO DATALIST_EX(DATAPLACEREC,GROUPID,REC,PASNAME) VALUES(3,10000," +
         std::to_string(rec) + ",'p" + std::to_string(rec) + "')");
  addRow(5, "標準", local(5));  // another place keeps its numbers
  TDataSentakuListCtl c;
  c.ConnectMode = 1;
  c.SetDataPlace(3);
  ASSERT_TRUE(c.RenumberList());
  EXPECT_EQ(scalar("SELECT LIST(PASNAME, ',') FROM (SELECT PASNAME FROM DATALIST_EX ORDER BY REC)"),
            "p2,p4");
  EXPECT_EQ(scalar("SELECT LIST(REC, ',') FROM (SELECT REC FROM DATALIST_EX ORDER BY REC)"), "1,2");
  EXPECT_EQ(column("DATALIST", "REC", "REC=5"), "5");
}

TEST_F(DataListRefreshTest, SoundInformationIsWrittenBackAndRefillsTheRow) {
  // The information file lacks the list name and the update lock; the row has an old name.
  makeDataSet(local(1), info("", "東西商事"));
  addRow(1, "古い名前", local(1));
  TDataSentakuListCtl c;
  const TDataSentakuRec r = refreshed(c, 1);
  EXPECT_EQ(r.ENTTEXT, sj("東西商事"));
  EXPECT_EQ(column("DATALIST", "ENTTEXT", "REC=1"), sj("東西商事"));
  EXPECT_EQ(column("DATALIST", "NENDO", "REC=1"), "9");
  EXPECT_EQ(column("DATALIST", "VER_MAJOR", "REC=1"), "10");
  EXPECT_EQ(iniValue(local(1), "DATAINFO", "DATALISTNAME"), QStringLiteral("東西商事"));
  EXPECT_EQ(iniValue(local(1), "DATASTS", "UPDATE_LOCK"), QStringLiteral("0"));
  EXPECT_EQ(iniValue(local(1), "DATAINFO", "VERSION1"), QStringLiteral("10.2.1"));
  EXPECT_EQ(iniValue(local(1), "DATAINFO", "CODE"), QStringLiteral("K01"));
}

TEST_F(DataListRefreshTest, MergedDataGetsItsChildrenFromItsFoldersAndAnUnreadableOneIsBroken) {
  makeDataSet(local(2), info("本社合算", "本社", 1));
  makeDataSet(local(2) / "01", info("東支店", "東支店"));
  // Database bytes that cannot be opened and no information: nothing can be read of it.
  fs::create_directories(local(2) / "02");
  writeFile(local(2) / "02" / "qzacc.fdb", "not a database");
  makeDataSet(local(2) / "03", info("西支店", "西支店", 0, 10));
  fs::create_directories(local(2) / "04");  // no data set: not a child
  addRow(2, "本社合算", local(2), 1);
  // Rows of folders that are gone.
  addChild(2, 1, "旧支店A", local(2) / "07");
  addChild(2, 2, "旧支店B", local(2) / "08");
  addChild(2, 3, "旧支店C", local(2) / "09");
  prompt.defaultAnswer = PromptResult::Ok;
  TDataSentakuListCtl c;
  const TDataSentakuRec r = refreshed(c, 2);
  ASSERT_EQ(r.Children.size(), 3u);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM CHILD_DATALIST WHERE REC=2"), "3");
  struct Want {
    int rowNo;
    const char* name;
    const char* folder;
    int status;
  };
  const Want want[] = {{1, "東支店", "01", 0}, {2, "破損データ", "02", 1}, {3, "西支店", "03", 1}};
  for (const Want& w : want) {
    const std::string key = "REC=2 AND ROWNO=" + std::to_string(w.rowNo);
    EXPECT_EQ(column("CHILD_DATALIST", "ENTTEXT", key), sj(w.name)) << w.rowNo;
    EXPECT_EQ(column("CHILD_DATALIST", "PASNAME", key), (local(2) / w.folder).string()) << w.rowNo;
    EXPECT_EQ(column("CHILD_DATALIST", "DATA_STATUS", key), std::to_string(w.status)) << w.rowNo;
    EXPECT_EQ(column("CHILD_DATALIST", "GASSAN", key), "10") << w.rowNo;
  }
  // The list shows them under their parent, the broken one in red.
  ASSERT_TRUE(c.Execute(false, 1, {}, false));
  ASSERT_EQ(c.Rows()[0].Children.size(), 3u);
  EXPECT_EQ(c.Rows()[0].Children[1].DATA_STATUS, 1);
}

TEST_F(DataListRefreshTest, DamagedInformationMarksTheRowBrokenAndAMissingDatabaseEmptiesIt) {
  makeDataSet(local(3), info("壊れた会社", "壊れた会社", 0, 10));
  addRow(3, "壊れた会社", local(3));
  // Folder 4 lost its database; its information file stayed behind.
  fs::create_directories(local(4));
  writeFile(TDataInfomation::InfoFilePath(local(4)), info("消えた会社", "消えた会社"));
  addRow(4, "消えた会社", local(4), 1);
  addChild(4, 1, "支店", local(4) / "01");
  TDataSentakuListCtl c;
  refreshed(c, 3);
  EXPECT_EQ(column("DATALIST", "DATA_STATUS", "REC=3"), "1");
  EXPECT_EQ(column("DATALIST", "ENTTEXT", "REC=3"), sj("壊れた会社")) << "kept, only marked";

  const TDataSentakuRec gone = refreshed(c, 4);
  EXPECT_FALSE(fs::exists(TDataInfomation::InfoFilePath(local(4))));
  EXPECT_TRUE(gone.ENTTEXT.empty());
  EXPECT_EQ(column("DATALIST", "ENTTEXT", "REC=4"), "");
  EXPECT_EQ(column("DATALIST", "PASNAME", "REC=4"), local(4).string()) << "the folder stays";
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM CHILD_DATALIST WHERE REC=4"), "0");

  // A row already marked broken is left alone.
  exec("UPDATE DATALIST SET ENTTEXT='X' WHERE REC=3");
  refreshed(c, 3);
  EXPECT_EQ(column("DATALIST", "ENTTEXT", "REC=3"), "X");
}

class SharedRenameTest : public DataListRefreshTest {
 protected:
  void SetUp() override {
    DataListRefreshTest::SetUp();
    operatorSettings().operatorName = sj("山田");
    fs::create_directories(shareRoot());
    const fs::path settings = root.path() / "tolvanezaimu.ini";
    writeFile(settings, "[SHAREDRIVE]\r\nS=" + (root.path() / "share").string() + "\r\n");
    platform::setShareSettingsFile(settings);
  }
  fs::path shareRoot() const { return root.path() / "share" / "tolvanezaimu"; }
};

TEST_F(SharedRenameTest, ARenamedSharedRowReachesTheSharedListThatASecondComputerReads) {
  const fs::path share = shareRoot() / "sv0001";
  makeDataSet(share, info("共有会社", "共有会社"));
  makeDataSet(local(12), info("共有会社", "共有会社"));
  addRow(12, "共有会社", share, 0, 1, 1);  // received by this computer
  TDataSentakuListCtl here;
  ASSERT_TRUE(here.Execute(false, 1, {}, false));
  TDataListRec row = here.Rows()[0];
  ASSERT_EQ(row.LocalPath, local(12));
  ASSERT_TRUE(here.UpdateServerDataListRecord(row, true, true));
  ASSERT_EQ(scalar("SELECT ENTTEXT FROM SERVERDATALIST"), sj("共有会社"));

  ASSERT_TRUE(here.StoreDetailChanges(row, sj("新しい表示名"), 1, false, false));
  EXPECT_EQ(column("DATALIST", "ENTTEXT", "REC=12"), sj("新しい表示名"));
  EXPECT_EQ(iniValue(local(12), "DATAINFO", "DATALISTNAME"), QStringLiteral("新しい表示名"));
  EXPECT_EQ(iniValue(local(12), "DATASTS", "UPDATE_LOCK"), QStringLiteral("1"));

  // The second computer: its own attachment reads the shared list of drive S ...
  EXPECT_EQ(scalar("SELECT ENTTEXT FROM SERVERDATALIST WHERE DRIVELETTER='S'"), sj("新しい表示名"));
  TDataSentakuListCtl desk;
  desk.ListKind = 1;
  ASSERT_TRUE(desk.ServerExecute(0, shareRoot(), false, 2));
  ASSERT_EQ(desk.Rows().size(), 1u);
  EXPECT_EQ(desk.Rows()[0].ENTTEXT, sj("新しい表示名"));
  EXPECT_EQ(desk.Rows()[0].UPDATE_LOCK, 1);
  // ... and a list rebuilt from the share's folders keeps the name.
  EXPECT_EQ(iniValue(share, "DATAINFO", "DATALISTNAME"), QStringLiteral("新しい表示名"));
  TDataSentakuListCtl rebuilt;
  rebuilt.ListKind = 1;
  ASSERT_TRUE(rebuilt.RebuildServerList(shareRoot(), false, 2));
  ASSERT_EQ(rebuilt.Rows().size(), 1u);
  EXPECT_EQ(rebuilt.Rows()[0].ENTTEXT, sj("新しい表示名"));
}

TEST_F(SharedRenameTest, RefreshOfAReceivedSharedRowWritesTheSharedList) {
  const fs::path share = shareRoot() / "sv0002";
  makeDataSet(share, info("共有会社", "共有会社"));
  makeDataSet(local(5), info("受け取った会社", "受け取った会社"));
  addRow(5, "共有会社", share, 0, 1, 1);
  // Not received, working copy gone: the data lives on the share and the row stays.
  addRow(6, "預けた会社", shareRoot() / "sv0003", 0, 1, 0);
  TDataSentakuListCtl c;
  refreshed(c, 5);
  EXPECT_EQ(scalar("SELECT ENTTEXT FROM SERVERDATALIST WHERE PASNAME='" + share.string() + "'"),
            sj("受け取った会社"));
  refreshed(c, 6);
  EXPECT_EQ(column("DATALIST", "ENTTEXT", "REC=6"), sj("預けた会社"));
}

TEST_F(DataListRefreshTest, ANameOfFortyBytesFitsTheDataList) {
  // The detail dialog lets 40 CP932 bytes through: 20 full-width or 40 half-width characters.
  makeDataSet(local(1), info("会社", "会社"));
  addRow(1, "会社", local(1));
  TDataSentakuListCtl c;
  ASSERT_TRUE(c.Execute(false, 1, {}, false));
  for (const std::string& name :
       {std::string(40, 'A'), sj("あいうえおかきくけこさしすせそたちつてと")}) {
    TDataListRec row = c.Rows()[0];
    ASSERT_TRUE(c.StoreDetailChanges(row, name, 0, false, false));
    EXPECT_EQ(column("DATALIST", "ENTTEXT", "REC=1"), name);
  }
}
