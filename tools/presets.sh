#!/bin/sh
# Derives the piece sizes of the split page's 预设 menu (engine/api/SizePresets.h): for each
# medium the largest whole number of kilobytes whose piece still fits with the medium's
# own overhead. Prints a Markdown table, the one README.md shows; the window tests run it
# and compare it with the menu.
#
#  - Discs: one piece in a disc image as burning programs make it, ISO 9660 level 3 with
#    Joliet and Rock Ridge, made by genisoimage (with a UDF bridge, as for files of 4 GiB
#    and more) and by xorrisofs. `-print-size` gives the image's sectors of 2,048 bytes;
#    the largest size that fits the disc's sectors with both programs is kept. The discs
#    are the single-layer writable ones every burner takes: a CD-R of 80 minutes, a DVD±R
#    (the DVD+R has fewer sectors than the DVD-R, so one value fits both) and a BD-R of
#    25 GB.
#  - Mail: the message that carries one piece, in base64 with CRLF after every 76
#    characters, its MIME headers (the template below, with a long Chinese file name) and
#    16 KiB for the headers that mail servers add on the way, must stay within the limit.
#    A limit of "25 MB" is taken as 25,000,000 bytes, the smaller reading, so that the
#    piece fits whichever the server means. 25 MB is Gmail's and many providers' limit,
#    10 MB the default of many company mail servers.
#  - FAT32: its largest file, 4 GiB less one byte, in whole kilobytes.
#
# Needs genisoimage and xorriso (Debian packages of the same names). Run from anywhere.
set -e

KB=1024
SECTOR=2048
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
mkdir "$work/disc"
piece="$work/disc/film.avi.dp0"

# Sectors of a disc image holding one piece of $1 kilobytes, by both programs: the larger.
image_sectors() {
  truncate -s $(($1 * KB)) "$piece"
  a=$(genisoimage -quiet -print-size -iso-level 3 -J -R -udf -allow-limited-size \
        "$work/disc" 2>/dev/null | tail -n 1)
  b=$(xorrisofs -quiet -print-size -iso-level 3 -J -R "$work/disc" 2>/dev/null | tail -n 1)
  [ "$a" -ge "$b" ] && echo "$a" || echo "$b"
}

# The largest kilobytes whose image fits $1 sectors. The image needs a few megabytes
# beyond the piece at most, so the search starts within 4 MiB under the disc's bytes.
disc_kilobytes() {
  high=$(($1 * SECTOR / KB))
  low=$((high - 4096))
  [ "$(image_sectors $low)" -le "$1" ] || { echo "no fit for $1 sectors" >&2; exit 1; }
  while [ $((high - low)) -gt 1 ]; do
    mid=$(((low + high) / 2))
    if [ "$(image_sectors $mid)" -le "$1" ]; then low=$mid; else high=$mid; fi
  done
  echo "$low"
}

# The headers of a message that carries one piece: the message's own, a short text part,
# and the attachment's, with a file name of 60 Chinese characters as RFC 2231 encodes it.
headers_bytes() {
  name=$(printf '%%E5%%BD%%B1%.0s' $(seq 60))
  {
    printf 'From: =?UTF-8?B?5byg5LiJ?= <zhang.san@example.com>\r\n'
    printf 'To: =?UTF-8?B?5p2O5Zub?= <li.si@example.com>\r\n'
    printf 'Subject: =?UTF-8?B?5Y+R6YCB5YiG5Ymy5paH5Lu277ya56ysIDEyIOWdlw==?=\r\n'
    printf 'Date: Tue, 15 Dec 2026 11:32:40 +0800\r\n'
    printf 'Message-ID: <20261215113240.4f3a2b1c9d8e7f60@mail.example.com>\r\n'
    printf 'MIME-Version: 1.0\r\n'
    printf 'Content-Type: multipart/mixed; boundary="------------0123456789abcdef01234567"\r\n\r\n'
    printf -- '--------------0123456789abcdef01234567\r\n'
    printf 'Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n'
    printf '6L+Z5piv56ysIDEyIOWdl+OAggo=\r\n\r\n'
    printf -- '--------------0123456789abcdef01234567\r\n'
    printf "Content-Type: application/octet-stream; name*=UTF-8''%s.mp4.dp12\r\n" "$name"
    printf "Content-Disposition: attachment; filename*=UTF-8''%s.mp4.dp12\r\n" "$name"
    printf 'Content-Transfer-Encoding: base64\r\n\r\n'
    printf '\r\n--------------0123456789abcdef01234567--\r\n'
  } | wc -c
}

# Bytes of $1 bytes in base64, with CRLF after every 76 characters and after the last.
base64_bytes() {
  chars=$(((($1 + 2) / 3) * 4))
  echo $((chars + 2 * ((chars + 75) / 76)))
}

# The largest kilobytes whose message stays within $1 bytes.
mail_kilobytes() {
  room=$(($1 - $(headers_bytes) - 16 * KB))
  low=0
  high=$(($1 / KB))
  while [ $((high - low)) -gt 1 ]; do
    mid=$(((low + high) / 2))
    if [ "$(base64_bytes $((mid * KB)))" -le "$room" ]; then low=$mid; else high=$mid; fi
  done
  # The count above, checked against the real encoder at the value and one kilobyte more.
  fits=$(head -c $((low * KB)) /dev/zero | base64 -w 76 | wc -lc |
           awk '{ print $1 + $2 }')
  over=$(head -c $(((low + 1) * KB)) /dev/zero | base64 -w 76 | wc -lc |
           awk '{ print $1 + $2 }')
  [ "$fits" -le "$room" ] && [ "$over" -gt "$room" ] || { echo "base64 disagrees" >&2; exit 1; }
  echo "$low"
}

echo "| 预设 | KB | derivation |"
echo "|---|---:|---|"
echo "| FAT32 最大文件 | $(((4 * 1024 * 1024 * 1024 - 1) / KB)) | largest FAT32 file, 4 GiB − 1 byte, in whole KB |"
for disc in "CD 700 MB|360000|CD-R 80 min" "DVD 4.7 GB|2295104|DVD+R (DVD-R: 2,298,496)" \
            "BD 25 GB|12219392|BD-R 25 GB"; do
  IFS='|' read -r name sectors what <<EOF
$disc
EOF
  kilobytes=$(disc_kilobytes "$sectors")
  echo "| $name | $kilobytes | $what: $sectors sectors; one piece with ISO 9660 + Joliet + Rock Ridge (+ UDF) takes $(image_sectors "$kilobytes") |"
done
for limit in 25 10; do
  kilobytes=$(mail_kilobytes $((limit * 1000000)))
  echo "| 电子邮件 $limit MB | $kilobytes | $((limit * 1000000)) bytes: base64 $(base64_bytes $((kilobytes * KB))) + headers $(headers_bytes) + 16,384 on the way |"
done
