#pragma once

#include <QComboBox>

// The split page's choice of how many pieces of a set may be lost or damaged while it
// still joins: the split then also writes recovery pieces (NAME.dpr0, NAME.dpr1, ...). It
// starts at "无", so that a split writes its pieces and nothing more until the user asks.
// The window offers the counts people pick for a disc or a few sticks; the command line
// takes any count the set allows.
class RecoveryChoice : public QComboBox {
  Q_OBJECT

 public:
  static constexpr int kMost = 4;

  explicit RecoveryChoice(QWidget* parent);

  // How many pieces may be lost: 0 for none.
  int Count() const;
};
