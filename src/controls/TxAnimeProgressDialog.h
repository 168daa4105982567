#pragma once
// A small waiting window with an animation and one line of text, shown while the program
// works. It centres itself over the window it belongs to and disables that window until
// Close. The animation is a file played with QMovie when Qt can read it, else the built-in
// animation chosen (CommonAVI), drawn frame by frame, else the window's own turning ring
// (TxBusyIndicator). Frames move on whenever the event loop runs.
//
// Long work goes through RunWork: the work runs on a thread of its own while this thread
// runs the window's event loop, so the text and the animation paint, and キャンセル or Esc
// reach the work at once (as a platform::WorkCancel it looks at at its safe points).
//
// Child object names: the window "TxProgressForm", the text "InfoLabel", the animation
// "Animate" (the window's own one "BusyIndicator"), the button "CancelButton".
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>

class QDialog;
class QLabel;
class QMovie;
class QPixmap;
class QPushButton;
class QTimer;
class QWidget;
class TxBusyIndicator;

namespace platform {
class WorkCancel;
}

enum TxLabelPosition { xlpRight, xlpBottom };

// The built-in animations (the platform's stock ones, drawn here): searching, copying,
// deleting.
enum TCommonAVI {
  aviNone,
  aviFindFolder,
  aviFindFile,
  aviFindComputer,
  aviCopyFiles,
  aviCopyFile,
  aviRecycleFile,
  aviEmptyRecycle,
  aviDeleteFile
};

class TxAnimeProgressDialog : public QObject {
  Q_OBJECT

 public:
  explicit TxAnimeProgressDialog(QObject* parent = nullptr);
  ~TxAnimeProgressDialog() override;  // enables the parent window again

  // The progress window while it is shown, else nullptr.
  QWidget* Handle() const;
  // The window to centre over and to disable while shown.
  QWidget* ParentHandle() const { return parent_; }
  void setParentHandle(QWidget* w) { parent_ = w; }

  QString Caption() const { return caption_; }
  void setCaption(const QString& text);
  QString InfoLabel() const { return info_; }
  void setInfoLabel(const QString& text);  // while shown: repainted at once
  TxLabelPosition LabelPosition() const { return labelPosition_; }
  void setLabelPosition(TxLabelPosition p);
  std::filesystem::path AviFile() const { return aviFile_; }
  void setAviFile(const std::filesystem::path& file);  // while shown: loaded, or cleared if missing
  TCommonAVI CommonAVI() const { return commonAvi_; }
  void setCommonAVI(TCommonAVI avi);  // while shown: started at once
  bool AnimeActive() const { return animeActive_; }
  void setAnimeActive(bool on);
  bool CancelBtnShow() const { return cancelBtnShow_; }
  void setCancelBtnShow(bool on) { cancelBtnShow_ = on; }  // takes effect at the next Show

  // Work to run inside a modal loop while the window is shown (OnShow). An exception it
  // raises closes the window and is raised again from Show.
  void setOnShow(std::function<void()> work) { onShow_ = std::move(work); }

  // Set by the Cancel button (and Esc during RunWork); callers that offer it poll this
  // between their steps.
  bool Cancelled() const { return cancelled_; }
  bool Shown() const { return shown_; }
  // True when an animation file is loaded and readable, or a built-in animation is set.
  bool hasAnimation() const;
  // The frame of the built-in animation (moves on while it plays).
  int animationFrame() const { return frame_; }
  // One frame of a built-in animation, 32 by 32 pixels.
  static QPixmap BuiltInFrame(TCommonAVI avi, int frame);
  // The window's own turning ring plays (neither a file nor a built-in animation).
  bool builtInAnimationRunning() const;

  // Shows the window over `owner` (its top-level window becomes the parent window), or over
  // the ParentHandle set before when owner is nullptr.
  void Show(QWidget* owner = nullptr);
  // Enables the parent window again and frees the progress window. Safe when nothing is shown.
  void Close();

  // Shows the window modally over owner and runs work on a thread of its own until it ends;
  // this thread meanwhile runs the window's event loop. The work's user prompts are shown
  // from this thread, its answers handed back. With CancelBtnShow, キャンセル and Esc cancel
  // the work (platform::WorkCancel; Cancelled() turns true); without it the window waits for
  // the work's end. The window closes when the work has ended, also when this thread's event
  // loops were told to quit meanwhile; an exception of the work is raised again here. The work
  // must not touch widgets.
  void RunWork(QWidget* owner, const std::function<void()>& work);
  // RunWork calls of this process under way (on the GUI thread): the state the work uses is
  // not to be touched meanwhile.
  static int workRunning();

 signals:
  // OnClose: the progress window went away (Close, or the end of an OnShow run).
  void closed();

 private:
  void buildForm();
  void layoutForm();
  void loadAnimation();
  void startAnimation(bool on);
  void centreOverParent();
  void nextFrame();
  void prepareShow(QWidget* owner);
  void releaseForm();
  void requestCancel();

  QPointer<QWidget> owner_;
  QPointer<QWidget> parent_;
  QRect savedPlacement_;
  std::unique_ptr<QDialog> form_;
  QLabel* animate_ = nullptr;
  TxBusyIndicator* busy_ = nullptr;
  QLabel* label_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  std::unique_ptr<QMovie> movie_;
  TCommonAVI commonAvi_ = aviNone;
  bool builtIn_ = false;  // the built-in animation is in use (no playable file)
  int frame_ = 0;
  QTimer* frameTimer_ = nullptr;
  QString caption_;
  QString info_;
  TxLabelPosition labelPosition_ = xlpRight;
  std::filesystem::path aviFile_;
  bool animeActive_ = false;
  bool cancelBtnShow_ = true;
  bool cancelled_ = false;
  bool shown_ = false;
  std::function<void()> onShow_;
  std::exception_ptr captured_;
  platform::WorkCancel* workCancel_ = nullptr;  // while RunWork runs
};
