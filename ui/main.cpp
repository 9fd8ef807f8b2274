// tesmarin: the window for splitting a file into numbered pieces and joining them back.
#include <QApplication>

#include "HintTimingStyle.h"
#include "Unit1.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  HintTimingStyle::Install();
  QApplication::setWindowIcon(TForm1::ProgramPicture());

  TForm1 form;
  Form1 = &form;
  form.show();
  const int status = QApplication::exec();
  Form1 = nullptr;
  return status;
}
