/*
 * Turns a standard exception that escapes an event handler into a modal message box, so that it
 * does not unwind through Qt's event loop.
 */
#include "app/SalvorinApplication.h"

#include <QMessageBox>

namespace salvorin::app {

SalvorinApplication::SalvorinApplication(int& argc, char** argv) : QApplication(argc, argv) {}

void ShowException(const std::exception& error) {
  QMessageBox::critical(QApplication::activeWindow(), QStringLiteral("Salvorin"),
                        QString::fromUtf8(error.what()));
}

bool SalvorinApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    ShowException(error);
  }
  // The event counts as not handled.
  return false;
}

}  // namespace salvorin::app
