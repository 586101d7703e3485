// zansauce: prints the artist's record (SAUCE) at the end of an ANSI
// picture, one field a line, or as JSON for scripts.
//
//   zansauce [--json] [--] PICTURE|-
//   zansauce --help | --version
//
// Exit status: 0 a record printed, 1 none in the picture or an error, 2 a
// wrong option.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "machine/pictures/sauce.h"
#include "machine/program/host_options.h"
#include "zansauce/sauce_report.h"

namespace {

constexpr const char* kProgram = "zansauce";
constexpr std::string_view kUsage =
    "Usage: zansauce [--json] PICTURE (- for standard input)\n"
    "Prints the artist's record (SAUCE) at the end of an ANSI art picture: title,\n"
    "author, group, date, size, width, iCE colours, letter spacing, aspect, font,\n"
    "comments; one field a line, or one JSON object with --json.\n"
    "Exit status: 0 a record printed, 1 none in the picture or an error, 2 a\n"
    "wrong option. See zansauce(1).\n";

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

  // "-" is standard input, read to its end.
  const bool standard_input = picture == "-";
  const machine::SauceLookup found =
      standard_input ? machine::ReadSauceOfStream(STDIN_FILENO) : machine::ReadSauceOfFile(picture);
  if (standard_input) picture = "standard input";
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
      const std::string report = json ? zansauce::RecordAsJson(*found.sauce) : zansauce::RecordAsText(*found.sauce);
      std::fwrite(report.data(), 1, report.size(), stdout);
      break;
    }
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) Fail("standard output", std::strerror(errno));
  return status;
}
