#pragma once

#include <QObject>
#include <QString>

class QLineEdit;

// The name a join writes, as the window offers it: the set's own name beside its pieces
// (film.avi for film.avi.dp0), made free, so that an offer never replaces a file. An
// offer follows the piece field: when the set changes (browse, typing, paste, drop) the
// output field that still holds the offer for the old set gets the offer for the new
// one. A name the user typed into the output field or chose in the save dialog stays.
class OutputName : public QObject {
  Q_OBJECT

 public:
  // piece is the join page's Edit3, output its Edit4.
  OutputName(QLineEdit* piece, QLineEdit* output);

  // The offer for a join of the set that piece belongs to: the source's name beside the
  // pieces, or "NAME (1).ext" and on while that is taken (FreeName). Empty for a path
  // that names no piece.
  static QString For(const QString& piece);
  // A name chosen in the save dialog with the set's extension, unless it has it already
  // (ASCII letters in any case): accepting the offered film.avi must not give
  // film.avi.avi, and a bare "copy" becomes copy.avi.
  static QString WithExtension(const QString& chosen, const QString& extension);

  // Puts the offer for the piece field's set into the output field, which follows the
  // piece field from now on.
  void Offer();
  // The user chose path in the save dialog: it goes into the output field and stays.
  void Chosen(const QString& path);
  // Just before a join: an offer whose name has been taken since (by the last join, say)
  // gives way to a free one.
  void Refresh();
  // Whether the output field holds the window's offer.
  bool Following() const { return following_; }

 private:
  QLineEdit* piece_;
  QLineEdit* output_;
  bool following_ = false;
};
