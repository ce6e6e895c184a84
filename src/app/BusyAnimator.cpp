/*
 * Loads eight frames at the start and swaps the label's picture on a half-second timer, so a full
 * turn takes four seconds. Stopping leaves the current frame in sight, and starting again goes on
 * from it.
 */
#include "app/BusyAnimator.h"

namespace salvorin::app {
namespace {

constexpr int kFrames = 8;
constexpr int kFrameMilliseconds = 500;

}  // namespace

BusyAnimator::BusyAnimator(QWidget* parent) : QLabel(parent) {
  for (int i = 0; i < kFrames; ++i) frames_.emplace_back(QString(":/app/busy_%1.png").arg(i));
  setPixmap(frames_.front());
  timer_.setInterval(kFrameMilliseconds);
  connect(&timer_, &QTimer::timeout, this, &BusyAnimator::NextFrame);
}

void BusyAnimator::SetAnimate(bool running) {
  if (running) {
    timer_.start();
  } else {
    timer_.stop();
  }
}

void BusyAnimator::NextFrame() {
  current_ = (current_ + 1) % frames_.size();
  setPixmap(frames_[current_]);
}

}  // namespace salvorin::app
