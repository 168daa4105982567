// The data information of data folders, on company databases built from schema/.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "database/AccInf.h"
#include "database/DM.h"
#include "database/DataInfo.h"
#include "database/Environment.h"
#include "database/ErrorReport.h"
#include "database/SysDef.h"
#include "platform/Cp932.h"
#include "platform/IniFile.h"
#include "platform/RegistryFile.h"
#include "platform/UserPrompt.h"
#include "test_settings_fixture.h"

using settings_test::CompanyDb;
using settings_test::exec;
using settings_test::scalar;

namespace {

// Encodes a UTF-8 literal as CP932 bytes. The company row is inserted in that encoding and
// TDataInfomationRec holds its strings in it, so record fields are compared with sj(), while
// IniFile values are compared as QString.
std::string sj(const char* utf8) { return cp932::encode(QString::fromUtf8(utf8)); }

// Binary mode keeps every CR and LF as stored, which the line-end check depends on. A file that
// can't be opened gives an empty string, not an error.
std::string fileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Each test gets its own company folder with one filled database. The settings, the data module
// and the data list updater are globals, so SetUp sets what the tests depend on and TearDown drops
// the module.
class DataInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetFatalDatabaseErrorForTests();
    // The test's own connection is not needed: the data module opens the folder itself.
    c.tr.reset();
    // These values come back in the assertions: NENDO 5, KISHU as 2023/04/01, code 0001, and
    // DATALOCK 4 as UPDATE_LOCK.
    exec(c.db,
         "INSERT INTO ACCDEF1(REC,SHOUGOU,SKANA,SCODE1,DATATYPE,CODETYPE,NENDO,KISHU,KIMATU,KAISI,"
         "SITEN,DATALOCK) VALUES(1,'" +
             sj("株式会社テスト") + "','" + sj("テスト") +
             "','0001',1,1,5,'2023-04-01','2024-03-31','2023-04-01',1,4)");
    // The 3, 0 and 1 become VERSION1 "3.0.1", and 3.0 is also looked up as the version name "11版"
    // for VERSION2.
    exec(c.db, "INSERT INTO ACCVERSION VALUES(1,3,0,1)");
    // SIWAKE is the sum over all rows, here 6 + 4 + 0 = 10. SITENCNT is expected to be 2 although
    // there are three rows, so changing these inserts changes both numbers.
    exec(c.db, "INSERT INTO SISETUMST(SCODE,SIWAKECOUNT) VALUES('',6)");
    exec(c.db, "INSERT INTO SISETUMST(SCODE,SIWAKECOUNT) VALUES('01',4)");
    exec(c.db, "INSERT INTO SISETUMST(SCODE,SIWAKECOUNT) VALUES('02',0)");
    // The fixture lets go of the file before the module opens it. A test that needs its own SQL
    // later calls c.db.connect() again.
    c.db.disconnect();

    environment().appInfo.dataFile = QStringLiteral("qzacc.fdb");
    environment().appInfo.editionFlag = 0;
    systemDef().connectMode = 0;
    systemDef().hostName.clear();
    // The group and login codes combine into one operator code: 10000 * 10000 + 3 = 100000003, the
    // OPCODE the tests look for.
    systemDef().groupCode = 10000;
    systemDef().loginCode = 3;
    systemDef().jobLevel = 0;
    systemDef().dataPath.clear();
    operatorSettings() = TOperatorSettings();
    operatorSettings().operatorName = sj("山田");
    TDM& dm = CreateDataModule();
    // Without the writer installed on the module, opening and closing a data folder would have
    // nothing to produce the information file.
    InstallDataInfoWriter(dm);
  }
  void TearDown() override {
    // One test registers a recorder that lives on its stack and is gone by now, so the global
    // pointer is cleared before the module is destroyed.
    setDataListUpdater(nullptr);
    DestroyDataModule();
  }
  std::filesystem::path ini() const { return TDataInfomation::InfoFilePath(c.folder()); }
  // Builds a new IniFile on each call, so it shows the file as it is now. A test that keeps one
  // object must call reload() after a later write.
  IniFile readIni() const { return IniFile(ini()); }

  CompanyDb c;
  ScriptedPrompt prompt;
  // Takes the address of prompt, so prompt must be declared before it: members are destroyed in
  // reverse order, and the installed prompt must not outlive its target.
  ScopedUserPrompt scoped{&prompt};
};

TEST_F(DataInfoTest, OpeningWritesInUseAndClosingWritesFree) {
  TDM& dm = DM();
  // The third argument asks for the information file to be written at the open. With false, as in
  // the data list test, no file appears.
  ASSERT_TRUE(dm.fnAccDatConnected({}, c.folder(), true));
  // The streamed text is evaluated only when the assertion fails, and then shown has at least one
  // entry to index.
  ASSERT_TRUE(prompt.shown.empty()) << prompt.shown[0].text.toStdString();
  {
    const IniFile f = readIni();
    EXPECT_EQ(f.readInteger(u"DATASTS"_qs, u"STATUS"_qs, -1), 2);
    EXPECT_EQ(f.readInteger(u"DATASTS"_qs, u"OPCODE"_qs, -1), 100000003);
    EXPECT_EQ(f.readString(u"DATASTS"_qs, u"OPERATOR"_qs), QStringLiteral("山田"));
    EXPECT_EQ(f.readString(u"DATAINFO"_qs, u"SHOUGOU"_qs), QStringLiteral("株式会社テスト"));
    EXPECT_EQ(f.readString(u"DATAINFO"_qs, u"VERSION1"_qs), QStringLiteral("3.0.1"));
    EXPECT_EQ(f.readString(u"DATAINFO"_qs, u"VERSION2"_qs), QStringLiteral("11版"));
    EXPECT_EQ(f.readString(u"DATAINFO"_qs, u"KISHU"_qs), QStringLiteral("2023/04/01"));
    EXPECT_EQ(f.readInteger(u"DATAINFO"_qs, u"SITENCNT"_qs, -1), 2);
    EXPECT_EQ(f.readInteger(u"DATAINFO"_qs, u"SIWAKE"_qs, -1), 10);
    EXPECT_EQ(f.readInteger(u"DATASTS"_qs, u"UPDATE_LOCK"_qs, -1), 4);
  }
  // IniFile hands out decoded strings, so encoding and line ends can only be checked on the raw
  // bytes.
  const std::string bytes = fileBytes(ini());
  EXPECT_NE(bytes.find("SHOUGOU=" + sj("株式会社テスト") + "\r\n"), std::string::npos)
      << "CP932 with CRLF";

  // The two flags are separate steps: write the information file, and update the data list. Here
  // only the file is written.
  ASSERT_TRUE(dm.fnAccDatDisconnected(c.folder(), true, false));
  const IniFile f = readIni();
  EXPECT_EQ(f.readInteger(u"DATASTS"_qs, u"STATUS"_qs, -1), 1);
  // A free data set must not name an operator, so the keys are removed and not just left blank.
  EXPECT_FALSE(f.valueExists(u"DATASTS"_qs, u"OPCODE"_qs));
  EXPECT_FALSE(f.valueExists(u"DATASTS"_qs, u"OPERATOR"_qs));
  EXPECT_FALSE(dm.IBDatabaseDAT.connected());

  // The module is disconnected by now, so these values show that the file alone is enough to fill
  // the record.
  const TDataInfomationRec r = TDataInfomation::ReadInfoFile(ini());
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.ShareStatus, 1);
  EXPECT_EQ(r.DataListName, sj("株式会社テスト")) << "empty list name takes the company name";
  EXPECT_EQ(r.Kana, sj("テスト"));
  EXPECT_EQ(r.Nendo, 5);
  EXPECT_EQ(r.VerMajor, 3);
  EXPECT_EQ(r.VerMinor2, 1);
  EXPECT_TRUE(prompt.shown.empty());
}

// The close takes the facts read at the open only while the open's attachment is still the
// one connected: here the data set changed under another attachment in between.
TEST_F(DataInfoTest, ClosingAfterAnotherAttachmentChangedTheDataReadsTheFactsAgain) {
  TDM& dm = DM();
  ASSERT_TRUE(dm.fnAccDatConnected({}, c.folder(), true));
  EXPECT_EQ(readIni().readInteger(u"DATAINFO"_qs, u"SIWAKE"_qs, -1), 10);
  // Disconnects the database object directly, not through fnAccDatDisconnected, so no closing
  // write happens and the facts read at the open stay behind.
  dm.IBDatabaseDAT.disconnect();
  c.db.connect();
  exec(c.db, "UPDATE SISETUMST SET SIWAKECOUNT = 20 WHERE SCODE = ''");
  exec(c.db, "UPDATE ACCDEF1 SET SHOUGOU = '" + sj("株式会社かわった") + "' WHERE REC = 1");
  c.db.disconnect();
  // The same database object is connected again but with a new attachment, so the earlier facts no
  // longer belong to it and must be read afresh at the close.
  dm.IBDatabaseDAT.connect();

  ASSERT_TRUE(dm.fnAccDatDisconnected(c.folder(), true, false));
  const IniFile f = readIni();
  EXPECT_EQ(f.readInteger(u"DATASTS"_qs, u"STATUS"_qs, -1), 1);
  // 20 + 4 + 0 = 24. Facts kept from the open would still give 10.
  EXPECT_EQ(f.readInteger(u"DATAINFO"_qs, u"SIWAKE"_qs, -1), 24);
  EXPECT_EQ(f.readString(u"DATAINFO"_qs, u"SHOUGOU"_qs), QStringLiteral("株式会社かわった"));
  EXPECT_TRUE(prompt.shown.empty());

  // An open and close on one attachment writes the same facts at both ends.
  ASSERT_TRUE(dm.fnAccDatConnected({}, c.folder(), true));
  ASSERT_TRUE(dm.fnAccDatDisconnected(c.folder(), true, false));
  EXPECT_EQ(readIni().readInteger(u"DATAINFO"_qs, u"SIWAKE"_qs, -1), 24);
  EXPECT_EQ(readIni().readString(u"DATAINFO"_qs, u"SHOUGOU"_qs),
            QStringLiteral("株式会社かわった"));
}

TEST_F(DataInfoTest, OpenAndCloseKeepTheShareState) {
  {
    // Written before the first open, so both the opening and the closing write must carry these
    // two keys over.
    IniFile f(ini());
    f.writeInteger(u"DATASTS"_qs, u"SHARE_STATUS"_qs, 2);
    // Differs from the current operator's 100000003, so a write that put in the current code would
    // be noticed.
    f.writeInteger(u"DATASTS"_qs, u"SHARE_OPCODE"_qs, 100000007);
  }
  ASSERT_TRUE(DM().fnAccDatConnected({}, c.folder(), true));
  DM().fnAccDatDisconnected(c.folder(), true, false);
  const TDataInfomationRec r = TDataInfomation::ReadInfoFile(ini());
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.ShareStatus, 2);
  EXPECT_EQ(r.ShareOpCode, 100000007);
}

TEST_F(DataInfoTest, ClosingUpdatesTheDataListThroughItsInterface) {
  // Stands in for the data list and keeps the folder and record of the last call.
  struct Recorder : DataListUpdater {
    void updateDataListEntry(const std::filesystem::path& folder,
                             const TDataInfomationRec& r) override {
      seen = folder;
      rec = r;
    }
    std::filesystem::path seen;
    TDataInfomationRec rec;
  } recorder;
  setDataListUpdater(&recorder);
  ASSERT_TRUE(DM().fnAccDatConnected({}, c.folder(), false));
  // File writing is off and the list update on, so the record must reach the updater without any
  // information file in between.
  DM().fnAccDatDisconnected(c.folder(), false, true);
  EXPECT_EQ(recorder.seen, c.folder());
  EXPECT_EQ(recorder.rec.Status, 1);
  EXPECT_EQ(recorder.rec.Code, "0001");
  EXPECT_FALSE(std::filesystem::exists(ini())) << "no file without write data information";
}

TEST_F(DataInfoTest, ReadingAFolderWithTheDatabaseButNoInformationFileCreatesIt) {
  TDataInfomation di;
  TDataInfomationRec r;
  ASSERT_FALSE(std::filesystem::exists(ini()));
  // With no file in the folder, the values are taken from the database and the file is written
  // from them. The connection made for this is closed again, as the last check shows.
  ASSERT_TRUE(di.ReadIniFile({}, c.folder(), r));
  EXPECT_TRUE(std::filesystem::exists(ini()));
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.Shougou, sj("株式会社テスト"));
  EXPECT_EQ(r.Code, "0001");
  EXPECT_FALSE(DM().IBDatabaseDAT.connected());
}

TEST_F(DataInfoTest, FolderWithNeitherFile) {
  TempDir empty("empty");
  TDataInfomation di;
  TDataInfomationRec r;
  // A value that no default gives, so the 1 expected below proves that the record is reset even
  // when the read fails.
  r.Status = 9;
  EXPECT_FALSE(di.ReadIniFile({}, empty.path(), r));
  EXPECT_EQ(r.Status, 1);
  EXPECT_FALSE(std::filesystem::exists(TDataInfomation::InfoFilePath(empty.path())));
}

TEST_F(DataInfoTest, DefaultsAndShortVersion) {
  TempDir d("info");
  // The temporary stream is closed at the end of this statement, so the text is on disk before
  // ReadIniFile runs. The folder has no database, so everything not in the file must come from
  // defaults.
  std::ofstream(TDataInfomation::InfoFilePath(d.path()), std::ios::binary)
      << "[DATAINFO]\r\nVERSION1=10.2\r\nSHOUGOU=" << sj("商号") << "\r\n";
  TDataInfomation di;
  TDataInfomationRec r;
  ASSERT_TRUE(di.ReadIniFile({}, d.path(), r));
  EXPECT_EQ(r.Status, 1);
  EXPECT_EQ(r.ShareStatus, 1);
  EXPECT_EQ(r.OpCode, 0);
  EXPECT_EQ(r.UpdateLock, 0);
  EXPECT_EQ(r.VerMajor, 10);
  EXPECT_EQ(r.VerMinor1, 2);
  // "10.2" has only two parts, which gives 10 and 2, and the missing third part becomes 0.
  EXPECT_EQ(r.VerMinor2, 0);
  EXPECT_EQ(r.DataListName, sj("商号"));
}

TEST_F(DataInfoTest, StatusChangesAndSingleValues) {
  TDataInfomation di;
  // A status such as 10 or 2 records who holds the data. Setting status 1 further down removes
  // OPCODE and OPERATOR again.
  di.SetDataStatus(c.folder(), 10);
  IniFile f = readIni();
  EXPECT_EQ(f.readInteger(u"DATASTS"_qs, u"STATUS"_qs, -1), 10);
  EXPECT_EQ(f.readInteger(u"DATASTS"_qs, u"OPCODE"_qs, -1), 100000003);
  EXPECT_EQ(f.readString(u"DATASTS"_qs, u"OPERATOR"_qs), QStringLiteral("山田"));
  di.SetDataStatus(c.folder(), 1);
  f.reload();
  EXPECT_EQ(f.readInteger(u"DATASTS"_qs, u"STATUS"_qs, -1), 1);
  EXPECT_FALSE(f.valueExists(u"DATASTS"_qs, u"OPCODE"_qs));
  EXPECT_FALSE(f.valueExists(u"DATASTS"_qs, u"OPERATOR"_qs));

  di.SetShareStatus(c.folder(), 2);
  f.reload();
  EXPECT_EQ(f.readInteger(u"DATASTS"_qs, u"SHARE_OPCODE"_qs, -1), 100000003);
  // The bool chooses between storing and removing: false writes 5 under UPDATE_LOCK, true in the
  // next call deletes SHARE_OPCODE and needs no value.
  di.WriteDataInfoValue(c.folder(), u"DATASTS"_qs, false, u"5"_qs, u"UPDATE_LOCK"_qs);
  di.WriteDataInfoValue(c.folder(), u"DATASTS"_qs, true, {}, u"SHARE_OPCODE"_qs);
  f.reload();
  EXPECT_EQ(f.readInteger(u"DATASTS"_qs, u"UPDATE_LOCK"_qs, -1), 5);
  EXPECT_FALSE(f.valueExists(u"DATASTS"_qs, u"SHARE_OPCODE"_qs));

  // Client modes keep no file.
  TempDir other("client");
  // ConnectMode belongs to the object, so the switch to client mode doesn't depend on the global
  // systemDef().
  di.ConnectMode = 1;
  di.SetDataStatus(other.path(), 2);
  EXPECT_FALSE(std::filesystem::exists(TDataInfomation::InfoFilePath(other.path())));
}

TEST_F(DataInfoTest, RefreshRewritesTheSections) {
  TDataInfomation di;
  di.SetDataStatus(c.folder(), 2);
  // Naming a section limits the refresh to it: STATUS goes back from 2 to 1, and DATAINFO isn't
  // created until it is asked for.
  di.RefreshDataInfo(c.folder(), u"DATASTS"_qs);
  IniFile f = readIni();
  EXPECT_EQ(f.readInteger(u"DATASTS"_qs, u"STATUS"_qs, -1), 1);
  EXPECT_FALSE(f.sectionExists(u"DATAINFO"_qs));
  di.RefreshDataInfo(c.folder(), u"DATAINFO"_qs);
  f.reload();
  EXPECT_EQ(f.readString(u"DATAINFO"_qs, u"CODE"_qs), u"0001"_qs);
  di.SetDataStatus(c.folder(), 2);
  // With no section named, the status section is rewritten too, so the 2 set just before becomes
  // 1.
  di.RefreshDataInfo(c.folder(), {});
  f.reload();
  EXPECT_EQ(f.readInteger(u"DATASTS"_qs, u"STATUS"_qs, -1), 1);
}

TEST_F(DataInfoTest, UpdateStoresTheTrimmedNameAndLock) {
  TDataInfomation di;
  TDataInfomationRec r;
  // Starts with a full-width space and ends with an ASCII one. Both must go, in the caller's
  // record as well as in ENTTEXT.
  r.DataListName = sj("　新しい名前 ");
  r.UpdateLock = 1;
  // The expected result is false although the name and the lock are both stored, so callers can't
  // read false as "nothing saved".
  EXPECT_FALSE(di.UpdateDataInfomation({}, c.folder(), r));
  EXPECT_EQ(r.DataListName, sj("新しい名前"));
  c.db.connect();
  EXPECT_EQ(scalar(c.db, "SELECT ENTTEXT FROM ACCDEF1"), sj("新しい名前"));
  EXPECT_EQ(scalar(c.db, "SELECT DATALOCK FROM ACCDEF1"), "1");
  EXPECT_FALSE(DM().IBDatabaseDAT.connected());
}

TEST_F(DataInfoTest, UseOfDataByRights) {
  TDataInfomation di;
  EXPECT_FALSE(di.IsUseData(c.folder())) << "ordinary operator without rights rows";
  ASSERT_EQ(prompt.shown.size(), 1u);
  EXPECT_TRUE(
      prompt.shown[0].text.startsWith(QStringLiteral("このデータを扱う権限がありません。")));
  EXPECT_FALSE(DM().IBDatabaseDAT.connected());

  c.db.connect();
  // The data set has the branches 01 and 02. A licence for 01 alone is refused, and use is allowed
  // once OPLICENSE covers both.
  exec(c.db, "INSERT INTO OPDEFSISETU VALUES(100000003,'01')");
  exec(c.db, "INSERT INTO OPLICENSE VALUES(100000003,'01')");
  EXPECT_FALSE(di.IsUseData(c.folder())) << "licensed for one of two branches";
  exec(c.db, "INSERT INTO OPLICENSE VALUES(100000003,'02')");
  // Drops the messages of the refused calls, so the check below sees only what the permitted call
  // shows.
  prompt.shown.clear();
  EXPECT_TRUE(di.IsUseData(c.folder()));
  EXPECT_TRUE(prompt.shown.empty());
  c.db.disconnect();

  // No rights rows exist for login 8, so only the job level of 9 can explain that use is allowed.
  systemDef().loginCode = 8;
  systemDef().jobLevel = 9;
  EXPECT_TRUE(di.IsUseData(c.folder())) << "administrator";
}

TEST_F(DataInfoTest, ClientModeDataLockedByAnotherOperator) {
  settings_test::SystemDb sys;
  exec(sys.db, "INSERT INTO OPERATOR(GROUPID,OPCODE,OPNAME) VALUES(10000,3,'" + sj("佐藤") + "')");
  const std::filesystem::path folder = c.folder() / "DATA" / "0001";
  // The list holds the path in upper case while ReadIniFile gets the folder as it is written, so
  // the lookup has to ignore that difference.
  const std::string upper = QString::fromStdString(folder.string()).toUpper().toStdString();
  exec(sys.db,
       "INSERT INTO DATALIST(GROUPID,REC,PASNAME,DATALOCK,DATACODE,SHOUGOU,NENDO,KISHU) "
       "VALUES(10000,1,'" +
           upper + "',3,'0042','" + sj("ロック中") + "',7,'2024-01-01')");
  TDM& dm = DM();
  dm.IBDatabaseDEF.setDatabaseName(sys.db.databaseName());
  dm.IBDatabaseDEF.params() = sys.db.params();
  // The settings say client mode, but the system database is opened by the embedded engine, so the
  // test needs no running server.
  dm.IBDatabaseDEF.setEmbeddedOnly(true);
  dm.IBDatabaseDEF.connect();
  systemDef().connectMode = 1;
  systemDef().hostName = u"127.0.0.1"_qs;

  TDataInfomation di;
  di.ConnectMode = 1;
  TDataInfomationRec r;
  EXPECT_FALSE(di.ReadIniFile(u"127.0.0.1"_qs, folder, r));
  EXPECT_EQ(r.Status, 3);
  EXPECT_EQ(r.OpCode, 100000003);
  // The name expected is the one in the OPERATOR row, not the one SetUp put into the operator
  // settings.
  EXPECT_EQ(r.OperatorName, sj("佐藤"));
  EXPECT_EQ(r.Code, "0042");
  EXPECT_EQ(r.Kishu, "2024/01/01");
  EXPECT_TRUE(dm.IBDatabaseDEF.connected()) << "the caller's connection stays";
  EXPECT_FALSE(std::filesystem::exists(TDataInfomation::InfoFilePath(folder)));

  // Not locked and no database there: status 0 (the failed connection is reported).
  exec(sys.db, "UPDATE DATALIST SET DATALOCK=0");
  // The lock is gone, so the read goes on to the company database, which doesn't exist at this
  // path. The call still returns true, and only Status 0 tells the caller that nothing was
  // reached.
  EXPECT_TRUE(di.ReadIniFile(u"127.0.0.1"_qs, folder, r));
  EXPECT_EQ(r.Status, 0);
  dm.IBDatabaseDEF.disconnect();
}

TEST(SeihinVersionList, NamesFromBuiltInsAndRegistry) {
  // One key for each case: zaimu12 adds a new version, ZAIMU13 repeats the built-in 3.0 and also
  // tests the prefix in upper case, and "other" lacks the prefix and must be skipped.
  const RegistryFile reg = RegistryFile::fromBytes(
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tolvane\\zaimu12]\r\n"
      "\"Version\"=\"12.1.0\"\r\n\"Type\"=\"12版\"\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tolvane\\ZAIMU13]\r\n"
      "\"Version\"=\"3.0.0\"\r\n\"Type\"=\"duplicate\"\r\n\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tolvane\\other]\r\n"
      "\"Version\"=\"14.0.0\"\r\n\"Type\"=\"other\"\r\n");
  const TSeihinVersionList list(0, reg, u"SOFTWARE\\Tolvane"_qs, u"zaimu"_qs);
  EXPECT_EQ(list.VersionText(3, 0), QStringLiteral("11版"));
  EXPECT_EQ(list.VersionText(1, 0), QStringLiteral("09版"));
  // A version without an entry falls back to its number, "10.2". 14.0 does the same because its
  // key was skipped.
  EXPECT_EQ(list.VersionText(10, 2), QStringLiteral("10.2"));
  EXPECT_EQ(list.VersionText(12, 1), QStringLiteral("12版"));
  EXPECT_EQ(list.VersionText(14, 0), QStringLiteral("14.0"));
  // Three built-in names plus 12.1 from the registry. The second 3.0 isn't added, because the
  // built-in name wins.
  ASSERT_EQ(list.entries().size(), 4u);
  EXPECT_EQ(list.entries().back().major, 12) << "sorted by version";

  // With 1 as the first argument the built-in names are absent: 3.0 now takes its name from the
  // registry, and 1.0 falls back to its number.
  const TSeihinVersionList federation(1, reg, u"SOFTWARE\\Tolvane"_qs, u"zaimu"_qs);
  EXPECT_EQ(federation.VersionText(3, 0), QStringLiteral("duplicate"));
  EXPECT_EQ(federation.VersionText(1, 0), QStringLiteral("1.0"));
}

}  // namespace
