#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <functional>
#include <vector>

// Watches for the modal boxes, dialogs and pop-up menus that the window opens while a
// test drives it. Each one is recorded as the user would see it, then answered with the
// next scripted answer (Enter when none is left). The boxes are real: they run their own
// event loop until the answer closes them.
class ModalBoxes : public QObject {
  Q_OBJECT

 public:
  struct Box {
    QString name;         // MessageBox, QuestionBox, ErrorBox, OpenDialog1, SaveDialog1, ...
    QString caption;      // the window title
    QString text;         // for a file dialog, the name it offers; an input's question
    QString folder;       // the folder a file dialog shows
    QStringList filters;  // a file dialog's filters, as shown
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;  // for a menu, its entries
    Qt::WindowModality modality = Qt::NonModal;
    QRect frame;  // where it is on the screen
  };
  using Answer = std::function<void(QWidget* box)>;

  ModalBoxes();

  // The answer for the next box that opens.
  void Then(Answer answer) { answers_.push_back(std::move(answer)); }
  const std::vector<Box>& Seen() const { return seen_; }
  // The texts of the boxes seen, in order.
  QStringList Texts() const;

  // A key pressed in the box (on its focused control).
  static Answer Press(Qt::Key key);
  static Answer Click(QMessageBox::StandardButton button);
  // In a menu: chooses the entry with that text, or closes the menu without one.
  static Answer Pick(const QString& text);
  // In a file dialog: puts path into the name field and presses Enter. A null path
  // cancels the dialog with Esc.
  static Answer Choose(const QString& path);
  // Types text into the box's focused control, over what it holds, and presses Enter.
  static Answer Type(const QString& text);
  // In a file dialog: notes its title and the captions of its folder and filter into
  // captions, and cancels it.
  static Answer NoteCaptions(QStringList& captions);

 private:
  void Poll();

  QTimer timer_;
  std::deque<Answer> answers_;
  std::vector<Box> seen_;
  QPointer<QWidget> current_;
  // The boxes answered that are still on the screen. One of them active again is a dialog
  // back from a question of its own: either it stays, waiting for an answer (a No to
  // "replace?" goes back to the file dialog), or it is closing after a Yes, which on a
  // loaded machine can outlast a poll but not two. So it counts as open again only when
  // the next poll still finds it (again_).
  std::vector<QPointer<QWidget>> answered_;
  QPointer<QWidget> again_;
};
