// A small foreign program of the tests (not a suite name, so the loader
// treats it as the user's own program): records its arguments, directory,
// environment marks and terminal into the file named by ZANT_RECORD, and
// ends with the exit code in ZANT_EXIT.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern char** environ;

int main(int argc, char** argv) {
  const char* record = std::getenv("ZANT_RECORD");
  // What it inherited beyond the standard three, before it opens anything.
  std::string descriptors;
  for (int fd = 3; fd < 256; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0) descriptors.append(1, ' ').append(std::to_string(fd));
  }
  int session_variables = 0;
  for (char** e = environ; *e != nullptr; ++e) session_variables += std::strncmp(*e, "ZANRT_", 6) == 0 ? 1 : 0;
  if (record != nullptr) {
    if (std::FILE* f = std::fopen(record, "wb"); f != nullptr) {
      std::fprintf(f, "argc=%d\n", argc);
      for (int i = 0; i < argc; ++i) std::fprintf(f, "argv%d=%s\n", i, argv[i]);
      char cwd[4096];
      std::fprintf(f, "cwd=%s\n", getcwd(cwd, sizeof cwd) != nullptr ? cwd : "?");
      std::fprintf(f, "tail_variable=%s\n", std::getenv("ZANRT_TAIL") != nullptr ? "present" : "absent");
      const char* mark = std::getenv("ZANT_MARK");
      std::fprintf(f, "mark=%s\n", mark != nullptr ? mark : "");
      std::fprintf(f, "descriptors=%s\n", descriptors.c_str());
      std::fprintf(f, "session_variables=%d\n", session_variables);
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
