/*
 * Resolves a record's font name through an exact match in kRecordFonts, so text and picture get
 * their code page from one choice.
 */
#include "machine/pictures/record_font.h"

namespace machine {

std::optional<RecordFont> RecordFontOf(std::string_view name) {
  for (const RecordFont& f : kRecordFonts) {
    if (f.name == name) return f;
  }
  return std::nullopt;
}

std::string RecordFontPath(const RecordFont& font) {
  return std::string(kConsoleFontFolder) + std::string(font.file);
}

FontChoice ChooseFont(const std::optional<Sauce>& record, bool followed, const std::string& path, bool chosen) {
  FontChoice c{path, 437, {}};
  if (!followed || !record || record->font.empty()) return c;
  if (const std::optional<RecordFont> f = RecordFontOf(record->font)) {
    // "IBM VGA" has an empty file: without this check the path would be the bare folder.
    if (!chosen && !f->file.empty()) c.path = RecordFontPath(*f);
    c.code_page = f->code_page;
  } else if (!chosen) {
    c.missing = record->font;
  }
  return c;
}

// `chosen` affects only path and missing, so the empty path passed here never matters.
int RecordCodePage(const std::optional<Sauce>& record, bool followed) {
  return ChooseFont(record, followed, {}, true).code_page;
}

}  // namespace machine
