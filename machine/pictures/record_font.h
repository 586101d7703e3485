// The font a record's font name (TInfoS) asks for: the console font file of
// that cell height and code page, from Debian's console-setup-linux
// (code page 437) and console-data (the others, in the sizes it has).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "machine/pictures/sauce.h"

namespace machine {

struct RecordFont {
  std::string_view name;  // as the record holds it
  std::string_view file;  // in kConsoleFontFolder; empty: the default font, the one drawn without a record
  int cell_height;
  int code_page;
};

inline constexpr std::string_view kConsoleFontFolder = "/usr/share/consolefonts/";
// What a picture is drawn in when its record names no font there is.
inline constexpr std::string_view kDefaultFontName = "IBM VGA";

// The 43- and 50-row modes are 8x8 cells, EGA's 25 rows 8x14, VGA's 8x16.
// VGA's own is the default font, so that a record naming it draws the
// picture as it is drawn without one.
//                                       name              file                      cell code page
inline constexpr RecordFont kRecordFonts[] = {
    {"IBM VGA", "", 16, 437},                        {"IBM VGA 437", "", 16, 437},
    {"IBM VGA50", "Uni2-VGA8.psf.gz", 8, 437},       {"IBM VGA50 437", "Uni2-VGA8.psf.gz", 8, 437},
    {"IBM EGA", "Uni2-VGA14.psf.gz", 14, 437},       {"IBM EGA 437", "Uni2-VGA14.psf.gz", 14, 437},
    {"IBM EGA43", "Uni2-VGA8.psf.gz", 8, 437},       {"IBM EGA43 437", "Uni2-VGA8.psf.gz", 8, 437},
    {"IBM VGA 850", "cp850-8x16.psf.gz", 16, 850},   {"IBM VGA50 850", "cp850-8x8.psf.gz", 8, 850},
    {"IBM EGA 850", "cp850-8x14.psf.gz", 14, 850},   {"IBM EGA43 850", "cp850-8x8.psf.gz", 8, 850},
    {"IBM VGA 857", "cp857-8x16.psf.gz", 16, 857},   {"IBM VGA50 857", "cp857-8x8.psf.gz", 8, 857},
    {"IBM EGA 857", "cp857-8x14.psf.gz", 14, 857},   {"IBM EGA43 857", "cp857-8x8.psf.gz", 8, 857},
    {"IBM VGA 865", "cp865-8x16.psf.gz", 16, 865},   {"IBM VGA50 865", "cp865-8x8.psf.gz", 8, 865},
    {"IBM EGA 865", "cp865-8x14.psf.gz", 14, 865},   {"IBM EGA43 865", "cp865-8x8.psf.gz", 8, 865},
    {"IBM VGA 866", "cp866-8x16.psf.gz", 16, 866},
};

// The row for `name`, or none: a name not in the table, a size console-data
// has no font of in that code page.
std::optional<RecordFont> RecordFontOf(std::string_view name);

// Its font file's path.
std::string RecordFontPath(const RecordFont& font);

// What a picture is drawn in: a followed record's font name picks the font
// and code page; a font the user chose (`chosen`) wins over the record's
// font but is still read in its code page (through the font's Unicode
// table); with no record followed, or a name with no font here (`missing`
// then holds it), `path` in code page 437.
struct FontChoice {
  std::string path;
  int code_page = 437;
  std::string missing;
};
FontChoice ChooseFont(const std::optional<Sauce>& record, bool followed, const std::string& path, bool chosen);
// The code page alone: the text's.
int RecordCodePage(const std::optional<Sauce>& record, bool followed);

}  // namespace machine
