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
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <cmath>
#include <thread>

#include "controls/TxBusyIndicator.h"
#include "platform/StopSignals.h"
#include "platform/UserPrompt.h"

namespace {
constexpr int kClientWidth = 380;
constexpr int kFrames = 16;
constexpr int kFrameMilliseconds = 70;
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

namespace {

void drawFolder(QPainter& p, const QRectF& r) {
  p.setPen(QPen(QColor(150, 110, 20), 1));
  p.setBrush(QColor(240, 200, 80));
  QPainterPath path;
  path.moveTo(r.left(), r.top() + 2);
  path.lineTo(r.left() + r.width() * 0.4, r.top() + 2);
  path.lineTo(r.left() + r.width() * 0.5, r.top());
  path.lineTo(r.right(), r.top());
  path.lineTo(r.right(), r.bottom());
  path.lineTo(r.left(), r.bottom());
  path.closeSubpath();
  p.drawPath(path);
}

void drawSheet(QPainter& p, const QPointF& centre) {
  const QRectF r(centre.x() - 4, centre.y() - 5, 8, 10);
  p.setPen(QPen(QColor(90, 90, 90), 1));
  p.setBrush(Qt::white);
  p.drawRect(r);
  p.setPen(QPen(QColor(80, 120, 200), 1));
  for (int i = 0; i < 3; ++i)
    p.drawLine(QPointF(r.left() + 2, r.top() + 3 + 2 * i),
               QPointF(r.right() - 2, r.top() + 3 + 2 * i));
}

}  // namespace

QPixmap TxAnimeProgressDialog::BuiltInFrame(TCommonAVI avi, int frame) {
  QPixmap pm(32, 32);
  pm.fill(Qt::transparent);
  if (avi == aviNone) return pm;
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const double t = static_cast<double>(frame % kFrames) / kFrames;  // 0 .. <1
  switch (avi) {
    case aviFindFolder:
    case aviFindFile:
    case aviFindComputer: {
      // A magnifier circling over what is searched.
      if (avi == aviFindFile)
        drawSheet(p, QPointF(16, 17));
      else
        drawFolder(p, QRectF(7, 11, 18, 13));
      const double a = t * 2 * 3.14159265358979;
      const QPointF c(16 + 8 * std::cos(a), 15 + 7 * std::sin(a));
      p.setPen(QPen(QColor(60, 60, 60), 2));
      p.drawLine(c + QPointF(3.5, 3.5), c + QPointF(7, 7));
      p.setPen(QPen(QColor(60, 60, 60), 1.5));
      p.setBrush(QColor(200, 230, 255, 180));
      p.drawEllipse(c, 4.5, 4.5);
      break;
    }
    case aviCopyFiles:
    case aviCopyFile: {
      // A sheet flying in an arc from one folder to the other.
      drawFolder(p, QRectF(1, 19, 10, 8));
      drawFolder(p, QRectF(21, 19, 10, 8));
      const double x = 6 + 20 * t;
      const double y = 18 - 14 * std::sin(t * 3.14159265358979);
      drawSheet(p, QPointF(x, y));
      break;
    }
    default: {
      // A sheet dropping into the bin.
      p.setPen(QPen(QColor(80, 80, 80), 1));
      p.setBrush(QColor(190, 200, 210));
      p.drawRect(QRectF(9, 18, 14, 12));
      p.drawLine(QPointF(7, 18), QPointF(25, 18));
      drawSheet(p, QPointF(16, 2 + 16 * t));
      p.setBrush(QColor(190, 200, 210));
      p.drawRect(QRectF(9, 20, 14, 10));
      break;
    }
  }
  return pm;
}

TxAnimeProgressDialog::TxAnimeProgressDialog(QObject* parent) : QObject(parent) {
  frameTimer_ = new QTimer(this);
  frameTimer_->setInterval(kFrameMilliseconds);
  connect(frameTimer_, &QTimer::timeout, this, &TxAnimeProgressDialog::nextFrame);
}

void TxAnimeProgressDialog::nextFrame() {
  if (!builtIn_ || !animate_) return;
  frame_ = (frame_ + 1) % kFrames;
  animate_->setPixmap(BuiltInFrame(commonAvi_, frame_));
}

void TxAnimeProgressDialog::setCommonAVI(TCommonAVI avi) {
  commonAvi_ = avi;
  if (shown_ && form_) {
    loadAnimation();
    startAnimation(animeActive_);
  }
}

TxAnimeProgressDialog::~TxAnimeProgressDialog() {
  if (parent_) parent_->setEnabled(true);
  frameTimer_->stop();
  movie_.reset();
  form_.reset();
}

QWidget* TxAnimeProgressDialog::Handle() const { return form_.get(); }

bool TxAnimeProgressDialog::hasAnimation() const {
  return (movie_ && movie_->isValid()) || commonAvi_ != aviNone;
}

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
  frameTimer_->stop();
  builtIn_ = false;
  if (animate_) {
    animate_->setMovie(nullptr);
    animate_->clear();
  }
  movie_.reset();
  const auto showAnimate = [this] {
    if (animate_) animate_->show();
    if (busy_) busy_->hide();
  };
  std::error_code ec;
  if (!aviFile_.empty() && !std::filesystem::exists(aviFile_, ec)) aviFile_.clear();
  if (!aviFile_.empty()) {
    auto movie = std::make_unique<QMovie>(toQString(aviFile_));
    // A format Qt cannot play is no error: the built-in animation stands in.
    if (movie->isValid()) {
      movie_ = std::move(movie);
      animate_->setMovie(movie_.get());
      showAnimate();
      return;
    }
  }
  if (commonAvi_ != aviNone && animate_) {
    builtIn_ = true;
    frame_ = 0;
    animate_->setPixmap(BuiltInFrame(commonAvi_, frame_));
    showAnimate();
    return;
  }
  // Neither a file that plays nor a chosen animation: the window's own turning ring.
  if (animate_) animate_->hide();
  if (busy_) busy_->show();
}

void TxAnimeProgressDialog::startAnimation(bool on) {
  if (busy_) {
    if (on && !movie_ && !builtIn_)
      busy_->start();
    else
      busy_->stop();
    busy_->update();
  }
  if (builtIn_) {
    if (on)
      frameTimer_->start();
    else
      frameTimer_->stop();
    return;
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
  frameTimer_->stop();
  builtIn_ = false;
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
  frameTimer_->stop();
  builtIn_ = false;
  if (!form_) return;
  releaseForm();
}

void TxAnimeProgressDialog::RunWork(QWidget* owner, const std::function<void()>& work) {
  // The window takes the keys (Esc, キャンセル) while it is up; they go back afterwards. Right
  // after a dialog closes no window may be active yet (the window system has not said which
  // one has the keys now): they then go back to the owner's window, or nobody would get them
  // where no window manager hands them on (seen as keys typed into the void under Xvfb).
  QPointer<QWidget> active = QApplication::activeWindow();
  if (!active && owner) active = owner->window();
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
