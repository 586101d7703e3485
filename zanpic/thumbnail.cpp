#include "zanpic/thumbnail.h"

#include <png.h>

#if ZAN_HAVE_CHAFA
#include <chafa.h>
#endif

namespace zanpic {

Rgba ReadPng(const std::string& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  Rgba image;
  if (png_image_begin_read_from_file(&png, path.c_str()) == 0) return image;
  png.format = PNG_FORMAT_RGBA;
  image.pixels.resize(PNG_IMAGE_SIZE(png));
  if (png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr) == 0) {
    image.pixels.clear();
    return image;
  }
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  return image;
}

#if ZAN_HAVE_CHAFA
namespace {

ChafaCanvasMode ModeOf(Colours c) {
  switch (c) {
    case Colours::k16: return CHAFA_CANVAS_MODE_INDEXED_16;
    case Colours::k256: return CHAFA_CANVAS_MODE_INDEXED_240;
    case Colours::kTrue: break;
  }
  return CHAFA_CANVAS_MODE_TRUECOLOR;
}

// The terminal chafa writes for: it asks none, it is told which sequences
// the terminal answered that it takes.
ChafaTermInfo* TermInfoFor(Graphics g) {
  gchar term_kitty[] = "TERM=xterm-kitty";
  gchar term_sixel[] = "TERM=mlterm";
  gchar term_plain[] = "TERM=xterm-256color";
  gchar* envp[] = {g == Graphics::kKitty ? term_kitty : g == Graphics::kSixel ? term_sixel : term_plain, nullptr};
  return chafa_term_db_detect(chafa_term_db_get_default(), envp);
}

std::string Draw(const Rgba& image, int columns, int rows, Graphics graphics, Colours colours, int cell_width,
                 int cell_height) {
  // A thumbnail is a few cells: chafa's own threads, started for each
  // canvas, cost ten times the drawing.
  static const bool one_thread = [] {
    chafa_set_n_threads(1);
    return true;
  }();
  (void)one_thread;
  ChafaSymbolMap* symbols = chafa_symbol_map_new();
  chafa_symbol_map_add_by_tags(symbols, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_SPACE));
  ChafaCanvasConfig* config = chafa_canvas_config_new();
  chafa_canvas_config_set_geometry(config, columns, rows);
  chafa_canvas_config_set_cell_geometry(config, cell_width, cell_height);
  chafa_canvas_config_set_canvas_mode(config, graphics == Graphics::kSymbols ? ModeOf(colours) : CHAFA_CANVAS_MODE_TRUECOLOR);
  chafa_canvas_config_set_pixel_mode(config, graphics == Graphics::kKitty   ? CHAFA_PIXEL_MODE_KITTY
                                             : graphics == Graphics::kSixel ? CHAFA_PIXEL_MODE_SIXELS
                                                                            : CHAFA_PIXEL_MODE_SYMBOLS);
  chafa_canvas_config_set_symbol_map(config, symbols);
  ChafaCanvas* canvas = chafa_canvas_new(config);
  chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, image.pixels.data(), image.width,
                               image.height, image.width * 4);
  ChafaTermInfo* info = TermInfoFor(graphics);
  GString* printed = chafa_canvas_print(canvas, info);
  std::string out(printed->str, printed->len);
  g_string_free(printed, TRUE);
  chafa_term_info_unref(info);
  chafa_canvas_unref(canvas);
  chafa_canvas_config_unref(config);
  chafa_symbol_map_unref(symbols);
  return out;
}

}  // namespace

std::vector<std::string> DrawThumbnail(const Rgba& image, int columns, int rows, Graphics graphics, Colours colours,
                                       int cell_width, int cell_height) {
  if (image.pixels.empty()) return {};
  if (graphics == Graphics::kSymbols) {
    const std::string all = Draw(image, columns, rows, graphics, colours, cell_width, cell_height);
    std::vector<std::string> lines;
    for (std::size_t start = 0; start <= all.size();) {
      const std::size_t end = all.find('\n', start);
      lines.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return lines;
  }
  // The image's pixels halved until it fits: the terminal scales a kitty
  // image to its cells; a sixel one shows smaller.
  for (;;) {
    std::string drawn = Draw(image, columns, rows, graphics, colours, cell_width, cell_height);
    if (drawn.size() <= kMaxImageBytes) return {drawn};
    if (cell_width <= 1 && cell_height <= 1) return {};
    cell_width = cell_width > 1 ? cell_width / 2 : 1;
    cell_height = cell_height > 1 ? cell_height / 2 : 1;
  }
}
#endif

}  // namespace zanpic
