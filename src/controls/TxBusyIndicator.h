#pragma once
// The progress window's own animation: a ring of dots whose bright dot goes round, painted
// by the widget itself. It stands in where no animation file can be played (the product's
// progress.avi is a Windows video that Qt cannot read), so that a window of a long step
// always shows that the program is at work.
#include <QTimer>
#include <QWidget>

class TxBusyIndicator : public QWidget {
 public:
  explicit TxBusyIndicator(QWidget* parent = nullptr);

  void start();
  void stop();
  bool running() const { return timer_.isActive(); }
  // The dot drawn brightest, 0 to kDots - 1; it moves on at every tick.
  int step() const { return step_; }
  static constexpr int kDots = 8;

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  QTimer timer_;
  int step_ = 0;
};
