/*
 * Keeps the output field in step with the piece field through one flag, following_. Offer sets it;
 * an edit by the user or Chosen clears it, and after that neither a new piece nor Refresh changes
 * the output.
 */
#include "OutputName.h"

#include <QLineEdit>

#include "FreeName.h"
#include "LocalPath.h"
#include "PieceName.h"
#include "engine/api/PieceNames.h"

OutputName::OutputName(QLineEdit* piece, QLineEdit* output)
    : QObject(output), piece_(piece), output_(output) {
  // textChanged also fires for setText, so a piece set by code counts too. textEdited below does
  // not, so writing an offer leaves following_ set.
  connect(piece_, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (following_) output_->setText(For(text));
  });
  // Typing, pasting, cutting or undoing in the field: the name is the user's now.
  connect(output_, &QLineEdit::textEdited, this, [this] { following_ = false; });
}

QString OutputName::For(const QString& piece) {
  if (!PieceName::Is(piece)) return QString();
  return FreeName::For(LocalPath::Text(tesmarin::PieceNames::SourceOf(LocalPath::Of(piece))));
}

QString OutputName::WithExtension(const QString& chosen, const QString& extension) {
  const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
  // An empty extension matches at once and leaves chosen as it is.
  if (chosen.size() >= extension.size()) {
    const QString tail = chosen.right(extension.size());
    bool same = true;
    for (qsizetype i = 0; i < tail.size() && same; ++i)
      same = lower(tail[i].unicode()) == lower(extension[i].unicode());
    if (same) return chosen;
  }
  return chosen + extension;
}

void OutputName::Offer() {
  output_->setText(For(piece_->text()));
  following_ = true;
}

void OutputName::Chosen(const QString& path) {
  output_->setText(path);
  following_ = false;
}

void OutputName::Refresh() {
  if (following_ && FreeName::Taken(output_->text())) output_->setText(For(piece_->text()));
}
