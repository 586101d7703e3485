// The gallery's page: one HTML file that lists pictures with their
// thumbnails, sizes and records, each linked to its full picture. It holds
// no script and names no file from elsewhere (its style is inline); every
// text on it is escaped, and every name is UTF-8 (a name's bytes that are
// not shown as code page 437 shows them), every link percent-encoded. Made of the entries alone, in
// byte order of their names, it is the same bytes for the same pictures.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/pictures/sauce.h"

namespace zanpic {

struct GalleryEntry {
  std::string name;       // the picture's host name below the gallery's folder, as bytes
  std::string full;       // the full picture's file, relative to the page
  std::string thumbnail;  // the thumbnail's file, relative to the page
  unsigned width = 0;     // the full picture's pixels
  unsigned height = 0;
  unsigned thumbnail_width = 0;
  unsigned thumbnail_height = 0;
  std::uint64_t bytes = 0;  // the picture file's size
  std::optional<machine::Sauce> sauce;
};

// The page's layout in CSS pixels, for a reader that finds the thumbnails
// on a screenshot: thumbnail k of a row is at x = kGalleryMargin + k *
// (kGalleryCardWidth + kGalleryGap) + kGalleryPadding, row r at y =
// kGalleryHeaderHeight + r * (kGalleryCardHeight + kGalleryGap) +
// kGalleryPadding.
inline constexpr unsigned kGalleryMargin = 8;
inline constexpr unsigned kGalleryGap = 8;
inline constexpr unsigned kGalleryPadding = 8;
inline constexpr unsigned kGalleryCardWidth = 176;
inline constexpr unsigned kGalleryCardHeight = 392;
inline constexpr unsigned kGalleryHeaderHeight = 48;

// The page of `entries`, sorted here by name.
std::string GalleryPage(std::vector<GalleryEntry> entries);

// Bytes as HTML text: UTF-8 where they are, code page 437 where not, a
// control character as the glyph code page 437 gives it, & < > " ' escaped.
std::string HtmlText(std::string_view bytes);

// `bytes` as the whole file at `path`, through the one whole-file replace;
// why not, or empty.
std::string WriteGalleryFile(const std::string& path, std::string_view bytes);

}  // namespace zanpic
