#include "MessageDialog.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

namespace {

QScreen* BoxScreen() {
  if (const QWidget* active = QApplication::activeWindow()) return active->screen();
  return QGuiApplication::primaryScreen();
}

// The width a window needs to show caption in its title bar: the caption in the title
// font, and the window icon and up to three buttons beside it, each about as wide as
// the bar is high.
int CaptionWidth(const QString& caption, const QStyle& style) {
  const QFontMetrics title(QFontDatabase::systemFont(QFontDatabase::TitleFont));
  return title.horizontalAdvance(caption) + 4 * style.pixelMetric(QStyle::PM_TitleBarHeight);
}

}  // namespace

MessageDialog::MessageDialog(const QString& caption, const QString& text)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("MessageBox"));
  setWindowTitle(caption);
  setWindowModality(Qt::ApplicationModal);
  setAttribute(Qt::WA_DeleteOnClose, false);

  auto* label = new QLabel(text, this);
  label->setObjectName(QStringLiteral("text"));
  label->setTextFormat(Qt::PlainText);
  label->setTextInteractionFlags(Qt::NoTextInteraction);
  QScreen* screen = BoxScreen();
  const int screenWidth = screen != nullptr ? screen->availableGeometry().width() : 1280;
  const int limit = screenWidth / 2;
  const QRect needed =
      QFontMetrics(label->font())
          .boundingRect(QRect(0, 0, limit, 1 << 20), Qt::TextWordWrap | Qt::AlignLeft, text);
  label->setWordWrap(true);

  // Worded as Qt's own boxes word their OK button, in Qt's translation.
  auto* ok = new QPushButton(QCoreApplication::translate("QPlatformTheme", "OK"), this);
  ok->setObjectName(QStringLiteral("ok"));
  ok->setDefault(true);
  ok->setAutoDefault(true);
  // Esc rejects the dialog, Enter presses the default button: both close it.
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  // The box is as wide as the text, but wide enough to show its caption in the title
  // bar (and no wider than the screen); a short text is centred over the button.
  const QMargins margins = layout->contentsMargins();
  const int textWidth = std::min(limit, needed.width() + 1);
  const int captionWidth =
      std::min(CaptionWidth(caption, *style()), screenWidth) - margins.left() - margins.right();
  label->setFixedWidth(std::max(textWidth, captionWidth));
  if (textWidth < captionWidth) label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  layout->addWidget(label, 0, Qt::AlignHCenter);
  layout->addSpacing(layout->spacing());
  layout->addLayout(buttons);
}

void MessageDialog::Show(const QString& caption, const QString& text) {
  MessageDialog box(caption, text);
  box.exec();
}

void MessageDialog::showEvent(QShowEvent* event) {
  if (QScreen* screen = BoxScreen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  QDialog::showEvent(event);
}
