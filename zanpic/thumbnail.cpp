/*
 * Shrinks or widens a PNG to kThumbnailWidth and writes the result as another PNG. WriteThumbnail
 * decodes the whole picture to RGB, works out the output height and how many source rows it shows,
 * then averages the block of source pixels that Span gives for each output pixel. The encoded
 * bytes go to WriteGalleryFile. Nothing is kept between calls, and the result is empty on success
 * or the reason for the failure.
 */
#include "zanpic/thumbnail.h"

#include <png.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "zanpic/gallery_page.h"

namespace zanpic {
namespace {

// The source pixels [first, end) that output pixel i of n covers, of
// `size`: at least one, so that a picture narrower than the thumbnail is
// widened too.
void Span(unsigned i, unsigned n, unsigned size, unsigned& first, unsigned& end) {
  // Neighbouring spans meet without a gap when shrinking: 10 pixels into 3 give [0,3), [3,6) and
  // [6,10). When widening, pixels repeat: 2 into 4 give pixels 0, 0, 1, 1. The product is taken in
  // 64 bits so that it cannot overflow.
  first = static_cast<unsigned>(static_cast<unsigned long long>(i) * size / n);
  end = static_cast<unsigned>(static_cast<unsigned long long>(i + 1) * size / n);
  if (end <= first) end = first + 1;
  if (end > size) end = size;
  if (first >= end) first = end - 1;
}

}  // namespace

std::string WriteThumbnail(const std::string& picture, const std::string& thumbnail, ThumbnailSizes& sizes) {
  png_image in{};
  in.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&in, picture.c_str()) == 0) return picture + ": " + in.message;
  in.format = PNG_FORMAT_RGB;
  // Starts as zeros, and libpng composites transparent pixels onto what the buffer holds, so they
  // come out over black.
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(in));
  if (png_image_finish_read(&in, nullptr, pixels.data(), 0, nullptr) == 0) return picture + ": " + in.message;
  const unsigned width = in.width, height = in.height;
  // Both sizes are divisors or span lengths below, so zero must stop here.
  if (width == 0 || height == 0) return picture + ": an empty picture";

  // The scale the width asks, kept for the height; a tall picture's top.
  const unsigned out_width = kThumbnailWidth;
  // Adding half the divisor rounds to the nearest row instead of down; a very wide picture that
  // rounds to 0 still gets one row.
  unsigned long long out_height = (static_cast<unsigned long long>(height) * out_width + width / 2) / width;
  if (out_height == 0) out_height = 1;
  unsigned covered = height;  // source rows the thumbnail shows
  if (out_height > kThumbnailMaxHeight) {
    out_height = kThumbnailMaxHeight;
    // The same scale turned round: the source rows that fill the largest height at this width.
    // Rows below them are cut off, not squeezed in.
    covered = static_cast<unsigned>(std::min<unsigned long long>(height, (kThumbnailMaxHeight * static_cast<unsigned long long>(width) + out_width / 2) / out_width));
  }
  std::vector<unsigned char> out(static_cast<std::size_t>(out_width) * out_height * 3);
  for (unsigned y = 0; y < out_height; ++y) {
    unsigned y0 = 0, y1 = 0;
    Span(y, static_cast<unsigned>(out_height), covered, y0, y1);
    for (unsigned x = 0; x < out_width; ++x) {
      unsigned x0 = 0, x1 = 0;
      Span(x, out_width, width, x0, x1);
      unsigned long long sum[3] = {0, 0, 0};
      for (unsigned sy = y0; sy < y1; ++sy) {
        const unsigned char* row = pixels.data() + (static_cast<std::size_t>(sy) * width + x0) * 3;
        for (unsigned sx = x0; sx < x1; ++sx, row += 3) {
          sum[0] += row[0];
          sum[1] += row[1];
          sum[2] += row[2];
        }
      }
      // The mean of the block for each channel, rounded to nearest: a sum of 5 over 2 pixels gives
      // (5 + 1) / 2 = 3.
      const unsigned long long count = static_cast<unsigned long long>(y1 - y0) * (x1 - x0);
      unsigned char* o = out.data() + (static_cast<std::size_t>(y) * out_width + x) * 3;
      for (int c = 0; c < 3; ++c) o[c] = static_cast<unsigned char>((sum[c] + count / 2) / count);
    }
  }

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = out_width;
  image.height = static_cast<png_uint_32>(out_height);
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // With no buffer libpng only reports the size it needs; the second call encodes into a buffer of
  // that size.
  if (png_image_write_to_memory(&image, nullptr, &size, 0, out.data(), 0, nullptr) == 0) return thumbnail + ": " + image.message;
  std::vector<unsigned char> bytes(size);
  if (png_image_write_to_memory(&image, bytes.data(), &size, 0, out.data(), 0, nullptr) == 0) return thumbnail + ": " + image.message;
  if (std::string e = WriteGalleryFile(thumbnail, std::string_view(reinterpret_cast<const char*>(bytes.data()), size));
      !e.empty()) {
    return e;
  }
  // Set only once the file is written, so a caller must not use it after an error. The height is
  // the full source height, even when only the top is shown.
  sizes = {width, height, out_width, static_cast<unsigned>(out_height)};
  return {};
}

}  // namespace zanpic
