#include "controls/TxAnimeProgressDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <thread>

#include "controls/TxBusyIndicator.h"
#include "platform/StopSignals.h"
#include "platform/UserPrompt.h"

namespace {
constexpr int kClientWidth = 380;
constexpr int kClientHeight = 100;

int g_workRunning = 0;

// The progress window ignores Escape, the window manager's close and being ended from outside
// (the stop path ends every modal window): it goes away only when its owner closes it, after
// the work it stands for has ended. While work that may be cancelled runs, each of these
// cancels it instead.
class TxProgressForm : public QDialog {
 public:
  TxProgressForm() : QDialog(nullptr) { setObjectName(QStringLiteral("TxProgressForm")); }
  bool allowClose = false;
  std::function<void()> cancelWork;

  void done(int r) override {
    if (allowClose) {
      QDialog::done(r);
    } else if (cancelWork) {
      cancelWork();
    }
  }

 protected:
  void reject() override {
    if (allowClose) {
      QDialog::reject();
    } else if (cancelWork) {
      cancelWork();
    }
  }
  void closeEvent(QCloseEvent* e) override {
    if (allowClose) {
      QDialog::closeEvent(e);
    } else {
      if (cancelWork) cancelWork();
      e->ignore();
    }
  }
};

// The prompts of work on another thread: shown by the thread that owns `context` (the GUI
// thread), which runs an event loop while the work waits for the answer.
class ForwardingPrompt : public UserPrompt {
 public:
  explicit ForwardingPrompt(QObject* context) : context_(context) {}
  PromptResult show(const PromptRequest& request) override {
    PromptResult result = PromptResult::Cancel;
    QMetaObject::invokeMethod(
        context_, [&] { result = userPrompt().show(request); }, Qt::BlockingQueuedConnection);
    return result;
  }
  void requestTerminate() override {
    QMetaObject::invokeMethod(
        context_, [] { userPrompt().requestTerminate(); }, Qt::BlockingQueuedConnection);
  }

 private:
  QObject* context_;
};

QString toQString(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

void waitMilliseconds(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QThread::msleep(1);
}
}  // namespace

TxAnimeProgressDialog::TxAnimeProgressDialog(QObject* parent) : QObject(parent) {}

TxAnimeProgressDialog::~TxAnimeProgressDialog() {
  if (parent_) parent_->setEnabled(true);
  movie_.reset();
  form_.reset();
}

QWidget* TxAnimeProgressDialog::Handle() const { return form_.get(); }

bool TxAnimeProgressDialog::hasAnimation() const { return movie_ && movie_->isValid(); }

bool TxAnimeProgressDialog::builtInAnimationRunning() const {
  return busy_ && busy_->isVisible() && busy_->running();
}

int TxAnimeProgressDialog::workRunning() { return g_workRunning; }

void TxAnimeProgressDialog::setCaption(const QString& text) {
  caption_ = text;
  if (shown_ && form_) form_->setWindowTitle(text);
}

void TxAnimeProgressDialog::setInfoLabel(const QString& text) {
  info_ = text;
  if (shown_ && label_) {
    label_->setText(text);
    form_->repaint();
    waitMilliseconds(1);
  }
}

void TxAnimeProgressDialog::setLabelPosition(TxLabelPosition p) {
  labelPosition_ = p;
  if (shown_ && form_) layoutForm();
}

void TxAnimeProgressDialog::setAviFile(const std::filesystem::path& file) {
  aviFile_ = file;
  if (shown_ && form_) {
    loadAnimation();
    startAnimation(animeActive_);
  }
}

void TxAnimeProgressDialog::setAnimeActive(bool on) {
  animeActive_ = on;
  if (shown_ && form_) {
    startAnimation(on);
    form_->update();
  }
}

void TxAnimeProgressDialog::loadAnimation() {
  if (animate_) animate_->setMovie(nullptr);
  movie_.reset();
  // The window's own animation wherever no file plays.
  const auto useBuiltIn = [this] {
    if (animate_) animate_->hide();
    if (busy_) busy_->show();
  };
  if (aviFile_.empty()) return useBuiltIn();
  std::error_code ec;
  if (!std::filesystem::exists(aviFile_, ec)) {
    aviFile_.clear();
    return useBuiltIn();
  }
  auto movie = std::make_unique<QMovie>(toQString(aviFile_));
  if (!movie->isValid()) return useBuiltIn();  // not a format Qt can play: no error
  movie_ = std::move(movie);
  animate_->setMovie(movie_.get());
  animate_->show();
  if (busy_) busy_->hide();
}

void TxAnimeProgressDialog::startAnimation(bool on) {
  if (busy_) {
    if (on && !movie_)
      busy_->start();
    else
      busy_->stop();
    busy_->update();
  }
  if (!movie_) return;
  if (on) {
    if (movie_->state() != QMovie::Running) movie_->start();
  } else {
    movie_->stop();
  }
}

void TxAnimeProgressDialog::buildForm() {
  form_ = std::make_unique<TxProgressForm>();
  form_->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  animate_ = new QLabel(form_.get());
  animate_->setObjectName(QStringLiteral("Animate"));
  animate_->setAlignment(Qt::AlignCenter);
  animate_->setScaledContents(false);
  busy_ = new TxBusyIndicator(form_.get());
  busy_->hide();
  label_ = new QLabel(form_.get());
  label_->setObjectName(QStringLiteral("InfoLabel"));
  cancelButton_ = new QPushButton(QStringLiteral("キャンセル"), form_.get());
  cancelButton_->setObjectName(QStringLiteral("CancelButton"));
  cancelButton_->setAutoDefault(false);
  connect(cancelButton_, &QPushButton::clicked, this, &TxAnimeProgressDialog::requestCancel);
}

void TxAnimeProgressDialog::layoutForm() {
  form_->setWindowTitle(caption_);
  form_->setFixedSize(kClientWidth, kClientHeight);
  animate_->setGeometry(20, 16, 32, 32);
  const int lineHeight = QFontMetrics(form_->font()).height();
  if (labelPosition_ == xlpRight) {
    label_->setGeometry(60, 24, 300, lineHeight);
  } else {
    label_->setGeometry(20, 52, 300, lineHeight);
  }
  label_->setText(info_);
  if (cancelBtnShow_) {
    cancelButton_->setGeometry(152, 67, 76, 23);
    cancelButton_->show();
  } else {
    // Without the button the text and the animation move down to the middle.
    cancelButton_->hide();
    const int half = kClientHeight / 2;
    label_->move(label_->x(), labelPosition_ == xlpRight ? half - 8 : half + 20);
    animate_->move(animate_->x(), half - 20);
  }
  busy_->setGeometry(animate_->geometry());
}

void TxAnimeProgressDialog::centreOverParent() {
  QRect rect = owner_ ? parent_->frameGeometry() : savedPlacement_;
  const QSize size = form_->frameGeometry().size();
  if (rect.isEmpty()) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen) {
      const QRect s = screen->availableGeometry();
      form_->move(s.x() + (s.width() - size.width()) / 2, s.y() + (s.height() - size.height()) / 2);
    }
    form_->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    return;
  }
  form_->move(rect.x() + (rect.width() - size.width()) / 2,
              rect.y() + (rect.height() - size.height()) / 2);
}

void TxAnimeProgressDialog::prepareShow(QWidget* owner) {
  owner_ = owner;
  if (owner) parent_ = owner->window();
  savedPlacement_ = parent_ ? parent_->normalGeometry() : QRect();

  if (!form_) buildForm();
  if (owner) form_->setFont(owner->window()->font());
  if (parent_) {
    form_->winId();
    if (QWindow* pw = parent_->windowHandle()) form_->windowHandle()->setTransientParent(pw);
  }
  layoutForm();
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect s = screen->availableGeometry();
    form_->move(s.x() + (s.width() - kClientWidth) / 2, s.y() + (s.height() - kClientHeight) / 2);
  }
  loadAnimation();

  cancelled_ = false;
  shown_ = true;
  animeActive_ = true;
  startAnimation(true);
}

void TxAnimeProgressDialog::releaseForm() {
  shown_ = false;
  movie_.reset();
  form_.reset();
  animate_ = nullptr;
  busy_ = nullptr;
  label_ = nullptr;
  cancelButton_ = nullptr;
  emit closed();
}

void TxAnimeProgressDialog::requestCancel() {
  if (cancelled_ || !cancelBtnShow_) return;
  cancelled_ = true;
  if (!workCancel_) return;
  workCancel_->cancel();
  // The work ends at its next safe point; until then the window says that it is ending.
  if (cancelButton_) cancelButton_->setEnabled(false);
  if (label_) label_->setText(QStringLiteral("処理を中止しています…"));
}

void TxAnimeProgressDialog::Show(QWidget* owner) {
  prepareShow(owner);

  if (onShow_) {
    captured_ = nullptr;
    auto* form = static_cast<TxProgressForm*>(form_.get());
    form->setWindowModality(Qt::ApplicationModal);
    QTimer::singleShot(0, form, [this, form] {
      try {
        onShow_();
      } catch (...) {
        captured_ = std::current_exception();
      }
      form->allowClose = true;
      form->accept();
    });
    form->exec();
    releaseForm();
    if (captured_) {
      std::exception_ptr e = captured_;
      captured_ = nullptr;
      std::rethrow_exception(e);
    }
    return;
  }

  if (parent_) {
    form_->setAttribute(Qt::WA_ShowWithoutActivating);
    centreOverParent();
    parent_->setEnabled(false);
    form_->show();
  } else {
    form_->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    form_->show();
  }
  // Let the window paint before the caller's work keeps the event loop busy.
  QCoreApplication::processEvents();
  waitMilliseconds(50);
}

void TxAnimeProgressDialog::Close() {
  if (parent_) parent_->setEnabled(true);
  shown_ = false;
  if (!form_) return;
  releaseForm();
}

void TxAnimeProgressDialog::RunWork(QWidget* owner, const std::function<void()>& work) {
  // The window takes the keys (Esc, キャンセル) while it is up; they go back afterwards.
  const QPointer<QWidget> active = QApplication::activeWindow();
  prepareShow(owner);
  auto* form = static_cast<TxProgressForm*>(form_.get());
  form->setWindowModality(Qt::ApplicationModal);
  if (parent_) centreOverParent();
  platform::WorkCancel cancel;
  workCancel_ = &cancel;
  form->cancelWork = [this] { requestCancel(); };

  // The loop below waits for `ended`, which only the posted call sets: the work and its
  // thread are over before this frame goes.
  bool ended = false;
  QEventLoop loop;
  std::exception_ptr failure;
  ++g_workRunning;
  std::thread worker([&] {
    {
      const platform::WorkCancelScope cancelScope(cancel);
      ForwardingPrompt prompt(this);
      const ScopedThreadUserPrompt promptScope(&prompt);
      try {
        work();
      } catch (...) {
        failure = std::current_exception();
      }
    }
    QMetaObject::invokeMethod(
        this,
        [&] {
          ended = true;
          loop.quit();
        },
        Qt::QueuedConnection);
  });
  form->show();
  form->activateWindow();
  if (cancelButton_->isVisible()) cancelButton_->setFocus();
  loop.exec();
  // A quit of the application ends every event loop of this thread at once; the work still
  // has to end before anything it uses may be touched.
  while (!ended) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  worker.join();
  --g_workRunning;
  workCancel_ = nullptr;
  form->cancelWork = nullptr;
  form->allowClose = true;
  if (parent_) parent_->setEnabled(true);
  releaseForm();
  if (active && active->isVisible()) {
    active->activateWindow();
#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
    // At once, not when the window system answers: the caller sets the focus next, and a
    // focus set in a window that is not active yet is not shown.
    QApplication::setActiveWindow(active);
#endif
  }
  if (failure) std::rethrow_exception(failure);
}
