#!/usr/bin/env bash
# Compares what every reader of UTF-8 in the PC makes of the same bytes in
# two trees, so that a change to the one decoder shows where a reader's
# answers moved: the key decoder (whole and byte by byte), a cast's JSON
# strings, the window title, host names as DOS names and aliases, key
# scripts, and the console fonts of /usr/share/consolefonts. The inputs are
# every lead byte with every second byte and, after them, each of twelve
# boundary bytes as third and fourth, as sequences of one to four bytes.
#
#   testing/compare_utf8_readers.sh OLD_TREE [NEW_TREE]
#
# A tree is a source folder with its build in build/ (the machine
# libraries made); NEW_TREE is this one by default. For a refactoring,
# OLD_TREE is the previous main in a worktree of its own, built as
# testing/compare_outputs.sh says. Prints, per reader, the inputs compared
# and how many answers differ, with the first few; exits 1 if any differ.
# Run by hand, not by ctest.
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 OLD_TREE [NEW_TREE]" >&2
  exit 2
fi
old=$(cd "$1" && pwd)
new=$(cd "${2:-$(dirname "$0")/..}" && pwd)
for tree in "$old" "$new"; do
  if [ ! -f "$tree/build/machine/libmachine.a" ] || [ ! -f "$tree/build/machine/libmachine_picture.a" ]; then
    echo "$0: $tree/build has no machine libraries (build the tree first)" >&2
    exit 2
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/readers.cpp" <<'CPP'
#include <cstdio>
#include <string>
#include <vector>
#include <fstream>
#include <iterator>
#include <zlib.h>
#include "machine/disk/short_names.h"
#include "machine/keyboard/key_decoder.h"
#include "machine/keyboard/session_keys.h"
#include "machine/pictures/asciicast.h"
#include "machine/terminal/terminal.h"
#include "machine/video/psf_font.h"
#include "machine/session/console_segment.h"

using namespace machine;
static void Hex(FILE* f, const std::string& s) { for (unsigned char c : s) std::fprintf(f, "%02x", c); }

int main(int argc, char** argv) {
  const unsigned char tail[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xF4, 0xFF};
  FILE* keys = std::fopen("keys.txt", "w");
  FILE* json = std::fopen("json.txt", "w");
  FILE* title = std::fopen("title.txt", "w");
  FILE* names = std::fopen("names.txt", "w");
  FILE* script = std::fopen("script.txt", "w");
  for (int a = 0; a < 256; ++a) for (int b = 0; b < 256; ++b) for (unsigned char c : tail) for (unsigned char d : tail) {
    for (int len = 1; len <= 4; ++len) {
      if ((len < 3 && (c != 0 || d != 0)) || (len < 4 && d != 0)) continue;
      if (len == 1 && b != 0) continue;
      std::string s;
      s += static_cast<char>(a); if (len > 1) s += static_cast<char>(b); if (len > 2) s += static_cast<char>(c); if (len > 3) s += static_cast<char>(d);
      // whole, and byte by byte, then a timed-out flush is not part of UTF-8
      for (int split = 0; split < 2; ++split) {
        KeyDecoderState st{}; std::vector<BiosKey> out;
        if (split == 0) DecodeKeys(st, reinterpret_cast<const std::uint8_t*>(s.data()), s.size(), 0, out);
        else for (char ch : s) DecodeKeys(st, reinterpret_cast<const std::uint8_t*>(&ch), 1, 0, out);
        Hex(keys, s); std::fprintf(keys, " %d:", split); for (BiosKey k : out) std::fprintf(keys, " %04x", k); std::fprintf(keys, " pending %d\n", st.length);
      }
      std::string j; AppendJsonString(j, s + "x"); Hex(json, s); std::fprintf(json, " %s\n", j.c_str());
      Hex(title, s); std::fprintf(title, " "); Hex(title, SafeTitle("t" + s + "u")); std::fprintf(title, "\n");
      const std::string name = "n" + s + ".a" + s;
      Cp437Form form = Cp437OfHost(name); AliasParts parts = AliasPartsOf(name);
      Hex(names, s); std::fprintf(names, " %d ", IsHostUtf8(name)); Hex(names, form.bytes); std::fprintf(names, " %d ", form.exact);
      Hex(names, parts.basis); std::fprintf(names, " "); Hex(names, parts.extension); std::fprintf(names, " %zu\n", parts.host_extension_length);
      std::vector<BiosKey> k; std::string e; bool ok = ParseKeyScript(s, k, e);
      Hex(script, s); std::fprintf(script, " %d %s", ok, e.c_str()); for (BiosKey x : k) std::fprintf(script, " %04x", x); std::fprintf(script, "\n");
    }
  }
  FILE* fonts = std::fopen("fonts.txt", "w");
  for (int i = 1; i < argc; ++i) {
    gzFile g = gzopen(argv[i], "rb"); std::vector<std::uint8_t> bytes; char buf[65536]; int n;
    while ((n = gzread(g, buf, sizeof buf)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    gzclose(g);
    Font font; std::string error; bool ok = ParseFont(bytes, font, error);
    std::fprintf(fonts, "%s %d %s %d %d ", argv[i], ok, error.c_str(), font.width, font.height);
    unsigned long h = 5381; for (auto x : font.rows) h = h * 33 + x; std::fprintf(fonts, "%lx\n", h);
  }
  return 0;
}
CPP

fonts=(/usr/share/consolefonts/*.psf*)
[ -e "${fonts[0]}" ] || fonts=()
for side in old new; do
  tree=$old
  [ "$side" = new ] && tree=$new
  g++ -std=c++20 -O1 -I"$tree" "$work/readers.cpp" "$tree/build/machine/libmachine_picture.a" \
    "$tree/build/machine/libmachine.a" -lz -pthread -o "$work/readers_$side"
  mkdir "$work/$side"
  (cd "$work/$side" && "../readers_$side" "${fonts[@]}")
done

differ=0
for reader in keys json title names script fonts; do
  n=$(wc -l < "$work/old/$reader.txt")
  d=$(diff "$work/old/$reader.txt" "$work/new/$reader.txt" | grep -c '^<' || true)
  echo "$reader: $n inputs, $d differ"
  if [ "$d" -gt 0 ]; then
    differ=1
    { diff "$work/old/$reader.txt" "$work/new/$reader.txt" | grep '^[<>]' | head -6 | sed 's/^/  /'; } || true
  fi
done
exit "$differ"
