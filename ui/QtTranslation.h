#pragma once

#include <QString>

class QCoreApplication;

// Qt's own texts (the standard buttons, the file dialogs, the fields' menus) in the
// language the window speaks: Simplified Chinese (是, 否, 确定, 取消) when the texts are the
// Chinese source, else the language of the catalogue that speaks (tesmarin::Language).
// They come from Qt's translations, qtbase_LANG.qm in Qt's translations folder (Debian:
// qt6-translations-l10n), with the few texts of the file dialogs that it leaves in
// English filled in; Qt's own English needs none. The one place that chooses the
// language of Qt's texts, and of Qt's locale, so that both agree with the window's texts.
class QtTranslation {
 public:
  // The language for Qt: "zh_CN" for the Chinese source, else the catalogue's ("en").
  static QString Language();
  // Installs the translation for Language() into application and makes it Qt's default
  // locale when the user's locale speaks another language; false, leaving Qt's English,
  // when that translation is not installed on this machine (always for English).
  static bool Install(QCoreApplication& application);
};
