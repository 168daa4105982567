#include "controls/TxAnimeProgressDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWindow>

namespace {
constexpr int kClientWidth = 380;
constexpr int kClientHeight = 100;

// The progress window ignores Escape and the window manager's close: it goes away only
// when its owner closes it, after the work it stands for has ended.
class TxProgressForm : public QDialog {
 public:
  TxProgressForm() : QDialog(nullptr) { setObjectName(QStringLiteral("TxProgressForm")); }
  bool allowClose = false;

 protected:
  void reject() override {
    if (allowClose) QDialog::reject();
  }
  void closeEvent(QCloseEvent* e) override {
    if (allowClose) {
      QDialog::closeEvent(e);
    } else {
      e->ignore();
    }
  }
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
  if (aviFile_.empty()) return;
  std::error_code ec;
  if (!std::filesystem::exists(aviFile_, ec)) {
    aviFile_.clear();
    return;
  }
  auto movie = std::make_unique<QMovie>(toQString(aviFile_));
  if (!movie->isValid()) return;  // not a format Qt can play: no animation, no error
  movie_ = std::move(movie);
  animate_->setMovie(movie_.get());
}

void TxAnimeProgressDialog::startAnimation(bool on) {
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
  label_ = new QLabel(form_.get());
  label_->setObjectName(QStringLiteral("InfoLabel"));
  cancelButton_ = new QPushButton(QStringLiteral("キャンセル"), form_.get());
  cancelButton_->setObjectName(QStringLiteral("CancelButton"));
  cancelButton_->setAutoDefault(false);
  connect(cancelButton_, &QPushButton::clicked, this, [this] { cancelled_ = true; });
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

void TxAnimeProgressDialog::Show(QWidget* owner) {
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
    shown_ = false;
    movie_.reset();
    form_.reset();
    animate_ = nullptr;
    label_ = nullptr;
    cancelButton_ = nullptr;
    emit closed();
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
  movie_.reset();
  form_.reset();
  animate_ = nullptr;
  label_ = nullptr;
  cancelButton_ = nullptr;
  emit closed();
}
