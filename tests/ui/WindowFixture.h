#pragma once

#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <memory>

class QWidget;
class TForm1;

// What every window test starts from: the application set up as main() sets it up (Qt's
// texts in Chinese, tool-tip timing, Qt's own dialogs, which a test can drive), a fresh
// window shown and
// active, and an empty folder of the test's own. A test class derives from it; Qt Test
// calls its init and cleanup around each test function.
class WindowFixture : public QObject {
  Q_OBJECT

 public:
  // The environment of an English session, for a test's main before Qt or gettext read
  // the locale: by LANG where en_US.UTF-8 is generated on this machine, else by
  // LANGUAGE, which works in C.UTF-8.
  static void EnglishSession();

 protected Q_SLOTS:
  void initTestCase();
  void init();
  void cleanup();

 protected:
  // A path in the test's folder.
  QString In(const QString& name) const { return dir_->filePath(name); }
  // The text with every "@" standing for the test's folder.
  QString Here(QString text) const { return text.replace(u'@', dir_->path()); }
  // The OK button's text as Qt's boxes have it: 确定, or OK without Qt's translation.
  QString Ok() const { return translated_ ? QStringLiteral("确定") : QStringLiteral("OK"); }
  // Puts a page in front and clicks its start button, as the user does.
  void Start(QWidget* page);

  TForm1* form_ = nullptr;
  std::unique_ptr<QTemporaryDir> dir_;
  // Whether Qt's own texts are in Chinese, as main() has them where Qt's translation is
  // installed.
  bool translated_ = false;
};
