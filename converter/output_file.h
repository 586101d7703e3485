// The converter's output file, written so that a failed export never
// destroys the file it was to replace: the text goes to a work file in the
// output's directory, which takes the old file's place only after every
// write and the close succeeded. A read-only file is never touched.
#pragma once

#include "platform/text.h"

// Opens the work file for the output path (a DOS path). An empty path, a
// read-only file or directory of that name, or a work file that cannot be
// made marks the output as failed; nothing is shown.
void OpenOutput(const Text& path);
// Writes the text's bytes; after the first failure nothing more is written.
void WriteOutput(const Text& text);
// Closes the work file and puts it in the output's place. True when the
// output file now holds everything written; otherwise the work file is gone
// and an old file of that name is as it was.
bool FinishOutput();
