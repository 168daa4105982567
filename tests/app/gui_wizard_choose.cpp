// Choosing a data set on page 2 through the real data selection dialog, by keys, on a
// generated demo installation: a data set without rights asks and can be given up, and a
// cancelled choice keeps the data set that was open.
#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "QtTestMain.h"

#include "FbTestDatabase.h"
#include "TempDir.h"
#include "app/logic/DataConnection.h"
#include "app/logic/Modules.h"
#include "app/logic/WizardStart.h"
#include "app/ui/Form1.h"
#include "app/ui/HooksQt.h"
#include "database/AccInf.h"
#include "database/DM.h"
#include "database/Environment.h"
#include "firebird/Database.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"
#include "generator/DemoData.h"
#include "platform/UserPrompt.h"
#include "selection/DataSentakuModel.h"
#include "selection/TDataSentakuBox.h"

namespace fs = std::filesystem;

namespace {

QString q(const fs::path& p) { return QFile::decodeName(p.c_str()); }

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces the DATASTS section of a data folder's information file with the given lines.
void setDataStatus(const fs::path& folder, const std::string& lines) {
  std::string text = slurp(folder / "qzacc.ini");
  const std::size_t section = text.find("[DATASTS]");
  const std::size_t body = text.find('\n', section) + 1;
  std::size_t end = text.find("\n[", body);
  end = end == std::string::npos ? text.size() : end + 1;
  text.replace(body, end - body, lines);
  std::ofstream(folder / "qzacc.ini", std::ios::binary | std::ios::trunc) << text;
}

std::string infoStatus(const fs::path& folder) {
  const std::string text = slurp(folder / "qzacc.ini");
  const std::size_t key = text.find("\nSTATUS=", text.find("[DATASTS]"));
  if (key == std::string::npos) return {};
  return text.substr(key + 8, text.find_first_of("\r\n", key + 8) - key - 8);
}

void execOn(const fs::path& database, const std::string& sql) {
  fb::Database db;
  schema::openDatabase(db, database.string());
  fb::Transaction tr(db, fb::TransactionKind::ReadCommitted);
  tr.start();
  fb::Statement st(tr);
  st.setSql(sql);
  st.execQuery();
  tr.commit();
  db.disconnect();
}

void execCompany(const fs::path& folder, const std::string& sql) {
  execOn(folder / "qzacc.fdb", sql);
}

// What the test does in each data selection dialog it meets, in order.
using DialogStep = std::function<void(TDataSentakuBox*)>;

}  // namespace

class WizardChooseTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TempDir> root_;
  schema::Installation inst_;
  ScriptedPrompt prompt_;
  UserPrompt* previousPrompt_ = nullptr;
  TFrameworkLauncher launcher_;
  std::deque<DialogStep> steps_;
  int dialogsSeen_ = 0;

  std::unique_ptr<TForm1> makeForm(int loginCode, int jobLevel) {
    auto f = std::make_unique<TForm1>(TWizardStartInfo{});
    if (f->creationRefused() || !f->startUpInitialisation()) return f;
    systemDef().groupCode = 10000;
    systemDef().loginCode = loginCode;
    systemDef().jobLevel = jobLevel;
    f->setModuleLauncher(&launcher_);
    // The logon has its own tests; here the system database is connected as it leaves it.
    f->setFirstShowLogon([] { return DM().fnAccDefConnected(); });
    f->show();
    for (int i = 0; i < 200 && !DM().IBDatabaseDEF.connected(); ++i) QTest::qWait(20);
    QTest::mouseClick(f->nextButton(), Qt::LeftButton);
    return f;
  }

  // Presses "データ選択を開く"; every dialog that opens meanwhile takes the next step.
  void openSelection(TForm1& f) {
    watchDialogs();
    QTest::mouseClick(f.findChild<QPushButton*>("ButtonDataSelect"), Qt::LeftButton);
  }

  // Waits for a data selection dialog other than the one before, takes the next step in it,
  // and rejects it if the step left it open.
  void watchDialogs(QPointer<TDataSentakuBox> before = {}) {
    QTimer::singleShot(0, this, [this, before] {
      TDataSentakuBox* box = nullptr;
      for (int i = 0; i < 400 && !box; ++i) {
        box = qobject_cast<TDataSentakuBox*>(QApplication::activeModalWidget());
        if (box && box == before.data()) box = nullptr;
        if (!box) QTest::qWait(25);
      }
      if (!box) return;
      ++dialogsSeen_;
      QPointer<TDataSentakuBox> guard(box);
      if (!steps_.empty()) {
        DialogStep step = steps_.front();
        steps_.pop_front();
        if (!steps_.empty()) watchDialogs(guard);  // the next dialog of the same choice
        step(box);
      }
      if (guard && guard->isVisible()) guard->reject();
    });
  }

  static DialogStep chooseCode(const char* code) {
    return [code](TDataSentakuBox* box) {
      QTest::keyClicks(box->grid(), QString::fromLatin1(code));
      QTRY_COMPARE_WITH_TIMEOUT(box->model()->codeAt(box->grid()->currentIndex().row()),
                                QString::fromLatin1(code), 3000);
      QTest::keyClick(box->grid(), Qt::Key_Return);
    };
  }
  static DialogStep cancel() {
    return [](TDataSentakuBox* box) { QTest::keyClick(box->grid(), Qt::Key_Escape); };
  }

  QStringList rows(TForm1& f) {
    QStringList out;
    auto* list = f.findChild<QTreeWidget*>("listDataInfo");
    for (int i = 0; i < list->topLevelItemCount(); ++i)
      out << list->topLevelItem(i)->text(0) + QLatin1Char('=') + list->topLevelItem(i)->text(1);
    return out;
  }
  QStringList texts() const {
    QStringList t;
    for (const auto& s : prompt_.shown) t << s.text;
    return t;
  }

 private slots:
  void initTestCase() {
    TForm1::prepareApplicationFont();
    fbtest::prepareFirebird();
    root_ = std::make_unique<TempDir>("wizchoose");
    schema::InstallationOptions o;
    o.entries = 100;
    inst_ = schema::createInstallation(root_->path() / "demo", o);
    qputenv("KALDEO_PROGRAM_DIR", QFile::encodeName(q(inst_.programDir)));
    qputenv("KALDEO_COMMON_APPDATA", QFile::encodeName(q(inst_.commonAppData)));
    qputenv("KALDEO_DOCUMENTS", QFile::encodeName(q(inst_.documentsDir)));
    qputenv("KALDEO_REGISTRY_FILE", QFile::encodeName(q(inst_.registryFile)));
    previousPrompt_ = setUserPrompt(&prompt_);
    InstallWizardHooks();
    RegisterDataSentakuBox();
  }
  void cleanupTestCase() {
    ClearWizardHooks();
    setUserPrompt(previousPrompt_);
  }
  void init() {
    prompt_.shown.clear();
    prompt_.answers.clear();
    prompt_.defaultAnswer = PromptResult::Ok;
    steps_.clear();
    dialogsSeen_ = 0;
    systemDef().dataPath.clear();
  }
  void cleanup() {
    if (DataModuleExists()) DestroyDataModule();
    accInf() = TACCINF();
  }

  // Operator 11 has no right to 0004: the question; Cancel gives the choice up.
  void dataWithoutRightsAsksAndCancelGivesUp() {
    auto f = makeForm(inst_.ordinaryOperator, 1);
    prompt_.answers = {PromptResult::Cancel};
    steps_ = {chooseCode("C0004")};
    openSelection(*f);
    QCOMPARE(dialogsSeen_, 1);
    QCOMPARE(texts(),
             QStringList{QStringLiteral("このデータを扱う権限がありません。\rデータ選択画面を開き、"
                                        "別のデータを選択しますか？\r")});
    QVERIFY(!f->dataConnection()->connected());
    QVERIFY(systemDef().dataPath.empty());
  }

  // A cancelled choice keeps the data set that was open: connected again, page 2 unchanged.
  void cancelledChoiceKeepsTheOpenDataSet() {
    auto f = makeForm(inst_.ordinaryOperator, 1);
    steps_ = {chooseCode("C0001")};
    openSelection(*f);
    QVERIFY(f->dataConnection()->connected());
    const QStringList before = rows(*f);
    QCOMPARE(before.size(), 4);
    QVERIFY(before.contains(QStringLiteral("会社名=株式会社サンプル商事")));
    steps_ = {cancel()};
    openSelection(*f);
    QCOMPARE(dialogsSeen_, 2);
    QVERIFY(f->dataConnection()->connected());
    QCOMPARE(systemDef().dataPath, inst_.dataFolders[0]);
    QCOMPARE(rows(*f), before);
    QVERIFY(prompt_.shown.empty());
  }

  // The wizard opening a data set (the previous choice, so without the dialog) judges its
  // state with the tool's rules and words; a refused data set stays as it was, a failed open
  // leaves it free, a stale mark of this computer is cleared.
  void dataSetStatesAreJudgedLikeTheTool() {
    struct Case {
      const char* what;
      std::string status;
      bool connected;
      QString firstText;  // the start of the first message
      QString detail;     // a part of it
      std::string statusAfter;
    };
    const QString computer = environment().computerName;
    const std::vector<Case> cases = {
        {"damaged", "STATUS=10\r\nSHARE_STATUS=1\r\nUPDATE_LOCK=0\r\n", false,
         QStringLiteral("このデータは破損のため処理が行えません。"), QString(), "10"},
        {"locked", "STATUS=3\r\nOPCODE=100000011\r\nOPERATOR=keiri\r\nSHARE_STATUS=1\r\n", false,
         QStringLiteral("このデータはデータロック中のため処理が行えません。"),
         QStringLiteral("【オペレータ】\r　11"), "3"},
        {"in use on another computer",
         "STATUS=2\r\nOPCODE=100000011\r\nOPERATOR=keiri\r\nCOMPUTER=OTHER-PC\r\n", false,
         QStringLiteral("このデータは使用中のため処理が行えません。"),
         QStringLiteral("【コンピュータ】\r　OTHER-PC"), "2"},
        {"stale mark of this computer",
         "STATUS=2\r\nOPCODE=100000011\r\nOPERATOR=keiri\r\nCOMPUTER=" + computer.toStdString() +
             "\r\n",
         true, QString(), QString(), "2"},
    };
    auto f = makeForm(inst_.ordinaryOperator, 1);
    const fs::path folder = inst_.dataFolders[0];
    const std::string original = slurp(folder / "qzacc.ini");
    for (const Case& c : cases) {
      const QByteArray trace = QByteArray(c.what);
      setDataStatus(folder, c.status);
      const std::string before = slurp(folder / "qzacc.ini");
      prompt_.shown.clear();
      prompt_.answers = {PromptResult::Cancel};
      systemDef().dataPath = folder;
      const int chosen = f->dataConnection()->ChooseData(3, false);
      QVERIFY2((chosen == 1) == c.connected, trace);
      QCOMPARE(f->dataConnection()->connected(), c.connected);
      if (c.connected) {
        QVERIFY2(prompt_.shown.empty(), qPrintable(texts().join(u'|')));
        QCOMPARE(infoStatus(folder), std::string("2"));  // now in use by this wizard
        f->dataConnection()->CloseDataSet();
        QCOMPARE(infoStatus(folder), std::string("1"));
        continue;
      }
      QCOMPARE(prompt_.shown.size(), std::size_t(1));
      const QString text = prompt_.shown.front().text;
      QVERIFY2(text.startsWith(c.firstText), qPrintable(text));
      QVERIFY2(text.contains(c.detail), qPrintable(text));
      QVERIFY2(text.endsWith(QStringLiteral("データ選択画面を開き、別のデータを選択しますか？\r")),
               qPrintable(text));
      QCOMPARE(slurp(folder / "qzacc.ini"), before);
      QCOMPARE(infoStatus(folder), c.statusAfter);
    }
    std::ofstream(folder / "qzacc.ini", std::ios::binary | std::ios::trunc) << original;

    // Damage marked in the data list only: refused in the same words as the tool.
    const fs::path systemDb = inst_.sysDir / "qzdef.fdb";
    execOn(systemDb, "UPDATE DATALIST SET DATA_STATUS=1 WHERE REC=1");
    prompt_.shown.clear();
    prompt_.answers = {PromptResult::Cancel};
    systemDef().dataPath = folder;
    QCOMPARE(f->dataConnection()->ChooseData(3, false), 0);
    execOn(systemDb, "UPDATE DATALIST SET DATA_STATUS=0 WHERE REC=1");
    QVERIFY(!f->dataConnection()->connected());
    QVERIFY2(
        texts().join(u'|').startsWith(QStringLiteral("このデータは破損のため処理が行えません。")),
        qPrintable(texts().join(u'|')));
    QCOMPARE(slurp(folder / "qzacc.ini"), original);

    // A code type this program does not process: the open fails after the attachment and
    // the data set is free again.
    execCompany(folder, "UPDATE ACCDEF1 SET CODETYPE = 2");
    prompt_.shown.clear();
    prompt_.answers.clear();
    prompt_.defaultAnswer = PromptResult::Cancel;
    systemDef().dataPath = folder;
    QCOMPARE(f->dataConnection()->ChooseData(3, false), 0);
    execCompany(folder, "UPDATE ACCDEF1 SET CODETYPE = 1");
    QVERIFY(!f->dataConnection()->connected());
    QVERIFY2(
        texts().join(u'|').contains(QStringLiteral("該当のコードタイプを処理することが出来ません")),
        qPrintable(texts().join(u'|')));
    QCOMPARE(infoStatus(folder), std::string("1"));
  }
};

KALDEO_QTEST_MAIN(WizardChooseTest)
#include "gui_wizard_choose.moc"
