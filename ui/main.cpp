// tesmarin: the window for splitting a file into numbered pieces and joining them back.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTimer>
#include <cstdio>

#include "CloseOnSignal.h"
#include "HintTimingStyle.h"
#include "QtTranslation.h"
#include "TestHook.h"
#include "Unit1.h"
#include "WindowCommandLine.h"
#include "config-tesmarin.h"
#include "engine/api/Language.h"
#include "engine/api/Tr.h"

namespace {

QStringList Arguments(int argc, char** argv) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QFile::decodeName(argv[i]);
  return arguments;
}

}  // namespace

int main(int argc, char** argv) {
  // The window's texts, and through them Qt's (QtTranslation), speak the user's language.
  tesmarin::Language::Choose("tesmarin", TESMARIN_LOCALEDIR);
  // Help and the version answer on the terminal, also where there is no display.
  const WindowCommandLine early = WindowCommandLine::Parse(Arguments(argc, argv));
  if (early.action == WindowCommandLine::Action::Help) {
    std::fputs(WindowCommandLine::Usage(), stdout);
    return 0;
  }
  if (early.action == WindowCommandLine::Action::Version) {
    std::puts("tesmarin " TESMARIN_VERSION);
    return 0;
  }

  QApplication application(argc, argv);
  // Qt has taken its own options out of argv: what is left is the program's.
  const WindowCommandLine line = WindowCommandLine::Parse(Arguments(argc, argv));
  if (line.action == WindowCommandLine::Action::Wrong) {
    const std::string wrong =
        tesmarin::Fill(tesmarin::Tr("unknown option %s"), {line.wrong.toLocal8Bit().toStdString()});
    std::fprintf(stderr, "tesmarin: %s\n%s", wrong.c_str(), WindowCommandLine::Usage());
    return 2;
  }
  QtTranslation::Install(application);
  HintTimingStyle::Install();
  QApplication::setWindowIcon(TForm1::ProgramPicture());
  CloseOnSignal closeOnSignal;

  // Closing the window ends the program; a run still going is undone in the window's
  // destructor, which waits for it before the program ends.
  TForm1 Form1;
  Form1.show();
  // A file named on the command line, as the desktop names the one it opens, is taken
  // once the window is up, so that a box about it stands over the window.
  QStringList paths;
  for (const QString& file : line.files) paths << QDir::current().absoluteFilePath(file);
  if (!paths.isEmpty()) QTimer::singleShot(0, &Form1, [&Form1, paths] { Form1.OpenFiles(paths); });
  TestHook::Install(&Form1);
  return QApplication::exec();
}
