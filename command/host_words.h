// From a host shell a word is a name, whatever its bytes. The shell hands
// zancom its words one by one: where a file command's word holds a byte
// that DOS splits words at or refuses in a name (+ = , ; [ ] TAB) or is
// named as a device, and names a host file (COPY's destination: or one to
// make), it goes in as a DOS path of exactly that file, so that
// "zancom /C TYPE a+b.ans" types a+b.ans; so does the target after a word
// ">" or ">>", a file to make, of any command. One word holding the whole
// command ("TYPE a.ans > out.txt") is parsed as DOS parses it, as are the
// words of every other command.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_disk.h"

namespace command {

// The words of a host command line after its program's name, with the file
// commands' words that name host files made DOS paths of those files.
std::vector<std::string> WordsAsHostNames(DosDisk& disk, std::vector<std::string> words);

}  // namespace command
