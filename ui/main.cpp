// tesmarin: the window for splitting a file into numbered pieces and joining them back.
#include <QApplication>

#include "HintTimingStyle.h"
#include "Unit1.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  HintTimingStyle::Install();
  QApplication::setWindowIcon(TForm1::ProgramPicture());

  TForm1 Form1;
  Form1.show();
  return QApplication::exec();
}
