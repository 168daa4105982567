// Operator and system settings in a system database built from schema/.
#include <gtest/gtest.h>

#include "database/DM.h"
#include "database/Environment.h"
#include "database/ErrorReport.h"
#include "database/SysDef.h"
#include "database/Wareki.h"
#include "platform/Cp932.h"
#include "platform/UserPrompt.h"
#include "test_settings_fixture.h"

using settings_test::exec;
using settings_test::scalar;
using settings_test::SystemDb;

namespace {

std::string sj(const char* utf8) { return cp932::encode(QString::fromUtf8(utf8)); }

// Two connections share one database file: the tests seed and inspect through s.db, while the
// functions under test work through the data module's IBDatabaseDEF. Only committed changes pass
// between them, which is why exec and scalar each run a transaction of their own.
class SysDefTest : public ::testing::Test {
 protected:
  // The settings and the era flag are globals, so they are put back to a known state before each
  // test. The data module has to exist before its connection can be set up.
  void SetUp() override {
    resetFatalDatabaseErrorForTests();
    TDM& dm = CreateDataModule();
    dm.IBDatabaseDEF.setDatabaseName(s.db.databaseName());
    dm.IBDatabaseDEF.params() = s.db.params();
    dm.IBDatabaseDEF.setEmbeddedOnly(true);
    dm.IBDatabaseDEF.connect();
    // Together these give the operator code kOp: 10000 * 10000 + 5 = 100000005. Values shared by
    // the group are stored under 100009999 instead.
    systemDef().groupCode = 10000;
    systemDef().loginCode = 5;
    systemDef().dataPath.clear();
    operatorSettings() = TOperatorSettings();
    setEraDisplay(false);
  }
  // Runs before the fixture's members are destroyed, so the data module goes while the database in
  // s still exists.
  void TearDown() override { DestroyDataModule(); }

  // Gives "" when the row is missing, so a comparison with a real value also proves that the row
  // was written.
  std::string sysreg(int opCode, const char* key) {
    return scalar(s.db, "SELECT STEXT FROM SYSREG WHERE OPCODE=" + std::to_string(opCode) +
                            " AND SCODE='" + sj(key) + "'");
  }

  SystemDb s;
  ScriptedPrompt prompt;
  // Must be declared after prompt, whose address it takes; members are destroyed in reverse order,
  // so it goes first.
  ScopedUserPrompt scoped{&prompt};
  static constexpr int kOp = 100000005;
};

// Loading also writes: an operator without a SYSDEF row gets one, and missing registry values are
// stored with their defaults, some under the operator and some under the group.
TEST_F(SysDefTest, NewOperatorGetsARowAndTheRegistryDefaults) {
  ASSERT_TRUE(fnGetSysDef());
  EXPECT_EQ(scalar(s.db, "SELECT COUNT(*) FROM SYSDEF WHERE OPCODE=100000005"), "1");
  EXPECT_EQ(scalar(s.db, "SELECT NETCOLOR1 FROM SYSDEF"), "14155735");
  EXPECT_EQ(scalar(s.db, "SELECT PLINECOLOR2 FROM SYSDEF"), "30976");
  EXPECT_TRUE(systemDef().dataPath.empty());
  EXPECT_EQ(sysreg(kOp, "サーバのデータの場所"), "0");
  EXPECT_EQ(sysreg(100009999, "データ破損チェック区"), "1");
  EXPECT_EQ(operatorSettings().dataCheckSetting, 1);
  EXPECT_EQ(operatorSettings().allDataSetting, 0);
  EXPECT_FALSE(DM().IBTransactionDEF.active());
  EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(SysDefTest, Reserve4BitsAndTheDataPathRoundTrip) {
  // 513 is 512 + 1, which sets bit 10 (era display) and bit 1 (auto share). Reserve2 is 3, so its
  // bits 1 and 2 are set.
  exec(s.db, "INSERT INTO SYSDEF(OPCODE,DataDir,Reserve4,Reserve2,FontName) VALUES(" +
                 std::to_string(kOp) + ",'C:\\acc\\data\\0001',513,3,'" + sj("ＭＳ ゴシック") +
                 "')");
  // SSTR holds NAME= and TEL= lines parted by CR LF. The numeric columns land in a zero-based
  // array, so RESERVE2 is installationValues[1].
  exec(s.db, "INSERT INTO SYSTEMINI(REC,RESERVE1,RESERVE2,SSTR) VALUES(10,7,8,'NAME=" +
                 sj("山田会計") + "\r\nTEL=03-1234')");
  exec(s.db, "INSERT INTO SYSTEMINI(REC,RESERVE1) VALUES(20,1)");
  // A stored 0 must win over the default of 1 that a new operator's group receives.
  exec(s.db, "INSERT INTO SYSREG(OPCODE,SCODE,STYPE,STEXT) VALUES(100009999,'" +
                 sj("データ破損チェック区") + "','" + sj("整数") + "','0')");
  ASSERT_TRUE(fnGetSysDef());
  const TOperatorSettings& o = operatorSettings();
  EXPECT_TRUE(o.autoShare());
  EXPECT_TRUE(o.eraDisplay());
  EXPECT_TRUE(eraDisplay()) << "published to the era formatters";
  EXPECT_FALSE(o.autoServerListRefresh());
  EXPECT_FALSE(o.branchDefault());
  EXPECT_TRUE(o.reserve2Bits[1] && o.reserve2Bits[2]);
  EXPECT_EQ(systemDef().dataPath, std::filesystem::path("C:/acc/data/0001"));
  EXPECT_EQ(o.installationName, QStringLiteral("山田会計"));
  EXPECT_EQ(o.installationTel, QStringLiteral("03-1234"));
  EXPECT_EQ(o.installationValues[1], 8);
  EXPECT_EQ(o.allDataSetting, 1);
  EXPECT_EQ(o.dataCheckSetting, 0);
  bool asked = false;
  // The hook would refuse if it were called, so the true result below can only come from skipping
  // it.
  DM().setDataCheckHook([&](const QString&, const std::filesystem::path&, bool) {
    asked = true;
    return false;
  });
  EXPECT_TRUE(DM().CallDataCheckHook({}, {}, false, true));
  EXPECT_FALSE(asked) << "data checking is off in the group's registry";

  // These two are saved in different places: serverDataPlace in the operator's registry row, the
  // data path in SYSDEF.
  operatorSettings().serverDataPlace = 1;
  systemDef().dataPath = "/srv/acc/0002";
  ASSERT_TRUE(fnPutSysDef());
  EXPECT_EQ(scalar(s.db, "SELECT RESERVE4 FROM SYSDEF"), "513");
  EXPECT_EQ(scalar(s.db, "SELECT RESERVE2 FROM SYSDEF"), "3");
  EXPECT_EQ(scalar(s.db, "SELECT DATADIR FROM SYSDEF"), "/srv/acc/0002");
  EXPECT_EQ(scalar(s.db, "SELECT FONTNAME FROM SYSDEF"), sj("ＭＳ ゴシック"));
  EXPECT_EQ(sysreg(kOp, "サーバのデータの場所"), "1");

  // Switching flags rebuilds the word; the two-way choice of bits 5/6 writes one of them.
  operatorSettings().setAutoShare(false);
  operatorSettings().setBranchDefault(true);
  operatorSettings().reserve4Choice = 2;
  ASSERT_TRUE(fnPutSysDef());
  // Clearing auto share takes 1 from 513, branch default adds 8 (bit 4), and choice 2 adds 32 (bit
  // 6), giving 552.
  EXPECT_EQ(scalar(s.db, "SELECT RESERVE4 FROM SYSDEF"), std::to_string(512 + 8 + 32));
}

TEST_F(SysDefTest, RegistryValuesByType) {
  TRegValue v;
  // With no row stored, the default is both returned and written to the registry.
  ASSERT_TRUE(funcGetSysReg(u"新しい値", regtype::kInteger, v, u"1"));
  EXPECT_EQ(v, TRegValue(std::int32_t(1)));
  EXPECT_EQ(sysreg(kOp, "新しい値"), "1");

  exec(s.db, "INSERT INTO SYSREG(OPCODE,SCODE,STYPE,STEXT) VALUES(100000005,'E','x','')");
  // The row exists, so the default 5 is not applied. The type asked for decides the conversion,
  // not the stored STYPE, which is just x here.
  ASSERT_TRUE(funcGetSysReg(u"E", regtype::kInteger, v, u"5"));
  EXPECT_EQ(v, TRegValue(std::int32_t(0))) << "the blank does not parse";
  ASSERT_TRUE(funcGetSysReg(u"E", regtype::kText, v, u"5"));
  EXPECT_EQ(v, TRegValue(std::string(" ")));

  // Only "TRUE" itself is true in the system database.
  exec(s.db, "INSERT INTO SYSREG(OPCODE,SCODE,STYPE,STEXT) VALUES(100000005,'B1','x','true')");
  exec(s.db, "INSERT INTO SYSREG(OPCODE,SCODE,STYPE,STEXT) VALUES(100000005,'B2','x','TRUE')");
  ASSERT_TRUE(funcGetSysReg(u"B1", regtype::kBool, v, u""));
  EXPECT_EQ(v, TRegValue(false));
  ASSERT_TRUE(funcGetSysReg(u"B2", regtype::kBool, v, u""));
  EXPECT_EQ(v, TRegValue(true));

  ASSERT_TRUE(funcPutSysReg(u"B1", regtype::kBool, false));
  EXPECT_EQ(sysreg(kOp, "B1"), "FALSE");
  EXPECT_EQ(scalar(s.db, "SELECT STYPE FROM SYSREG WHERE SCODE='B1'"), "x") << "type kept";
  // This overload names the operator code itself, so the row goes to 42 and not to the logged-in
  // operator.
  ASSERT_TRUE(funcPutSysReg(42, u"Z", regtype::kDate, TDate::fromYmd(2024, 1, 2)));
  EXPECT_EQ(sysreg(42, "Z"), "2024/01/02");
  // An unknown type name still returns true; the only sign of it is the text placed in v.
  ASSERT_TRUE(funcGetSysReg(u"B2", u"謎", v, u""));
  EXPECT_EQ(v, TRegValue(std::string("Data Type Error")));
}

TEST_F(SysDefTest, SystemRecordsAndLogonList) {
  TSystemIniRec r;
  r.rec = 77;
  // Old contents are planted because reading an absent record succeeds and must clear every field
  // rather than leave them.
  r.reserve = {9, 9, 9, 9, 9};
  r.sstr = "old";
  ASSERT_TRUE(GetSysIni(r));
  EXPECT_EQ(r.reserve, (std::array<std::int32_t, 5>{}));
  EXPECT_EQ(r.sstr, "");

  r.reserve = {1, 2, 3, 4, 5};
  r.sstr = sj("名前");
  ASSERT_TRUE(SetSysIni(r));
  r.reserve[0] = 11;
  // The first call has to insert record 77 and this one has to update it, changing only the first
  // number.
  ASSERT_TRUE(SetSysIni(r));
  TSystemIniRec back;
  back.rec = 77;
  ASSERT_TRUE(GetSysIni(back));
  EXPECT_EQ(back.reserve, (std::array<std::int32_t, 5>{11, 2, 3, 4, 5}));
  EXPECT_EQ(back.sstr, sj("名前"));

  exec(s.db, "INSERT INTO LOGONUSERLIST(OPCODE) VALUES(100000005)");
  exec(s.db, "INSERT INTO LOGONUSERLIST(OPCODE) VALUES(100000006)");
  DeleteLogonInfo();
  // LIST joins all remaining codes, so a single code proves that only the current operator's row
  // was deleted.
  EXPECT_EQ(scalar(s.db, "SELECT LIST(OPCODE) FROM LOGONUSERLIST"), "100000006");
}

TEST_F(SysDefTest, ScreenValuesRoundTripAndKeepColours) {
  TGamenKeyValue g(QStringLiteral("データ選択"));
  ASSERT_TRUE(g.Load());
  EXPECT_TRUE(g.values().empty());
  g.setValue(QStringLiteral("幅"), QStringLiteral("640"));
  // The value has an equals sign of its own and must come back whole.
  g.setValue(QStringLiteral("並び"), QStringLiteral("a=b"));
  ASSERT_TRUE(g.Save());
  // Changes a colour behind the object's back; the next Save must update the screen values without
  // resetting it.
  exec(s.db, "UPDATE STYLECOLOR SET LINECOLOR1=255");
  g.setValue(QStringLiteral("幅"), QStringLiteral("800"));
  ASSERT_TRUE(g.Save());
  EXPECT_EQ(scalar(s.db, "SELECT LINECOLOR1 FROM STYLECOLOR"), "255");
  // A second object with the same screen name has to read from the database, not from what g holds
  // in memory.
  TGamenKeyValue h(QStringLiteral("データ選択"));
  ASSERT_TRUE(h.Load());
  EXPECT_EQ(h.value(QStringLiteral("幅")), QStringLiteral("800"));
  EXPECT_EQ(h.value(QStringLiteral("並び")), QStringLiteral("a=b"));
}

TEST_F(SysDefTest, LoadFailureIsReportedAndRolledBack) {
  exec(s.db, "DROP TABLE SYSDEF");
  EXPECT_FALSE(fnGetSysDef());
  // One failure must give exactly one message, and only its opening words are compared.
  ASSERT_EQ(prompt.shown.size(), 1u);
  EXPECT_TRUE(
      prompt.shown[0].text.startsWith(QStringLiteral("システム情報の取得に失敗しました。")));
  EXPECT_FALSE(DM().IBTransactionDEF.active());
}

TEST(SysDefBits, SplitAndBuild) {
  // Bits are numbered from 1 to 32, hence 33 slots.
  std::array<bool, 33> b{};
  SplitReserveBits(513, b);
  EXPECT_TRUE(b[1]);
  EXPECT_TRUE(b[10]);
  EXPECT_FALSE(b[2]);
  EXPECT_EQ(BuildReserveBits(b), 513u);
  // Sets bits 32 and 5. Reusing b also shows that splitting clears the bits left from 513.
  SplitReserveBits(0x80000010u, b);
  EXPECT_EQ(Reserve4ChoiceOf(b), 1);
  EXPECT_EQ(BuildReserve4(b, 1), 0x80000010u) << "high bits are kept";
  // Choice 0 clears bit 5, whose value is 0x10, and leaves bit 32 alone.
  EXPECT_EQ(BuildReserve4(b, 0), 0x80000000u);
}

}  // namespace
