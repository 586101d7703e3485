// A small foreign program of the tests (not a suite name, so the loader
// treats it as the user's own program): records its arguments, directory,
// environment marks and terminal into the file named by ZANT_RECORD, and
// ends with the exit code in ZANT_EXIT.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const char* record = std::getenv("ZANT_RECORD");
  if (record != nullptr) {
    if (std::FILE* f = std::fopen(record, "wb"); f != nullptr) {
      std::fprintf(f, "argc=%d\n", argc);
      for (int i = 0; i < argc; ++i) std::fprintf(f, "argv%d=%s\n", i, argv[i]);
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
  }
  const char* code = std::getenv("ZANT_EXIT");
  return code != nullptr ? std::atoi(code) : 0;
}
