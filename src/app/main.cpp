// Salvorin: the window program. The units start in their defined order before the window exists
// and stop in reverse after it has closed.
#include <QSettings>
#include <memory>

#include "app/SalvorinApplication.h"
#include "app/Unit1.h"
#include "dialogs/lzkrDlg.h"
#include "strstream/lZKRStr.h"
#include "strstream/uCRC32.h"

int main(int argc, char** argv) {
  salvorin::strstream::uCRC32_Initialization();
  salvorin::strstream::lZKRStr_Initialization();
  salvorin::dialogs::lzkrDlg_Initialization();
  int status;
  {
    salvorin::app::SalvorinApplication application(argc, argv);
    salvorin::app::TForm1 Form1(
        std::make_unique<QSettings>(QStringLiteral("Salvorin"), QStringLiteral("Salvorin")));
    Form1.show();
    status = application.exec();
  }
  salvorin::dialogs::lzkrDlg_Finalization();
  salvorin::strstream::lZKRStr_Finalization();
  return status;
}
