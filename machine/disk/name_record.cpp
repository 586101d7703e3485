/*
 * Builds name records as bytes and takes them apart again. Start writes the header with a zero
 * length, Add appends pairs, and Finish fills in the length, hands the record over and starts the
 * next. DecodeNameRecord reads the same layout by fixed offsets, so a change to what Start or Add
 * writes needs the same change there.
 */
#include "machine/disk/name_record.h"

namespace machine {
namespace {

void PutNumber(std::string& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

std::uint64_t GetNumber(const char* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(p[i])) << (8 * i);
  return v;
}

}  // namespace

NameRecordEncoder::NameRecordEncoder(NameRecordKind kind, std::uint64_t device, std::uint64_t inode)
    : kind_(kind), device_(device), inode_(inode) {
  Start();
}

void NameRecordEncoder::Start() {
  record_.clear();
  PutNumber(record_, 0, 4);  // the length, set when the record is complete
  record_.push_back(static_cast<char>(kind_));
  PutNumber(record_, device_, 8);
  PutNumber(record_, inode_, 8);
}

// The lengths take 2 bytes and 1, so a host name over 65535 bytes or a DOS name over 255 does not
// fit.
void NameRecordEncoder::Add(std::string_view host_name, std::string_view dos_name) {
  PutNumber(record_, host_name.size(), 2);
  record_.append(host_name);
  record_.push_back(static_cast<char>(dos_name.size()));
  record_.append(dos_name);
}

std::string NameRecordEncoder::Finish() {
  const auto n = static_cast<std::uint32_t>(record_.size());
  for (int i = 0; i < 4; ++i) record_[static_cast<std::size_t>(i)] = static_cast<char>(n >> (8 * i));
  std::string done = std::move(record_);
  // The moved-from string has no defined content; Start clears it and writes a new header.
  Start();
  return done;
}

std::uint32_t NameRecordLength(const char* first_four) { return static_cast<std::uint32_t>(GetNumber(first_four, 4)); }

NameRecord DecodeNameRecord(std::string_view record) {
  NameRecord r;
  r.fixed = static_cast<std::uint8_t>(record[4]) == static_cast<std::uint8_t>(NameRecordKind::kFixed);
  r.device = GetNumber(record.data() + 5, 8);
  r.inode = GetNumber(record.data() + 13, 8);
  if (r.fixed) return r;
  // For two.ans and TWO.ANS at 21, the host name is at 23, the DOS length at 30 and the DOS name
  // at 31, so the next pair starts at 38.
  for (std::size_t at = kNameRecordHeader; at + 2 <= record.size();) {
    const std::size_t host_length = GetNumber(record.data() + at, 2);
    if (at + 2 + host_length + 1 > record.size()) break;
    const std::string_view host = record.substr(at + 2, host_length);
    const std::size_t dos_length = static_cast<std::uint8_t>(record[at + 2 + host_length]);
    const std::size_t dos_at = at + 3 + host_length;
    if (dos_at + dos_length > record.size()) break;
    r.pairs.emplace_back(host, record.substr(dos_at, dos_length));
    at = dos_at + dos_length;
  }
  return r;
}

}  // namespace machine
