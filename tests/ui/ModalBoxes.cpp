/*
 * Polls for an active pop-up or modal widget, copies what it shows into a record and answers it.
 * The static makers build the answers as closures, which wait in a queue until Poll pairs the
 * front one with a newly found box. Poll takes the record at once but leaves storing it and
 * running the answer to a queued call, so neither happens inside the poll itself. A test must
 * queue its answers in the order the boxes will open, before they open; a box that finds the queue
 * empty gets Return.
 */
#include "ModalBoxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

// A timer also fires in the nested event loop that a modal box runs, so Poll gets its turn while
// the code that opened the box is still blocked.
ModalBoxes::ModalBoxes() {
  connect(&timer_, &QTimer::timeout, this, &ModalBoxes::Poll);
  timer_.start(10);
}

QStringList ModalBoxes::Texts() const {
  QStringList texts;
  for (const Box& box : seen_) texts << box.text;
  return texts;
}

ModalBoxes::Answer ModalBoxes::Press(Qt::Key key) {
  return [key](QWidget* box) {
    QWidget* target = box->focusWidget() != nullptr ? box->focusWidget() : box;
    QTest::keyClick(target, key);
  };
}

ModalBoxes::Answer ModalBoxes::Click(QMessageBox::StandardButton button) {
  return [button](QWidget* box) {
    auto* messageBox = qobject_cast<QMessageBox*>(box);
    // On another kind of box, or without that button, nothing is pressed: the answer is used up
    // and the box stays open.
    if (messageBox != nullptr && messageBox->button(button) != nullptr)
      messageBox->button(button)->click();
  };
}

ModalBoxes::Answer ModalBoxes::Pick(const QString& text) {
  return [text](QWidget* box) {
    auto* menu = qobject_cast<QMenu*>(box);
    if (menu == nullptr) return;
    for (QAction* action : menu->actions()) {
      if (action->text() != text) continue;
      // Return triggers the active entry, so the entry has to be made active first.
      menu->setActiveAction(action);
      QTest::keyClick(menu, Qt::Key_Return);
      return;
    }
    QTest::keyClick(menu, Qt::Key_Escape);
  };
}

ModalBoxes::Answer ModalBoxes::Choose(const QString& path) {
  return [path](QWidget* box) {
    auto* dialog = qobject_cast<QFileDialog*>(box);
    if (path.isNull() || dialog == nullptr) {
      QTest::keyClick(box, Qt::Key_Escape);
      return;
    }
    // As if typed: the folder comes to the front and the name goes into the name field.
    // (selectFile leaves a name field that has the focus alone, so set it as well.)
    dialog->selectFile(path);
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (name == nullptr) return;
    // Only the last part of the path: selectFile has already dealt with the folder.
    name->setText(QFileInfo(path).fileName());
    QTest::keyClick(name, Qt::Key_Return);
  };
}

ModalBoxes::Answer ModalBoxes::Type(const QString& text) {
  return [text](QWidget* box) {
    QWidget* target = box->focusWidget() != nullptr ? box->focusWidget() : box;
    // Ctrl+A selects the old text, so that the first typed character replaces it.
    QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(target, text);
    QTest::keyClick(target, Qt::Key_Return);
  };
}

// The closure keeps a reference, so captions must outlive the box it answers.
ModalBoxes::Answer ModalBoxes::NoteCaptions(QStringList& captions) {
  return [&captions](QWidget* dialog) {
    captions << dialog->windowTitle();
    for (const char* name : {"lookInLabel", "fileTypeLabel"})
      if (auto* label = dialog->findChild<QLabel*>(QLatin1String(name))) captions << label->text();
    Choose(QString())(dialog);
  };
}

void ModalBoxes::Poll() {
  QWidget* widget = QApplication::activePopupWidget();
  if (widget == nullptr) widget = QApplication::activeModalWidget();
  // Drops boxes that are destroyed or hidden before the lookup below.
  std::erase_if(answered_, [](const QPointer<QWidget>& w) { return w.isNull() || !w->isVisible(); });
  if (widget == nullptr || widget == current_ || !widget->isVisible()) return;
  // For a file dialog that asks a question: the dialog is answered, then the question becomes
  // current_. When the dialog is active again, the first poll only stores it in again_; the second
  // records it anew and takes another answer.
  if (std::find(answered_.begin(), answered_.end(), widget) != answered_.end()) {
    if (again_ != widget) {
      again_ = widget;
      return;
    }
  } else {
    answered_.emplace_back(widget);
  }
  again_ = nullptr;
  current_ = widget;

  Box box;
  box.name = widget->objectName();
  box.caption = widget->windowTitle();
  box.modality = widget->windowModality();
  box.frame = widget->frameGeometry();
  if (auto* messageBox = qobject_cast<QMessageBox*>(widget)) {
    box.text = messageBox->text();
    box.icon = messageBox->icon();
    for (QAbstractButton* button : messageBox->buttons()) box.buttons << button->text();
  } else if (auto* dialog = qobject_cast<QFileDialog*>(widget)) {
    box.filters = dialog->nameFilters();
    box.folder = dialog->directory().absolutePath();
    if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
      box.text = name->text();
  } else if (auto* input = qobject_cast<QInputDialog*>(widget)) {
    box.text = input->labelText();
  } else if (auto* menu = qobject_cast<QMenu*>(widget)) {
    for (QAction* action : menu->actions()) box.buttons << action->text();
  } else if (auto* label = widget->findChild<QLabel*>(QStringLiteral("text"))) {
    box.text = label->text();
    for (QAbstractButton* button : widget->findChildren<QAbstractButton*>())
      box.buttons << button->text();
  }
  Answer answer = Press(Qt::Key_Return);
  if (!answers_.empty()) {
    answer = std::move(answers_.front());
    answers_.pop_front();
  }
  // Once this poll has returned: an answer that opens a box of its own (a dialog that
  // asks before it replaces a file) runs that box's loop, and the poll must see it.
  // The box counts as seen when it is answered, as a test that waits for it expects.
  QMetaObject::invokeMethod(
      this,
      [this, seen = box, answer = std::move(answer), box = QPointer<QWidget>(widget)] {
        // The record is stored even if the box has been destroyed since the poll; only the answer
        // is dropped then.
        seen_.push_back(seen);
        if (box != nullptr) answer(box);
      },
      Qt::QueuedConnection);
}
