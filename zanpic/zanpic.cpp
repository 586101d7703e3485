// zanpic: pictures from a shell, many at once. Each picture is typed by the
// command interpreter in a PC session of its own: shown in the terminal one
// after another as TYPE shows it, or written as a file by the session
// runner (x.ans -> x.ans.png, beside it or below -o), several sessions at
// once. zanpic itself draws nothing.
//
//   zanpic [--png | --gif | --cast | --text | --screen | --grid] [-o DIR] [-r] [-j N]
//          [-q] [--force] [--baud N] [--sauce] [--cell-width 8|9] [--columns N]
//          [--bright-background] [--font FILE] [--] PICTURE|FOLDER|- ...
//   zanpic --gallery DIR [drawing options] PICTURE|FOLDER ...
//   zanpic --help | --version
//
// Exit status: 0, 1 when a picture failed, 2 for a wrong option, 130 on Ctrl-C.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/session/line_speed.h"
#include "machine/session/screen.h"
#include "machine/session/settings.h"
#include "machine/program/host_options.h"
#include "machine/program/loader.h"
#include "machine/program/spawn.h"
#include "machine/session/fd.h"
#include "machine/pictures/sauce.h"
#include "zanpic/gallery_page.h"
#include "zanpic/grid.h"
#include "zanpic/picture_list.h"
#include "zanpic/progress_line.h"
#include "zanpic/session_pool.h"
#include "zanpic/gallery_thumbnail.h"
#include "zanpic/work_queue.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: zanpic [--png | --gif | --cast | --text | --screen | --grid] [-o DIR] [-r] [-j N]\n"
    "              [-q] [--force] [--baud N] [--sauce] [--cell-width 8|9]\n"
    "              [--bright-background] [--font FILE] [--columns N]\n"
    "              [--] PICTURE|FOLDER|- ...\n"
    "       zanpic --gallery DIR [-r] [-j N] [-q] [--baud N] [...] PICTURE|FOLDER ...\n"
    "Shows pictures in the terminal one after another as TYPE does, or writes\n"
    "each as a file named after it (x.ans -> x.ans.png), beside it or in DIR,\n"
    "several at once. A folder gives its .ANS pictures (-r: its subfolders' too,\n"
    "mirrored in DIR); - is standard input, written to standard output.\n"
    "--grid shows them as thumbnails a page at a time (Space, PgDn, PgUp, arrows,\n"
    "Enter shows one, q leaves); into a pipe it prints their names.\n"
    "--gallery DIR writes DIR/index.html, a page of the pictures' thumbnails\n"
    "and records linked to their full PNGs (GIFs of the drawing with --baud).\n"
    "Exit status: 0, 1 when a picture failed, 2 for a wrong option, 130 on Ctrl-C.\n"
    "See zanpic(1).\n";

constexpr int kFailed = 1;
constexpr int kWrongUse = 2;

struct Format {
  const char* option;
  const char* extension;
  std::vector<std::string> runner_args;  // the file's name follows, unless on standard output
  bool on_standard_output;
};

// The outputs, each as the session runner writes it.
const Format kFormats[] = {
    {"--png", ".png", {"--all", "--png"}, false},
    {"--gif", ".gif", {"--gif"}, false},
    {"--cast", ".cast", {"--cast"}, false},
    {"--text", ".txt", {"--all", "--text"}, true},
    {"--screen", ".dmp", {"--screen"}, false},
};

struct Options {
  const Format* format = nullptr;  // none: shown in the terminal
  bool grid = false;               // thumbnails in the terminal
  std::string gallery;             // the gallery's folder; empty: no gallery
  bool baud_given = false;
  zanpic::ListRequest list;
  int jobs = 0;  // 0: every processor
  bool quiet = false;
  // The session runner's drawing options, passed on as given.
  std::vector<std::string> drawing_args;
  // The same for a picture shown in the terminal: the settings TYPE reads.
  std::vector<std::string> shown_env;
};

[[noreturn]] void WrongUse(const std::string& message) {
  std::fprintf(stderr, "zanpic: %s (zanpic --help tells the usage)\n", message.c_str());
  std::exit(kWrongUse);
}

int JobsOf(const std::string& v) {
  char* end = nullptr;
  const long n = std::strtol(v.c_str(), &end, 10);
  if (v.empty() || *end != '\0' || n < 1 || n > 4096) WrongUse("-j needs a whole number from 1 to 4096");
  return static_cast<int>(n);
}

Options ParseOptions(int argc, char** argv) {
  Options o;
  int i = 1;
  auto value = [&](const std::string& option) -> std::string {
    if (i + 1 >= argc) WrongUse(option + " needs a value");
    return argv[++i];
  };
  bool words_only = false;
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (words_only || a == "-" || a.empty() || a[0] != '-') {
      o.list.words.push_back(a);
      continue;
    }
    if (a == "--") {
      words_only = true;
      continue;
    }
    if (a == "-h" || a == "--help") {
      machine::PrintUsage(kUsage);
      machine::EndAfterAnswer("zanpic");
    }
    if (a == "--version") {
      machine::PrintVersion("zanpic");
      machine::EndAfterAnswer("zanpic");
    }
    const Format* format = nullptr;
    for (const Format& f : kFormats) {
      if (a == f.option) format = &f;
    }
    if (format != nullptr) {
      if (o.format != nullptr && o.format != format) WrongUse(std::string("one output at a time: ") + o.format->option + " or " + a);
      o.format = format;
    } else if (a == "--grid") {
      o.grid = true;
    } else if (a == "--gallery") {
      o.gallery = value(a);
      if (o.gallery.empty()) WrongUse("--gallery needs a folder");
    } else if (a == "-o") {
      o.list.output_folder = value(a);
      if (o.list.output_folder.empty()) WrongUse("-o needs a folder");
    } else if (a == "-r") {
      o.list.recursive = true;
    } else if (a == "-j") {
      o.jobs = JobsOf(value(a));
    } else if (a == "-q") {
      o.quiet = true;
    } else if (a == "--force") {
      o.list.force = true;
    } else if (a == "--baud") {
      const std::string baud = value(a);
      machine::LineSpeed speed;
      if (std::string e; !machine::ParseLineSpeed("--baud", baud.c_str(), speed, e)) WrongUse(e);
      o.drawing_args.insert(o.drawing_args.end(), {a, baud});
      o.baud_given = true;
      o.shown_env.push_back(std::string(machine::kLineSpeedVariable) + "=" + baud);
    } else if (a == "--sauce") {
      o.drawing_args.push_back(a);
      o.shown_env.push_back("ZAN_SAUCE=1");
    } else if (a == "--bright-background") {
      o.drawing_args.push_back(a);
      o.shown_env.push_back("ZAN_BRIGHT_BACKGROUND=1");
    } else if (a == "--cell-width") {
      const std::string width = value(a);
      if (width != "8" && width != "9") WrongUse("--cell-width is 8 or 9");
      o.drawing_args.insert(o.drawing_args.end(), {a, width});
    } else if (a == "--font") {
      o.drawing_args.insert(o.drawing_args.end(), {a, value(a)});
    } else if (a == "--columns") {
      // The console of the picture's width: to the runner as given, and to
      // TYPE as its setting.
      const std::string columns = value(a);
      const bool number = !columns.empty() && columns.size() <= 3 && columns.find_first_not_of("0123456789") == std::string::npos;
      if (!number || std::stoi(columns) < 1 || std::stoi(columns) > machine::kMaxColumns) {
        WrongUse("--columns is a width from 1 to " + std::to_string(machine::kMaxColumns));
      }
      o.drawing_args.insert(o.drawing_args.end(), {a, columns});
      o.shown_env.push_back("ZAN_COLUMNS=" + columns);
    } else {
      machine::RefuseOption("zanpic", kUsage, a);
    }
  }
  if (o.list.words.empty()) WrongUse("no picture given");
  if (o.grid && !o.gallery.empty()) WrongUse("one output at a time: --gallery or --grid");
  if (o.grid && o.format != nullptr) WrongUse(std::string("one output at a time: ") + o.format->option + " or --grid");
  if (!o.gallery.empty()) {
    if (o.format != nullptr) WrongUse(std::string("--gallery writes its own outputs: not with ") + o.format->option);
    if (!o.list.output_folder.empty()) WrongUse("--gallery is the folder of the outputs: not with -o");
    for (const std::string& w : o.list.words) {
      if (w == "-") WrongUse("--gallery takes files and folders, not standard input");
    }
    // The gallery's files are its own to write again.
    o.format = &kFormats[0];
    o.list.output_folder = o.gallery;
    o.list.force = true;
  }
  if (!o.list.output_folder.empty() && o.format == nullptr) WrongUse("-o goes with an output: --png, --gif, --cast, --text or --screen");
  int standard_inputs = 0;
  for (const std::string& w : o.list.words) standard_inputs += w == "-";
  if (standard_inputs > 1) WrongUse("standard input can be read once");
  if (o.format != nullptr) o.list.extension = o.format->extension;
  return o;
}

int EveryProcessor() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

// The signal that ends zanpic: its sessions end first, then zanpic as the
// signal asks. A picture shown in the terminal is passed the signal.
volatile sig_atomic_t ending_signal = 0;
volatile sig_atomic_t shown_child = 0;

void OnEndingSignal(int sig) {
  ending_signal = sig;
  if (shown_child > 0) kill(shown_child, sig);
}

void CatchEndingSignals() {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = OnEndingSignal;
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(s, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

[[noreturn]] void EndBySignal() {
  signal(ending_signal, SIG_DFL);
  raise(ending_signal);
  std::_Exit(128 + ending_signal);
}

// Standard input kept in a private folder for the session to type, removed
// at the end.
class StandardInputCopy {
 public:
  ~StandardInputCopy() { Remove(); }
  void Remove() {
    if (!file_.empty()) unlink(file_.c_str());
    if (!folder_.empty()) rmdir(folder_.c_str());
    file_.clear();
    folder_.clear();
  }
  // The copy's path, or empty with `error`.
  std::string Make(const std::string& temporary_folder, std::string& error) {
    std::string pattern = temporary_folder + "/zanpic-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      error = pattern + ": " + std::strerror(errno);
      return {};
    }
    folder_ = pattern;
    const std::string path = folder_ + "/standard-input.ans";
    machine::Fd out(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!out.ok()) {
      error = std::strerror(errno);
      return {};
    }
    file_ = path;
    char buffer[65536];
    for (;;) {
      const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR && ending_signal == 0) continue;
      if (n < 0) {
        error = std::strerror(errno);
        return {};
      }
      if (n == 0) break;
      for (ssize_t done = 0; done < n;) {
        const ssize_t w = write(out.get(), buffer + done, static_cast<std::size_t>(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
          error = path + ": " + std::strerror(w < 0 ? errno : EIO);
          return {};
        }
        done += w;
      }
    }
    if (out.Close() != 0) {
      error = path + ": " + std::strerror(errno);
      return {};
    }
    return path;
  }

 private:
  std::string folder_;
  std::string file_;
};

void Tell(zanpic::ProgressLine& progress, const zanpic::Picture& p, const std::string& why) {
  progress.Tell("zanpic: " + p.shown + ": " + why);
}

// Each picture typed on the terminal in turn; whether any failed.
bool ShowPictures(const std::vector<zanpic::Picture>& pictures, const Options& o, const std::string& programs) {
  zanpic::ProgressLine none(false, 0);
  bool failed = false;
  for (const zanpic::Picture& p : pictures) {
    if (ending_signal != 0) break;
    std::string why = p.failed.empty() ? zanpic::WhyUnreadable(p.path) : p.failed;
    if (why.empty()) {
      machine::SpawnRequest request;
      request.argv = {programs + "/zancom", "/C", "TYPE", p.path};
      request.env = machine::ChildEnvironment(false, o.shown_env);
      const machine::Spawned child = machine::Spawn(request);
      if (child.pid < 0) {
        why = request.argv[0] + ": " + std::strerror(child.error);
      } else {
        shown_child = child.pid;
        if (ending_signal != 0) kill(child.pid, ending_signal);
        int status = 0;
        machine::WaitForChild(child.pid, status);
        shown_child = 0;
        const int code = machine::ExitCodeOf(status);
        if (child.error != 0) {
          why = request.argv[0] + ": " + std::strerror(child.error);
        } else if (code == 128 + SIGINT && ending_signal == 0) {
          ending_signal = SIGINT;  // Ctrl-C came to the picture's program alone
        } else if (code != 0 && ending_signal == 0) {
          failed = true;  // the command interpreter has told why
        }
      }
    }
    if (!why.empty()) {
      Tell(none, p, why);
      failed = true;
    }
  }
  return failed;
}

// The pictures' sessions in a pool, with the progress line; whether any
// failed. `format` is the output; `written` is told each picture written.
bool WritePictures(const std::vector<zanpic::Picture>& pictures, const Options& o, const Format& format,
                   const std::string& programs, const std::function<void(std::size_t)>& written = nullptr) {
  zanpic::SessionPlan plan;
  plan.programs = programs;
  plan.output_args = format.runner_args;
  plan.output_on_standard_output = format.on_standard_output;
  plan.drawing_args = o.drawing_args;
  plan.force = o.list.force;
  zanpic::ProgressLine progress(!o.quiet && isatty(STDERR_FILENO) == 1, pictures.size());
  zanpic::SessionPool pool(pictures, plan, o.jobs > 0 ? o.jobs : EveryProcessor());
  std::size_t done = 0;
  bool failed = false;
  std::vector<zanpic::Outcome> outcomes;
  progress.Update(done);
  while (pool.Take(100, outcomes)) {
    if (ending_signal != 0) pool.Stop();
    for (const zanpic::Outcome& outcome : outcomes) {
      ++done;
      if (ending_signal != 0) continue;
      if (outcome.error.empty()) {
        if (written) written(outcome.index);
        continue;
      }
      Tell(progress, pictures[outcome.index], outcome.error);
      failed = true;
    }
    outcomes.clear();
    if (ending_signal == 0) progress.Update(done);
  }
  progress.Clear();
  return failed;
}

// A file name below the gallery's folder: the output's path after it.
std::string BelowGallery(const std::string& output, const std::string& gallery) {
  const std::string folder = gallery.back() == '/' ? gallery : gallery + "/";
  return output.compare(0, folder.size(), folder) == 0 ? output.substr(folder.size()) : output;
}

std::string WithoutEnd(const std::string& s, std::string_view end) { return s.substr(0, s.size() - end.size()); }

// The gallery: each picture drawn as a PNG by its session, its thumbnail
// made as it comes by threads of their own (each entry its own, so they
// share nothing), with --baud its drawing as a GIF, then the page of those
// that were written. Whether any failed.
bool WriteGallery(const std::vector<zanpic::Picture>& pictures, const Options& o, const std::string& programs) {
  std::vector<std::optional<zanpic::GalleryEntry>> entries(pictures.size());
  zanpic::WorkQueue thumbnails(o.jobs > 0 ? o.jobs : EveryProcessor(), [&](std::size_t i) -> std::string {
    const zanpic::Picture& p = pictures[i];
    zanpic::GalleryEntry e;
    e.name = WithoutEnd(BelowGallery(p.output, o.gallery), ".png");
    e.full = e.name + ".png";
    e.thumbnail = e.name + ".thumb.png";
    zanpic::ThumbnailSizes sizes;
    if (std::string why = zanpic::WriteThumbnail(p.output, WithoutEnd(p.output, ".png") + ".thumb.png", sizes); !why.empty()) {
      return why;
    }
    e.width = sizes.width;
    e.height = sizes.height;
    e.thumbnail_width = sizes.thumbnail_width;
    e.thumbnail_height = sizes.thumbnail_height;
    struct stat st {};
    if (stat(p.path.c_str(), &st) != 0) return std::strerror(errno);
    e.bytes = static_cast<std::uint64_t>(st.st_size);
    e.sauce = machine::ReadSauceOfFile(p.path).sauce;
    entries[i] = std::move(e);
    return {};
  });
  bool failed = WritePictures(pictures, o, kFormats[0], programs, [&](std::size_t i) { thumbnails.Add(i); });
  zanpic::ProgressLine none(false, 0);
  for (const auto& [i, why] : thumbnails.Finish()) {
    Tell(none, pictures[i], why);
    entries[i].reset();
    failed = true;
  }
  if (ending_signal != 0) return true;
  if (o.baud_given) {
    // The drawing at the line speed, linked instead of the still picture.
    std::vector<zanpic::Picture> drawings;
    std::vector<std::size_t> of;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
      if (!entries[i]) continue;
      zanpic::Picture d = pictures[i];
      d.output = WithoutEnd(d.output, ".png") + ".gif";
      drawings.push_back(std::move(d));
      of.push_back(i);
    }
    failed |= WritePictures(drawings, o, kFormats[1], programs,
                            [&](std::size_t i) { entries[of[i]]->full = WithoutEnd(entries[of[i]]->full, ".png") + ".gif"; });
    if (ending_signal != 0) return true;
  }
  std::vector<zanpic::GalleryEntry> listed;
  for (std::optional<zanpic::GalleryEntry>& e : entries) {
    if (e) listed.push_back(std::move(*e));
  }
  const std::string page = o.gallery + (o.gallery.back() == '/' ? "" : "/") + "index.html";
  if (std::string why = zanpic::WriteGalleryFile(page, zanpic::GalleryPage(std::move(listed))); !why.empty()) {
    std::fprintf(stderr, "zanpic: %s\n", why.c_str());
    return true;
  }
  return failed;
}

}  // namespace

int main(int argc, char** argv) {
  Options options = ParseOptions(argc, argv);
  const machine::Settings settings = machine::ReadSettings();
  const std::string programs = machine::RunningProgramDirectory();
  if (programs.empty()) {
    std::fprintf(stderr, "zanpic: cannot tell where its programs are (/proc/self/exe)\n");
    return kFailed;
  }
  CatchEndingSignals();
  std::vector<zanpic::Picture> pictures = zanpic::ListPictures(options.list);
  StandardInputCopy standard_input;
  for (zanpic::Picture& p : pictures) {
    if (p.path != "-") continue;
    std::string error;
    p.path = standard_input.Make(settings.temporary_folder, error);
    if (p.path.empty()) p.failed = error;
  }
  if (options.grid) {
    zanpic::GridRequest grid;
    grid.pictures = &pictures;
    grid.programs = programs;
    grid.drawing_args = options.drawing_args;
    grid.shown_env = options.shown_env;
    grid.jobs = options.jobs > 0 ? options.jobs : EveryProcessor();
    grid.ending_signal = &ending_signal;
    const int status = zanpic::RunGrid(grid, settings);
    if (ending_signal != 0) {
      standard_input.Remove();
      EndBySignal();
    }
    return status;
  }
  const bool failed = !options.gallery.empty()      ? WriteGallery(pictures, options, programs)
                      : options.format == nullptr ? ShowPictures(pictures, options, programs)
                                                  : WritePictures(pictures, options, *options.format, programs);
  if (ending_signal != 0) {
    standard_input.Remove();
    EndBySignal();
  }
  return failed ? kFailed : 0;
}
