// zansauce: prints the artist's record (SAUCE) at the end of an ANSI
// picture, one field a line, or as JSON for scripts.
//
//   zansauce [--json] [--] PICTURE|-
//   zansauce --help | --version
//
// Exit status: 0 a record printed, 1 none in the picture or an error, 2 a
// wrong option.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "machine/console/typed_size.h"
#include "machine/pictures/sauce.h"
#include "machine/pictures/typed_record.h"
#include "machine/program/host_options.h"
#include "zansauce/sauce_report.h"

namespace {

constexpr const char* kProgram = "zansauce";
constexpr std::string_view kUsage =
    "Usage: zansauce [--json] PICTURE (- for standard input)\n"
    "Prints the artist's record (SAUCE) at the end of an ANSI art picture: title,\n"
    "author, group, date, size, width, iCE colours, letter spacing, aspect, font,\n"
    "comments, and the columns and rows the suite draws it in; one field a\n"
    "line, or one JSON object with --json.\n"
    "Exit status: 0 a record printed, 1 none in the picture or an error, 2 a\n"
    "wrong option. See zansauce(1).\n";

// Ends the process with status 1, so the switch cases in main that call it need no break.
[[noreturn]] void Fail(const std::string& subject, const std::string& message) {
  machine::PrintHostError(kProgram, subject, message);
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  bool json = false;
  std::string picture;
  bool have_picture = false;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (!options_done && a == "--") {
      options_done = true;
    } else if (!options_done && (a == "--help" || a == "-h")) {
      machine::PrintUsage(kUsage);
      machine::EndAfterAnswer(kProgram);
    } else if (!options_done && a == "--version") {
      machine::PrintVersion(kProgram);
      machine::EndAfterAnswer(kProgram);
    } else if (!options_done && a == "--json") {
      json = true;
    } else if (!options_done && a.size() > 1 && a[0] == '-') {
      machine::RefuseOption(kProgram, kUsage, a);
    } else if (have_picture) {
      machine::PrintHostError(kProgram, "", "one picture at a time (zansauce --help tells the usage)");
      return 2;
    } else {
      picture = a;
      have_picture = true;
    }
  }
  if (!have_picture) {
    machine::PrintHostError(kProgram, "", "no picture given (zansauce --help tells the usage)");
    return 2;
  }

  // "-" is standard input, read to its end: as it is when it is a file,
  // else kept in a nameless temporary file, so that its record and the size
  // it is drawn at are read as a file's are.
  const bool standard_input = picture == "-";
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> kept(nullptr, std::fclose);
  std::string path = picture;
  if (standard_input) {
    picture = "standard input";
    path = "/proc/self/fd/0";
    struct stat st {};
    if (fstat(STDIN_FILENO, &st) != 0) Fail(picture, std::strerror(errno));
    if (!S_ISREG(st.st_mode)) {
      kept.reset(std::tmpfile());
      if (kept == nullptr) Fail(picture, std::string("no temporary file to keep it in: ") + std::strerror(errno));
      char buffer[65536];
      for (;;) {
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) Fail(picture, std::strerror(errno));
        if (n == 0) break;
        if (std::fwrite(buffer, 1, static_cast<std::size_t>(n), kept.get()) != static_cast<std::size_t>(n)) {
          Fail(picture, std::string("could not be kept: ") + std::strerror(errno));
        }
      }
      if (std::fflush(kept.get()) != 0) Fail(picture, std::string("could not be kept: ") + std::strerror(errno));
      path = "/proc/self/fd/" + std::to_string(fileno(kept.get()));
    }
  }
  const machine::SauceLookup found = machine::ReadSauceOfFile(path);
  int status = 0;
  switch (found.status) {
    case machine::SauceLookup::kFailed:
      Fail(picture, std::strerror(found.error));
    case machine::SauceLookup::kNotRegularFile:
      if (std::error_code error; std::filesystem::is_directory(picture, error)) Fail(picture, "a folder, not a picture");
      Fail(picture, "not a regular file (a pipe or FIFO is not looked through for a record)");
    case machine::SauceLookup::kNoRecord:
      // Said on standard output: a result, not a failure; JSON stays JSON.
      std::fputs(json ? "null\n" : (picture + ": no SAUCE record\n").c_str(), stdout);
      status = 1;
      break;
    case machine::SauceLookup::kFound: {
      // Drawn as the suite draws it with the record followed: up to where the record begins.
      machine::DrawnSize drawn;
      if (int e = 0; !machine::SizeAsTyped(path, found.sauce->picture_size, machine::ColumnsForPicture(0, true, found.sauce), drawn,
                                            e)) Fail(picture, std::strerror(e));
      const std::string report =
          json ? zansauce::RecordAsJson(*found.sauce, drawn) : zansauce::RecordAsText(*found.sauce, drawn);
      std::fwrite(report.data(), 1, report.size(), stdout);
      break;
    }
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) Fail("standard output", std::strerror(errno));
  return status;
}
