/*
 * Turns a plain label into a mail link by filtering its events. The constructor sets the look, the
 * copy menu and the filter; eventFilter recognises clicks and keys and calls click_, and WriteMail
 * hands the label's text to the mail program. The menu and WriteMail both read the text when used,
 * so a changed address is followed.
 */
#include "ContactLabel.h"
#include "TrQ.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <memory>

ContactLabel::ContactLabel(QLabel* label, std::function<void()> click)
    : QObject(label), label_(label), click_(std::move(click)) {
  QPalette blue = label->palette();
  blue.setColor(QPalette::WindowText, QColor(0, 0, 255));
  label->setPalette(blue);
  label->setCursor(Qt::PointingHandCursor);
  auto* copy = new QAction(TrQ("复制地址"), label);
  connect(copy, &QAction::triggered, this,
          [this] { QApplication::clipboard()->setText(label_->text()); });
  label->addAction(copy);
  label->setContextMenuPolicy(Qt::ActionsContextMenu);
  label->setFocusPolicy(Qt::StrongFocus);
  label->installEventFilter(this);
}

void ContactLabel::WriteMail(std::function<void()> failed) {
  const QUrl mail(QStringLiteral("mailto:") + label_->text());
  const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (opener.isEmpty()) {
    if (!QDesktopServices::openUrl(mail)) failed();
    return;
  }
  // The result arrives through the signals below; the first to report sets answered, so failed
  // runs at most once.
  auto* process = new QProcess(this);
  // xdg-open may wait for the mail program it starts; an end long after the click is no
  // answer to it.
  auto answered = std::make_shared<bool>(false);
  // With the process as its context, the timer goes when the process object does.
  QTimer::singleShot(kAnswerMs, process, [answered] { *answered = true; });
  connect(process, &QProcess::finished, this,
          [process, answered, failed](int code, QProcess::ExitStatus status) {
            if (!*answered && (status != QProcess::NormalExit || code != 0)) failed();
            *answered = true;
            process->deleteLater();
          });
  connect(process, &QProcess::errorOccurred, this,
          [process, answered, failed](QProcess::ProcessError error) {
            // A failed start is the error that comes without finished(); after a crash finished()
            // follows, and its handler deals with it.
            if (error != QProcess::FailedToStart) return;
            if (!*answered) failed();
            *answered = true;
            process->deleteLater();
          });
  process->start(opener, {mail.toString(QUrl::FullyEncoded)});
}

bool ContactLabel::eventFilter(QObject* watched, QEvent* event) {
  if (watched != label_) return QObject::eventFilter(watched, event);
  if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
    QFont font = label_->font();
    font.setUnderline(event->type() == QEvent::FocusIn);
    label_->setFont(font);
  } else if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
      click_();
      // Consumed, so the key goes no further than the label.
      return true;
    }
  } else if (event->type() == QEvent::MouseButtonPress) {
    pressed_ = static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
  } else if (event->type() == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    // A double click arrives as press, release, double-click, release: the second release finds
    // pressed_ false, so click_ runs once. A release outside the label runs nothing.
    const bool click = pressed_ && mouse->button() == Qt::LeftButton &&
                       label_->rect().contains(mouse->position().toPoint());
    pressed_ = false;
    if (click) click_();
  }
  return QObject::eventFilter(watched, event);
}
