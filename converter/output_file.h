// The converter's output file, written so that a failed export never
// destroys the file it was to replace: the whole text is collected in
// memory and handed to the file service at the end, which replaces the old
// file only with all of it (see machine/disk/whole_file_replace.h).
#pragma once

#include "platform/text.h"

// Starts the output for the path (a DOS path). An empty path marks the
// output as failed; nothing is shown.
void OpenOutput(const Text& path);
// Adds the text's bytes to the output.
void WriteOutput(const Text& text);
// Puts the output in the file's place. True when the file now holds
// everything written; otherwise an old file of that name is as it was.
bool FinishOutput();
