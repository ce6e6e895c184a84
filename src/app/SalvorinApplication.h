// The application object, with the default error handler: an error that leaves a handler is shown
// in a message box, and the window stays usable.
#pragma once

#include <QApplication>

namespace salvorin::app {

class SalvorinApplication : public QApplication {
 public:
  SalvorinApplication(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace salvorin::app
