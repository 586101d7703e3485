// The export: the picture on the screen goes to ZANSAVE.DAT and into memory,
// an existing output file is only replaced after a yes, and the converter
// reads the bare picture from video memory (of a wide picture its leftmost
// 80 columns, the screen image the converters' layouts take). The copy in memory then wipes
// the prompt and the converter's box. A converter that is not there (ZAN
// empty, a file, a folder that cannot be read) is told in a box.
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/files.h"
#include "platform/invocation_token.h"
#include "zanpro/zanpro.h"

namespace {

// ZANC for Z:\ZANC.EXE: the name the user knows the converter by.
Text ConverterName(const Text& converter_path) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < converter_path.size(); ++i) {
    if (converter_path[i] == '\\') start = i + 1;
  }
  return converter_path.Mid(start).DropRight(4);
}

}  // namespace

void Export(const Text& converter_path) {
  MoveCursor(24, 0);
  Text output_name = viewed_name.DropRight(4) + ".ZAN";
  KeepScreen(kSaveFile, save_image);
  whole_columns = ReadWholeScreen(whole_image);
  error_value = 0;
  // Whatever keeps the output file from opening counts as its absence; the
  // converter meets the problem itself.
  OpenForReading(output_name);
  if (error_value > 0) {
    error_value = 0;
    CloseFile();
  } else {
    error_value = 0;
    CloseFile();
    DrawBox(10, 25, 25, 2, 14, 4);
    SetColour(12, 4);
    MoveCursor(11, 26);
    PrintText(" *FILE ALREADY EXISTS*");
    MoveCursor(12, 26);
    PrintText("    OVERWRITE (Y/N)");
    Text answer = WaitKey();
    WriteWholeScreen(whole_image, whole_columns);
    // Only the key Y answers yes: an extended key whose scan code happens to
    // be a y (Alt-2, Shift-F6) must not replace the user's file.
    if (!(answer == "Y" && extended_key_flag == 0)) return;
  }
  Text tail = Text(" ") + Text(kInvocationToken) + output_name;
  RunProgram(converter_path, tail);
  if (!StartFailure().empty()) ShowErrorBox(Text(" *ERROR* ") + ConverterName(converter_path) + " not found in ZAN ");
  WriteWholeScreen(whole_image, whole_columns);
  MoveCursor(24, 0);
}
