/*
 * Paints a ring of dots and moves the brightest one on with a 100 ms timer. start and stop switch
 * that timer, its ticks advance step_ and request a repaint, and paintEvent derives each dot's
 * opacity from step_.
 */
#include "controls/TxBusyIndicator.h"

#include <QPainter>
#include <cmath>
#include <numbers>

TxBusyIndicator::TxBusyIndicator(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("BusyIndicator"));
  timer_.setInterval(100);
  connect(&timer_, &QTimer::timeout, this, [this] {
    step_ = (step_ + 1) % kDots;
    update();
  });
}

void TxBusyIndicator::start() {
  if (!timer_.isActive()) timer_.start();
}

void TxBusyIndicator::stop() { timer_.stop(); }

void TxBusyIndicator::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  const QPointF centre(width() / 2.0, height() / 2.0);
  const double side = std::min(width(), height());
  const double radius = side * 0.36;
  const double dot = side * 0.09;
  const QColor bright = palette().color(QPalette::Highlight);
  for (int i = 0; i < kDots; ++i) {
    // The dots behind the bright one fade out, so the ring reads as turning clockwise.
    const int behind = (step_ - i + kDots) % kDots;
    // At step 2, dot 2 has alpha 1.0, dot 1 has 0.89 and dot 3, seven behind, has 0.23; a stopped
    // ring is evenly dim.
    QColor c = bright;
    c.setAlphaF(running() ? 1.0 - 0.11 * behind : 0.35);
    p.setBrush(c);
    const double angle = 2 * std::numbers::pi * i / kDots - std::numbers::pi / 2;
    p.drawEllipse(centre + QPointF(std::cos(angle), std::sin(angle)) * radius, dot, dot);
  }
}
