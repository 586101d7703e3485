// A small program of the tests: takes keys until Enter and writes them, in
// the order they came, into the file named by ZANT_RECORD (an extended key
// as a 0 byte and its scan code). It polls as the programs do.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/console.h"
#include "platform/dos.h"

int main(int argc, char** argv) {
  StartProgram(argc, argv);
  ClearScreen();
  PrintText("recording");
  std::string keys;
  for (;;) {
    Text key = WaitKey();
    if (key[0] == 13 && !extended_key_flag) break;
    if (extended_key_flag) keys.push_back('\0');
    keys.push_back(static_cast<char>(key[0]));
  }
  if (const char* record = std::getenv("ZANT_RECORD"); record != nullptr) {
    if (std::FILE* f = std::fopen(record, "wb"); f != nullptr) {
      std::fwrite(keys.data(), 1, keys.size(), f);
      std::fclose(f);
    }
  }
  EndProgram(0);
}
