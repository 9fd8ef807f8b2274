#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

class QLineEdit;

// The name a join writes, as the window offers it and as the user changes it, and whether
// the user has agreed to replace the file it names.
//
// The window's offer is the set's own name beside its pieces (film.avi for film.avi.dp0),
// made free, so that an offer never replaces a file. An offer follows the piece field:
// when the set changes (browse, typing, paste, drop) an output field that holds the offer
// for the old set gets the offer for the new one. So does a name the user typed for the
// old set (typing, pasting, cutting, dropping text, undoing in the field): it was meant
// for another set's join, and writing the new set's file under it would replace what that
// join wrote. A name typed once the new set was named stays, and so does one chosen in
// the save dialog, which the user chose for the set it was opened for.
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
  // The user chose path in the save dialog, which asked before it gave back an existing
  // file: it goes into the output field and stays, and the file may be replaced.
  void Chosen(const QString& path);
  // Just before a join: an offer whose name has been taken since (by the last join, say)
  // gives way to a free one.
  void Refresh();
  // Whether a join may write the output field's file without asking first: nothing is
  // there (a folder or a piece of the set there is the join's to refuse), or the user has
  // agreed to replace that very file, as it is now. A file that changed since, such as
  // the result of the join that replaced it, is asked about again.
  bool MayWrite() const;
  // The user agreed to replace the file that the output field names.
  void Agreed();
  // Whether the output field holds the window's offer.
  bool Following() const { return origin_ == Origin::Offer; }

 private:
  enum class Origin { Empty, Offer, Typed, Chosen };
  // What a file is now: enough to tell it from the file a join puts in its place.
  struct Stamp {
    QString path;
    QDateTime modified;
    QDateTime changed;
    qint64 size = -1;
    bool operator==(const Stamp&) const = default;
  };
  static Stamp StampOf(const QString& path);
  // The set a piece path names, as a full path of its source; empty for no piece.
  static QString SetOf(const QString& piece);
  void PieceChanged(const QString& piece);

  QLineEdit* piece_;
  QLineEdit* output_;
  Origin origin_ = Origin::Empty;
  QString typedFor_;  // the set the piece field named when the output was typed
  Stamp agreed_;
};
