// The application object, with the default error handler: an error that leaves a handler is shown
// in a message box, and the window stays usable.
#pragma once

#include <QApplication>
#include <exception>

namespace salvorin::app {

class SalvorinApplication : public QApplication {
 public:
  SalvorinApplication(int& argc, char** argv);

  // The last resort for an error that leaves an event handler.
  bool notify(QObject* receiver, QEvent* event) override;
};

// Shows an error that left a handler, as the default error handler does.
void ShowException(const std::exception& error);

// Runs a handler and shows any error that leaves it, so that no error crosses the toolkit's own
// frames, which are not made to be unwound.
template <typename Handler>
auto Guarded(Handler handler) {
  return [handler]() {
    try {
      handler();
    } catch (const std::exception& error) {
      ShowException(error);
    }
  };
}

}  // namespace salvorin::app
