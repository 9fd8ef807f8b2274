#!/bin/bash
# Extracts the texts the user sees into po/tesmarin.pot, the template of every catalogue,
# and merges it into each po/LANG.po: a new text arrives there untranslated, a changed
# one fuzzy, until a translator has seen it. With --check TEMPLATE it only writes the
# template to TEMPLATE (the tests' catalogue check compares the catalogues with it).
#
# Texts are found in the calls Tr("…") (engine, command line), TrQ("…") (the window, with
# Qt's %1 placeholders), their plural forms TrN("…", n) and TrNQ("…", n), whose Chinese is
# both the singular and the plural key, and N_("…") (a constant translated where it is
# shown), and every string of engine/api/Texts.h, where each string is a text.
set -euo pipefail
cd "$(dirname "$0")/.."

template=po/tesmarin.pot
check=
if [ "${1:-}" = --check ]; then
  template=$2
  check=1
fi

sources=$(find engine cli ui \( -name '*.cpp' -o -name '*.h' \) ! -path engine/api/Texts.h | sort)
version=$(sed -n 's/^set(TESMARIN_VERSION \([^)]*\)).*/\1/p' cmake/TesmarinConfig.cmake)
common=(--language=C++ --from-code=UTF-8 --add-comments=TRANSLATORS: --sort-by-file
        --package-name=tesmarin --package-version="$version"
        --msgid-bugs-address=tesmarin@example.org --copyright-holder="Tesmarin developers")
xgettext "${common[@]}" -k -kTr -kN_ -kTrQ -kTrN:1,1 -kTrNQ:1,1 --qt --flag=TrQ:1:qt-format \
  --flag=TrNQ:1:qt-format -o "$template" $sources
xgettext "${common[@]}" --extract-all --join-existing -o "$template" engine/api/Texts.h
sed -i '1s/.*/# The texts of Tesmarin, for translation./; 2s/YEAR/2026/
        4s/.*/# Tesmarin developers <tesmarin@example.org>, 2026./' "$template"

[ -n "$check" ] && exit 0
for po in po/*.po; do
  msgmerge --quiet --update --backup=none "$po" "$template"
done
