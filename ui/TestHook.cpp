#include "TestHook.h"

#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>
#include <cstdio>

namespace {

constexpr int kPollMs = 20;
constexpr int kMostTries = 100;

// The menu, box or dialog in front, if any. A completer's list that pops up under a
// field while a name is typed is no box: keys go to the field.
QWidget* FrontBox() {
  QWidget* front = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  return front != nullptr ? front : QApplication::activeModalWidget();
}

// The widget that keys go to: the focused control of the box or window in front.
QWidget* KeyTarget(QWidget* window) {
  QWidget* front = FrontBox();
  if (front == nullptr) front = window;
  return front->focusWidget() != nullptr ? front->focusWidget() : front;
}

// What a key types, for the keys that type something.
QString TextOf(const QKeyCombination& key) {
  if (key.keyboardModifiers() & (Qt::ControlModifier | Qt::AltModifier)) return QString();
  switch (key.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return QStringLiteral("\r");
    case Qt::Key_Escape:
      return QStringLiteral("\x1b");
    case Qt::Key_Tab:
      return QStringLiteral("\t");
    case Qt::Key_Space:
      return QStringLiteral(" ");
    default:
      return QString();
  }
}

void Press(QWidget* target, int key, Qt::KeyboardModifiers modifiers, const QString& text) {
  const QPointer<QWidget> alive(target);
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
  QApplication::sendEvent(target, &press);
  if (alive == nullptr) return;
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
  QApplication::sendEvent(target, &release);
}

QString BoxText(QWidget* box) {
  if (auto* message = qobject_cast<QMessageBox*>(box)) return message->text();
  if (auto* input = qobject_cast<QInputDialog*>(box)) return input->labelText();
  if (auto* menu = qobject_cast<QMenu*>(box)) {
    QStringList entries;
    for (const QAction* action : menu->actions()) entries << action->text();
    return entries.join(u'|');
  }
  if (auto* dialog = qobject_cast<QFileDialog*>(box)) {
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    return name != nullptr ? name->text() : QString();
  }
  if (auto* label = box->findChild<QLabel*>(QStringLiteral("text"))) return label->text();
  return QString();
}

}  // namespace

void TestHook::Install(QWidget* window) {
  if (qEnvironmentVariableIsSet("TESMARIN_TEST_HOOK")) new TestHook(window);
}

TestHook::TestHook(QWidget* window)
    : QObject(window),
      window_(window),
      input_(new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this)) {
  connect(input_, &QSocketNotifier::activated, this, &TestHook::ReadCommands);
  auto* poll = new QTimer(this);
  connect(poll, &QTimer::timeout, this, &TestHook::WatchBoxes);
  poll->start(kPollMs);
  // After whatever main() queued before: the files from the command line.
  QTimer::singleShot(0, this, [] { Say(QStringLiteral("ready")); });
}

void TestHook::ReadCommands() {
  char buffer[4096];
  const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
  if (got <= 0) {
    input_->setEnabled(false);  // the test has closed its end
    return;
  }
  pending_.append(buffer, got);
  for (qsizetype end = pending_.indexOf('\n'); end >= 0; end = pending_.indexOf('\n')) {
    commands_ << QString::fromUtf8(pending_.left(end));
    pending_.remove(0, end + 1);
  }
  // Also while an earlier command waits in a box's loop: this may be its answer.
  if (!waiting_) RunCommands();
}

void TestHook::RunCommands() {
  waiting_ = false;
  while (!commands_.isEmpty()) {
    // Keys reach only the active window's shortcuts: the window or box they are for
    // comes to the front first, and the commands wait for it, in order.
    QWidget* front = KeyTarget(window_)->window();
    if (!front->isActiveWindow() && waits_ < kMostTries) {
      ++waits_;
      waiting_ = true;
      front->activateWindow();
      QTimer::singleShot(kPollMs, this, &TestHook::RunCommands);
      return;
    }
    waits_ = 0;
    const QString command = commands_.takeFirst();
    const QString verb = command.section(u' ', 0, 0);
    const QString rest = command.section(u' ', 1);
    if (verb == QLatin1String("key") || verb == QLatin1String("type"))
      Deliver(rest, verb == QLatin1String("type"));
    else if (verb == QLatin1String("close") && window_->windowHandle() != nullptr)
      window_->windowHandle()->close();
  }
}

void TestHook::Deliver(const QString& keys, bool typed) {
  QWidget* target = KeyTarget(window_);
  if (typed) {
    for (const QChar c : keys)
      Press(target, c.isLetterOrNumber() ? c.toUpper().unicode() : 0, Qt::NoModifier, QString(c));
    return;
  }
  const QKeySequence sequence = QKeySequence::fromString(keys, QKeySequence::PortableText);
  for (int i = 0; i < sequence.count(); ++i)
    Press(KeyTarget(window_), sequence[i].key(), sequence[i].keyboardModifiers(),
          TextOf(sequence[i]));
}

void TestHook::WatchBoxes() {
  QWidget* box = FrontBox();
  if (box == nullptr || box == lastBox_ || !box->isVisible()) return;
  lastBox_ = box;
  QString text = BoxText(box);
  text.replace(u'\n', QStringLiteral("\\n"));
  Say(QStringLiteral("box %1\t%2").arg(box->objectName(), text));
}

void TestHook::Say(const QString& line) {
  std::fputs((line + u'\n').toUtf8().constData(), stdout);
  std::fflush(stdout);
}
