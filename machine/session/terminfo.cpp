/*
 * Finds a terminal's compiled entry on disk and parses it just far enough to learn whether an
 * extended capability named RGB or Tc is set. The search list of folders is built first, then
 * walked until a file is loaded into memory, and those bytes are decoded through a bounds-checked
 * Reader. Decoding goes strictly forward, since the place of each section follows from the sizes
 * of those before it. An entry whose sections do not fit its size gives false, and no state is
 * kept between calls.
 */
#include "machine/session/terminfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace machine {
namespace {

// The magic is stored low byte first: the bytes 1A 01 read as 0x011A, which is 0432 in octal.
constexpr int kLegacyMagic = 0432;   // numbers of 16 bits
constexpr int kNumbers32Magic = 01036;  // numbers of 32 bits (ncurses 6.1)
// ncurses refuses entries larger than this.
constexpr std::size_t kLargestEntry = 131072;

// Little-endian reads that know where the entry ends.
class Reader {
 public:
  Reader(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}
  // The cast to 16 signed bits matters: FF FF becomes -1, the mark of an absent value, and not
  // 65535. A failed read leaves both the position and v as they were.
  bool Short(int& v) {
    if (at_ + 2 > n_) return false;
    v = static_cast<std::int16_t>(p_[at_] | p_[at_ + 1] << 8);
    at_ += 2;
    return true;
  }
  bool Number(int width, long& v) {
    if (width == 2) {
      int s = 0;
      if (!Short(s)) return false;
      v = s;
      return true;
    }
    if (at_ + 4 > n_) return false;
    v = static_cast<std::int32_t>(static_cast<std::uint32_t>(p_[at_]) | static_cast<std::uint32_t>(p_[at_ + 1]) << 8 |
                                  static_cast<std::uint32_t>(p_[at_ + 2]) << 16 |
                                  static_cast<std::uint32_t>(p_[at_ + 3]) << 24);
    at_ += 4;
    return true;
  }
  // Refuses negative counts, so a damaged header cannot move the position backwards. at_ never
  // passes n_, which keeps the subtraction from wrapping around.
  bool Skip(long n) {
    if (n < 0 || static_cast<std::size_t>(n) > n_ - at_) return false;
    at_ += static_cast<std::size_t>(n);
    return true;
  }
  // Evenness is counted from the start of the entry. At the end of the bytes there is no padding
  // to step over, so the position stays at n_.
  void ToEven() {
    if (at_ % 2 != 0 && at_ < n_) ++at_;
  }
  std::size_t at() const { return at_; }
  bool AtEnd() const { return at_ >= n_; }

 private:
  const std::uint8_t* p_;
  std::size_t n_;
  std::size_t at_ = 0;
};

bool IsTruecolorName(std::string_view name) { return name == "RGB" || name == "Tc"; }

}  // namespace

// Steps over the standard sections, notes which extended capabilities are present, then matches
// those notes by index with the names at the end of the extended table.
bool EntrySaysTruecolor(const std::uint8_t* entry, std::size_t size) {
  Reader r(entry, size);
  int magic = 0, names = 0, booleans = 0, numbers = 0, strings = 0, table = 0;
  if (!r.Short(magic) || !r.Short(names) || !r.Short(booleans) || !r.Short(numbers) || !r.Short(strings) ||
      !r.Short(table)) {
    return false;
  }
  if (magic != kLegacyMagic && magic != kNumbers32Magic) return false;
  // The magic sets the width of the extended numbers too, so it is used again further down.
  const int width = magic == kLegacyMagic ? 2 : 4;
  if (!r.Skip(names) || !r.Skip(booleans)) return false;
  r.ToEven();
  // The products are computed as long, and a negative count from the header stays negative, so
  // Skip refuses it.
  if (!r.Skip(static_cast<long>(numbers) * width) || !r.Skip(2L * strings) || !r.Skip(table)) return false;
  r.ToEven();
  if (r.AtEnd()) return false;  // no extended capabilities at all

  int ext_booleans = 0, ext_numbers = 0, ext_strings = 0, items = 0, ext_table = 0;
  if (!r.Short(ext_booleans) || !r.Short(ext_numbers) || !r.Short(ext_strings) || !r.Short(items) ||
      !r.Short(ext_table)) {
    return false;
  }
  // A negative count would skip its loop unnoticed and make name_count too small, pairing names
  // with the wrong capabilities.
  if (ext_booleans < 0 || ext_numbers < 0 || ext_strings < 0 || ext_table < 0) return false;
  // What each capability has: present or not, in the order of their names.
  std::vector<bool> present;
  for (int i = 0; i < ext_booleans; ++i) {
    const std::size_t at = r.at();
    if (!r.Skip(1)) return false;
    // Only the byte 1 counts as set; 0 and any other value are taken as absent.
    present.push_back(entry[at] == 1);
  }
  r.ToEven();
  for (int i = 0; i < ext_numbers; ++i) {
    long v = 0;
    if (!r.Number(width, v)) return false;
    present.push_back(v >= 0);  // -1 absent, -2 cancelled
  }
  for (int i = 0; i < ext_strings; ++i) {
    int offset = 0;
    if (!r.Short(offset)) return false;
    // Offset 0 is a real string, the first in the table; only negative offsets mean that there is
    // none.
    present.push_back(offset >= 0);
  }
  const int name_count = ext_booleans + ext_numbers + ext_strings;
  if (!r.Skip(2L * name_count)) return false;  // offsets of the names: found below instead
  const std::size_t table_at = r.at();
  if (!r.Skip(ext_table)) return false;
  // The table holds the string values, then the names, each ending in NUL:
  // the names are its last name_count strings.
  std::vector<std::string_view> parts;
  const char* text = reinterpret_cast<const char*>(entry + table_at);
  std::size_t start = 0;
  // Bytes after the last NUL form no part, so an unterminated tail is ignored. The parts are views
  // into the entry, not copies.
  for (std::size_t i = 0; i < static_cast<std::size_t>(ext_table); ++i) {
    if (text[i] != '\0') continue;
    parts.emplace_back(text + start, i - start);
    start = i + 1;
  }
  if (parts.size() < static_cast<std::size_t>(name_count)) return false;
  // Counting from the end avoids having to know how many string values come first. With 4 names
  // and 5 parts, first_name is 1: part 0 is a value, and part 1 is the name of capability 0.
  const std::size_t first_name = parts.size() - static_cast<std::size_t>(name_count);
  for (int i = 0; i < name_count; ++i) {
    if (present[static_cast<std::size_t>(i)] && IsTruecolorName(parts[first_name + static_cast<std::size_t>(i)])) {
      return true;
    }
  }
  return false;
}

namespace {

// The compiled entry at folder/x/name or folder/78/name; empty when none.
std::vector<std::uint8_t> ReadEntry(const std::string& folder, std::string_view term) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto first = static_cast<unsigned char>(term[0]);
  // The hex form takes the high half of the byte, then the low half: 'z' is 7Ah and gives "7a".
  // The caller must pass a term that is not empty, as its first byte is read here.
  const std::string subfolders[] = {std::string(1, term[0]), std::string{kHex[first >> 4], kHex[first & 0x0F]}};
  for (const std::string& sub : subfolders) {
    const std::string path = folder + "/" + sub + "/" + std::string(term);
    // O_NONBLOCK keeps the open from waiting for a writer if the path is a FIFO.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    // Sized by the file (an entry is a few KiB): a buffer of the largest
    // entry, zeroed, would cost a start more than the rest of the read.
    struct stat st {};
    // The spare byte leaves room for the read that reports the end of the file. In the largest
    // buffer it also shows an oversized file: 131073 bytes read is over the limit.
    const std::size_t room =
        fstat(fd, &st) == 0 && st.st_size >= 0 && static_cast<std::size_t>(st.st_size) < kLargestEntry
            ? static_cast<std::size_t>(st.st_size) + 1
            : kLargestEntry + 1;
    std::vector<std::uint8_t> entry(room);
    std::size_t size = 0;
    for (;;) {
      const ssize_t n = read(fd, entry.data() + size, entry.size() - size);
      if (n <= 0) break;
      size += static_cast<std::size_t>(n);
      if (size == entry.size()) break;
    }
    close(fd);
    // Once a file has opened, the other subfolder is not tried. An empty result sends the caller
    // on to its next folder.
    if (size == 0 || size > kLargestEntry) return {};
    entry.resize(size);
    return entry;
  }
  return {};
}

}  // namespace

std::vector<std::string> TerminfoFolders(const char* terminfo, const char* home, const char* terminfo_dirs) {
  auto given = [](const char* v) { return v != nullptr && *v != '\0'; };
  std::vector<std::string> folders;
  if (given(terminfo)) folders.emplace_back(terminfo);
  if (given(home)) folders.push_back(std::string(home) + "/.terminfo");
  const std::vector<std::string> system = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};
  if (!given(terminfo_dirs)) {
    folders.insert(folders.end(), system.begin(), system.end());
    return folders;
  }
  std::string_view list = terminfo_dirs;
  for (;;) {
    const std::size_t colon = list.find(':');
    // With no colon left, substr takes the whole remainder as the last member.
    const std::string_view folder = list.substr(0, colon);
    if (folder.empty()) {
      folders.insert(folders.end(), system.begin(), system.end());
    } else {
      folders.emplace_back(folder);
    }
    // The end is tested after the member is added, so a trailing colon counts as an empty member:
    // "/a:" gives /a, then the system folders.
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
  return folders;
}

bool TerminfoSaysTruecolor(std::string_view term, const std::vector<std::string>& folders) {
  // The name becomes part of a path, so a slash or a leading dot could lead out of the folder's
  // subfolders. The test for empty must come first, because term[0] is read last.
  if (term.empty() || term.size() > 255 || term.find('/') != std::string_view::npos || term[0] == '.') return false;
  // The first entry found is the terminal's, whatever it says.
  for (const std::string& folder : folders) {
    const std::vector<std::uint8_t> entry = ReadEntry(folder, term);
    if (!entry.empty()) return EntrySaysTruecolor(entry.data(), entry.size());
  }
  return false;
}

}  // namespace machine
