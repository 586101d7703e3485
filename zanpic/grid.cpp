/*
 * Shows pictures as pages of thumbnails on a terminal, or prints their names when stdin or stdout
 * is not one. A session pool writes the pictures as PNGs into a folder made for the run, and once
 * a picture on the current page has its outcome, a thread turns its PNG into terminal output. A
 * single loop on the main thread handles resizes, redraws, pool outcomes, finished thumbnails and
 * then keys. Entries, layout and page position belong to that loop; the drawing threads work on
 * copies. On leaving, the pool is stopped and the drawings are waited for before the PNGs and
 * their folder are removed.
 */
#include "zanpic/grid.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <optional>

#include "machine/pictures/sauce.h"
#include "machine/pictures/text_picture.h"
#include "machine/program/spawn.h"
#include "zanpic/session_pool.h"
#include "zanpic/thumbnail.h"

namespace zanpic {
#if ZAN_HAVE_CHAFA
namespace {

std::string HostName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Goes on after a short write or an interrupting signal such as a resize, and drops the rest on
// any other failure, with no report to the caller.
void WriteAll(const std::string& s) {
  for (std::size_t done = 0; done < s.size();) {
    const ssize_t w = write(STDOUT_FILENO, s.data() + done, s.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    done += static_cast<std::size_t>(w);
  }
}

constexpr int kThumbColumns = 20;
constexpr int kThumbRows = 6;
// Two blank columns keep neighbouring boxes apart, so a box is 22 columns by 9 rows.
constexpr int kBoxColumns = kThumbColumns + 2;
constexpr int kBoxRows = kThumbRows + 3;  // the name, the record's line, a gap
constexpr int kAnswerMs = 300;            // a terminal that answers nothing is given this long

// The handler only sets this flag; RunGrid's loop does the real work, since little else may be
// done inside a signal handler.
volatile sig_atomic_t resized = 0;
void OnResize(int) { resized = 1; }

// The terminal as the grid found it, put back on every way out: raw mode
// off, the alternate screen left, the cursor shown.
class GridTerminal {
 public:
  bool Take() {
    // The settings are read on the first call only. show() calls Raw() before it takes the
    // terminal again, so a second read would save raw mode as the user's own.
    if (!saved_once_ && tcgetattr(STDIN_FILENO, &saved_) != 0) return false;
    saved_once_ = true;
    taken_ = true;
    Raw();
    WriteAll("\x1b[?1049h\x1b[?25l");
    return true;
  }
  void Raw() {
    termios raw = saved_;
    // With ISIG off, Ctrl-C comes as byte 3 and raises no signal; with ICRNL off, Enter comes as a
    // carriage return. Output processing is left on.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
    // Zero for both makes read() return at once with whatever is there, even nothing, so the
    // waiting is done by poll().
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  void Cooked() { tcsetattr(STDIN_FILENO, TCSANOW, &saved_); }
  void Give() {
    // Makes a second call harmless: RunGrid gives the terminal back itself and the destructor
    // calls this again.
    if (!taken_) return;
    taken_ = false;
    WriteAll("\x1b[0m\x1b[?25h\x1b[?1049l");
    Cooked();
  }
  ~GridTerminal() { Give(); }

 private:
  termios saved_{};
  bool saved_once_ = false;  // the terminal as the user had it, read once
  bool taken_ = false;
};

// The bytes the terminal sends within `ms`, or until `enough` holds.
std::string ReadAnswer(int ms, bool (*enough)(const std::string&)) {
  std::string got;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!enough(got)) {
    // The time left is worked out anew each round, so bytes that trickle in or an interrupted poll
    // cannot stretch the wait past `ms`.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char b[256];
    const ssize_t n = read(STDIN_FILENO, b, sizeof b);
    if (n > 0) got.append(b, static_cast<std::size_t>(n));
  }
  return got;
}

// The primary device attributes' answer ends the terminal's answers.
bool HasAttributes(const std::string& s) {
  const std::size_t at = s.find("\x1b[?");
  return at != std::string::npos && s.find('c', at) != std::string::npos;
}

// Which images the terminal's answers say it takes: kitty's reply to the
// query, or a 4 among the device attributes.
Graphics GraphicsOfAnswers(const std::string& answers) {
  if (answers.find("\x1b_Gi=31;OK") != std::string::npos) return Graphics::kKitty;
  const std::size_t at = answers.find("\x1b[?");
  if (at != std::string::npos) {
    const std::size_t end = answers.find('c', at);
    // Skips the three bytes of the opening escape and stops before the closing c: an answer of
    // \x1b[?62;4;22c leaves 62;4;22.
    std::string list = answers.substr(at + 3, end == std::string::npos ? std::string::npos : end - at - 3);
    for (std::size_t s = 0; s <= list.size();) {
      const std::size_t semi = list.find(';', s);
      // Whole fields are compared, so the 4 in 62;4;22 counts but one inside 64 does not.
      if (list.substr(s, semi == std::string::npos ? std::string::npos : semi - s) == "4") return Graphics::kSixel;
      if (semi == std::string::npos) break;
      s = semi + 1;
    }
  }
  return Graphics::kSymbols;
}

struct Layout {
  int columns = 80, rows = 25, per_row = 1, per_page = 1, cell_width = 8, cell_height = 16;
};

// Falls back to 80 by 25 cells of 8 by 16 pixels where the terminal gives no size. Both per_row
// and per_page come out at least 1, which the divisions by them elsewhere rely on.
Layout LayoutNow() {
  Layout l;
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    l.columns = ws.ws_col;
    l.rows = ws.ws_row;
    if (ws.ws_xpixel > 0 && ws.ws_ypixel > 0) {
      l.cell_width = std::max(1, ws.ws_xpixel / ws.ws_col);
      l.cell_height = std::max(1, ws.ws_ypixel / ws.ws_row);
    }
  }
  // The last box in a row needs no gap after it, hence the 2 added: 266 columns give 268 / 22 = 12
  // boxes.
  l.per_row = std::max(1, (l.columns + 2) / kBoxColumns);
  // The bottom row is kept for the page line: 25 rows leave 24, which hold two rows of boxes, so
  // 12 across make a page of 24.
  l.per_page = l.per_row * std::max(1, (l.rows - 1) / kBoxRows);
  return l;
}

// Takes positions counted from 0; the terminal counts from 1.
std::string MoveTo(int row, int column) { return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H"; }

// `text` cut to `width` characters (UTF-8 kept whole).
std::string Cut(const std::string& text, int width) {
  std::string out;
  int n = 0;
  for (std::size_t i = 0; i < text.size() && n < width; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // UTF-8 continuation bytes are not counted, so a two-byte é takes one of the `width` places.
    if ((c & 0xC0) != 0x80) ++n;
    if (c < 0x20 || c == 0x7F) continue;  // a name's control bytes never reach the terminal
    out += text[i];
  }
  while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) {
    // whole characters only: drop a broken tail
    std::size_t lead = out.size() - 1;
    while (lead > 0 && (static_cast<unsigned char>(out[lead]) & 0xC0) == 0x80) --lead;
    const unsigned char c = static_cast<unsigned char>(out[lead]);
    const std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (out.size() - lead >= need) break;
    out.erase(lead);
  }
  return out;
}

// The main thread's record of one picture. It goes from waiting to `done` when the pool reports
// it, then `drawing` holds a running thumbnail until its result moves into `drawn`. A resize takes
// back the thumbnail but not `done`, since the PNG can be used again.
struct Entry {
  std::string name;    // host name
  std::string record;  // "title by author", or empty
  std::string png;
  bool done = false;
  bool failed = false;
  std::vector<std::string> drawn;  // the thumbnail for the present layout
  bool drawn_ready = false;        // drawn holds it (empty: none could be made)
  std::future<std::vector<std::string>> drawing;  // being drawn, off the main thread
};

}  // namespace

int RunGrid(const GridRequest& request, const machine::Settings& settings) {
  const std::vector<Picture>& pictures = *request.pictures;
  if (isatty(STDOUT_FILENO) != 1 || isatty(STDIN_FILENO) != 1) {
    std::string names;
    for (const Picture& p : pictures) names += p.shown + "\n";
    WriteAll(names);
    return 0;
  }
  std::string folder = settings.temporary_folder + "/zanpic-grid-XXXXXX";
  // mkdtemp writes the real name over the XXXXXX in place, so the PNG paths can be built from
  // `folder` only after this.
  if (mkdtemp(folder.data()) == nullptr) {
    std::fprintf(stderr, "zanpic: %s: %s\n", folder.c_str(), std::strerror(errno));
    return 1;
  }
  std::vector<Entry> entries(pictures.size());
  // A copy, so that only the jobs' outputs point into the folder. Jobs and entries share their
  // order, which lets an outcome's index find its entry.
  std::vector<Picture> jobs = pictures;
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    entries[i].name = HostName(pictures[i].path);
    entries[i].png = folder + "/" + std::to_string(i) + ".png";
    jobs[i].output = entries[i].png;
    const machine::SauceLookup record = machine::ReadSauceOfFile(pictures[i].path);
    if (record.sauce && !record.sauce->title.empty()) {
      entries[i].record = record.sauce->title;
      if (!record.sauce->author.empty()) entries[i].record += " by " + record.sauce->author;
    }
  }

  // The sessions start at once; the terminal is asked while they run.
  SessionPlan plan;
  plan.programs = request.programs;
  plan.output_args = {"--png"};
  plan.drawing_args = request.drawing_args;
  plan.force = true;
  // Held in an optional so that the pool can be destroyed before the PNGs are unlinked, not at the
  // end of the function.
  std::optional<SessionPool> pool;
  pool.emplace(jobs, plan, request.jobs);
  bool pool_running = true;

  GridTerminal terminal;
  if (!terminal.Take()) {
    pool->Stop();
    pool.reset();
    for (const Entry& e : entries) unlink(e.png.c_str());
    rmdir(folder.c_str());
    std::fprintf(stderr, "zanpic: the terminal cannot be set up: %s\n", std::strerror(errno));
    return 1;
  }
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = OnResize;
  sigaction(SIGWINCH, &sa, nullptr);

  // The image query goes first and the device attributes second. A terminal that ignores the first
  // still answers the second, which ends the wait before the full 300 ms.
  WriteAll("\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[c");
  const Graphics graphics = GraphicsOfAnswers(ReadAnswer(kAnswerMs, HasAttributes));
  Colours colours = Colours::k16;
  if (machine::TruecolorOf(settings)) {
    colours = Colours::kTrue;
  } else if (settings.term && settings.term->find("256") != std::string::npos) {
    colours = Colours::k256;
  }


  Layout layout = LayoutNow();
  std::size_t first = 0, cursor = 0;
  bool redraw = true, failed = false, leave = false;
  std::string keys;
  auto draw_box = [&](std::size_t i) {
    // `i` must be on the current page, or the subtraction wraps. With 4 boxes a row, slot 5 lands
    // in the second row and column: top 9, left 22.
    const int slot = static_cast<int>(i - first);
    const int top = (slot / layout.per_row) * kBoxRows;
    const int left = (slot % layout.per_row) * kBoxColumns;
    Entry& e = entries[i];
    std::string out;
    if (graphics == Graphics::kSymbols) {
      // Block characters come as one string a row, each placed by itself; an image is a single
      // string written at the box's top left corner.
      for (int r = 0; r < static_cast<int>(e.drawn.size()) && r < kThumbRows; ++r) out += MoveTo(top + r, left) + e.drawn[r] + "\x1b[0m";
    } else if (!e.drawn.empty()) {
      out += MoveTo(top, left) + e.drawn[0];
    }
    if (!e.failed && !e.drawn_ready) out += MoveTo(top + kThumbRows / 2, left) + "  ...";
    if (e.failed) out += MoveTo(top + kThumbRows / 2, left) + "  (not drawn)";
    out += MoveTo(top + kThumbRows, left) + (i == cursor ? "\x1b[7m" : "") + Cut(e.name, kThumbColumns) + "\x1b[0m";
    // Written even for an empty record, as grid_bench.cpp counts this dim escape. For the top row
    // of boxes it is terminal row 8 (0 + 6 + 1, and MoveTo's 1), the row grid_test.cpp looks for.
    out += MoveTo(top + kThumbRows + 1, left) + "\x1b[2m" + Cut(e.record, kThumbColumns) + "\x1b[0m";
    WriteAll(out);
  };
  auto draw_page = [&]() {
    // Kitty's images are removed by a command of their own before the text is cleared.
    WriteAll(graphics == Graphics::kKitty ? "\x1b_Ga=d\x1b\\\x1b[2J" : "\x1b[2J");
    for (std::size_t i = first; i < entries.size() && i < first + static_cast<std::size_t>(layout.per_page); ++i) draw_box(i);
    // Rounded up: 25 pictures at 24 a page make 2 pages. An empty list gives 0, shown as 1.
    const std::size_t pages = (entries.size() + layout.per_page - 1) / layout.per_page;
    WriteAll(MoveTo(layout.rows - 1, 0) + "\x1b[2m" +
             Cut("page " + std::to_string(first / layout.per_page + 1) + " of " + std::to_string(std::max<std::size_t>(pages, 1)) +
                     "  Space/PgDn PgUp arrows  Enter shows  q leaves",
                 layout.columns - 1) +
             "\x1b[0m");
  };
  // Shows one picture full size on the normal screen. The terminal is given back first so that the
  // child runs with the user's own settings; the caller must redraw the page afterwards.
  auto show = [&](std::size_t i) {
    terminal.Give();
    machine::SpawnRequest spawn;
    spawn.argv = {request.programs + "/zancom", "/C", "TYPE", pictures[i].path};
    spawn.env = machine::ChildEnvironment(false, request.shown_env);
    const machine::Spawned child = machine::Spawn(spawn);
    if (child.pid > 0) {
      int status = 0;
      machine::WaitForChild(child.pid, status);
    }
    // The picture stays until a key; then the grid again.
    WriteAll("\r\n[a key goes back to the grid]");
    // Without raw mode the poll below would see nothing until Enter was pressed.
    terminal.Raw();
    pollfd p{STDIN_FILENO, POLLIN, 0};
    // Wakes every tenth of a second to look at the ending signal, so a signal ends the wait
    // without a key.
    while (*request.ending_signal == 0 && poll(&p, 1, 100) <= 0) {
    }
    char b[64];
    // Reads up to 64 bytes so that a key sending several, such as an arrow, does not reach the
    // grid as a command. Byte 3 alone is Ctrl-C.
    if (read(STDIN_FILENO, b, sizeof b) == 1 && b[0] == 3) *request.ending_signal = SIGINT;
    WriteAll("\r\x1b[K");
    terminal.Take();
  };

  while (!leave && *request.ending_signal == 0) {
    if (resized) {
      // Cleared before the size is read: a resize that arrives during the work below sets it again
      // and is handled on the next round.
      resized = 0;
      layout = LayoutNow();
      for (Entry& e : entries) {
        // These drawings were made for the old cell size, so each is waited out and its result
        // dropped.
        if (e.drawing.valid()) e.drawing.wait();
        e.drawing = {};
        e.drawn.clear();
        e.drawn_ready = false;
      }
      // Rounds down to the start of the cursor's page: cursor 13 with 8 a page gives 8.
      first = cursor / layout.per_page * layout.per_page;
      redraw = true;
    }
    if (redraw) {
      draw_page();
      redraw = false;
    }
    if (pool_running) {
      std::vector<Outcome> outcomes;
      // Once this returns false the pool is not asked again.
      pool_running = pool->Take(0, outcomes);
      for (const Outcome& o : outcomes) {
        entries[o.index].done = true;
        if (!o.error.empty()) {
          entries[o.index].failed = true;
          failed = true;
        }
        // An outcome for another page is only recorded; its box is drawn when that page is shown.
        if (o.index >= first && o.index < first + static_cast<std::size_t>(layout.per_page)) draw_box(o.index);
      }
    }
    // The page's thumbnails drawn on threads of their own, as many at once
    // as sessions, each shown as it is ready.
    std::size_t in_flight = 0;
    // True while a picture on the page has its PNG but no thumbnail yet, including those held back
    // by the limit. It keeps the poll below short.
    bool waiting = false;
    const std::size_t last = std::min(entries.size(), first + static_cast<std::size_t>(layout.per_page));
    // Finished drawings are collected first, and the running ones counted, so that the second pass
    // knows how many more it may start.
    for (std::size_t i = first; i < last; ++i) {
      Entry& e = entries[i];
      if (e.drawing.valid()) {
        if (e.drawing.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
          ++in_flight;
          continue;
        }
        // get() leaves the future invalid, and with `drawn_ready` set the second pass does not
        // start this thumbnail again.
        e.drawn = e.drawing.get();
        e.drawn_ready = true;
        draw_box(i);
      }
    }
    for (std::size_t i = first; i < last; ++i) {
      Entry& e = entries[i];
      if (!e.done || e.failed || e.drawn_ready) continue;
      waiting = true;
      if (e.drawing.valid() || in_flight >= static_cast<std::size_t>(request.jobs)) continue;
      ++in_flight;
      // Everything is captured by value, so the main thread may change the entry or the layout
      // while the drawing runs.
      e.drawing = std::async(std::launch::async, [png = e.png, graphics, colours, cw = layout.cell_width, ch = layout.cell_height] {
        return DrawThumbnail(ReadPng(png), kThumbColumns, kThumbRows, graphics, colours, cw, ch);
      });
    }
    pollfd p{STDIN_FILENO, POLLIN, 0};
    // Neither a finished thumbnail nor a pool outcome wakes poll, so they are looked for every 2
    // ms; with none to come, 200 ms is enough. A key wakes it at once.
    if (poll(&p, 1, pool_running || waiting ? 2 : 200) <= 0) continue;
    char b[64];
    const ssize_t n = read(STDIN_FILENO, b, sizeof b);
    if (n <= 0) continue;
    // Added to what was left over, since an escape sequence may arrive split between two reads.
    keys.append(b, static_cast<std::size_t>(n));
    const std::size_t before = cursor, first_before = first;
    while (!keys.empty()) {
      std::size_t used = 1;
      const std::size_t count = entries.size();
      // On a match this also sets `used`, the number of bytes erased at the end of the round.
      auto starts = [&](const char* s) {
        if (keys.rfind(s, 0) != 0) return false;
        used = std::strlen(s);
        return true;
      };
      if (starts("\x1b[6~") || starts(" ")) {
        if (first + layout.per_page < count) cursor = first = first + layout.per_page;
      } else if (starts("\x1b[5~")) {
        first = first >= static_cast<std::size_t>(layout.per_page) ? first - layout.per_page : 0;
        cursor = first;
      } else if (starts("\x1b[C") || starts("\x1bOC")) {
        if (cursor + 1 < count) ++cursor;
      } else if (starts("\x1b[D") || starts("\x1bOD")) {
        if (cursor > 0) --cursor;
      } else if (starts("\x1b[B") || starts("\x1bOB")) {
        // Stays put when no box lies below: with 10 pictures, 4 a row, cursor 5 moves to 9 but 6
        // does not move.
        if (cursor + layout.per_row < count) cursor += layout.per_row;
      } else if (starts("\x1b[A") || starts("\x1bOA")) {
        if (cursor >= static_cast<std::size_t>(layout.per_row)) cursor -= layout.per_row;
      } else if (keys[0] == '\r' || keys[0] == '\n') {
        if (count > 0) show(cursor);
        redraw = true;
      } else if (keys[0] == 'q' || keys[0] == 'Q') {
        leave = true;
      } else if (keys[0] == 3) {
        *request.ending_signal = SIGINT;  // Ctrl-C, a byte in raw mode
      } else if (keys[0] == 0x1b && keys.size() < 4) {
        // a sequence only begun: wait a moment for the rest, else ESC alone
        pollfd more{STDIN_FILENO, POLLIN, 0};
        // More input is taken as the rest of the sequence: the bytes stay in `keys` and the outer
        // loop reads on.
        if (poll(&more, 1, 50) > 0) break;
        keys.erase(0, 1);
        leave = true;
        continue;
      }
      // Unknown input goes one byte at a time: Delete's \x1b[3~ is dropped in four rounds.
      keys.erase(0, used);
    }
    // Turns the page when an arrow leaves it: moving right from 23 with 24 a page makes `first`
    // 24.
    if (cursor < first || cursor >= first + static_cast<std::size_t>(layout.per_page)) first = cursor / layout.per_page * layout.per_page;
    if (first != first_before) {
      redraw = true;
    } else if (cursor != before && !redraw) {
      // Both boxes are on the page here, since `first` has not changed: the old one loses its
      // highlight and the new one gains it.
      draw_box(before);
      draw_box(cursor);
    }
  }
  pool->Stop();
  pool.reset();
  for (Entry& e : entries) {
    // A drawing reads its PNG from the folder, so none may still be running when the files go.
    if (e.drawing.valid()) e.drawing.wait();
  }
  terminal.Give();
  for (const Entry& e : entries) unlink(e.png.c_str());
  // rmdir takes only an empty folder, so it comes after the unlinks.
  rmdir(folder.c_str());
  // Only errors already taken from the pool count. Leaving by a signal does not change this value;
  // the caller has `ending_signal` for that.
  return failed ? 1 : 0;
}
#else
// Refuses even when the output is a pipe, where the other build would list the names.
int RunGrid(const GridRequest&, const machine::Settings&) {
  std::fprintf(stderr, "zanpic: --grid needs libchafa, which this build lacks\n");
  return 2;
}
#endif

}  // namespace zanpic
