// What the wizard does around the logon, on a real system database: the operator's settings
// and the eras after the logon, the clean-up when the wizard cannot go on, the close query's
// removal of the logon entry.
#include <gtest/gtest.h>

#include "../selection/LogonTestDb.h"
#include "app/logic/WizardSession.h"
#include "database/DM.h"
#include "database/ErrorReport.h"
#include "database/SysDef.h"
#include "database/Wareki.h"
#include "platform/UserPrompt.h"
#include "session/OperatorSession.h"

using namespace logontest;

namespace {

class WizardSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetFatalDatabaseErrorForTests();
    prepareInstallation(dir_.path());
    setGengoTable({});
    TSystemDef& def = systemDef();
    def.sysDir = dir_.path() / "data";
    def.loginCode = 12;
    CreateDataModule();
    ASSERT_TRUE(DM().fnAccDefConnected());
    db_ = std::make_unique<SystemDbAccess>(dir_.path() / "data" / "qzdef.fdb");
    db_->exec(
        "INSERT INTO LOGONUSERLIST (OPCODE, GROUPID, LOGINCODE, PCNAME) "
        "VALUES (100000012, 10000, 12, 'LOGON-PC')");
  }
  void TearDown() override {
    db_.reset();
    DestroyDataModule();
    setGengoTable({});
  }
  std::string entries() { return db_->scalar("SELECT COUNT(*) FROM LOGONUSERLIST"); }

  TempDir dir_{"wizard-session"};
  std::unique_ptr<SystemDbAccess> db_;
  ScriptedPrompt prompt_;
  ScopedUserPrompt scoped_{&prompt_};
};

TEST_F(WizardSessionTest, AfterTheLogonTheOperatorsSettingsAndTheErasAreLoaded) {
  ASSERT_TRUE(LoadAfterLogon(true));
  EXPECT_EQ(db_->scalar("SELECT COUNT(*) FROM SYSDEF WHERE OPCODE=100000012"), "1");
  // The built-in table knows no era after 平成: this one came from GENGO.
  EXPECT_EQ(ToWareki(TDate::fromYmd(2019, 5, 1)).name, QStringLiteral("令和"));
  EXPECT_TRUE(DM().IBDatabaseDEF.connected());
  EXPECT_EQ(entries(), "1");
  EXPECT_TRUE(prompt_.shown.empty());
}

TEST_F(WizardSessionTest, WhenTheWizardCannotGoOnNoEntryAndNoConnectionRemain) {
  struct Case {
    const char* what;
    bool loggedOn;
    std::string entriesAfter;
  };
  // Not logged on: there is no entry of this program to remove (the other one stays).
  const std::vector<Case> cases = {{"logon cancelled", false, "1"},
                                   {"settings unreadable", true, "0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(DM().fnAccDefConnected());
    if (c.loggedOn) db_->exec("ALTER TABLE SYSDEF ADD BROKEN INTEGER NOT NULL");
    db_->exec("DELETE FROM SYSDEF");
    // A SYSDEF row cannot be inserted any more: the operator's settings cannot be loaded.
    EXPECT_FALSE(LoadAfterLogon(c.loggedOn));
    EXPECT_FALSE(DM().IBDatabaseDEF.connected());
    EXPECT_EQ(entries(), c.entriesAfter);
  }
}

TEST_F(WizardSessionTest, CloseQueryRemovesTheEntryAndDisconnectsAlsoAfterALostConnection) {
  for (bool lost : {false, true}) {
    SCOPED_TRACE(lost ? "connection lost" : "connected");
    db_->exec(
        "UPDATE OR INSERT INTO LOGONUSERLIST (OPCODE, GROUPID, LOGINCODE, PCNAME) "
        "VALUES (100000012, 10000, 12, 'LOGON-PC') MATCHING (OPCODE)");
    ASSERT_TRUE(DM().fnAccDefConnected());
    if (lost) DM().IBDatabaseDEF.disconnect();
    bool loggedOn = true;
    CloseWizardSession(nullptr, loggedOn);
    EXPECT_FALSE(loggedOn);
    EXPECT_EQ(entries(), "0");
    EXPECT_FALSE(DM().IBDatabaseDEF.connected());
  }
  // Never logged on: nothing is removed.
  db_->exec(
      "INSERT INTO LOGONUSERLIST (OPCODE, GROUPID, LOGINCODE, PCNAME) "
      "VALUES (100000012, 10000, 12, 'LOGON-PC')");
  bool loggedOn = false;
  CloseWizardSession(nullptr, loggedOn);
  EXPECT_EQ(entries(), "1");
}

}  // namespace
