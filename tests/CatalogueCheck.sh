#!/bin/bash
# Every text the sources show has its translation in every catalogue of po/: none missing,
# none left untranslated or fuzzy (msgmerge marks a changed text so), each keeping its
# text's placeholders; and po/tesmarin.pot is the template that the sources give today.
# A text added without its translations fails here.
#   CatalogueCheck.sh SOURCE_DIR
set -euo pipefail
root=$1
for tool in xgettext msgcmp msgfmt; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is not installed (Debian: gettext)"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$root/tools/update-po.sh" --check "$work/fresh.pot"
failed=0
# The same texts in the committed template as in the sources, both ways.
if ! msgcmp --use-untranslated "$root/po/tesmarin.pot" "$work/fresh.pot" ||
   ! msgcmp --use-untranslated "$work/fresh.pot" "$root/po/tesmarin.pot"; then
  echo "po/tesmarin.pot is out of date: run tools/update-po.sh"
  failed=1
fi
for po in "$root"/po/*.po; do
  # msgcmp counts an untranslated or fuzzy entry as missing.
  if ! msgcmp "$po" "$work/fresh.pot"; then
    echo "$(basename "$po"): texts above have no translation"
    failed=1
  fi
  stats=$(LC_ALL=C msgfmt --check --statistics -o /dev/null "$po" 2>&1) || { echo "$stats"; failed=1; }
  echo "$(basename "$po"): $stats"
  case $stats in
    *fuzzy* | *untranslated*) echo "$(basename "$po"): fuzzy or untranslated texts"; failed=1 ;;
  esac
done
exit $failed
