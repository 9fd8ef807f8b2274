// tesmarin: the window for splitting a file into numbered pieces and joining them back.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTimer>

#include "CloseOnSignal.h"
#include "HintTimingStyle.h"
#include "QtTranslation.h"
#include "TestHook.h"
#include "Unit1.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QtTranslation::Install(application);
  HintTimingStyle::Install();
  QApplication::setWindowIcon(TForm1::ProgramPicture());
  CloseOnSignal closeOnSignal;

  // Closing the window ends the program; a run still going is undone in the window's
  // destructor, which waits for it before the program ends.
  TForm1 Form1;
  Form1.show();
  // A file named on the command line, as the desktop names the one it opens, is taken
  // once the window is up, so that a box about it stands over the window. Qt has already
  // taken its own options out of argv.
  QStringList paths;
  for (int i = 1; i < argc; ++i)
    paths << QDir::current().absoluteFilePath(QFile::decodeName(argv[i]));
  if (!paths.isEmpty()) QTimer::singleShot(0, &Form1, [&Form1, paths] { Form1.OpenFiles(paths); });
  TestHook::Install(&Form1);
  return QApplication::exec();
}
