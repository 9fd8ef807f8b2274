/*
 * Gives each window test the same start and takes it down again. Once per test class it sets up
 * the translation and the tool-tip timing; around each test function it makes a folder and a
 * window, waits until the window is active, then deletes both and empties the clipboard. The
 * English environment stands apart: it has to be chosen before anything reads the locale.
 */
#include "WindowFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <clocale>

#include "HintTimingStyle.h"
#include "QtTranslation.h"
#include "Unit1.h"
#include "engine/sys/FaultSeam.h"

void WindowFixture::EnglishSession() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"}) qunsetenv(name);
  if (std::setlocale(LC_ALL, "en_US.UTF-8") != nullptr) {
    qputenv("LANG", "en_US.UTF-8");
  } else {
    qputenv("LANG", "C.UTF-8");
    qputenv("LANGUAGE", "en");
    qWarning("en_US.UTF-8 is not generated here: English by LANGUAGE=en only");
  }
  // Setting the locale above was a probe for whether it exists; the process goes back to C, the
  // locale every program starts in.
  std::setlocale(LC_ALL, "C");
}

void WindowFixture::initTestCase() {
  translated_ = QtTranslation::Install(*QCoreApplication::instance());
  HintTimingStyle::Install();
  QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
}

void WindowFixture::init() {
  // A test never starts with a fault armed, even after one that failed in the middle.
  tesmarin::FaultSeam::Reset();
  dir_ = std::make_unique<QTemporaryDir>();
  QVERIFY(dir_->isValid());
  form_ = new TForm1();
  form_->show();
  QVERIFY(QTest::qWaitForWindowActive(form_));
}

void WindowFixture::cleanup() {
  tesmarin::FaultSeam::Reset();
  delete form_;
  form_ = nullptr;
  dir_.reset();
  QApplication::clipboard()->clear();
}

void WindowFixture::Start(QWidget* page) {
  form_->PageControl1->setCurrentWidget(page);
  QTest::mouseClick(page == form_->TabSheet1 ? static_cast<QWidget*>(form_->Split)
                                             : static_cast<QWidget*>(form_->joinbut),
                    Qt::LeftButton);
}
