// A small program of the tests: records the command tail it was given, its
// arguments, directory and terminal into the file named by ZANT_RECORD, and
// ends with the exit code that the tail's first word gives ("signal" ends it
// through SIGTERM instead). It reads the tail as the suite's programs do,
// without joining a console session.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "machine/program/loader.h"
#include "machine/session/settings.h"

namespace {

void Record(int argc, char** argv, const std::string& tail) {
  const char* record = std::getenv("ZANT_RECORD");
  if (record == nullptr) return;
  std::FILE* f = std::fopen(record, "wb");
  if (f == nullptr) return;
  std::fprintf(f, "argc=%d\n", argc);
  for (int i = 0; i < argc; ++i) std::fprintf(f, "argv%d=%s\n", i, argv[i]);
  std::fprintf(f, "tail=[");
  std::fwrite(tail.data(), 1, tail.size(), f);
  std::fprintf(f, "]\n");
  char cwd[4096];
  std::fprintf(f, "cwd=%s\n", getcwd(cwd, sizeof cwd) != nullptr ? cwd : "?");
  std::fprintf(f, "tail_variable=%s\n", std::getenv("ZANRT_TAIL") != nullptr ? "present" : "absent");
  const char* mark = std::getenv("ZANT_MARK");
  std::fprintf(f, "mark=%s\n", mark != nullptr ? mark : "");
  termios modes{};
  bool tty = isatty(STDIN_FILENO) != 0 && tcgetattr(STDIN_FILENO, &modes) == 0;
  std::fprintf(f, "tty=%d\n", tty ? 1 : 0);
  std::fprintf(f, "cooked=%d\n", tty && (modes.c_lflag & ICANON) != 0 && (modes.c_lflag & ECHO) != 0 ? 1 : 0);
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  std::string tail, error;
  if (!machine::TailFromHost(argc, argv, machine::ReadSettings().tail, tail, error)) return 2;
  Record(argc, argv, tail);
  std::size_t start = tail.find_first_not_of(' ');
  std::string first = start == std::string::npos ? "" : tail.substr(start, tail.find(' ', start) - start);
  if (first == "signal") raise(SIGTERM);
  return std::atoi(first.c_str());
}
