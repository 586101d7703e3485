#!/usr/bin/env bash
# Lists each picture the project tracks (samples/ and testdata/corpus/,
# *.ans in any case) with the size our build draws it at and the size
# Debian's ansilove draws it at: zanrun --all --png against ansilove's
# defaults, zanrun --sauce --all --png against ansilove -S, both in pixels,
# and zansauce's rows. A line per picture, the pairs that differ marked *;
# docs/design.md ("The picture's own rows") says why they differ.
#
#   testing/ansilove_sizes.sh BIN
#
# BIN is a build's bin folder. Run by hand, not by ctest.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 BIN" >&2
  exit 2
fi
bin=$1
command -v ansilove > /dev/null || { echo "$0: ansilove is not installed (Debian's ansilove package)" >&2; exit 2; }
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# WIDTHxHEIGHT from a PNG file's header, or "none".
size() {
  [ -s "$1" ] || { echo none; return; }
  od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d\n", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'
}

differ=0
total=0
printf '%-60s %-10s %-10s  %-10s %-10s  %s\n' picture zanrun ansilove --sauce -S zansauce
while IFS= read -r picture; do
  env -u ZAN_SAUCE "$bin/zanrun" --all --png "$work/z.png" -- "$bin/zancom" /C TYPE "$picture" > /dev/null 2>&1 || rm -f "$work/z.png"
  "$bin/zanrun" --sauce --all --png "$work/zs.png" -- "$bin/zancom" /C TYPE "$picture" > /dev/null 2>&1 || rm -f "$work/zs.png"
  ansilove -o "$work/a.png" "$picture" > /dev/null 2>&1 || rm -f "$work/a.png"
  ansilove -S -o "$work/as.png" "$picture" > /dev/null 2>&1 || rm -f "$work/as.png"
  z=$(size "$work/z.png") a=$(size "$work/a.png") zs=$(size "$work/zs.png") as=$(size "$work/as.png")
  # zansauce ends with 1 for a picture without a record: no rows to tell.
  rows=$({ "$bin/zansauce" --json "$picture" 2> /dev/null || true; } | sed -n 's/.*"drawn_rows": \([0-9]*\).*/\1/p')
  mark1=' ' mark2=' '
  [ "$z" = "$a" ] || { mark1='*'; differ=$((differ + 1)); }
  [ "$zs" = "$as" ] || { mark2='*'; differ=$((differ + 1)); }
  total=$((total + 2))
  printf '%-60s %-10s %-10s%s %-10s %-10s%s %s\n' "$picture" "$z" "$a" "$mark1" "$zs" "$as" "$mark2" "${rows:--}"
  rm -f "$work"/*.png
done < <(git ls-files samples testdata/corpus | grep -i '\.ans$')
echo "$total sizes compared, $differ differ"
