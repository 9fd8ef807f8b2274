#include "WindowNotices.h"

#include <QMessageBox>
#include <QThread>
#include <memory>
#include <optional>

#include "AppTitle.h"
#include "MessageDialog.h"
#include "engine/api/Texts.h"

WindowNotices::WindowNotices(QObject* parent) : QObject(parent) {}

template <class Call>
bool WindowNotices::OnWindowThread(Call call, bool quietAnswer) {
  if (QThread::currentThread() == thread()) return call();
  // The call owns what it needs: a worker that stops waiting leaves nothing behind that
  // the call could still touch when it comes.
  auto answer = std::make_shared<std::optional<bool>>();
  QMetaObject::invokeMethod(
      this,
      [this, call = std::move(call), answer] {
        const bool value = call();
        std::lock_guard lock(mutex_);
        *answer = value;
        answered_.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock lock(mutex_);
  answered_.wait(lock, [&] { return answer->has_value() || quiet_.load(); });
  return answer->has_value() ? **answer : quietAnswer;
}

void WindowNotices::SetQuiet(bool quiet) {
  std::lock_guard lock(mutex_);
  quiet_.store(quiet);
  answered_.notify_all();
}

void WindowNotices::Message(const std::string& text) {
  if (quiet_) return;
  OnWindowThread(
      [this, qtext = QString::fromStdString(text)] {
        ShowMessage(qtext);
        return true;
      },
      true);
}

bool WindowNotices::Question(const std::string& text, Ask ask) {
  if (quiet_) return false;
  return OnWindowThread(
      [this, ask, qtext = QString::fromStdString(text)] { return AskQuestion(qtext, ask); }, false);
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

bool WindowNotices::AskQuestion(const QString& text, Ask ask) {
  if (quiet_) return false;
  // A blank caption, not an empty one: for an empty title X11 shows the program's name.
  QMessageBox box(QMessageBox::Question, QStringLiteral(" "), text,
                  QMessageBox::Yes | QMessageBox::No);
  box.setObjectName(QStringLiteral("QuestionBox"));
  // Enter answers No, as the command line's (y/N) does: a Yes to a set that may lack its
  // last piece could make a file that is not the source. The read-only question keeps its
  // Yes: a split never writes its source.
  box.setDefaultButton(ask == Ask::ReadOnlySource ? QMessageBox::Yes : QMessageBox::No);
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
