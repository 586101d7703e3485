// A small program of the tests: runs the program named by the first word of
// its command tail through the loader, handing on the rest of the tail
// exactly (from the blank after that word), and ends with the child's exit
// code. Chains of it show what the loader starts.
#include <string>

#include "machine/drives.h"
#include "machine/loader.h"

namespace {

struct NoHooks : machine::ChildHooks {
  void BeforeChild(bool) override {}
  void AfterChild(bool) override {}
};

}  // namespace

int main(int argc, char** argv) {
  std::string tail = machine::TailFromHost(argc, argv);
  std::size_t start = tail.find_first_not_of(' ');
  if (start == std::string::npos) return 254;
  std::size_t end = tail.find(' ', start);
  std::string program = tail.substr(start, end - start);
  std::string rest = end == std::string::npos ? "" : tail.substr(end);
  machine::Drives drives;
  NoHooks hooks;
  return machine::RunChild(drives, program, rest, hooks);
}
