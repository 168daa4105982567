#include "app/ui/Form1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>

#include "app/logic/BalanceCheckRun.h"
#include "app/logic/Conditions.h"
#include "app/logic/Finishing.h"
#include "app/logic/Modules.h"
#include "app/logic/ProgramStart.h"
#include "app/logic/StartupTexts.h"
#include "app/logic/TargetFileRule.h"
#include "app/logic/WizardPages.h"
#include "app/logic/WizardSession.h"
#include "app/ui/BalancePreviewDialog.h"
#include "app/ui/JapaneseScreen.h"
#include "app/ui/TxWizard.h"
#include "app/ui/WizardPageWidgets.h"
#include "controls/QtUserPrompt.h"
#include "controls/TxAnimeProgressDialog.h"
#include "controls/TxKikanPanel16.h"
#include "controls/logic/DialogAnswers.h"
#include "controls/logic/MessageRecords.h"
#include "database/AccInf.h"
#include "database/DM.h"
#include "database/Environment.h"
#include "database/ErrorReport.h"
#include "export/ComDataExport.h"
#include "export/ReadBack.h"
#include "export/UtiwakesyoDataMake.h"
#include "platform/SystemInfo.h"
#include "platform/UserPrompt.h"
#include "selection/LogonBox.h"
#include "session/OperatorSession.h"

namespace {

constexpr int kClientWidth = 677;
constexpr int kClientHeight = 439;
constexpr int kButtonTop = 404;
constexpr int kButtonWidth = 77;
constexpr int kButtonHeight = 25;

QString fromPath(const std::filesystem::path& p) { return QFile::decodeName(p.c_str()); }

// Until the entry installs the module registry, starting a module says what is missing.
class TMissingModuleLauncher : public IModuleLauncher {
 public:
  int Launch(const QString&, int, const QString&) override {
    showMessage(QStringLiteral("処理を起動するためのインターフェースが実装されていません。\r"
                               "ライブラリのロードに失敗した可能性があります。"),
                PromptIcon::Error);
    return -1;
  }
};

// The start-up failure box has a single "Yes" button, which the user prompt does not offer.
void showYesOnlyError(const QString& text) {
  const QString title = applicationTitle();
  const QString shown = toDisplayLineBreaks(text);
  if (DialogAnswers::take(title, shown)) return;
  QMessageBox box(QMessageBox::Critical, title, shown);
  box.setObjectName(QStringLiteral("StartupErrorBox"));
  box.setTextFormat(Qt::PlainText);
  QPushButton* yes = box.addButton(QMessageBox::Yes);
  yes->setText(QStringLiteral("はい(&Y)"));
  box.setEscapeButton(yes);
  box.exec();
}

}  // namespace

void TForm1::prepareApplicationFont() {
  QFont::insertSubstitution(QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"));
  QFont::insertSubstitution(QStringLiteral("ＭＳ ゴシック"), QStringLiteral("IPAGothic"));
  QFont f(QStringLiteral("ＭＳ Ｐゴシック"));
  f.setPixelSize(13);
  QApplication::setFont(f);
}

TForm1::TForm1(const TWizardStartInfo& start, QWidget* parent) : QDialog(parent), start_(start) {
  builtInLauncher_ = std::make_unique<TMissingModuleLauncher>();
  launcher_ = builtInLauncher_.get();
  shared_ = &share_;
  buildForm();
  creationRefused_ = !runCreationSteps(start);
}

TForm1::~TForm1() {
  // The export job writes Kaldeo.ini when it goes; it reports a failure itself and never
  // throws out of its destructor.
  connection_.reset();
  connectProgress_.reset();
  job_.reset();
}

void TForm1::buildForm() {
  setObjectName(QStringLiteral("Form1"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFixedSize(kClientWidth, kClientHeight);
  QFont f(QStringLiteral("ＭＳ Ｐゴシック"));
  f.setPixelSize(13);
  setFont(f);

  wizard_ = new TxWizard(this);
  wizard_->setGeometry(0, 0, 673, 385);
  page1_ = new TPage1Intro(wizard_);
  page2_ = new TPage2Data(wizard_);
  page3_ = new TPage3Conditions(wizard_);
  page4_ = new TPage4File(wizard_);
  page5_ = new TPage5Summary(wizard_);
  // The family's other pages exist in the container until the target kind removes them.
  for (const QString& name : AllWizardPages()) {
    QWidget* p = nullptr;
    if (name == QLatin1String("page1"))
      p = page1_;
    else if (name == QLatin1String("page2"))
      p = page2_;
    else if (name == QLatin1String("page3"))
      p = page3_;
    else if (name == QLatin1String("page4"))
      p = page4_;
    else if (name == QLatin1String("page5"))
      p = page5_;
    else {
      p = new QWidget(wizard_);
      p->setObjectName(name);
    }
    wizard_->addPage(p);
  }

  auto* line = new QFrame(this);
  line->setObjectName(QStringLiteral("Bevel"));
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  line->setGeometry(0, 390, kClientWidth, 2);

  back_ = new QPushButton(this);
  back_->setObjectName(QStringLiteral("BackButton"));
  next_ = new QPushButton(this);
  next_->setObjectName(QStringLiteral("NextButton"));
  cancel_ = new QPushButton(QStringLiteral("ｷｬﾝｾﾙ"), this);
  cancel_->setObjectName(QStringLiteral("CancelButton"));
  back_->setGeometry(370, kButtonTop, kButtonWidth, kButtonHeight);
  next_->setGeometry(466, kButtonTop, kButtonWidth, kButtonHeight);
  cancel_->setGeometry(586, kButtonTop, kButtonWidth, kButtonHeight);
  next_->setDefault(true);

  wizard_->setActivePage(QStringLiteral("page1"));
  wizard_->setNextButton(next_);
  wizard_->setBackButton(back_);
  wizard_->setOnNextClicking(
      [this](bool finalState, bool& allow) { nextClicking(finalState, allow); });
  connect(wizard_, &TxWizard::OnNextClick, this, &TForm1::nextClick);
  connect(wizard_, &TxWizard::pageChanged, this, &TForm1::pageChanged);
  connect(cancel_, &QPushButton::clicked, this, &TForm1::cancelClicked);
  connect(page2_->selectButton, &QPushButton::clicked, this, &TForm1::chooseData);
  connect(page4_->browse, &QPushButton::clicked, this, &TForm1::browseFile);
  connect(page5_->checkButton, &QPushButton::clicked, this, &TForm1::previewBalances);
  connect(page3_->kikan, &TxKikanPanel16::mouseUp, this, &TForm1::periodMouseUp);

  setTabOrder(back_, next_);
  setTabOrder(next_, cancel_);

  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect s = screen->availableGeometry();
    move(s.x() + (s.width() - kClientWidth) / 2, s.y() + (s.height() - kClientHeight) / 2);
  }
}

void TForm1::refuse(const QString& text) { showMessage(text, PromptIcon::Error); }

bool TForm1::runCreationSteps(const TWizardStartInfo& start) {
  systemDrive_ = fromPath(platform::systemDriveRoot());
  resultCode_ = kResultFailed;
  wizard_->setActivePage(QStringLiteral("page1"));
  // The host has already chosen the file.
  if (start.hasCommandLine) {
    wizard_->removePage(QStringLiteral("page4"));
    page4_ = nullptr;
  }

  // AppInfo.ini beside the program, the job and the product version, as kaldeo-export.
  TJobStart jobStart =
      StartJob(platform::programFolder() /
                   QFile::encodeName(QFileInfo(QCoreApplication::applicationFilePath()).fileName())
                       .toStdString(),
               start.functionId, start.hostTargetFile);
  if (!jobStart.ok()) {
    refuse(jobStart.refusal);
    return false;
  }
  job_ = std::move(jobStart.job);
  // The host's file cannot be changed from here: a file the save would refuse is said now,
  // in one box, before anything is chosen, and the host hears the failure at once.
  if (start.hasCommandLine && !start.hostTargetFile.isEmpty()) {
    if (const QString problem = HostTargetProblem(*job_, start.hostTargetFile);
        !problem.isEmpty()) {
      refuse(problem);
      return false;
    }
  }
  defaultFolder_ = platform::documentsFolder();
  if (defaultFolder_.empty()) defaultFolder_ = platform::programFolder();
  setWindowTitle(job_->caption);

  const TFirstPageTexts texts =
      FirstPageTexts(job_->productName, job_->targetDisplayName, start.hostWindow != 0);
  page1_->upper->setText(texts.upper.join(QLatin1Char('\n')));
  page1_->lower->setText(texts.lower.join(QLatin1Char('\n')));
  page2_->caption->setText(texts.page2Caption);
  if (page4_) page4_->caption->setText(texts.page4Caption);

  // Pages this target kind does not use.
  for (const QString& name : AllWizardPages()) {
    if (IsWizardPageRemoved(name, job_->targetKind, start.hasCommandLine) &&
        wizard_->removePage(name)) {
      if (name == QLatin1String("page3")) page3_ = nullptr;
    }
  }
  if (page3_) page3_->kikan->setKikanMove(false);
  if (page4_) page4_->edit->setText(job_->targetFile);

  connectDataConnection();
  return true;
}

void TForm1::connectDataConnection() {
  connection_ = std::make_unique<TDataConnection>(*launcher_, *shared_, *job_);
  connection_->showProgress = [this](const QString& caption, const QString& text) {
    connectProgress_ = std::make_unique<TxAnimeProgressDialog>();
    connectProgress_->setCaption(caption);
    connectProgress_->setInfoLabel(text);
    connectProgress_->setAviFile(platform::programFolder() / "progress.avi");
    connectProgress_->setCancelBtnShow(false);
    connectProgress_->Show(this);
  };
  connection_->closeProgress = [this] {
    if (connectProgress_) connectProgress_->Close();
    connectProgress_.reset();
  };
  connection_->runWork = [this](const QString& caption, const QString& text, bool cancellable,
                                const std::function<void()>& work) {
    TxAnimeProgressDialog progress;
    progress.setCaption(caption);
    progress.setInfoLabel(text);
    progress.setAviFile(platform::programFolder() / "progress.avi");
    progress.setCancelBtnShow(cancellable);
    progress.RunWork(this, work);
  };
}

void TForm1::setModuleLauncher(IModuleLauncher* launcher) {
  launcher_ = launcher ? launcher : builtInLauncher_.get();
  if (job_) connectDataConnection();
}

void TForm1::setSharedDataExchange(ISharedDataExchange* shared) {
  shared_ = shared ? shared : &share_;
  setModuleLauncher(launcher_);
}

bool TForm1::startUpInitialisation() {
  const TDataModuleStart started = StartDataModule([this] {
    if (!job_) return;
    // The application's title, not Qt's display name: under X11 the display name would be
    // appended to the caption of every window.
    setApplicationTitle(job_->caption);
    setWindowTitle(job_->caption);
  });
  if (started.ok) return true;
  showYesOnlyError(started.message);
  return false;
}

void TForm1::chooseData() {
  if (!connection_) return;
  const bool chosen = connection_->OpenDataSelection();
  if (chosen) showDataInfo();
  if (!connection_->hasSelection()) page2_->clearRows();
}

void TForm1::showDataInfo() { page2_->setRows(DataInfoRows(accInf())); }

void TForm1::nextClicking(bool /*finalState*/, bool& allow) {
  allow = false;
  const QString page = wizard_->currentPageName();
  if (page == QLatin1String("page2")) {
    if (!connection_ || !connection_->hasSelection() || page2_->rowCount() == 0) {
      showMessage(QStringLiteral("会計データの選択が行われていません。\r"
                                 "「データ選択を開く」ボタンを押して選択して下さい。"),
                  PromptIcon::Warning);
      page2_->selectButton->setFocus();
      return;
    }
    if (!transferDataSet()) {
      page2_->selectButton->setFocus();
      return;
    }
    allow = true;
  } else if (page == QLatin1String("page3")) {
    if (!wizard_->page(QStringLiteral("page4"))) buildSummary();
    allow = true;
  } else if (page == QLatin1String("page4")) {
    const QString text = page4_->edit->text();
    const TargetFileCheck check =
        CheckTargetFile(text, systemDrive_, environment().windowsMajorVersion);
    if (check != TargetFileCheck::Ok) {
      showMessage(TargetFileMessage(check, systemDrive_), PromptIcon::Warning);
      page4_->edit->setFocus();
      return;
    }
    // A name or folder the save could not use is said here, where it can be mended, not at
    // 完了 after the work.
    const QString resolved = ResolveTargetFile(text, defaultFolder_);
    if (const QString problem = TargetNameProblem(QFile::encodeName(resolved).toStdString());
        !problem.isEmpty()) {
      showMessage(problem + QStringLiteral("\r") + resolved, PromptIcon::Warning);
      page4_->edit->setFocus();
      return;
    }
    // The save checks the same again; refusing here lets the user choose another file.
    const TOutputTargetCheck target = job_->CheckTarget(resolved);
    if (!target.ok()) {
      showMessage(TargetRefusedMessage(target), PromptIcon::Warning);
      page4_->edit->setFocus();
      return;
    }
    if (!confirmTargetCompany(resolved)) return;
    buildSummary();
    allow = true;
  } else {
    allow = true;
  }
}

bool TForm1::confirmTargetCompany(const QString& file) {
  // One file is remembered for every data set: the next company's run must not replace the
  // last company's file without a word.
  const std::optional<QString> other = ReadClientName(QFile::encodeName(file).toStdString());
  if (!other || *other == job_->clientName) return true;
  const QString folderName = QFile::decodeName(systemDef().dataPath.filename().c_str());
  const QString own = OwnTargetFileName(file, folderName, job_->clientName, job_->termNumber);
  const PromptResult answer = showMessage(ReplaceOtherCompanyQuestion(file, *other, own),
                                          PromptIcon::Warning, PromptButtons::YesNoCancel);
  if (answer == PromptResult::Yes) return true;
  if (answer == PromptResult::No) page4_->edit->setText(own);
  page4_->edit->setFocus();
  return false;
}

bool TForm1::transferDataSet() {
  const TDataSetFacts facts = TDataSetFacts::fromAccInf(accInf());
  // A year the period selector cannot lay out is refused before anything is taken over.
  const TPeriodPreset preset = PeriodPresetOf(facts);
  if (const std::optional<QString> refusal = DataSetYearRefusal(facts)) {
    showMessage(*refusal, PromptIcon::Warning);
    return false;
  }
  firstSlot_ = facts.firstSlot;
  if (page3_) {
    const TPeriodPreset p = preset;
    page3_->kikan->SetKikan(p.sime, p.kishu, p.kimatu, p.kaisi);
    page3_->kikan->setStno(p.startSlot);
    page3_->kikan->setEdno(p.endSlot);
    if (p.taxIncluded) (*p.taxIncluded ? page3_->zeikomi : page3_->zeinuki)->setChecked(true);
  }
  TransferDataSet(facts, fromPath(systemDef().dataPath), *job_);
  return true;
}

void TForm1::periodMouseUp() {
  // Movement is off: a click chooses the end of a range that always starts at the data
  // set's first slot.
  if (page3_) page3_->kikan->setStno(firstSlot_);
}

void TForm1::buildSummary() {
  TSummaryChoices c;
  if (page3_) {
    c.period.startSlot = page3_->kikan->Stno();
    c.period.endSlot = page3_->kikan->Edno();
    c.period.lastSlot = page3_->kikan->LastNo();
    c.taxIncludedSelected = page3_->zeikomi->isChecked();
  } else {
    c.period = {job_->startSlot, job_->endSlot, job_->lastSlot};
    c.taxIncludedSelected = job_->taxBasis != 1;
  }
  c.startedByHost = page4_ == nullptr;
  c.targetFileText = page4_ ? page4_->edit->text() : QString();
  c.defaultFolder = defaultFolder_;
  QStringList lines = BuildSummary(*job_, c);
  // One line with the balance check's count of warnings, under the conditions it ran with.
  const QString checkLine = BalanceCheckSummaryLine(runBalanceChecks());
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (!lines[i].startsWith(QStringLiteral(" 消費税計算区分"))) continue;
    lines.insert(i + 1, checkLine);
    break;
  }
  page5_->memo->clear();
  page5_->memo->setPlainText(lines.join(QLatin1Char('\n')));
}

std::optional<TBalanceCheckResult> TForm1::runBalanceChecks(bool* cancelled) {
  // The whole trial balance is read: off the GUI thread, with a window that paints and a
  // キャンセル that leaves the check undone.
  std::optional<TBalanceCheckResult> result;
  TxAnimeProgressDialog progress;
  progress.setCaption(QStringLiteral("残高の集計中"));
  progress.setInfoLabel(QStringLiteral("残高を集計中です…"));
  progress.setAviFile(platform::programFolder() / "progress.avi");
  progress.setCancelBtnShow(true);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  progress.RunWork(this, [&] { result = RunWizardBalanceChecks(*job_); });
  QApplication::restoreOverrideCursor();
  if (cancelled) *cancelled = progress.Cancelled();
  return result;
}

void TForm1::previewBalances() {
  // Computed afresh: the books may have changed since the summary was made.
  bool cancelled = false;
  const std::optional<TBalanceCheckResult> result = runBalanceChecks(&cancelled);
  if (!result) {
    if (!cancelled) showMessage(QStringLiteral("残高を集計できませんでした。"), PromptIcon::Error);
    return;
  }
  TBalancePreviewDialog dialog(*result, this);
  dialog.exec();
}

void TForm1::pageChanged(const QString& name) {
  // Each page takes the keys at the same control every time: what one types goes where one
  // expects, also when the mouse rests elsewhere.
  if (name == QLatin1String("page2") && page2_->rowCount() == 0) page2_->selectButton->setFocus();
  if (name == QLatin1String("page3")) page3_->kikan->setFocus(Qt::TabFocusReason);
  if (name == QLatin1String("page4")) {
    page4_->edit->setFocus(Qt::TabFocusReason);
    page4_->edit->selectAll();
  }
}

void TForm1::nextClick(bool finalState) {
  if (finalState) finish();
}

void TForm1::finish() {
  // The trial balance read and the save run off the GUI thread: the window paints, and
  // キャンセル or Esc end the work before the file is replaced (the save itself is atomic).
  TFinishResult r;
  {
    TxAnimeProgressDialog progress;
    progress.setCaption(QStringLiteral("連動データの作成中"));
    progress.setInfoLabel(QStringLiteral("連動データの作成中です…"));
    progress.setAviFile(platform::programFolder() / "progress.avi");
    progress.setCancelBtnShow(true);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    progress.RunWork(this, [&] { r = RunFinishing(*job_); });
    QApplication::restoreOverrideCursor();
  }
  if (r.outcome == FinishOutcome::Cancelled) {
    // Nothing was written; every choice stays for another try or the wizard's own Cancel.
    showMessage(CancelledMessage(), PromptIcon::Information);
    next_->setFocus();
    return;
  }
  if (!r.exportErrorText.isEmpty()) showMessage(r.exportErrorText, PromptIcon::Error);

  if (r.outcome == FinishOutcome::Created) {
    if (!start_.startedByHost()) showMessage(CreatedMessage(), PromptIcon::Information);
    closeByProgram(ResultCodeOf(r.outcome));
    return;
  }
  showMessage(FailedMessage(), PromptIcon::Error);
  if (!r.otherErrorText.isEmpty()) showMessage(r.otherErrorText, PromptIcon::Error);
  // A file that could not be saved where it was to go is mended on page 4, with every choice
  // kept; a host's file, broken data or a lost database cannot be mended from here.
  if (r.targetFault && page4_ && !fatalDatabaseError() &&
      wizard_->setActivePage(QStringLiteral("page4"))) {
    page4_->edit->setFocus();
    return;
  }
  closeByProgram(ResultCodeOf(r.outcome));
}

void TForm1::browseFile() {
  std::unique_ptr<QFileDialog> owned(CreateTargetFileDialog(this, fromPath(defaultFolder_)));
  QFileDialog& dlg = *owned;
  const QString current = page4_->edit->text();
  if (!current.isEmpty() && QFileInfo(current).isFile()) dlg.selectFile(current);
  if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
    page4_->edit->setText(dlg.selectedFiles().constFirst());
}

void TForm1::cancelClicked() {
  const PromptResult answer =
      showMessage(QStringLiteral("[キャンセル]ボタンが押されました。\r"
                                 "連動データの作成ウィザードを終了してもよろしいですか？\r"),
                  PromptIcon::Information, PromptButtons::YesNo);
  if (answer == PromptResult::Yes) closeByProgram(kResultCancelled);
}

void TForm1::reject() { cancelClicked(); }

void TForm1::closeForStop() {
  if (closed_) return;
  // Their own event loops have to end before the form can: a question left waiting would
  // keep the run alive with nobody to answer it.
  closeModalWindows(this);
  QTimer::singleShot(0, this, [this] {
    if (closed_) return;
    // Work on a thread of its own still uses the databases the close path closes: it ends at
    // its next safe point on the stop, and the close follows.
    if (TxAnimeProgressDialog::workRunning() > 0) {
      QTimer::singleShot(50, this, &TForm1::closeForStop);
      return;
    }
    closeByProgram(kResultFailed);
  });
}

void TForm1::closeByProgram(int resultCode) {
  resultCode_ = resultCode;
  closingByProgram_ = true;
  close();
  closingByProgram_ = false;
}

void TForm1::closeEvent(QCloseEvent* e) {
  if (closed_) {
    e->accept();
    return;
  }
  // A close from outside the program's own code (title bar, Alt+F4, the host) is a cancel.
  if (!closingByProgram_) resultCode_ = kResultCancelled;
  // Before the window goes: the data set's information file, the logon entry, the shared
  // data and the system database.
  CloseWizardSession(connection_.get(), loggedOn_);
  // A shared data set left taken out is no success, whatever became of the file: the host
  // and the exit code hear of it (the message has said why).
  if (connection_ && connection_->shareFailed()) resultCode_ = kResultFailed;
  closed_ = true;
  e->accept();
  emit wizardClosed(resultCode_);
}

void TForm1::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (shownOnce_) return;
  shownOnce_ = true;
  // After the message loop has started, so that the window is there behind the logon.
  QTimer::singleShot(0, this, &TForm1::logonAtFirstShow);
}

void TForm1::logonAtFirstShow() {
  repaint();
  systemDef().appNameForMessages = QStringLiteral("カルデオ連動コンポーネント");
  bool goOn = false;
  if (firstShowLogon_) {
    goOn = firstShowLogon_();
  } else {
    {
      TLogonBox logon;
      loggedOn_ = logon.ready() && logon.exec() == QDialog::Accepted;
    }
    goOn = LoadAfterLogon(loggedOn_);
    // LoadAfterLogon has removed the entry and let go of the system database.
    if (!goOn) loggedOn_ = false;
  }
  if (!goOn) closeByProgram(kResultFailed);
}
