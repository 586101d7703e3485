// The records of the session's name log: what one program tells the others
// of a folder's names. A record is a u32 length (all of it, written last by
// the log), a u8 kind, the folder's u64 device and u64 inode, then for pairs
// a run of (u16 host length, host name, u8 DOS length, DOS name); numbers are
// little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace machine {

enum class NameRecordKind : std::uint8_t {
  kPairs = 1,  // host names with their DOS names
  kFixed = 2,  // the folder has been read whole: its names are fixed
};

inline constexpr std::size_t kNameRecordHeader = 4 + 1 + 8 + 8;
// A record of pairs is ended once it holds this many bytes.
inline constexpr std::size_t kNameRecordLimit = 64 * 1024;

// Builds records of one kind for one folder.
class NameRecordEncoder {
 public:
  NameRecordEncoder(NameRecordKind kind, std::uint64_t device, std::uint64_t inode);
  void Add(std::string_view host_name, std::string_view dos_name);
  std::size_t size() const { return record_.size(); }
  // The record with its length; the encoder starts the next one.
  std::string Finish();

 private:
  void Start();
  NameRecordKind kind_;
  std::uint64_t device_, inode_;
  std::string record_;
};

// The length a record's first four bytes give: below kNameRecordHeader
// where no whole record stands (the log's end, or a record being written).
std::uint32_t NameRecordLength(const char* first_four);

struct NameRecord {
  bool fixed = false;  // a record of any kind but kFixed holds pairs
  std::uint64_t device = 0, inode = 0;
  std::vector<std::pair<std::string_view, std::string_view>> pairs;  // views into the bytes decoded
};
// The parts of a whole record of at least kNameRecordHeader bytes; pairs
// end where one would run past the record.
NameRecord DecodeNameRecord(std::string_view record);

}  // namespace machine
