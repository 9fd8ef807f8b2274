#include "WindowNotices.h"

#include <QMessageBox>
#include <QThread>

#include "AppTitle.h"
#include "MessageDialog.h"

WindowNotices::WindowNotices(QObject* parent) : QObject(parent) {}

template <class Call>
void WindowNotices::OnWindowThread(Call call) {
  if (QThread::currentThread() == thread()) {
    call();
    return;
  }
  // The window's thread never blocks on the worker: even while the window closes it
  // keeps delivering these calls until the worker has ended, so this cannot deadlock.
  QMetaObject::invokeMethod(this, call, Qt::BlockingQueuedConnection);
}

void WindowNotices::Message(const std::string& text) {
  if (quiet_) return;
  const QString qtext = QString::fromStdString(text);
  OnWindowThread([this, &qtext] { ShowMessage(qtext); });
}

bool WindowNotices::Question(const std::string& text) {
  if (quiet_) return false;
  const QString qtext = QString::fromStdString(text);
  bool yes = false;
  OnWindowThread([this, &qtext, &yes] { yes = AskQuestion(qtext); });
  return yes;
}

void WindowNotices::Progress(const tesmarin::TransferProgress& progress) {
  emit progressed(progress.done, progress.total, progress.pieceNo);
}

void WindowNotices::ShowMessage(const QString& text) {
  if (quiet_) return;
  boxOpen_ = true;
  emit boxOpening();
  MessageDialog::Show(AppTitle::Current(), text);
  boxOpen_ = false;
  emit boxClosed();
}

bool WindowNotices::AskQuestion(const QString& text) {
  if (quiet_) return false;
  // A blank caption, not an empty one: for an empty title X11 shows the program's name.
  QMessageBox box(QMessageBox::Question, QStringLiteral(" "), text,
                  QMessageBox::Yes | QMessageBox::No);
  box.setObjectName(QStringLiteral("QuestionBox"));
  box.setDefaultButton(QMessageBox::Yes);
  box.setWindowModality(Qt::ApplicationModal);
  boxOpen_ = true;
  emit boxOpening();
  const bool yes = box.exec() == QMessageBox::Yes;
  boxOpen_ = false;
  emit boxClosed();
  return yes;
}

void WindowNotices::ErrorBox(const QString& text) {
  if (quiet_) return;
  QMessageBox box(QMessageBox::Critical, AppTitle::Current(), text, QMessageBox::Ok);
  box.setObjectName(QStringLiteral("ErrorBox"));
  box.setWindowModality(Qt::ApplicationModal);
  boxOpen_ = true;
  emit boxOpening();
  box.exec();
  boxOpen_ = false;
  emit boxClosed();
}
