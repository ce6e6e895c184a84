#include "app/SalvorinApplication.h"

#include <QMessageBox>
#include <exception>

namespace salvorin::app {

SalvorinApplication::SalvorinApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool SalvorinApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& error) {
    QMessageBox::critical(activeWindow(), QStringLiteral("Salvorin"), QString::fromUtf8(error.what()));
  }
  return false;
}

}  // namespace salvorin::app
