#pragma once
// The wizard form: five pages on a TxWizard (introduction, data selection, calculation
// conditions, intermediate file, summary), its set-up from AppInfo.ini and the export job,
// the checks on Next, the Cancel question, and the making of the file on "完了".
//
// The entry creates it with the start-up description, checks creationRefused() (a refusal
// message was already shown: end the process, destroying the form), runs
// startUpInitialisation(), and after the form is destroyed reports resultCode() to the
// host. The data selection module is started through the module launcher the entry
// installs (setModuleLauncher); without one, launching reports that the module is missing.
#include <QDialog>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#ifndef Q_MOC_RUN
#include "app/logic/DataConnection.h"
#include "app/logic/WizardStart.h"
#include "checks/BalanceChecks.h"
#endif

class QPushButton;
class TxWizard;
class TPage1Intro;
class TPage2Data;
class TPage3Conditions;
class TPage4File;
class TPage5Summary;
class TxAnimeProgressDialog;
class TUtiwakesyoDataExport;
struct TWizardStartInfo;

class TForm1 : public QDialog {
  Q_OBJECT

 public:
  // Runs the creation steps: page removal, AppInfo.ini, export job, version gate, first
  // page texts, target file. A refusal shows its message and leaves creationRefused() set.
  explicit TForm1(const TWizardStartInfo& start, QWidget* parent = nullptr);
  ~TForm1() override;

  // Asks for "ＭＳ Ｐゴシック" 13 px and lets IPA P Gothic stand in for it; call before any
  // widget exists.
  static void prepareApplicationFont();

  bool creationRefused() const { return creationRefused_; }
  // Environment and data module; false after the error box with the single "Yes" button.
  bool startUpInitialisation();
  int resultCode() const { return resultCode_; }

  // What runs when the window is first shown, after the application name for messages was
  // set: by default the logon dialog and the loading of the operator's settings and eras.
  // False ends the program with result code 2. A test that is not about the logon replaces
  // it (before show()).
  void setFirstShowLogon(std::function<bool()> logon) { firstShowLogon_ = std::move(logon); }
  bool loggedOn() const { return loggedOn_; }

  void setModuleLauncher(IModuleLauncher* launcher);        // not owned; nullptr: built-in
  void setSharedDataExchange(ISharedDataExchange* shared);  // not owned; nullptr: built-in

  TxWizard* wizard() const { return wizard_; }
  TUtiwakesyoDataExport* exportJob() const { return job_.get(); }
  TDataConnection* dataConnection() const { return connection_.get(); }
  std::filesystem::path defaultFolder() const { return defaultFolder_; }
  QPushButton* backButton() const { return back_; }
  QPushButton* nextButton() const { return next_; }
  QPushButton* cancelButton() const { return cancel_; }

  // The page-2 button: close the open data set and choose again.
  void chooseData();
  // Fills page 2 from the data set opened by the data connection (as the button does after
  // a successful choice).
  void showDataInfo();
  // A stop signal (SIGINT, SIGTERM, SIGHUP): open boxes and dialogs are ended and the form
  // closes through its own close path with the failed result. Nothing once it has closed.
  void closeForStop();

 signals:
  // The form closed; the result code is final.
  void wizardClosed(int resultCode);

 protected:
  void closeEvent(QCloseEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void reject() override;  // Escape: the Cancel question

 private:
  void buildForm();
  bool runCreationSteps(const TWizardStartInfo& start);
  void refuse(const QString& text);
  void nextClicking(bool finalState, bool& allow);
  void nextClick(bool finalState);
  void pageChanged(const QString& name);
  bool transferDataSet();  // false: the data set's year was refused (and said so)
  // Page 4: false keeps the page (another company's file was not to be replaced).
  bool confirmTargetCompany(const QString& file);
  void buildSummary();
  void previewBalances();
  // The balance check of the summary and the preview; *cancelled tells a キャンセル.
  std::optional<TBalanceCheckResult> runBalanceChecks(bool* cancelled = nullptr);
  void browseFile();
  void cancelClicked();
  void periodMouseUp();
  void finish();
  void closeByProgram(int resultCode);
  void logonAtFirstShow();
  void connectDataConnection();

  TWizardStartInfo start_;
  int resultCode_ = 2;
  bool creationRefused_ = false;
  bool closingByProgram_ = false;
  bool closed_ = false;
  bool shownOnce_ = false;
  bool loggedOn_ = false;
  std::function<bool()> firstShowLogon_;
  QString systemDrive_;
  std::filesystem::path defaultFolder_;
  TxWizard* wizard_ = nullptr;
  TPage1Intro* page1_ = nullptr;
  TPage2Data* page2_ = nullptr;
  TPage3Conditions* page3_ = nullptr;
  TPage4File* page4_ = nullptr;
  TPage5Summary* page5_ = nullptr;
  QPushButton* back_ = nullptr;
  QPushButton* next_ = nullptr;
  QPushButton* cancel_ = nullptr;
  std::unique_ptr<TUtiwakesyoDataExport> job_;
  std::unique_ptr<IModuleLauncher> builtInLauncher_;
  IModuleLauncher* launcher_ = nullptr;
  // The exchange with the share in stand-alone mode (it does nothing in the client modes).
  TSharedDataExchange share_;
  ISharedDataExchange* shared_ = nullptr;
  std::unique_ptr<TDataConnection> connection_;
  std::unique_ptr<TxAnimeProgressDialog> connectProgress_;
  int firstSlot_ = 0;
};
