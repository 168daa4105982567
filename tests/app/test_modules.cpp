/*
 * Exercises the hooks the wizard installs for the framework: launching registered modules by name
 * and verifying a data folder. ModulesTest registers fake classes, launches them through
 * ProcessLaunchHook and reads what happened from a shared Record, the prompt and the screen
 * cursor. DataVerificationTest builds a sound Firebird database and a damaged copy, then goes
 * through the data module's CallDataCheckHook and compares the result, the damage flag, the box
 * and the mark left behind. Registry, cursor, hooks, flag and environment are global, so the
 * fixtures reset what their tests change.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "FbTestDatabase.h"
#include "TempDir.h"
#include "app/logic/Modules.h"
#include "database/DM.h"
#include "database/DataInfo.h"
#include "database/Environment.h"
#include "platform/UserPrompt.h"

namespace {

// Lives in the fixture rather than in the module, because the launched object is already destroyed
// when ProcessLaunchHook returns and the test starts checking.
struct Record {
  int created = 0;
  int destroyed = 0;
  QStringList params;
  bool modal = false;
  int executed = 0;
  bool hourglassDuringExecute = false;
};

class FakeModule : public TLaunchable, public IKaldeoModule {
 public:
  FakeModule(Record& r, int result) : r_(r), result_(result) { ++r_.created; }
  ~FakeModule() override { ++r_.destroyed; }
  int Execute(bool modal) override {
    r_.modal = modal;
    ++r_.executed;
    // Sampled here because the cursor is back to the arrow by the time the launch returns.
    r_.hourglassDuringExecute = screenCursor().IsHourglass();
    return result_;
  }
  void SetParams(const QStringList& lines) override { r_.params = lines; }

 private:
  Record& r_;
  int result_;
};

// A registered class that does not implement the module interface.
class NotAModule : public TLaunchable {
 public:
  explicit NotAModule(Record& r) : r_(r) { ++r_.created; }
  ~NotAModule() override { ++r_.destroyed; }

 private:
  Record& r_;
};

class ModulesTest : public ::testing::Test {
 protected:
  // One test ends with the hourglass still set, and a launch under an hourglass is refused, so
  // each test must start from the default cursor.
  void SetUp() override { screenCursor().SetDefault(); }
  // The registered factories capture the fixture by pointer, so they must leave the registry
  // before the fixture is destroyed. All three names are removed, whichever of them the test
  // registered.
  void TearDown() override {
    UnregisterModule("QmDataSenkaku");
    UnregisterModule("Plain");
    UnregisterModule("Throws");
  }
  void registerFake(int result) {
    RegisterModule("QmDataSenkaku",
                   [this, result] { return std::make_unique<FakeModule>(rec, result); });
  }
  Record rec;
  ScriptedPrompt prompt;
  ScopedUserPrompt scoped{&prompt};
};

TEST_F(ModulesTest, LookupIgnoresCaseAndPassesLinesWithFormStyle) {
  registerFake(1);
  EXPECT_TRUE(IsModuleRegistered("qmdatasenkaku"));
  // The parameter text is split at each carriage return and a FormStyle line is added at the end:
  // mode 1 gives FormStyle=2, and mode 0 in the next test gives FormStyle=0.
  const int r = ProcessLaunchHook(
      "QMDATASENKAKU", 1, "SyoriType=3\rJyokenSet=1\rDataType=-13\rCodeType=0\rDataVerMajor=10");
  EXPECT_EQ(r, 1);
  EXPECT_EQ(rec.params, (QStringList{"SyoriType=3", "JyokenSet=1", "DataType=-13", "CodeType=0",
                                     "DataVerMajor=10", "FormStyle=2"}));
  EXPECT_TRUE(rec.modal);
  EXPECT_TRUE(rec.hourglassDuringExecute);
  EXPECT_FALSE(screenCursor().IsHourglass());  // back to the arrow afterwards
  // Compares the two counts instead of expecting 1, so the test demands that nothing leaks without
  // fixing how many objects a launch may create.
  EXPECT_EQ(rec.destroyed, rec.created);
  EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(ModulesTest, ModelessModeGetsFormStyleZeroAndTheModulesResult) {
  registerFake(0);
  // A module's own 0 must come through unchanged, distinct from the -1 that stands for a launch
  // that did not work.
  EXPECT_EQ(ProcessLaunchHook("QmDataSenkaku", 0, "A=1"), 0);
  EXPECT_EQ(rec.params, (QStringList{"A=1", "FormStyle=0"}));
  EXPECT_FALSE(rec.modal);
}

TEST_F(ModulesTest, UnregisteredNameShowsTheInterfaceErrorAndGivesMinusOne) {
  EXPECT_EQ(ProcessLaunchHook("NoSuchModule", 1, ""), -1);
  ASSERT_EQ(prompt.shown.size(), 1u);
  EXPECT_EQ(prompt.shown[0].text, QString::fromUtf8(kNoModuleInterfaceMessage));
  EXPECT_EQ(prompt.shown[0].icon, PromptIcon::Error);
  EXPECT_FALSE(screenCursor().IsHourglass());
}

TEST_F(ModulesTest, ClassWithoutTheInterfaceIsFreedAfterTheError) {
  RegisterModule("Plain", [this] { return std::make_unique<NotAModule>(rec); });
  EXPECT_EQ(ProcessLaunchHook("plain", 1, ""), -1);
  // The object does get created, since the missing interface shows only on the instance; it must
  // then be freed on the error path too.
  EXPECT_EQ(rec.created, 1);
  EXPECT_EQ(rec.destroyed, 1);
  ASSERT_EQ(prompt.shown.size(), 1u);
  EXPECT_EQ(prompt.shown[0].text, QString::fromUtf8(kNoModuleInterfaceMessage));
}

TEST_F(ModulesTest, HourglassGuardsAgainstASecondLaunch) {
  registerFake(1);
  screenCursor().SetHourglass();  // a launch (or another long step) is in progress
  EXPECT_EQ(ProcessLaunchHook("QmDataSenkaku", 1, ""), -1);
  // The refusal comes before the factory is called, and it is silent, unlike the one for an
  // unknown name.
  EXPECT_EQ(rec.created, 0);
  EXPECT_TRUE(prompt.shown.empty());
  EXPECT_TRUE(screenCursor().IsHourglass());  // the running launch keeps its cursor
}

TEST_F(ModulesTest, EmptyNameGivesMinusOneWithoutAnyBox) {
  EXPECT_EQ(ProcessLaunchHook("", 1, ""), -1);
  EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(ModulesTest, ThrowingModuleIsReportedAndTheCursorRestored) {
  // The exception leaves Execute, when the hourglass is already up. The hook has to catch it, show
  // its text in the box, return -1 and still restore the cursor.
  struct Throwing : TLaunchable, IKaldeoModule {
    int Execute(bool) override { throw std::runtime_error("モジュールの実行に失敗しました。"); }
    void SetParams(const QStringList&) override {}
  };
  RegisterModule("Throws", [] { return std::make_unique<Throwing>(); });
  EXPECT_EQ(ProcessLaunchHook("Throws", 1, ""), -1);
  ASSERT_EQ(prompt.shown.size(), 1u);
  EXPECT_EQ(prompt.shown[0].text, "モジュールの実行に失敗しました。");
  EXPECT_FALSE(screenCursor().IsHourglass());
}

TEST_F(ModulesTest, RegisteringAgainInOtherCaseReplaces) {
  // The first registration uses a class without the interface, so a launch that still found it
  // would give -1. The result 1 proves the second one took its place, and a single unregister then
  // leaves nothing under that name.
  RegisterModule("qmdatasenkaku", [this] { return std::make_unique<NotAModule>(rec); });
  registerFake(1);
  EXPECT_EQ(ProcessLaunchHook("QmDataSenkaku", 1, ""), 1);
  EXPECT_TRUE(UnregisterModule("QMDATASENKAKU"));
  EXPECT_FALSE(IsModuleRegistered("QmDataSenkaku"));
}

TEST_F(ModulesTest, HooksAreInstalledAndClearedTogether) {
  InstallWizardHooks();
  auto& h = frameworkHooks();
  ASSERT_TRUE(h.menuQuery && h.processLaunch && h.dataVerification);
  EXPECT_EQ(h.menuQuery(0), 0);
  EXPECT_EQ(h.menuQuery(12345), 0);
  registerFake(1);
  EXPECT_EQ(h.processLaunch("qmdatasenkaku", 1, ""), 1);
  ClearWizardHooks();
  EXPECT_FALSE(h.menuQuery || h.processLaunch || h.dataVerification);
}

TEST_F(ModulesTest, VerificationWithoutDataModuleChecksNothingAndClearsTheFlag) {
  // Preset to 1 so that the 0 below shows the hook cleared it, not that it was never set. The
  // non-zero return means the data may be used.
  SetDataDamagedFlag(1);
  EXPECT_NE(DataVerificationHook("", "/nonexistent/data", false), 0);
  EXPECT_EQ(DataDamagedFlag(), 0);
  EXPECT_TRUE(prompt.shown.empty());
}

// The data-verification hook behind the data module's CallDataCheckHook, on a real sound
// database and a copy whose pages were damaged.
class DataVerificationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fbtest::prepareFirebird();
    // Both globals are saved before they are changed, so that TearDown can put them back for later
    // tests.
    savedEnv_ = environment();
    savedDef_ = systemDef();
    // Must match the name of the files created below: the check is given only a folder.
    environment().appInfo.dataFile = QStringLiteral("KAIKEI.FDB");
    systemDef().dbUser = QString::fromLatin1(fbtest::kUser);
    systemDef().dbPassword = QString::fromLatin1(fbtest::kPassword);
    std::filesystem::create_directories(sound());
    std::filesystem::create_directories(broken());
    fbtest::createDatabaseFile(sound() / "KAIKEI.FDB",
                               "CREATE TABLE SIWAKE (ID INTEGER NOT NULL PRIMARY KEY, "
                               "TEKIYO VARCHAR(200));");
    // SET TERM makes ^ the terminator, so the semicolons inside the block do not end the statement
    // early. The loop inserts 3000 rows, IDs 0 to 2999, each with 200 characters of filler.
    fbtest::executeScriptOn(sound() / "KAIKEI.FDB", R"(SET TERM ^ ;
EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN
  WHILE (I < 3000) DO BEGIN
    INSERT INTO SIWAKE VALUES (:I, LPAD('', 200, 'X')); I = I + 1;
  END
END^
SET TERM ; ^)");
    // Copied after filling and before the damage, so the two databases differ only in the damaged
    // pages.
    std::filesystem::copy_file(sound() / "KAIKEI.FDB", broken() / "KAIKEI.FDB");
    fbtest::damagePages(broken() / "KAIKEI.FDB");
    CreateDataModule();
    InstallWizardHooks();
    ConnectDataCheckHook(DM());
    setDamageRecorder([this](const std::filesystem::path& f) { marked.push_back(f); });
  }
  void TearDown() override {
    // The recorder captures this fixture, so it is removed before the fixture and its marked list
    // go away.
    setDamageRecorder({});
    ClearWizardHooks();
    DestroyDataModule();
    SetDataDamagedFlag(0);
    environment() = savedEnv_;
    systemDef() = savedDef_;
  }
  std::filesystem::path sound() const { return root_.path() / "0001"; }
  std::filesystem::path broken() const { return root_.path() / "0002"; }

  TempDir root_{"verify"};
  TEnvironment savedEnv_;
  TSystemDef savedDef_;
  std::vector<std::filesystem::path> marked;
  ScriptedPrompt prompt;
  ScopedUserPrompt scoped{&prompt};
};

TEST_F(DataVerificationTest, SoundDataPassesQuietly) {
  // Starts from a set flag, so the check must actively clear it for sound data.
  SetDataDamagedFlag(1);
  EXPECT_TRUE(DM().CallDataCheckHook(QString(), sound(), true, false));
  EXPECT_EQ(DataDamagedFlag(), 0);
  EXPECT_TRUE(prompt.shown.empty());
  EXPECT_TRUE(marked.empty());
  // A sound folder gets no info file; one is written only to mark damage.
  EXPECT_FALSE(std::filesystem::exists(TDataInfomation::InfoFilePath(sound())));
}

TEST_F(DataVerificationTest, DamagedDataIsReportedFlaggedAndMarked) {
  EXPECT_FALSE(DM().CallDataCheckHook(QString(), broken(), true, false));
  EXPECT_EQ(DataDamagedFlag(), 1);
  ASSERT_EQ(prompt.shown.size(), 1u);
  EXPECT_EQ(prompt.shown[0].text, QString::fromUtf8(kDamagedDataMessage));
  EXPECT_EQ(prompt.shown[0].icon, PromptIcon::Error);
  // The recorder receives the data folder, not the database file, and exactly once.
  EXPECT_EQ(marked, std::vector<std::filesystem::path>{broken()});
  // The mark is also stored on disk, in the info file of the damaged folder.
  EXPECT_EQ(TDataInfomation::ReadInfoFile(TDataInfomation::InfoFilePath(broken())).Status,
            kDataStatusDamaged);

  // Quiet: the same outcome without the box.
  prompt.shown.clear();
  EXPECT_FALSE(DM().CallDataCheckHook(QString(), broken(), true, true));
  EXPECT_EQ(DataDamagedFlag(), 1);
  EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(DataVerificationTest, FailingMarkDoesNotHideTheDamage) {
  // Replaces the recorder from SetUp with one that throws. The exception must not escape the check
  // or turn its result into a pass: the call still returns false and the flag is still set.
  setDamageRecorder(
      [](const std::filesystem::path&) { throw std::runtime_error("書き込めません"); });
  EXPECT_FALSE(DM().CallDataCheckHook(QString(), broken(), true, true));
  EXPECT_EQ(DataDamagedFlag(), 1);
}

TEST_F(DataVerificationTest, ClearedSlotCountsAsSound) {
  ClearWizardHooks();
  // With no hook installed nothing is examined, so even the damaged folder gives true; a true
  // result means sound only while the hook is in place.
  EXPECT_TRUE(DM().CallDataCheckHook(QString(), broken(), true, false));
  EXPECT_TRUE(prompt.shown.empty());
}

}  // namespace
