// The data list controller, its records and the search conditions against a system
// database built from schema/: a list of named and unnamed parents, a shared parent with a
// distributed child, a row written on Windows.
#include <QFile>
#include <algorithm>

#include "database/DataInfo.h"
#include "selection/logic/DataKensaku.h"
#include "selection/logic/DataListRec.h"
#include "selection/logic/DataPlaces.h"
#include "selection/logic/DataSentakuListCtl.h"
#include "selection_fixture.h"

namespace fs = std::filesystem;
using seltest::sj;

namespace {

// One DATALIST row to insert. An empty ent makes an unnamed row. SetUp derives the columns that
// have no field here: SHOUGOU from ent, KIMATU from kishu, VER_TEXT from the two version numbers
// and KYOYULOCK from rec.
struct Row {
  int rec;
  const char* ent;  // UTF-8
  const char* code;
  int nendo;
  const char* kishu;
  const char* pasname;  // "~" stands for the data root
  int dataType;
  int verMajor, verMinor1;
  int tantou;
  int netDrive;
  int gassan;
};

class DataListTest : public seltest::SystemDbFixture {
 protected:
  void SetUp() override {
    SystemDbFixture::SetUp();
    const std::string rootText = dataRoot().string();
    // The values are spread so that a wrong sort key shows: among the named rows NENDO gives the
    // order 4, 12, 1, 3, while KISHU gives 3, 12, 1, 4. Rows 2 and 5 are the unnamed ones.
    const Row rows[] = {
        {1, "ベータ", "B01", 3, "2023-04-01", "~/0001", 1, 10, 2, 5, 0, 0},
        {2, "", "", 0, "1899-12-30", "~/0002", 0, 0, 0, 0, 0, 0},
        {3, "アルファ", "A02", 5, "2021-04-01", "\\srv\\acc\\data\\0003", 2, 9, 3, 0, 0, 0},
        {4, "abcﾃﾞｰﾀ", "AB9", 1, "2024-01-01", "~/0004", 3, 10, 0, 0, 0, 0},
        {5, "", "", 0, "1899-12-30", "~/0005", 0, 0, 0, 0, 0, 0},
        {12, "共有会社", "C12", 2, "2022-04-01", "\\\\srv\\share\\sv0003", 1, 11, 0, 0, 1, 1},
    };
    for (const Row& r : rows) {
      std::string pas = r.pasname;
      // Only the tilde is replaced, so "~/0001" becomes the data root followed by "/0001". The two
      // backslash paths are stored exactly as written.
      if (pas.rfind("~", 0) == 0) pas = rootText + pas.substr(1);
      fb::Transaction tr(s.db, fb::TransactionKind::ReadCommitted);
      tr.start();
      fb::Query q(tr);
      q.setSql(
          "INSERT INTO DATALIST(GROUPID,REC,ENTTEXT,SHOUGOU,PASNAME,NETDRIVE,DATATYPE,NENDO,KISHU,"
          "KIMATU,VER_MAJOR,VER_MINOR1,VER_TEXT,TANTOU,GASSAN,DATACODE,KYOYULOCK) "
          "VALUES(10000,:REC,"
          ":ENT,:SHOUGOU,:PAS,:NET,:DT,:NENDO,:KISHU,:KISHU,:A,:B,:VT,:TANTOU,:GASSAN,:CODE,:"
          "KYOYU)");
      q.paramByName("REC").setInteger(r.rec);
      q.paramByName("ENT").setString(sj(r.ent));
      // Unnamed rows get an empty SHOUGOU as well; row 1 gets 株式会社ベータ, the text that the
      // client-mode update test expects to find unchanged.
      q.paramByName("SHOUGOU").setString(*r.ent ? sj("株式会社") + sj(r.ent) : std::string());
      q.paramByName("PAS").setString(pas);
      q.paramByName("NET").setInteger(r.netDrive);
      q.paramByName("DT").setInteger(r.dataType);
      q.paramByName("NENDO").setInteger(r.nendo);
      // The statement names :KISHU twice, so this one value fills both KISHU and KIMATU. That is
      // why the period text of row 1 starts and ends on 2023/04/01.
      q.paramByName("KISHU").setString(r.kishu);
      q.paramByName("A").setInteger(r.verMajor);
      q.paramByName("B").setInteger(r.verMinor1);
      q.paramByName("VT").setString(std::to_string(r.verMajor) + "." + std::to_string(r.verMinor1));
      q.paramByName("TANTOU").setInteger(r.tantou);
      q.paramByName("GASSAN").setInteger(r.gassan);
      q.paramByName("CODE").setString(r.code);
      q.paramByName("KYOYU").setInteger(r.rec == 12 ? 1 : 0);
      q.execQuery();
      tr.commit();
    }
    // The child has ROWNO 1 but lives in folder 02, so a test can tell whether a result came from
    // the row number or from the folder name.
    exec(
        "INSERT INTO CHILD_DATALIST(GROUPID,REC,ROWNO,ENTTEXT,PASNAME,NETDRIVE,GASSAN) "
        "VALUES(10000,12,1,'" +
        sj("支店") + "','\\\\srv\\share\\sv0003\\02',1,10)");
  }

  // Keeps the order of the list, so comparing the result checks the sorting as well as which rows
  // were loaded. Children are not included.
  std::vector<int> recs(const TDataSentakuListCtl& c) {
    std::vector<int> out;
    for (const auto& r : c.Rows()) out.push_back(r.REC);
    return out;
  }
  // rec must be among the loaded rows, because the search result is dereferenced directly. The
  // reference points into the controller's list, so use it before the list is loaded again.
  const TDataSentakuRec& row(const TDataSentakuListCtl& c, int rec) {
    return *std::find_if(c.Rows().begin(), c.Rows().end(),
                         [rec](const TDataSentakuRec& r) { return r.REC == rec; });
  }
};

TEST_F(DataListTest, EverySortKeyBothWaysWithUnnamedRowsLast) {
  struct Case {
    int key;
    std::vector<int> ascending;  // named rows, then unnamed rows
  };
  // Names compare by their CP932 bytes: "abc" < ア (83 41) < ベ (83 78) < 共 (8B A4).
  // Folders in the database's order of UPPER(PASNAME): the data root's rows, then the two
  // rows made on Windows.
  const Case cases[] = {
      {2, {4, 3, 1, 12, 2, 5}}, {3, {4, 12, 1, 3, 2, 5}}, {4, {3, 12, 1, 4, 2, 5}},
      {5, {1, 4, 3, 12, 2, 5}}, {6, {3, 4, 1, 12, 2, 5}}, {7, {3, 4, 1, 12, 2, 5}},
  };
  TDataSentakuListCtl c;
  // Key 2 sorts by name, 3 by NENDO, 4 by KISHU, 5 by folder, 6 by version and 7 by code. Versions
  // compare as numbers: 9.3 of row 3 comes before 10.0 of row 4, which a text comparison would
  // reverse.
  for (const Case& k : cases) {
    ASSERT_TRUE(c.Execute(false, k.key, {}, false));
    EXPECT_EQ(recs(c), k.ascending) << "key " << k.key;
    ASSERT_TRUE(c.Execute(false, k.key, {}, true));
    // Descending order reverses the two groups separately, so the unnamed rows stay at the end.
    // For key 2 the list 4, 3, 1, 12, 2, 5 turns into 12, 1, 3, 4, 5, 2.
    std::vector<int> named(k.ascending.begin(), k.ascending.end() - 2);
    std::reverse(named.begin(), named.end());
    named.push_back(5);
    named.push_back(2);
    EXPECT_EQ(recs(c), named) << "key " << k.key << " descending";
  }
  // With key 1 the unnamed rows are not moved to the end: 2 and 5 stand at their places by REC in
  // both directions.
  ASSERT_TRUE(c.Execute(false, 1, {}, false));
  EXPECT_EQ(recs(c), (std::vector<int>{1, 2, 3, 4, 5, 12})) << "key 1: one query, REC order";
  ASSERT_TRUE(c.Execute(false, 1, {}, true));
  EXPECT_EQ(recs(c), (std::vector<int>{12, 5, 4, 3, 2, 1}));
  // Key 0 takes the caller's ORDER BY text. NENDO runs 5, 3, 2, 1, 0, 0, and REC decides between
  // rows 2 and 5, which both have 0.
  ASSERT_TRUE(c.Execute(false, 0, "ORDER BY NENDO DESC,REC", false));
  EXPECT_EQ(recs(c), (std::vector<int>{3, 1, 12, 4, 2, 5}));
  EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(DataListTest, RowsReadWithPathsChildrenAndSharedWorkingCopies) {
  TDataSentakuListCtl c;
  ASSERT_TRUE(c.Execute(false, 1, {}, false));
  // Made on Windows: read with slashes; a row made here stays as it is.
  EXPECT_EQ(row(c, 3).PASNAME, "/srv/acc/data/0003");
  EXPECT_EQ(row(c, 3).LocalPath, fs::path("/srv/acc/data/0003"));
  EXPECT_EQ(row(c, 1).LocalPath, dataRoot() / "0001");
  EXPECT_EQ(row(c, 1).PeriodText, QStringLiteral("2023/04/01 ～ 2023/04/01"));
  // A shared parent and its child live under the local data root.
  const TDataSentakuRec& shared = row(c, 12);
  EXPECT_EQ(shared.NETDRIVE, 1);
  // The local folder is named after the parent's REC in four digits, 12 giving 0012, and not after
  // the share's folder sv0003. The child keeps its own last folder, 02, below that.
  EXPECT_EQ(shared.LocalPath, dataRoot() / "0012");
  ASSERT_EQ(shared.ChildCount, 1);
  EXPECT_EQ(shared.Children[0].LocalPath, dataRoot() / "0012" / "02");
  EXPECT_EQ(shared.Children[0].ROWNO, 1);
  // The leading 01 is ROWNO in two digits; the folder number would have given 02.
  EXPECT_EQ(shared.Children[0].DisplayName, "01 " + sj("支店"));
  EXPECT_EQ(c.ChildRows().size(), 1u);
}

TEST_F(DataListTest, LocalCopyConvertsToTheShareItWasTakenFrom) {
  TDataSentakuListCtl c;
  fs::path share;
  // Neither -1 is an expected result, so the checks below prove that the call filled both values.
  std::int32_t kyoyu = -1, net = -1;
  // The conversion runs the other way round here: 0012 leads to row 12, whose stored share path
  // replaces the local part, and the rest, 02, is appended again.
  ASSERT_TRUE(c.ConvLocalPathToSharePath(dataRoot() / "0012" / "02", share, kyoyu, net));
  EXPECT_EQ(share, fs::path("//srv/share/sv0003/02"));
  EXPECT_EQ(net, 1);
  EXPECT_EQ(kyoyu, 1);
  ASSERT_TRUE(c.ConvLocalPathToSharePath(dataRoot() / "0012", share, kyoyu, net));
  EXPECT_EQ(share, fs::path("//srv/share/sv0003"));
  // A folder that is itself a data list entry is its own share.
  ASSERT_TRUE(c.ConvLocalPathToSharePath(dataRoot() / "0001", share, kyoyu, net));
  EXPECT_EQ(share, dataRoot() / "0001");
  EXPECT_EQ(net, 0);
  EXPECT_FALSE(c.ConvLocalPathToSharePath(fs::path("  "), share, kyoyu, net));
  // The folder of a Windows-made row is found in either spelling.
  EXPECT_TRUE(c.IsDataPathToroku("/srv/acc/data/0003"));
  EXPECT_EQ(c.FindRecByPath("/srv/acc/data/0003"), 3);
  EXPECT_EQ(c.FindRecByPath(dataRoot() / "0004"), 4);
  EXPECT_EQ(c.FindRecByPath(dataRoot() / "0099"), 0);
  // 13 is one past the highest REC in the table, 12. The unused numbers 6 to 11 in between are not
  // handed out.
  EXPECT_EQ(c.GetDataFolderName(1), 13);
  // By folder: the shared parent's working copy finds its row.
  TDataListRec r;
  // The first argument 1 selects the lookup by folder. Row 12 stores its share path, so the match
  // has to be made on the local working copy, not on the PASNAME column alone.
  r.PASNAME = PathToStoredBytes(dataRoot() / "0012");
  ASSERT_TRUE(c.GetDataListRecord(1, r, true));
  EXPECT_EQ(r.REC, 12);
  EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(DataListTest, DataPathSplitLooksRightAboveTheDigits) {
  struct Case {
    const char* path;
    int rec;
    // A null pointer marks a path that must not be split, while an empty string means the parent's
    // own folder with no child below it.
    const char* child;
  };
  // The name directly above the digits decides: the first "data" in the TolvaneZaimu path is
  // passed over. "12" fails because it has two digits instead of four, and "/x/other/0012" because
  // of the folder name.
  const Case cases[] = {
      {"/x/data/0012", 12, ""},   {"/x/Data/0012/02", 12, "02"},
      {"/x/CB_DATA/0003", 3, ""}, {"/home/data/TolvaneZaimu/data/0007", 7, ""},
      {"/x/data/12", 0, nullptr}, {"/x/other/0012", 0, nullptr},
  };
  for (const Case& k : cases) {
    const auto s = SplitDataPath(k.path);
    if (!k.child) {
      EXPECT_FALSE(s.has_value()) << k.path;
      continue;
    }
    ASSERT_TRUE(s.has_value()) << k.path;
    EXPECT_EQ(s->rec, k.rec) << k.path;
    EXPECT_EQ(s->child, fs::path(k.child)) << k.path;
  }
}

TEST_F(DataListTest, ClientModeUpdateOfAnotherFolderWritesNothing) {
  TDataSentakuListCtl c;
  c.ConnectMode = 1;
  TDataListRec r;
  r.REC = 1;
  r.GASSAN = 0;
  r.REC = 1;
  // REC 1 exists, but its stored folder is another one. In client mode the folder must match too,
  // so the update finds no row and still reports success.
  r.PASNAME = "/elsewhere/0001";
  r.SHOUGOU = sj("別会社");
  EXPECT_TRUE(c.UpdateDataListRecord(r, true)) << "succeeds without writing";
  EXPECT_EQ(scalar("SELECT SHOUGOU FROM DATALIST WHERE REC=1"), sj("株式会社ベータ"));
  // The same folder in another case is the same row: written.
  r.PASNAME = PathToStoredBytes(dataRoot() / "0001");
  // Upper-casing is done on characters in a QString, not on the stored bytes: the second byte of a
  // CP932 character can fall in the range of the letters a to z and would be altered.
  QString upper = QFile::decodeName(r.PASNAME.c_str());
  r.PASNAME = cp932::encode(upper.toUpper());
  ASSERT_TRUE(c.UpdateDataListRecord(r, true));
  EXPECT_EQ(scalar("SELECT SHOUGOU FROM DATALIST WHERE REC=1"), sj("別会社"));
  EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(DataListTest, AnEmptiedRowLosesItsChildren) {
  TDataSentakuListCtl c;
  TDataListRec r;
  r.REC = 12;
  r.PASNAME = "x";  // any folder: read by key
  ASSERT_TRUE(c.GetDataListRecord(0, r, true));
  ASSERT_EQ(r.REC, 12);
  // An empty SHOUGOU and two unset dates are enough for the row to count as emptied. ENTTEXT keeps
  // the value just read, and the children are deleted all the same.
  r.SHOUGOU.clear();
  r.KISHU = TDate();
  r.KIMATU = TDate();
  ASSERT_TRUE(c.UpdateDataListRecord(r, true));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM CHILD_DATALIST WHERE REC=12"), "0");
}

TEST_F(DataListTest, DamageMarkAndDataInformationUpdate) {
  // The row is found by its folder alone. Row 1 is checked as well, to show that the mark does not
  // spread to other rows.
  MarkDataListDamaged(dataRoot() / "0004");
  EXPECT_EQ(scalar("SELECT DATA_STATUS FROM DATALIST WHERE REC=4"), "1");
  EXPECT_EQ(scalar("SELECT DATA_STATUS FROM DATALIST WHERE REC=1"), "0");

  InstallDataListUpdater();
  TDataInfomationRec info;
  info.DataListName = sj("新名称");
  info.Shougou = sj("株式会社新名称");
  info.Kishu = "2025/04/01";
  info.Kimatu = "2026/03/31";
  info.Nendo = 9;
  info.Status = kDataStatusLocked;
  // The full operator code is the group number 10000 times 10000 plus the login code, here 7.
  // DATALOCK receives only that last part.
  info.OpCode = 100000007;
  struct Probe : DataListUpdater {
    void updateDataListEntry(const fs::path&, const TDataInfomationRec&) override {}
  };
  // The installed updater is what the data module calls on closing.
  TDataSentakuListCtl c;
  TDataListRec r;
  r.PASNAME = PathToStoredBytes(dataRoot() / "0001");
  ASSERT_TRUE(c.GetDataListRecord(1, r, true));
  ASSERT_EQ(r.REC, 1);
  // The record has to be read first: FillFromDataInfo overlays the values of the information file,
  // and the update then writes the record back.
  c.FillFromDataInfo(info, r);
  EXPECT_EQ(r.DATALOCK, 7) << "the locking operator within the group";
  EXPECT_EQ(r.KISHU, TDate::fromYmd(2025, 4, 1));
  ASSERT_TRUE(c.UpdateDataListRecord(r, true));
  EXPECT_EQ(scalar("SELECT ENTTEXT FROM DATALIST WHERE REC=1"), sj("新名称"));
  EXPECT_EQ(scalar("SELECT NENDO FROM DATALIST WHERE REC=1"), "9");
  RemoveDataListUpdater();
}

TEST(DataStatusTextTest, KnownAndUnknownStates) {
  const std::pair<int, const char*> cases[] = {
      {0, "－"},    {1, "－"},        {2, "使用中"},   {3, "データロック中"},
      {10, "破損"}, {11, "状態不明"}, {-1, "状態不明"}};
  for (const auto& [status, text] : cases)
    EXPECT_EQ(DataStatusText(status), QString::fromUtf8(text)) << status;
}

TEST(DataStatusTextTest, InUseIsChoosableInClientModeOnly) {
  struct Case {
    int status;
    bool standalone, client;
  };
  // Status 2, in use, is the one state where the two modes differ. Status 1 can be chosen in both
  // modes; 0, 3, 10 and the unknown 11 in neither.
  const Case cases[] = {{0, false, false}, {1, true, true},    {2, false, true},
                        {3, false, false}, {10, false, false}, {11, false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(DataStatusAllowsChoice(c.status, false), c.standalone) << c.status;
    EXPECT_EQ(DataStatusAllowsChoice(c.status, true), c.client) << c.status;
  }
}

TEST_F(DataListTest, FiltersOfTheCallerAndTheStoredSearch) {
  TDataSentakuListCtl c;
  ASSERT_TRUE(c.Execute(false, 1, {}, false));  // 1 2 3 4 5 12
  // FilterRows returns positions in Rows(), not REC numbers, so they are translated here. The
  // record is emptied between conditions, since values left over would narrow the next result.
  const auto keep = [&](const TDataKensakuRec& k) {
    std::vector<int> out;
    for (int i : FilterRows(c.Rows(), k)) out.push_back(c.Rows()[i].REC);
    return out;
  };
  TDataKensakuRec k;
  // A negative value lists several kinds by its digits: -13 accepts kinds 1 and 3, which are rows
  // 1 and 12 and row 4. A positive value, as at the end of this test, accepts one kind.
  k.DataType = -13;
  EXPECT_EQ(keep(k), (std::vector<int>{1, 4, 12})) << "kinds 1 and 3";
  k = {};
  k.DataVer = "10";
  k.VerMode = 1;
  EXPECT_EQ(keep(k), (std::vector<int>{1, 4})) << "major version 10";
  k = {};
  // Row 4 holds half-width ﾃ and its voicing mark as two characters, which must match the single
  // full-width デ. Upper and lower case are levelled at the same time.
  k.DataName = sj("ＡＢＣデ");
  EXPECT_EQ(keep(k), (std::vector<int>{4})) << "half-width name found by its full-width form";
  k.DataName = "bc";
  EXPECT_EQ(keep(k), (std::vector<int>{4})) << "lower case found by upper case";
  k = {};
  k.DataCode = "a";
  EXPECT_EQ(keep(k), (std::vector<int>{3, 4})) << "code prefix without regard to case";
  // The trailing blank is ignored, or no code would match. A02 drops out because the prefix is now
  // AB.
  k.DataCode = "AB ";
  EXPECT_EQ(keep(k), (std::vector<int>{4}));
  k = {};
  k.Tanto = 5;
  EXPECT_EQ(keep(k), (std::vector<int>{1}));
  k = {};
  k.DataType = 2;
  EXPECT_EQ(keep(k), (std::vector<int>{3}));
}

TEST_F(DataListTest, SearchConditionsRowAndItsShiftedSortColumn) {
  TDataKensakuRec k;
  ResetKensakuRec(k, 0);
  EXPECT_EQ(k.OpCode, 100000010);
  ASSERT_TRUE(ReadKensakuRec(k));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM KENSAKUJYOKEN WHERE OPCODE=100000010 AND LISTTYPE=0"), "1")
      << "the first read inserts the row";
  // The stored column numbers differ from those used in memory: 6 is read as 1 and 1 as 2. Reading
  // and writing must both convert, or the sort column would shift each time it is saved.
  exec("UPDATE KENSAKUJYOKEN SET SORTCOL=6, SORTTYPE=1");
  ASSERT_TRUE(ReadKensakuRec(k));
  EXPECT_EQ(k.SortCol, 1) << "stored 6 is the code column";
  EXPECT_EQ(k.SortType, 1);
  exec("UPDATE KENSAKUJYOKEN SET SORTCOL=1");
  ASSERT_TRUE(ReadKensakuRec(k));
  EXPECT_EQ(k.SortCol, 2) << "stored 1 is the name column";
  k.SortCol = 1;
  k.SortType = 0;
  ASSERT_TRUE(WriteKensakuSort(k));
  EXPECT_EQ(scalar("SELECT SORTCOL FROM KENSAKUJYOKEN"), "6");
  k.DataName = sj("名前");
  k.JyokenUse = 1;
  ASSERT_TRUE(WriteKensakuRec(k));
  // A second record is read, so the values compared below can only come from the database and not
  // from k.
  TDataKensakuRec back;
  ResetKensakuRec(back, 0);
  ASSERT_TRUE(ReadKensakuRec(back));
  EXPECT_EQ(back.DataName, sj("名前"));
  EXPECT_EQ(back.JyokenUse, 1);
  EXPECT_EQ(back.SortCol, 1);
  for (int col = 0; col <= 6; ++col) EXPECT_EQ(SortColFromStored(SortColToStored(col)), col);
}

TEST_F(DataListTest, FirstUseOfDataPlacesCreatesAHundredRows) {
  systemDef().sysDir = "/a/folder/name/much/longer/than/twenty/characters/data";
  std::vector<TDataPlaceRec> places;
  // With true the call returns just the standard place, REC 0, although a hundred rows were
  // created. With false it returns them all.
  ASSERT_TRUE(LoadDataPlaces(places, true));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM DATAPLACEMAN"), "100");
  ASSERT_EQ(places.size(), 1u);
  EXPECT_EQ(places[0].REC, 0);
  EXPECT_EQ(places[0].NAME, QStringLiteral("標準の場所"));
  // The path of a place is the system folder with the place number appended in two digits, so
  // place 7 ends in data07.
  EXPECT_EQ(scalar("SELECT PATH FROM DATAPLACEMAN WHERE REC=7"),
            "/a/folder/name/much/longer/than/twenty/characters/data07");
  ASSERT_TRUE(LoadDataPlaces(places, false));
  EXPECT_EQ(places.size(), 100u);
  // A new place gets its data list rows through the database's procedure.
  ASSERT_TRUE(CreatePlaceDataList(3, QStringLiteral("/srv/place3"), 4));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM DATALIST_EX WHERE DATAPLACEREC=3"), "4");
  EXPECT_EQ(scalar("SELECT PASNAME FROM DATALIST_EX WHERE DATAPLACEREC=3 AND REC=2"),
            "/srv/place3/0002");
  TDataSentakuListCtl c;
  c.ConnectMode = 1;
  c.SetDataPlace(3);
  EXPECT_EQ(c.TableName(), "DATALIST_EX");
  ASSERT_TRUE(c.Execute(false, 1, {}, false));
  EXPECT_EQ(c.Rows().size(), 4u);
  // The same call with ConnectMode 0 leaves the controller on DATALIST; only client mode switches
  // to DATALIST_EX for place 3.
  TDataSentakuListCtl standalone;
  standalone.ConnectMode = 0;
  standalone.SetDataPlace(3);
  EXPECT_EQ(standalone.TableName(), "DATALIST") << "stand-alone mode has the standard place only";
  // Deleting the place takes its four data list rows with it.
  ASSERT_TRUE(DeleteDataPlace(3));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM DATALIST_EX WHERE DATAPLACEREC=3"), "0");
}

}  // namespace
