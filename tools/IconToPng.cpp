// Build tool: writes the program icon, kept as an XPM, as the PNG that icon themes want.
#include <QImage>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: IconToPng ICON.xpm ICON.png\n");
    return 2;
  }
  const QImage icon(QString::fromLocal8Bit(argv[1]));
  if (icon.isNull() || !icon.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
    std::fprintf(stderr, "IconToPng: cannot convert %s\n", argv[1]);
    return 1;
  }
  return 0;
}
