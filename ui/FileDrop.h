#pragma once

#include <QObject>
#include <QStringList>
#include <functional>

class QMimeData;
class QWidget;

// Files dragged from this machine onto the window, anywhere, its fields included: a
// field would otherwise take their addresses as text. A drop is taken while the window
// allows it (no run is going), and the files are handed on once the drop is over: the
// program they come from waits for its end, and a box about them may follow.
class FileDrop : public QObject {
  Q_OBJECT

 public:
  using Allowed = std::function<bool()>;
  using Open = std::function<void(const QStringList& files)>;

  FileDrop(QWidget* window, Allowed allowed, Open open);

  // A field inside the window, whose own drop would insert text.
  void Watch(QWidget* field);

  // The files that a drag brings from this machine; addresses elsewhere are no files.
  static QStringList LocalFiles(const QMimeData* data);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Allowed allowed_;
  Open open_;
};
