#pragma once

#include <QFrame>

// A panel with two bevels: a lowered outer one and a raised inner one, in the page's
// colour and without a caption.
class BevelPanel : public QFrame {
  Q_OBJECT

 public:
  explicit BevelPanel(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};
