#include "QtTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "engine/api/Language.h"

QString QtTranslation::Language() {
  const std::string spoken = tesmarin::Language::Spoken();
  return spoken.empty() ? QStringLiteral("zh_CN") : QString::fromStdString(spoken);
}

bool QtTranslation::Install(QCoreApplication& application) {
  const QString language = Language();
  // Dates, numbers and the layout in Qt's dialogs as the window's language has them, and
  // as the user's locale has them when it speaks that language (en_GB stays en_GB).
  const QLocale wanted(language);
  if (QLocale::system().language() != wanted.language()) QLocale::setDefault(wanted);
  auto* translator = new QTranslator(&application);
  if (!translator->load(QStringLiteral("qtbase_") + language,
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      !QCoreApplication::installTranslator(translator)) {
    delete translator;
    return false;
  }
  return true;
}
