// The busy animation: frames shown in turn while an operation runs.
#pragma once

#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <vector>

namespace salvorin::app {

class BusyAnimator : public QLabel {
  Q_OBJECT

 public:
  explicit BusyAnimator(QWidget* parent);

  void SetAnimate(bool running);
  bool Animate() const { return timer_.isActive(); }

 private:
  void NextFrame();

  std::vector<QPixmap> frames_;
  std::size_t current_ = 0;
  QTimer timer_;
};

}  // namespace salvorin::app
