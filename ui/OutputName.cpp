#include "OutputName.h"

#include "FreeName.h"
#include "LocalPath.h"
#include "PieceName.h"
#include "engine/api/PieceNames.h"

QString OutputName::For(const QString& piece) {
  if (!PieceName::Is(piece)) return QString();
  return FreeName::For(LocalPath::Text(tesmarin::PieceNames::SourceOf(LocalPath::Of(piece))));
}

QString OutputName::WithExtension(const QString& chosen, const QString& extension) {
  const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
  if (chosen.size() >= extension.size()) {
    const QString tail = chosen.right(extension.size());
    bool same = true;
    for (qsizetype i = 0; i < tail.size() && same; ++i)
      same = lower(tail[i].unicode()) == lower(extension[i].unicode());
    if (same) return chosen;
  }
  return chosen + extension;
}
