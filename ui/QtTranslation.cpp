#include "QtTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "engine/api/Language.h"

namespace {

// What Qt's own Chinese translation leaves in English, in the file dialogs' list: the
// type of a folder, a link, a drive. Asked only where Qt's translation has no text, so
// that a newer one that has its own wins.
class ChineseFillIn : public QTranslator {
 public:
  using QTranslator::QTranslator;
  bool isEmpty() const override { return false; }
  QString translate(const char* context, const char* source, const char* disambiguation,
                    int n) const override {
    (void)disambiguation;
    (void)n;
    struct Text {
      const char* context;
      const char* source;
      const char* chinese;
    };
    static const Text kTexts[] = {
        {"QAbstractFileIconProvider", "Folder", "文件夹"},
        {"QAbstractFileIconProvider", "File Folder", "文件夹"},
        {"QAbstractFileIconProvider", "Drive", "驱动器"},
        {"QAbstractFileIconProvider", "Shortcut", "快捷方式"},
        {"QAbstractFileIconProvider", "File", "文件"},
        {"QAbstractFileIconProvider", "%1 File", "%1 文件"},
        {"QAbstractFileIconProvider", "Unknown", "未知"},
        {"QFileSystemModel", "%1 byte(s)", "%1 字节"},
    };
    for (const Text& text : kTexts)
      if (qstrcmp(context, text.context) == 0 && qstrcmp(source, text.source) == 0)
        return QString::fromUtf8(text.chinese);
    return QString();
  }
};

}  // namespace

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
  // Searched after Qt's own, which is installed after it.
  if (language == QLatin1String("zh_CN"))
    QCoreApplication::installTranslator(new ChineseFillIn(&application));
  auto* translator = new QTranslator(&application);
  if (!translator->load(QStringLiteral("qtbase_") + language,
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
      !QCoreApplication::installTranslator(translator)) {
    delete translator;
    return false;
  }
  return true;
}
