#include "zanpic/gallery_thumbnail.h"

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "zanpic/gallery_page.h"

namespace zanpic {
namespace {

// The source pixels [first, end) that output pixel i of n covers, of
// `size`: at least one, so that a picture narrower than the thumbnail is
// widened too.
void Span(unsigned i, unsigned n, unsigned size, unsigned& first, unsigned& end) {
  first = static_cast<unsigned>(static_cast<unsigned long long>(i) * size / n);
  end = static_cast<unsigned>(static_cast<unsigned long long>(i + 1) * size / n);
  if (end <= first) end = first + 1;
  if (end > size) end = size;
  if (first >= end) first = end - 1;
}

// A PNG file read a row at a time, so that a tall picture's rows below its
// thumbnail are never inflated: as palette indices when it has a palette
// and no transparency (the runner's pictures, summed through the palette
// without an RGB row between), else as RGB. libpng reports an error by
// longjmp, caught in each call here; nothing with a destructor lives
// between the jump and its landing.
class PngRows {
 public:
  explicit PngRows(const std::string& path) : file_(std::fopen(path.c_str(), "rbe")) {
    if (file_ == nullptr) {
      error_ = "cannot be opened";
      return;
    }
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, &PngRows::OnError, &PngRows::OnWarning);
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
    if (info_ == nullptr) {
      error_ = "out of memory";
      return;
    }
    if (setjmp(png_jmpbuf(png_)) != 0) return;
    png_init_io(png_, file_);
    png_read_info(png_, info_);
    png_colorp colours = nullptr;
    int count = 0;
    if (png_get_color_type(png_, info_) == PNG_COLOR_TYPE_PALETTE && !png_get_valid(png_, info_, PNG_INFO_tRNS) &&
        png_get_PLTE(png_, info_, &colours, &count) != 0) {
      palette_.assign(colours, colours + count);
      palette_.resize(256, png_color{0, 0, 0});  // an index past the palette's end reads black
      png_set_check_for_invalid_index(png_, 0);   // so it need not be looked for
      png_set_packing(png_);
    } else {
      png_set_expand(png_);
      png_set_strip_16(png_);
      png_set_gray_to_rgb(png_);
      png_set_strip_alpha(png_);
    }
    if (png_get_interlace_type(png_, info_) != PNG_INTERLACE_NONE) {
      error_ = "an interlaced picture";  // zanrun writes none
      return;
    }
    png_read_update_info(png_, info_);
    width_ = png_get_image_width(png_, info_);
    height_ = png_get_image_height(png_, info_);
    if (png_get_rowbytes(png_, info_) != static_cast<std::size_t>(width_) * pixel_bytes()) error_ = "an unforeseen layout";
  }
  ~PngRows() {
    if (png_ != nullptr) png_destroy_read_struct(&png_, info_ != nullptr ? &info_ : nullptr, nullptr);
    if (file_ != nullptr) std::fclose(file_);
  }
  PngRows(const PngRows&) = delete;
  PngRows& operator=(const PngRows&) = delete;

  const std::string& error() const { return error_; }
  unsigned width() const { return width_; }
  unsigned height() const { return height_; }
  // The colours of a row's indices; empty when rows are RGB.
  const std::vector<png_color>& palette() const { return palette_; }
  unsigned pixel_bytes() const { return palette_.empty() ? 3 : 1; }

  // Row `r` (never less than the one before), or null with error().
  const unsigned char* Row(unsigned r) {
    if (!error_.empty()) return nullptr;
    row_.resize(static_cast<std::size_t>(width_) * pixel_bytes());
    if (setjmp(png_jmpbuf(png_)) != 0) return nullptr;
    while (next_ <= r) {
      png_read_row(png_, row_.data(), nullptr);
      ++next_;
    }
    return row_.data();
  }

 private:
  static void OnError(png_structp png, png_const_charp message) {
    static_cast<PngRows*>(png_get_error_ptr(png))->error_ = message;
    png_longjmp(png, 1);
  }
  static void OnWarning(png_structp, png_const_charp) {}

  std::FILE* file_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  std::string error_;
  unsigned width_ = 0, height_ = 0;
  unsigned next_ = 0;  // the row png_read_row gives next
  std::vector<unsigned char> row_;
  std::vector<png_color> palette_;
};

void AppendBytes(png_structp png, png_bytep data, png_size_t n) {
  auto* bytes = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(png));
  bytes->insert(bytes->end(), data, data + n);
}

void OnWriteError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// RGB rows as a PNG in memory. A thumbnail is made once and is small, so
// it is deflated for speed (it takes most of a thumbnail's time otherwise).
bool EncodeRgb(const unsigned char* rgb, unsigned width, unsigned height, std::vector<unsigned char>& bytes) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, &OnWriteError, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    return false;
  }
  png_set_write_fn(png, &bytes, &AppendBytes, nullptr);
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
               PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  for (unsigned y = 0; y < height; ++y) png_write_row(png, rgb + static_cast<std::size_t>(y) * width * 3);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::string WriteThumbnail(const std::string& picture, const std::string& thumbnail, ThumbnailSizes& sizes) {
  PngRows in(picture);
  if (!in.error().empty()) return picture + ": " + in.error();
  const unsigned width = in.width(), height = in.height();
  if (width == 0 || height == 0) return picture + ": an empty picture";

  // The scale the width asks, kept for the height; a tall picture's top.
  const unsigned out_width = kThumbnailWidth;
  unsigned long long out_height = (static_cast<unsigned long long>(height) * out_width + width / 2) / width;
  if (out_height == 0) out_height = 1;
  unsigned covered = height;  // source rows the thumbnail shows
  if (out_height > kThumbnailMaxHeight) {
    out_height = kThumbnailMaxHeight;
    covered = static_cast<unsigned>(std::min<unsigned long long>(
        height, (kThumbnailMaxHeight * static_cast<unsigned long long>(width) + out_width / 2) / out_width));
  }
  // A palette's colours packed in one word, 21 bits a channel, so that a
  // pixel is one addition; kept for spans too small to carry into the next.
  std::vector<std::uint64_t> packed;
  const unsigned long long span_pixels = (static_cast<unsigned long long>(width) / out_width + 1) * (covered / out_height + 1);
  if (!in.palette().empty() && span_pixels * 255 < (1u << 21)) {
    for (const png_color& c : in.palette()) packed.push_back(c.red | std::uint64_t{c.green} << 21 | std::uint64_t{c.blue} << 42);
  }
  std::vector<unsigned> x_first(out_width), x_end(out_width);
  for (unsigned x = 0; x < out_width; ++x) Span(x, out_width, width, x_first[x], x_end[x]);
  std::vector<unsigned char> out(static_cast<std::size_t>(out_width) * out_height * 3);
  std::vector<unsigned long long> sums(static_cast<std::size_t>(out_width) * 3);
  for (unsigned y = 0; y < out_height; ++y) {
    unsigned y0 = 0, y1 = 0;
    Span(y, static_cast<unsigned>(out_height), covered, y0, y1);
    std::fill(sums.begin(), sums.end(), 0);
    for (unsigned sy = y0; sy < y1; ++sy) {
      const unsigned char* row = in.Row(sy);
      if (row == nullptr) return picture + ": " + in.error();
      const png_color* palette = in.palette().empty() ? nullptr : in.palette().data();
      for (unsigned x = 0; x < out_width; ++x) {
        unsigned long long* sum = &sums[x * 3];
        if (!packed.empty()) {
          std::uint64_t word = 0;
          for (const unsigned char* p = row + x_first[x]; p != row + x_end[x]; ++p) word += packed[*p];
          sum[0] += word & 0x1FFFFF;
          sum[1] += word >> 21 & 0x1FFFFF;
          sum[2] += word >> 42;
          continue;
        }
        if (palette != nullptr) {
          for (const unsigned char* p = row + x_first[x]; p != row + x_end[x]; ++p) {
            sum[0] += palette[*p].red;
            sum[1] += palette[*p].green;
            sum[2] += palette[*p].blue;
          }
          continue;
        }
        for (const unsigned char* p = row + x_first[x] * 3; p != row + x_end[x] * 3; p += 3) {
          sum[0] += p[0];
          sum[1] += p[1];
          sum[2] += p[2];
        }
      }
    }
    for (unsigned x = 0; x < out_width; ++x) {
      const unsigned long long count = static_cast<unsigned long long>(y1 - y0) * (x_end[x] - x_first[x]);
      unsigned char* o = out.data() + (static_cast<std::size_t>(y) * out_width + x) * 3;
      for (int c = 0; c < 3; ++c) o[c] = static_cast<unsigned char>((sums[x * 3 + c] + count / 2) / count);
    }
  }

  std::vector<unsigned char> bytes;
  if (!EncodeRgb(out.data(), out_width, static_cast<unsigned>(out_height), bytes)) return thumbnail + ": cannot be encoded";
  if (std::string e = WriteGalleryFile(thumbnail, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      !e.empty()) {
    return e;
  }
  sizes = {width, height, out_width, static_cast<unsigned>(out_height)};
  return {};
}

}  // namespace zanpic
