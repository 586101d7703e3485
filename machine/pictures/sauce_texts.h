// The artist's record as the text a written picture carries: what a viewer
// of the file shows as its title, author, date and comment.
#pragma once

#include <string>
#include <vector>

#include "machine/pictures/png_picture.h"
#include "machine/pictures/sauce.h"

namespace machine {

// PNG text chunks of a record: Title, Author (the group after it, "nail /
// blocktronics"), Creation Time (YYYY-MM-DD when the date is one) and
// Comment (the comment lines, one a line); a field the record leaves empty
// gives no chunk.
std::vector<PictureText> PictureTextsOf(const Sauce& sauce);

// The same texts as a GIF comment, in 7-bit ASCII: "Title: ..." a line, each
// character outside printable ASCII a '?'; empty when the record holds none.
std::string GifCommentOf(const Sauce& sauce);

}  // namespace machine
