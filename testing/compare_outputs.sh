#!/usr/bin/env bash
# Compares what two builds write for every picture the project tracks
# (samples/ and testdata/corpus/, *.ans in any case), byte for byte: the
# whole picture and the screen as PNG and as text, the screen image, the
# PNG with the record followed, a GIF and a cast of one session at 9600
# baud, TYPE into a pipe, and zanpro's F1 and F5 exports of each picture
# of a copy of samples/. A run's exit status and messages are compared
# with its outputs; a run that fails, or an export that was not written,
# counts as a difference, since nothing was shown to be equal.
#
#   testing/compare_outputs.sh OLD_BIN NEW_BIN
#
# OLD_BIN and NEW_BIN are the bin folders of two builds. For a refactoring,
# OLD_BIN is the previous main built in Release in a worktree of its own:
#
#   git worktree add --detach /tmp/zan-old main
#   cmake -S /tmp/zan-old -B /tmp/zan-old/build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
#   cmake --build /tmp/zan-old/build -j4
#   testing/compare_outputs.sh /tmp/zan-old/build/bin build/bin
#   git worktree remove /tmp/zan-old
#
# The pictures are this tree's. Prints a line per difference (picture,
# output, why) and "N outputs compared, M differ"; exits 1 if any differ,
# 2 on wrong use. Runs on all cores (COMPARE_JOBS for fewer).
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 OLD_BIN NEW_BIN" >&2
  exit 2
fi

# The same environment for both builds, whatever the caller's: no ZAN_*,
# COLORTERM, NO_COLOR or editor settings leak in.
if [ "${COMPARE_OUTPUTS_CLEAN:-}" != 1 ]; then
  keep=(PATH="$PATH")
  [ -n "${TMPDIR:-}" ] && keep+=(TMPDIR="$TMPDIR")
  [ -n "${COMPARE_JOBS:-}" ] && keep+=(COMPARE_JOBS="$COMPARE_JOBS")
  exec env -i COMPARE_OUTPUTS_CLEAN=1 "${keep[@]}" TZ=UTC LC_ALL=C.UTF-8 TERM=xterm-256color \
    bash "$0" "$@"
fi

for side in "$1" "$2"; do
  for p in zanrun zancom zanpro zanc zanclong; do
    if [ ! -x "$side/$p" ]; then
      echo "$0: $side/$p: not a program (OLD_BIN and NEW_BIN are a build's bin folder)" >&2
      exit 2
    fi
  done
done
OLD_BIN=$(cd "$1" && pwd)
NEW_BIN=$(cd "$2" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export OLD_BIN NEW_BIN root work HOME="$work/home"
mkdir -p "$work/home" "$work/results" "$work/folder"

pictures=()
shopt -s nocasematch
while IFS= read -r -d '' f; do
  [[ $f == *.ans ]] && pictures+=("$f")
done < <(git -C "$root" ls-files -z -- samples testdata/corpus)
shopt -u nocasematch
if [ ${#pictures[@]} -eq 0 ]; then
  echo "$0: no pictures tracked in $root" >&2
  exit 2
fi

# The browser's folder: the pictures of samples/, listed sorted (zanpro . S).
exports=0
for f in "${pictures[@]}"; do
  if [[ $f == samples/* && $f != samples/*/* ]]; then
    cp -- "$root/$f" "$work/folder/"
    exports=$((exports + 1))
  fi
done

# run DIR NAME COMMAND...: runs the command, keeping its exit status and
# standard error as DIR/NAME.status and DIR/NAME.err, with the build's
# folder ($bin of the caller) written BIN, as messages name the program.
run() {
  local dir=$1 name=$2 err
  shift 2
  "$@" 2>"$dir/$name.err"
  echo $? >"$dir/$name.status"
  err=$(<"$dir/$name.err")
  printf '%s' "${err//"$bin"/BIN}" >"$dir/$name.err"
}

# verdict WHAT OUTPUT FILE RUN OLD_DIR NEW_DIR: compares FILE, made by
# the run RUN, of both sides, and writes a result line: "same", or
# "differ" with the reason.
verdict() {
  local what=$1 label=$2 file=$3 run=$4 o=$5 n=$6 why=
  if ! cmp -s "$o/$run.status" "$n/$run.status" || ! cmp -s "$o/$run.err" "$n/$run.err"; then
    why="exit status or messages differ (OLD $(<"$o/$run.status"), NEW $(<"$n/$run.status"))"
  elif [ "$(<"$o/$run.status")" != 0 ]; then
    why="fails in both, status $(<"$o/$run.status"): $(head -c 200 "$o/$run.err" | tr '\n' ' ')"
  elif [ ! -s "$o/$file" ] || [ ! -s "$n/$file" ]; then
    why="not written (or empty) by$([ -s "$o/$file" ] || echo " OLD")$([ -s "$n/$file" ] || echo " NEW")"
  elif ! cmp -s "$o/$file" "$n/$file"; then
    local at
    at=$(cmp "$o/$file" "$n/$file" 2>/dev/null | awk '{ sub(",", "", $5); print $5 }') || true
    why="bytes differ${at:+ from byte $at} (sizes $(stat -c %s "$o/$file") and $(stat -c %s "$n/$file"))"
  fi
  # A name's control characters, or a message's, would break the line.
  what=${what//[[:cntrl:]]/?}
  why=${why//[[:cntrl:]]/?}
  if [ -n "$why" ]; then
    printf 'differ\t%s: %s: %s\n' "$what" "$label" "$why"
  else
    printf 'same\t%s: %s\n' "$what" "$label"
  fi
}

# picture_job INDEX PICTURE: every output of one picture, by both builds.
picture_job() {
  local i=$1 pic=$2 side bin d
  for side in old new; do
    if [ $side = old ]; then bin=$OLD_BIN; else bin=$NEW_BIN; fi
    d=$work/$side/$i
    mkdir -p "$d"
    cd "$root" || return 1
    local type=(-- "$bin/zancom" /C TYPE "$pic")
    run "$d" all.png "$bin/zanrun" --all --png "$d/all.png" "${type[@]}"
    run "$d" screen.png "$bin/zanrun" --png "$d/screen.png" "${type[@]}"
    run "$d" all.txt "$bin/zanrun" --all --text "${type[@]}" >"$d/all.txt"
    run "$d" screen.txt "$bin/zanrun" --text "${type[@]}" >"$d/screen.txt"
    run "$d" screen.dmp "$bin/zanrun" --screen "$d/screen.dmp" "${type[@]}"
    run "$d" sauce.png "$bin/zanrun" --sauce --all --png "$d/sauce.png" "${type[@]}"
    run "$d" 9600 "$bin/zanrun" --baud 9600 --gif "$d/9600.gif" --cast "$d/9600.cast" "${type[@]}"
    # shellcheck disable=SC2016 # the inner shell expands them
    run "$d" pipe.txt bash -c 'set -o pipefail; "$1" /C TYPE "$2" | cat' _ "$bin/zancom" "$pic" >"$d/pipe.txt"
  done
  local o=$work/old/$i n=$work/new/$i
  {
    verdict "$pic" "--all --png" all.png all.png "$o" "$n"
    verdict "$pic" "--png" screen.png screen.png "$o" "$n"
    verdict "$pic" "--all --text" all.txt all.txt "$o" "$n"
    verdict "$pic" "--text" screen.txt screen.txt "$o" "$n"
    verdict "$pic" "--screen" screen.dmp screen.dmp "$o" "$n"
    verdict "$pic" "--sauce --all --png" sauce.png sauce.png "$o" "$n"
    verdict "$pic" "--baud 9600 --gif" 9600.gif 9600 "$o" "$n"
    verdict "$pic" "--baud 9600 --cast" 9600.cast 9600 "$o" "$n"
    verdict "$pic" "TYPE | cat" pipe.txt pipe.txt "$o" "$n"
  } >"$work/results/picture-$i"
}

# export_job INDEX KEY: zanpro exports the INDEX-th picture of its sorted
# list with KEY (F1 or F5) in a fresh copy of the folder; every file the
# folder then holds is compared.
export_job() {
  local i=$1 key=$2 side bin d keys="{HOME}" k
  for ((k = 0; k < i; k++)); do keys+="{DOWN}"; done
  keys+="{ENTER}{$key}{ENTER}{ESC}{ESC}"
  for side in old new; do
    if [ $side = old ]; then bin=$OLD_BIN; else bin=$NEW_BIN; fi
    d=$work/$side/export-$key-$i
    mkdir -p "$d/folder"
    cp -- "$work/folder/"* "$d/folder/"
    (cd "$d/folder" && ZAN=$bin run "$d" session "$bin/zanrun" --keys "$keys" -- "$bin/zanpro" . S)
    # The session's files: the pictures, unchanged, and the export.
    (cd "$d/folder" && find . -type f -printf '%P\0' | sort -z) >"$d/files"
  done
  local o=$work/old/export-$key-$i n=$work/new/export-$key-$i f what
  what="samples/ list entry $((i + 1))"
  {
    if ! cmp -s "$o/files" "$n/files"; then
      local only_old only_new
      only_old=$(comm -23 <(tr '\0' '\n' <"$o/files") <(tr '\0' '\n' <"$n/files") | tr '\n' ' ')
      only_new=$(comm -13 <(tr '\0' '\n' <"$o/files") <(tr '\0' '\n' <"$n/files") | tr '\n' ' ')
      what=${what//[[:cntrl:]]/?}
      printf 'differ\t%s: %s export: the folders differ, only in OLD: %s; only in NEW: %s\n' \
        "$what" "$key" "${only_old//[[:cntrl:]]/?}" "${only_new//[[:cntrl:]]/?}"
      return
    fi
    local written=0 changed=
    while IFS= read -r -d '' f; do
      if [ -e "$work/folder/$f" ]; then
        cmp -s "$work/folder/$f" "$o/folder/$f" || changed+=" OLD"
        cmp -s "$work/folder/$f" "$n/folder/$f" || changed+=" NEW"
      else
        # A file the session made: the export.
        written=1
        cp -- "$o/folder/$f" "$o/export" && cp -- "$n/folder/$f" "$n/export"
        verdict "$what" "$key export $f" export session "$o" "$n"
      fi
    done <"$o/files"
    [ $written = 1 ] || printf 'differ\t%s: %s export: not written by either build\n' "$what" "$key"
    if [ -n "$changed" ]; then
      printf 'differ\t%s: %s export: pictures changed by%s\n' "$what" "$key" "$changed"
    fi
  } >"$work/results/export-$key-$i"
}
export -f run verdict picture_job export_job

{
  for i in "${!pictures[@]}"; do printf 'picture_job\0%s\0%s\0' "$i" "${pictures[$i]}"; done
  for ((i = 0; i < exports; i++)); do
    printf 'export_job\0%s\0F1\0export_job\0%s\0F5\0' "$i" "$i"
  done
} | xargs -0 -n3 -P "${COMPARE_JOBS:-$(nproc)}" bash -c '"$@"' _ || true

cat "$work/results/"* >"$work/all"
grep -a '^differ' "$work/all" | cut -f2- || true
compared=$(wc -l <"$work/all")
differ=$(grep -ac '^differ' "$work/all" || true)
# A job that ended before its results leaves nothing compared.
jobs=$((${#pictures[@]} + 2 * exports))
finished=$(find "$work/results" -type f | wc -l)
if [ "$finished" -ne "$jobs" ]; then
  echo "$((jobs - finished)) of $jobs jobs left no results"
  differ=$((differ + jobs - finished))
fi
echo "$compared outputs compared, $differ differ"
[ "$differ" -eq 0 ]
