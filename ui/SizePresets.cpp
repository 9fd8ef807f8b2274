/*
 * Fills the size field from a menu choice. Menu stores each entry's kilobytes as its action's
 * data, and Choose reads them back: a preset's number goes into the field as text, while 0 leads
 * to ByNumber, which works the size out from the source file's length and a number of pieces.
 */
#include "SizePresets.h"

#include <QAction>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <limits>

#include "AppTitle.h"
#include "ScreenFit.h"
#include "TrQ.h"
#include "WindowNotices.h"
#include "engine/api/PieceSize.h"
#include "engine/api/SizePresets.h"
#include "engine/api/Texts.h"

SizePresets::SizePresets(QLineEdit* source, QLineEdit* size, WindowNotices& notices)
    : source_(source), size_(size), notices_(notices) {}

QMenu* SizePresets::Menu(QWidget* parent) const {
  auto* menu = new QMenu(parent);
  menu->setObjectName(QStringLiteral("SizeMenu"));
  for (const tesmarin::SizePreset& preset : tesmarin::kSizePresets) {
    // The value stands in the menu's right-hand column, where shortcuts go.
    QAction* action =
        menu->addAction(QStringLiteral("%1\t%2 KB").arg(TrQ(preset.label)).arg(preset.kilobytes));
    action->setData(QVariant::fromValue<qulonglong>(preset.kilobytes));
  }
  menu->addSeparator();
  menu->addAction(TrQ(kByNumber))->setData(QVariant::fromValue<qulonglong>(0));
  return menu;
}

void SizePresets::Choose(const QAction* action) {
  const qulonglong kilobytes = action->data().toULongLong();
  if (kilobytes == 0)
    ByNumber();
  else
    size_->setText(QString::number(kilobytes));
}

void SizePresets::ByNumber() {
  // The file comes first: without one there is nothing to count.
  const QFileInfo file(source_->text());
  // A folder's path is turned away here too, as is a file that is gone.
  if (source_->text().isEmpty() || !file.isFile()) {
    notices_.Message(tesmarin::Tr(tesmarin::texts::kFileNotFound));
    return;
  }
  QInputDialog ask(size_->window());
  ask.setObjectName(QStringLiteral("PiecesDialog"));
  ask.setWindowTitle(AppTitle::Current());
  ask.setInputMode(QInputDialog::IntInput);
  ask.setLabelText(TrQ("分成几块："));
  ask.setIntRange(1, std::numeric_limits<int>::max());
  ask.setIntValue(2);
  ask.setWindowModality(Qt::ApplicationModal);
  ScreenFit::Place(ask);
  // Cancelling leaves the size field as it was.
  if (ask.exec() != QDialog::Accepted) return;
  // For a file of 10,000 bytes and 6 pieces this gives 2: 1 KB would make ten pieces, 2 KB makes
  // five, so fewer than asked can come out.
  const std::uint64_t kilobytes =
      tesmarin::PieceSize::KilobytesFor(std::uint64_t(file.size()), std::uint64_t(ask.intValue()));
  size_->setText(QString::number(kilobytes));
}
