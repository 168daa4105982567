// Opening a company data set on databases built from schema/.
#include <gtest/gtest.h>

#include "database/AccInf.h"
#include "database/AccReg.h"
#include "database/DM.h"
#include "database/Environment.h"
#include "database/ErrorReport.h"
#include "database/SysDef.h"
#include "platform/Cp932.h"
#include "platform/UserPrompt.h"
#include "test_settings_fixture.h"

using settings_test::CompanyDb;
using settings_test::exec;
using settings_test::scalar;

namespace {

// Gives the code page 932 bytes in which texts are written to the database. Fields of TACCINF
// compared with sj() hold these raw bytes, while its QString fields are already decoded.
std::string sj(const char* utf8) { return cp932::encode(QString::fromUtf8(utf8)); }

// Values for the single ACCDEF1 row. The defaults describe a corporation with the year April 2023
// to March 2024, and a null date is stored as SQL NULL. Tests name members in designated
// initializers, which must follow the order of declaration.
struct DataSetFacts {
  int dataType = 1;
  int codeType = 1;
  const char* kishu = "2023-04-01";
  const char* kimatu = "2024-03-31";
  const char* zkishu = nullptr;
  const char* zzkishu = nullptr;
  int kaisiNo = 1;
  int siten = 0;
  int bumon = 0;
};

// Gives each test its own company database, a connected data module and a scripted prompt that
// collects messages instead of showing them. The settings used by the code under test are global,
// so SetUp has to put each of them back to a known state.
class AccInfTest : public ::testing::Test {
 protected:
  explicit AccInfTest(bool optionalColumns = true) : c(optionalColumns) {}
  void SetUp() override {
    // The fatal error flag outlives a test, so one left by a lost connection would otherwise carry
    // over into the next.
    resetFatalDatabaseErrorForTests();
    TDM& dm = CreateDataModule();
    // The database name and parameters must be in place before connect() is called.
    dm.IBDatabaseDAT.setDatabaseName(c.db.databaseName());
    dm.IBDatabaseDAT.params() = c.db.params();
    dm.IBDatabaseDAT.setEmbeddedOnly(true);
    dm.IBDatabaseDAT.connect();
    // Group 10000 and login 3 together form the operator number 100000003 used in the rights test:
    // 10000 * 10000 + 3.
    systemDef().groupCode = 10000;
    systemDef().loginCode = 3;
    systemDef().jobLevel = 0;
    operatorSettings() = TOperatorSettings();
    accInf() = TACCINF();
    SetMedicalMode(false);
  }
  // Runs before the fixture's members are destroyed, so the data module is gone before the
  // database it is connected to.
  void TearDown() override { DestroyDataModule(); }

  void makeDataSet(const DataSetFacts& f) {
    // Puts quotes around a value or yields the bare word NULL, so a missing date does not become
    // an empty string.
    auto d = [](const char* v) { return v ? "'" + std::string(v) + "'" : std::string("NULL"); };
    exec(c.db,
         "INSERT INTO ACCDEF1(REC,ENTTEXT,SHOUGOU,DATATYPE,CODETYPE,KISHU,KIMATU,KAISI,ZKISHU,"
         "ZZKISHU,SIME,KAISINO,SITEN,BUMON,FUMEI_KCODE,PASWORD,TAXDEFUH) VALUES(1,'" +
             sj("テスト") + "','" + sj("株式会社テスト") + "'," + std::to_string(f.dataType) + "," +
             std::to_string(f.codeType) + "," + d(f.kishu) + "," + d(f.kimatu) + "," + d(f.kishu) +
             "," + d(f.zkishu) + "," + d(f.zzkishu) + ",99," + std::to_string(f.kaisiNo) + "," +
             std::to_string(f.siten) + "," + std::to_string(f.bumon) + ",'999','pw',1)");
    // Each entry is name, KCODE and user code. ACCDEF2 leads from the name to the KCODE and
    // KAMOKUMST from there to the user code, so 現金 gives 100 and then A100. Code 999 matches the
    // FUMEI_KCODE written above.
    const char* accounts[][3] = {
        {"現金", "100", "A100"},         {"諸口", "999", "Z999"},
        {"事業主貸", "210", "B210"},     {"給料", "700", "M700"},
        {"前期繰越利益", "310", "M310"}, {"繰越利益剰余金", "300", "C300"},
        {"受取手形", "120", "C120"},
    };
    for (const auto& a : accounts) {
      exec(c.db, "INSERT INTO KAMOKUMST(KCODE,USERCODE) VALUES('" + std::string(a[1]) + "','" +
                     a[2] + "')");
      exec(c.db, "INSERT INTO ACCDEF2(KNAME,KCODE) VALUES('" + sj(a[0]) + "','" + a[1] + "')");
    }
    exec(c.db, "INSERT INTO ACCTOTALNAME(ARRAYNUM,KGROUP,PLUSNAME) VALUES(1,'5880','" +
                   sj("売上総利益") + "')");
    // Two versions are stored on purpose: fnGetDataBaseVer reads 10.2.0 from row 1, while VerMajor
    // and VerMinor2 come from row 2.
    exec(c.db, "INSERT INTO ACCVERSION VALUES(1,10,2,0)");
    exec(c.db, "INSERT INTO ACCVERSION VALUES(2,11,0,3)");
  }

  CompanyDb c;
  ScriptedPrompt prompt;
  // Declared after prompt because it holds its address; members are destroyed in reverse order, so
  // it is gone before the prompt.
  ScopedUserPrompt scoped{&prompt};
};

TEST_F(AccInfTest, CorporationTwelveMonthYear) {
  makeDataSet({});
  // If opening fails, the first collected message is printed, which gives the cause that the bare
  // false would hide.
  ASSERT_TRUE(fnGetAccInfo()) << (prompt.shown.empty() ? "" : prompt.shown[0].text.toStdString());
  const TACCINF& a = accInf();
  EXPECT_EQ(a.DataTypeName, QStringLiteral("法人"));
  EXPECT_EQ(a.CodeTypeName, QString());
  EXPECT_EQ(a.Shougou, sj("株式会社テスト"));
  EXPECT_FALSE(a.Medical);
  EXPECT_FALSE(MedicalMode());
  EXPECT_EQ(a.FirstSlot, 0);
  EXPECT_EQ(a.LastSlot, 15);
  // This is the difference between the first and last month, so twelve months give 11, and
  // LastSlotOfMonths turns 11 into slot 15.
  EXPECT_EQ(a.MonthsInYear, 11);
  EXPECT_EQ(a.SysKCode[saGenkin], "100");
  EXPECT_EQ(a.SysUserCode[saGenkin], "A100");
  EXPECT_EQ(a.SysKCode[saKurikosiRieki], "300");
  EXPECT_EQ(a.SysKCode[saKaribaraiZei], "") << "no such account";
  EXPECT_EQ(a.SysKCode[saJigyounushiKasi], "") << "individuals only";
  EXPECT_EQ(a.NoteKCode[naUketoriTegata], "120");
  EXPECT_EQ(a.FumeiUserCode, "Z999");
  EXPECT_EQ(a.TotalName[0], sj("売上総利益"));
  EXPECT_EQ(a.TusinPasword[0], "pw");
  EXPECT_EQ(a.Kurikosi, (std::array<std::int32_t, 3>{1, 0, 0}));
  EXPECT_EQ(a.VerMajor, 11);
  EXPECT_EQ(a.VerMinor2, 3);
  EXPECT_EQ(a.Flag, 1);
  EXPECT_EQ(a.BranchDefault, 1) << "no branch management";
  // The year dates when the earlier starts are not recorded.
  EXPECT_EQ(a.KishuPrev1, TDate::fromYmd(2022, 4, 1));
  EXPECT_EQ(a.KishuPrev2, TDate::fromYmd(2021, 4, 1));
  // A previous year ends on the day before the following one starts: 1 April 2023 gives 31 March
  // 2023.
  EXPECT_EQ(a.KimatuPrev1, TDate::fromYmd(2023, 3, 31));
  EXPECT_EQ(a.KimatuPrev2, TDate::fromYmd(2022, 3, 31));
  EXPECT_EQ(a.KishuPrev2Copy, a.KishuPrev2);
  // Missing settings were created with their defaults.
  EXPECT_EQ(scalar(c.db, "SELECT ATEXT FROM ACCREG WHERE ACODE='" + sj("科目コード桁数") + "'"),
            "0");
  EXPECT_EQ(a.KobetuGenkaName, sj("個別原価"));
  EXPECT_EQ(fnGetDataBaseVer(), QStringLiteral("10.2.0"));
  // Opening must leave no transaction active, after success as well as after the failures tested
  // below.
  EXPECT_FALSE(DM().IBTransactionDAT.active());
  EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(AccInfTest, RecordedEarlierStartsAndSixMonthYear) {
  DataSetFacts f;
  f.kimatu = "2023-09-30";
  f.zkishu = "2022-10-01";
  f.zzkishu = "2022-04-01";
  f.kaisiNo = 4;
  makeDataSet(f);
  ASSERT_TRUE(fnGetAccInfo());
  // April to September is a difference of 5, which gives slot 5 + 5 / 3 + 1 = 7. KAISINO 4 is the
  // first month after the first adjustment cell and so gives slot 4.
  EXPECT_EQ(accInf().LastSlot, 7);
  EXPECT_EQ(accInf().FirstSlot, 4);
  EXPECT_EQ(accInf().KishuPrev1, TDate::fromYmd(2022, 10, 1));
  EXPECT_EQ(accInf().KishuPrev2, TDate::fromYmd(2022, 4, 1));
  // The recorded start of 1 October 2022 sets this end, so a short earlier year is not assumed to
  // have twelve months.
  EXPECT_EQ(accInf().KimatuPrev2, TDate::fromYmd(2022, 9, 30));
}

TEST_F(AccInfTest, IndividualFarming) {
  makeDataSet({.dataType = 2, .codeType = 4});
  ASSERT_TRUE(fnGetAccInfo());
  EXPECT_EQ(accInf().CodeTypeName, QStringLiteral("農業"));
  // The last argument asks for the name with the data type in front; without it only the part
  // after the slash is returned.
  EXPECT_EQ(CodeTypeName(2, 4, true), QStringLiteral("個人／農業"));
  EXPECT_EQ(accInf().SysKCode[saJigyounushiKasi], "210");
  // Account 120 does exist in this data, so the empty code comes from the data type and not from a
  // missing row.
  EXPECT_EQ(accInf().NoteKCode[naUketoriTegata], "") << "corporations only";
}

TEST_F(AccInfTest, MedicalCorporationSwitchesMedicalMode) {
  makeDataSet({.dataType = 3, .codeType = 1});
  ASSERT_TRUE(fnGetAccInfo());
  EXPECT_TRUE(accInf().Medical);
  EXPECT_TRUE(MedicalMode());
  EXPECT_EQ(accInf().DataTypeName, QStringLiteral("医療法人"));
  EXPECT_EQ(accInf().SysKCode[saKyuryo], "700");
  // The same index is looked up under another account name here, so it finds 310, whereas ordinary
  // corporations get 300.
  EXPECT_EQ(accInf().SysKCode[saKurikosiRieki], "310") << "前期繰越利益 in medical data";
}

TEST_F(AccInfTest, CorporationWithCodeType2Fails) {
  makeDataSet({.dataType = 1, .codeType = 2});
  EXPECT_FALSE(fnGetAccInfo());
  ASSERT_EQ(prompt.shown.size(), 1u);
  EXPECT_TRUE(prompt.shown[0].text.startsWith(QStringLiteral("基本情報の取得に失敗しました。")));
  EXPECT_TRUE(prompt.shown[0].text.contains(QStringLiteral(
      "このプログラムでは、該当のコードタイプを処理することが出来ません。(CodeType=2)")));
  EXPECT_FALSE(DM().IBTransactionDAT.active());
}

TEST_F(AccInfTest, MissingAccDef1Row) {
  // makeDataSet is left out, so ACCDEF1 has no row. The failure must come as a message and a false
  // result, not as an exception.
  EXPECT_FALSE(fnGetAccInfo());
  ASSERT_EQ(prompt.shown.size(), 1u);
  EXPECT_TRUE(prompt.shown[0].text.contains(
      QStringLiteral("基本設定(ACCDEF1)のレコードが見つかりませんでした。")));
  EXPECT_FALSE(DM().IBTransactionDAT.active());
}

TEST_F(AccInfTest, OperatorRights) {
  makeDataSet({});
  // The steps build on each other: level 9 needs no rows, level 1 does, and allDataSetting lifts
  // that need until it is set back to 0 below.
  systemDef().jobLevel = 9;
  EXPECT_TRUE(fnGetExistsOpeDefSisetu()) << "administrator without rows";
  systemDef().jobLevel = 1;
  EXPECT_FALSE(fnGetExistsOpeDefSisetu()) << "ordinary operator without rows";
  operatorSettings().allDataSetting = 1;
  EXPECT_TRUE(fnGetExistsOpeDefSisetu()) << "all data allowed for everyone";
  operatorSettings().allDataSetting = 0;
  exec(c.db, "INSERT INTO OPDEFSISETU VALUES(100000003,'')");
  exec(c.db, "INSERT INTO OPLICENSE VALUES(100000003,'')");
  EXPECT_TRUE(fnGetExistsOpeDefSisetu()) << "ordinary operator with rows";
  // Only the login changes, so the rows of operator 3 are still there and must not match operator
  // 4.
  systemDef().loginCode = 4;
  EXPECT_FALSE(fnGetExistsOpeDefSisetu()) << "another operator's rows do not count";
  EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(AccInfTest, TotalNameTakesOnlyTheTablesColumns) {
  makeDataSet({});
  EXPECT_EQ(fnGetAccTotalName("5880", "PLUSNAME"), sj("売上総利益"));
  // The column exists but was never filled, so the result is empty without a message. The call
  // below also returns an empty text, and only the prompt tells the two cases apart.
  EXPECT_EQ(fnGetAccTotalName("5880", "MINUSNAME"), "");
  EXPECT_TRUE(prompt.shown.empty());
  EXPECT_EQ(fnGetAccTotalName("5880", "PLUSNAME FROM ACCDEF1 UNION SELECT PASWORD"), "");
  ASSERT_EQ(prompt.shown.size(), 1u);
  EXPECT_TRUE(prompt.shown[0].text.startsWith(QStringLiteral("集計名称の取得に失敗しました。")));
}

TEST_F(AccInfTest, JournalCountsAndExistenceChecks) {
  exec(c.db, "INSERT INTO SISETUMST(SCODE,SIWAKECOUNT) VALUES('',5)");
  exec(c.db, "INSERT INTO SISETUMST(SCODE,SIWAKECOUNT) VALUES('01',2)");
  int rec = 0;
  // The values are DELFLG, TAISHAKU and SCODE. Rows with a DELFLG other than 0 and TAISHAKU 1 are
  // counted, which leaves out the first and the fourth row and gives 3, two of them under 01.
  for (const char* row : {"0,1,''", "1,1,''", "2,1,'01'", "2,2,'01'", "1,1,'01'"}) {
    ++rec;
    exec(c.db, "INSERT INTO SIWAKE(REC,SWKNO,DELFLG,TAISHAKU,SCODE,HIZUKE,KCODE) VALUES(" +
                   std::to_string(rec) + ",1," + row + ",'2023-05-01','100')");
  }
  // This count comes from the SIWAKECOUNT totals in SISETUMST, 5 + 2 = 7, and not from the five
  // journal rows.
  EXPECT_EQ(GetYukouSiwakeCount(""), 7);
  EXPECT_EQ(GetYukouSiwakeCount("01"), 2);
  EXPECT_EQ(GetUpDelSiwakeCount(""), 3);
  EXPECT_EQ(GetUpDelSiwakeCount("01"), 2);
  std::int32_t y = 0, u = 0;
  // The total is the sum of the two counts, 7 + 3 = 10, and both parts are handed back through the
  // pointers.
  EXPECT_EQ(GetSiwakeCount("", &y, &u), 10);
  EXPECT_EQ(y, 7);
  EXPECT_EQ(u, 3);
  EXPECT_TRUE(fnExistence_Table("TUSIN_ID"));
  EXPECT_FALSE(fnExistence_Table("NO_SUCH_TABLE"));
  EXPECT_TRUE(fnExistence_Field("ACCDEF1", "SDAI_HASUU3"));
  EXPECT_FALSE(fnExistence_Field("ACCDEF1", "NO_SUCH"));
  EXPECT_FALSE(DM().IBTransactionDAT.active());
}

TEST_F(AccInfTest, AttachmentEndedByTheServerIsTheNetworkFailureOnce) {
  makeDataSet({});
  // A first successful opening proves that the attachment worked. The DELETE below spares its own
  // connection, so it ends the data module's attachment but not the one that runs it.
  ASSERT_TRUE(fnGetAccInfo());
  // The server ends the data module's attachment (as when it is restarted or shut down).
  exec(c.db,
       "DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION "
       "AND MON$SYSTEM_FLAG = 0");

  EXPECT_FALSE(fnGetAccInfo());
  // One lost connection may be met at several points of the opening, yet it must lead to a single
  // message and a single request to terminate.
  ASSERT_EQ(prompt.shown.size(), 1u);
  EXPECT_TRUE(prompt.shown[0].text.startsWith(
      QStringLiteral("何らかの原因でネットワークが物理的に切断されている か "
                     "Firebirdサービス(RDBMS)との通信が切断されました。")))
      << prompt.shown[0].text.toStdString();
  EXPECT_EQ(prompt.terminateRequests, 1);
  EXPECT_TRUE(fatalDatabaseError());
  EXPECT_FALSE(DM().IBTransactionDAT.active());

  // The closing steps meet the same dead attachment: nothing more is shown, nothing hangs.
  EXPECT_EQ(fnGetDataBaseVer(), QStringLiteral("0.0.0"));
  EXPECT_FALSE(fnExistence_Table("TUSIN_ID"));
  // This one throws, because a returned 0 could be taken for a real count of journals.
  EXPECT_THROW(GetYukouSiwakeCount(""), fb::FbError);
  EXPECT_EQ(prompt.shown.size(), 1u);
  EXPECT_EQ(prompt.terminateRequests, 1);
  EXPECT_FALSE(DM().IBTransactionDAT.active());
  resetFatalDatabaseErrorForTests();
}

// Builds the database without the optional columns, to show that data of that form still opens.
class AccInfOldDatabaseTest : public AccInfTest {
 protected:
  AccInfOldDatabaseTest() : AccInfTest(false) {}
};

TEST_F(AccInfOldDatabaseTest, OpensWithoutTheLaterColumns) {
  makeDataSet({});
  // Both fields get values first, to tell a field that is reset from one that is left alone:
  // SdaiHasuu3 goes back to 0 and KessanKikan stays 7.
  accInf().KessanKikan = 7;
  accInf().SdaiHasuu3 = 9;
  ASSERT_TRUE(fnGetAccInfo());
  EXPECT_EQ(accInf().SdaiHasuu3, 0);
  EXPECT_EQ(accInf().KessanKikan, 7) << "kept when the column is absent";
  EXPECT_EQ(accInf().WebHolder, "");
  // Without the later columns all three flags come out as 1, while the full schema above gives 1,
  // 0, 0.
  EXPECT_EQ(accInf().Kurikosi, (std::array<std::int32_t, 3>{1, 1, 1}));
}

TEST(AccInfNames, TypeNamesAndSlots) {
  EXPECT_EQ(CodeTypeName(1, 1, true), QStringLiteral("法人"));
  EXPECT_EQ(CodeTypeName(2, 2, false), QStringLiteral("不動産"));
  EXPECT_EQ(CodeTypeName(3, 1, true), QStringLiteral("医療法人"));
  EXPECT_THROW(CodeTypeName(2, 5, false), EAccInfoError);
  try {
    // A try block is used instead of EXPECT_THROW because the text is checked too; it has to end
    // with the refused number. FAIL() catches the case where nothing is thrown.
    DataTypeName(4);
    FAIL();
  } catch (const EAccInfoError& e) {
    EXPECT_TRUE(QString::fromUtf8(e.what()).endsWith(QStringLiteral("(DataType=4)")));
  }
  EXPECT_THROW(CodeTypeName(4, 1, false), EAccInfoError);
  // Fiscal months count from 1 here, so month m has slot (m - 1) + (m - 1) / 3: month 7 gives 6 +
  // 2 = 8. Months outside 1 to 12 fall back to slot 0.
  const int first[][2] = {{1, 0},  {3, 2},   {4, 4},   {6, 6}, {7, 8},
                          {9, 10}, {10, 12}, {12, 14}, {0, 0}, {13, 0}};
  for (const auto& f : first) EXPECT_EQ(FirstSlotOfFiscalMonth(f[0]), f[1]) << f[0];
  // The input is the month difference n, and the closing slot is n + n / 3 + 1: for 8 that is 8 +
  // 2 + 1 = 11. Outside 0 to 11 the result is -1, which callers must not use as a slot.
  const int last[][2] = {{0, 1},  {2, 3},  {3, 5},   {5, 7},   {6, 9},
                         {8, 11}, {9, 13}, {11, 15}, {12, -1}, {-1, -1}};
  for (const auto& l : last) EXPECT_EQ(LastSlotOfMonths(l[0]), l[1]) << l[0];
}

}  // namespace
