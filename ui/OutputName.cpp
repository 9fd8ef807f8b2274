#include "OutputName.h"

#include <QFileInfo>
#include <QLineEdit>

#include "FreeName.h"
#include "LocalPath.h"
#include "PieceName.h"
#include "engine/api/PieceNames.h"

OutputName::OutputName(QLineEdit* piece, QLineEdit* output)
    : QObject(output), piece_(piece), output_(output) {
  connect(piece_, &QLineEdit::textChanged, this, &OutputName::PieceChanged);
  // Typing, pasting, cutting, dropping text or undoing in the field: the name is the
  // user's now, for the set the piece field names.
  connect(output_, &QLineEdit::textEdited, this, [this] {
    origin_ = Origin::Typed;
    typedFor_ = SetOf(piece_->text());
  });
}

QString OutputName::SetOf(const QString& piece) {
  if (!PieceName::Is(piece)) return QString();
  return QFileInfo(LocalPath::Text(tesmarin::PieceNames::SourceOf(LocalPath::Of(piece))))
      .absoluteFilePath();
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

void OutputName::PieceChanged(const QString& piece) {
  if (origin_ == Origin::Offer) {
    output_->setText(For(piece));
    return;
  }
  // A name typed for one set gives way once the field names another: on the way there,
  // while the path is typed, it names no piece, and the name waits.
  if (origin_ == Origin::Typed && PieceName::Is(piece) && SetOf(piece) != typedFor_) Offer();
}

void OutputName::Offer() {
  output_->setText(For(piece_->text()));
  origin_ = Origin::Offer;
}

void OutputName::Chosen(const QString& path) {
  output_->setText(path);
  origin_ = Origin::Chosen;
  Agreed();
}

void OutputName::Refresh() {
  if (Following() && FreeName::Taken(output_->text())) output_->setText(For(piece_->text()));
}

OutputName::Stamp OutputName::StampOf(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists() || info.isDir()) return {};
  return {info.absoluteFilePath(), info.lastModified(), info.metadataChangeTime(), info.size()};
}

bool OutputName::MayWrite() const {
  const QString output = output_->text();
  // A piece of the very set to join is the join's to refuse: a question first would ask
  // about a replace that cannot happen.
  if (PieceName::Is(output) && SetOf(output) == SetOf(piece_->text())) return true;
  const Stamp now = StampOf(output);
  return now.path.isEmpty() || now == agreed_;
}

void OutputName::Agreed() {
  agreed_ = StampOf(output_->text());
}
