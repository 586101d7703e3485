// A PNG file's pixels as RGB bytes, row after row, for tests that compare
// pictures (libpng's simplified reader; the test links libpng).
#pragma once

#include <png.h>

#include <string>
#include <vector>

namespace zantest {

struct PngImage {
  unsigned width = 0;
  unsigned height = 0;
  std::vector<unsigned char> rgb;  // empty when the file cannot be read
};

inline PngImage ReadPng(const std::string& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  PngImage image;
  if (png_image_begin_read_from_file(&png, path.c_str()) == 0) return image;
  png.format = PNG_FORMAT_RGB;
  image.rgb.resize(PNG_IMAGE_SIZE(png));
  if (png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr) == 0) {
    image.rgb.clear();
    return image;
  }
  image.width = png.width;
  image.height = png.height;
  return image;
}

}  // namespace zantest
