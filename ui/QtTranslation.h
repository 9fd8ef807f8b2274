#pragma once

class QCoreApplication;

// Qt's own texts in the window's language, Simplified Chinese: the standard buttons (是,
// 否, 确定, 取消), the file dialogs, the fields' menus. They come from Qt's translation,
// qtbase_zh_CN.qm in Qt's translations folder (Debian: qt6-translations-l10n). The one
// place that chooses the language of Qt's texts.
class QtTranslation {
 public:
  // Installs the translation into application; false, leaving Qt's English, when it is
  // not installed on this machine.
  static bool Install(QCoreApplication& application);
};
