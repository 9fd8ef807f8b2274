#pragma once

#include <QProxyStyle>

// The application's style with the tool-tip timing users of the window expect: a tip
// appears when the mouse has rested 500 ms on a control. (How long it stays is set per
// control, with QWidget::setToolTipDuration.)
class HintTimingStyle : public QProxyStyle {
 public:
  static constexpr int kWakeUpMs = 500;
  static constexpr int kShownMs = 2500;

  // Wraps the application's current style.
  static void Install();

  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override;
};
