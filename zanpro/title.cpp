// The terminal's title: the real name of the picture on the bar or in the
// viewer, and a word on what the screen cannot show (pictures the list had
// no room for, picture rows the session's history no longer holds, the
// columns of a picture wider than the terminal that it shows; while the
// viewer shows it, its 24-bit colours).
#include <cstdio>
#include <string>

#include "platform/console.h"
#include "platform/files.h"
#include "zanpro/zanpro.h"

void ShowTitle(const Text& name, std::int64_t dropped_rows, int first_column, bool viewing) {
  char note[Text::kCapacity + 1] = "";
  int used = 0;
  if (pictures_found > list_count) {
    used = std::snprintf(note, sizeof note, " (%d of %ld pictures listed)", static_cast<int>(list_count),
                         static_cast<long>(pictures_found));
  }
  if (dropped_rows > 0 && used >= 0 && static_cast<std::size_t>(used) < sizeof note) {
    used += std::snprintf(note + used, sizeof note - static_cast<std::size_t>(used), " (its first %lld rows dropped)",
                          static_cast<long long>(dropped_rows));
  }
  if (viewing && PictureHasDeepColours() && used >= 0 && static_cast<std::size_t>(used) < sizeof note) {
    used += std::snprintf(note + used, sizeof note - static_cast<std::size_t>(used), " (%s)", kDeepColoursNote);
  }
  if (ShownColumns() < ScreenColumns() && used >= 0 && static_cast<std::size_t>(used) < sizeof note) {
    std::snprintf(note + used, sizeof note - static_cast<std::size_t>(used), " (columns %d-%d of %d)", first_column + 1,
                  first_column + ShownColumns(), ScreenColumns());
  }
  TitleOfFile("zanpro", name, Text(note));
}

// At exit, on standard error, after the terminal is back.
void ReportUnlistedPictures() {
  if (const std::string damage = PackDamage(); !damage.empty()) {
    std::fprintf(stderr, "zanpro: %s: the pictures before the damage are listed\n", damage.c_str());
  }
  if (pictures_found <= list_count) return;
  std::fprintf(stderr, "zanpro: %d of %ld pictures listed: the list holds at most %d\n",
               static_cast<int>(list_count), static_cast<long>(pictures_found), kMaxEntries);
}
