/*
 * Fills a combo box with "none" and the counts 1 to kMost, each carrying its number as item data.
 */
#include "RecoveryChoice.h"

#include "HintTimingStyle.h"
#include "TrQ.h"

RecoveryChoice::RecoveryChoice(QWidget* parent) : QComboBox(parent) {
  setObjectName(QStringLiteral("RecoveryBox"));
  addItem(TrQ("无"), 0);
  for (int count = 1; count <= kMost; ++count)
    addItem(TrQN("%1 个", "%1 个", static_cast<unsigned long>(count)).arg(count), count);
  setToolTip(
      TrQ("另写恢复文件（文件名.dpr0、.dpr1…）：这么多个分割文件丢失或损坏时，仍能合并和修复"));
  setToolTipDuration(HintTimingStyle::kShownMs);
}

// Reads the item's data, not its translated text; no selection gives 0.
int RecoveryChoice::Count() const {
  return currentData().toInt();
}
