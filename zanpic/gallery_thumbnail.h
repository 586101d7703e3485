// A picture's thumbnail for the gallery: the full PNG the session runner
// drew, read back and scaled down here by a box filter (each thumbnail
// pixel the mean of the picture's pixels it covers), written as an RGB PNG
// through the one whole-file replace. A tall picture gives its top: the
// thumbnail is at most kThumbnailMaxHeight high, as the grid's boxes are.
#pragma once

#include <string>

namespace zanpic {

inline constexpr unsigned kThumbnailWidth = 160;
inline constexpr unsigned kThumbnailMaxHeight = 200;

struct ThumbnailSizes {
  unsigned width = 0;  // the full picture's
  unsigned height = 0;
  unsigned thumbnail_width = 0;
  unsigned thumbnail_height = 0;
};

// Reads the PNG at `picture` and writes its thumbnail at `thumbnail`; why
// not, or empty with `sizes` filled.
std::string WriteThumbnail(const std::string& picture, const std::string& thumbnail, ThumbnailSizes& sizes);

}  // namespace zanpic
