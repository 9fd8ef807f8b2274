#pragma once

#include <QObject>

class QLineEdit;

// Shows a field's selection only while the field has the focus. Qt draws a selection in
// a field without the focus as well; here the text a page selects when it comes to the
// front stays unmarked until the user arrives in the field, and the selection shows then.
class FocusSelection : public QObject {
  Q_OBJECT

 public:
  explicit FocusSelection(QObject* parent);

  void Watch(QLineEdit* field);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  static void Show(QLineEdit* field, bool shown);
};
