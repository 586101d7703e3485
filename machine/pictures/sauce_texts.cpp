/*
 * Turns a parsed record into text to store in other picture formats. PictureTextsOf makes the list
 * of keywords and texts, leaving out empty ones, and GifCommentOf flattens that same list into one
 * ASCII string, so a change to the list shows in both.
 */
#include "machine/pictures/sauce_texts.h"

#include <string>

namespace machine {

std::vector<PictureText> PictureTextsOf(const Sauce& sauce) {
  std::vector<PictureText> texts;
  auto add = [&texts](const char* keyword, std::string text) {
    if (!text.empty()) texts.push_back({keyword, std::move(text)});
  };
  add("Title", sauce.title);
  std::string author = sauce.author;
  // The separator goes in only between two names; a group alone stands as the author.
  if (!author.empty() && !sauce.group.empty()) author += " / ";
  add("Author", author + sauce.group);
  add("Creation Time", sauce.IsoDate());
  // Blank lines between comments stay; those at the end say nothing.
  std::size_t last = sauce.comments.size();
  while (last > 0 && sauce.comments[last - 1].empty()) --last;
  std::string comment;
  for (std::size_t i = 0; i < last; ++i) {
    if (i > 0) comment += '\n';
    comment += sauce.comments[i];
  }
  add("Comment", comment);
  return texts;
}

std::string GifCommentOf(const Sauce& sauce) {
  std::string comment;
  for (const PictureText& t : PictureTextsOf(sauce)) {
    if (!comment.empty()) comment += '\n';
    comment += t.keyword + ": ";
    // Each character outside printable ASCII becomes one '?': of C3h 84h, the first byte writes it
    // and the second is dropped.
    for (const char ch : t.text) {
      const auto byte = static_cast<unsigned char>(ch);
      if (byte == '\n' || (byte >= 0x20 && byte < 0x7F)) {
        comment += ch;
      } else if (byte >= 0xC0 || byte < 0x80) {  // a character's first byte (or a control): one '?'
        comment += '?';
      }
    }
  }
  return comment;
}

}  // namespace machine
