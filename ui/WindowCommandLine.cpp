/*
 * Sorts the window program's arguments in one pass from left to right into a single action, plus
 * the files or the unknown option that go with it.
 */
#include "WindowCommandLine.h"

#include "engine/api/Tr.h"

const char* WindowCommandLine::Usage() {
  // In English from the start, in every locale that has no catalogue for it.
  return tesmarin::Tr(
      "usage: tesmarin [FILE]\n"
      "       tesmarin --help | --version\n"
      "\n"
      "Opens the window for splitting a file into numbered pieces and joining them\n"
      "back. A piece (NAME.dpN) opens on the join page, with a free name beside the\n"
      "pieces offered for the joined file; any other file opens on the split page.\n"
      "--help     shows this text; --version the program's version.\n"
      "Use -- before a name that starts with \"-\". tesmarin-cli does the same work\n"
      "on the command line.\n");
}

WindowCommandLine WindowCommandLine::Parse(const QStringList& arguments) {
  WindowCommandLine line;
  bool optionsEnded = false;
  for (const QString& argument : arguments) {
    // A lone "-" and an empty argument count as file names; after "--" so does everything, even
    // "--help" or a second "--".
    if (optionsEnded || !argument.startsWith(u'-') || argument == QLatin1String("-")) {
      line.files << argument;
    } else if (argument == QLatin1String("--")) {
      optionsEnded = true;
    } else if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
      line.action = Action::Help;
      return line;
    } else if (argument == QLatin1String("--version")) {
      line.action = Action::Version;
      return line;
    } else if (line.action != Action::Wrong) {
      // Only the first unknown option is kept, but the scan goes on, so a later --help or
      // --version still wins: "-x -y" gives Wrong with "-x", "-x --help" gives Help.
      line.action = Action::Wrong;
      line.wrong = argument;
    }
  }
  return line;
}
