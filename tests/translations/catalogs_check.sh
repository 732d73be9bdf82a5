#!/usr/bin/env bash
# Checks the translation catalogs of po/ against the code:
#   - the template is the one the table of the window's texts gives now;
#   - every language in po/LINGUAS has a catalog that msgfmt --check passes
#     and a glossary, and every catalog is in po/LINGUAS;
#   - no catalog lacks a text of the template (or leaves it untranslated or
#     fuzzy), and none holds a text that the template no longer has;
#   - no sentence is written in the code outside the table, where it would
#     stay English in every language without any catalog missing it.
# Each problem is named, with the texts concerned, before the check fails.
#   catalogs_check.sh <po folder> <translation_template program>
set -uo pipefail
po=$1
template_program=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
problems=0
problem() {
  echo "$*"
  problems=$((problems + 1))
}

template=$po/varnel-client-installer.pot
if ! "$template_program" >"$scratch/template.pot"; then
  problem "the template could not be made"
elif ! diff -u "$template" "$scratch/template.pot" >"$scratch/template.diff"; then
  problem "po/varnel-client-installer.pot is not the template of the code's texts; make it anew with" \
    "'cmake --build build --target update_translation_template' (differences below)"
  cat "$scratch/template.diff"
fi

# A string that starts like a sentence ("Couldn't …", "The modpack …"); the
# code's lower-level texts ("creating …", "GET …") start in lower case.
# Allowed: the Fabric service's answer, which only install.log shows (the
# window shows "Couldn't set up Fabric…" around it), and the launcher
# profile's name, a product name.
sentences=$(grep -rnP '"[A-Z][a-z]+(\x27[a-z]+)? [^"]*"' "$(dirname "$po")/src" --include='*.cpp' --include='*.h' |
  grep -v '/src/support/window_texts.cpp:' | grep -vP '^[^:]+:\d+:\s*//' |
  grep -vF -e "isn't available yet (Fabric" -e '{"name", "Varnel Client"}')
if [ -n "$sentences" ]; then
  problem "sentences of the window written outside src/support/window_texts.cpp (put them in its table):"
  echo "$sentences"
fi

languages=$(sed 's/#.*//' "$po/LINGUAS" | tr -s ' \t' '\n\n' | sed '/^$/d')
for file in "$po"/*.po; do
  name=$(basename "$file" .po)
  grep -qx "$name" <<<"$languages" || problem "$name.po is not listed in po/LINGUAS"
done

for language in $languages; do
  catalog=$po/$language.po
  if [ ! -f "$catalog" ]; then
    problem "$language: po/LINGUAS lists it, but there is no po/$language.po"
    continue
  fi
  [ -f "$po/glossary/$language.csv" ] || problem "$language: there is no glossary po/glossary/$language.csv"
  if ! msgfmt --check -o /dev/null "$catalog" 2>"$scratch/msgfmt"; then
    problem "$language: msgfmt --check fails:"
    cat "$scratch/msgfmt"
  fi
  # Merged with the template, the catalog's live texts that the template
  # lacks come out obsolete, and the template's texts that the catalog
  # lacks untranslated.
  msgattrib --no-obsolete "$catalog" -o "$scratch/live.po"
  msgmerge --quiet --no-fuzzy-matching --no-wrap "$scratch/live.po" "$scratch/template.pot" -o "$scratch/merged.po"
  lacking=$( (msgattrib --untranslated --no-obsolete --no-wrap "$scratch/merged.po"
    msgattrib --only-fuzzy --no-obsolete --no-wrap "$scratch/merged.po") | grep '^msgid "[^"]' | sort -u)
  if [ -n "$lacking" ]; then
    problem "$language: po/$language.po lacks these texts, or leaves them untranslated or fuzzy" \
      "(\"When the texts change\" in docs/translating.md):"
    echo "$lacking"
  fi
  gone=$(msgattrib --only-obsolete --no-wrap "$scratch/merged.po" | grep '^#~ msgid "[^"]')
  if [ -n "$gone" ]; then
    problem "$language: po/$language.po holds texts that the window no longer has:"
    echo "$gone"
  fi
done

if [ "$problems" -gt 0 ]; then
  echo "$problems problem(s) with the translation catalogs; see docs/translating.md"
  exit 1
fi
echo "the template is current; every catalog of po/LINGUAS ($(echo $languages)) has every text"
