#include "HintTimingStyle.h"

#include <QApplication>

void HintTimingStyle::Install() {
  if (dynamic_cast<HintTimingStyle*>(QApplication::style()) != nullptr) return;
  // The proxy takes over the current style and is owned by the application.
  QApplication::setStyle(new HintTimingStyle());
}

int HintTimingStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                               QStyleHintReturn* returnData) const {
  if (hint == SH_ToolTip_WakeUpDelay) return kWakeUpMs;
  return QProxyStyle::styleHint(hint, option, widget, returnData);
}
