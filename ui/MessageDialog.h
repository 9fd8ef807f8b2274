#pragma once

#include <QDialog>
#include <QString>

// The message box: the text, wrapped at half the screen's width, with no icon and one
// OK button (确定, as Qt's boxes say it) that both Enter and Esc press, captioned with the
// application title and centred on the screen. It is wide enough to show the caption in its title
// bar. It is application-modal.
class MessageDialog : public QDialog {
  Q_OBJECT

 public:
  MessageDialog(const QString& caption, const QString& text);

  // Shows the box and returns when the user has closed it.
  static void Show(const QString& caption, const QString& text);

 protected:
  // Centres the box once its size is final, just before it appears.
  void showEvent(QShowEvent* event) override;
};
