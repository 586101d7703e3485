#include "machine/disk/folder_names.h"

#include <algorithm>

#include "machine/disk/short_names.h"

namespace machine {
namespace {

// Room kept after each host name for its DOS name: 8 + dot + 3.
constexpr std::size_t kDosNameRoom = 12;

std::string_view DosStem(std::string_view dos_name) { return dos_name.substr(0, dos_name.find('.')); }

constexpr std::uint64_t kHashStart = 1469598103934665603ull;
std::uint64_t HashStep(std::uint64_t h, std::uint8_t b) { return (h ^ b) * 1099511628211ull; }

std::uint64_t Hash(std::string_view s) {
  std::uint64_t h = kHashStart;
  for (char c : s) h = HashStep(h, static_cast<std::uint8_t>(c));
  return h;
}

// The hash of a host name's code page 437 form in capitals, the form a
// case-blind look-up gives: equal for every spelling of a name.
std::uint64_t CapitalsHash(std::string_view host_name) {
  std::uint64_t h = kHashStart;
  bool exact = true;
  for (std::size_t i = 0; i < host_name.size();) h = HashStep(h, UpperCp437(Cp437ByteAt(host_name, i, exact)));
  return h;
}

// The host name's code page 437 form in capitals is `capitals`.
bool HasCapitals(std::string_view host_name, std::string_view capitals) {
  bool exact = true;
  std::size_t i = 0, k = 0;
  for (; i < host_name.size() && k < capitals.size(); ++k) {
    if (UpperCp437(Cp437ByteAt(host_name, i, exact)) != static_cast<std::uint8_t>(capitals[k])) return false;
  }
  return i == host_name.size() && k == capitals.size();
}

// Linear probing over a table of a power of two slots, from `hash` on: the
// first slot that is empty or whose entry `matches`.
template <typename Slot, typename Empty, typename Matches>
std::size_t Probe(const std::vector<Slot>& slots, std::uint64_t hash, Empty empty, Matches matches) {
  const std::size_t mask = slots.size() - 1;
  std::size_t s = hash & mask;
  while (!empty(slots[s]) && !matches(slots[s])) s = (s + 1) & mask;
  return s;
}

bool Free(FolderNames::Index slot) { return slot == 0; }
bool Taken(FolderNames::Index) { return false; }

}  // namespace

FolderNames::Index FolderNames::Find(const std::vector<Index>& slots, std::string_view key, bool dos) const {
  if (slots.empty()) return kNone;
  const std::size_t s = Probe(slots, dos ? Hash(key) : CapitalsHash(key), Free,
                              [&](Index slot) { return (dos ? Dos(slot - 1) : Host(slot - 1)) == key; });
  return slots[s] == 0 ? kNone : slots[s] - 1;
}

std::vector<FolderNames::Index> FolderNames::ByHostIgnoringCase(std::string_view capitals) const {
  std::vector<Index> found;
  if (by_host_.empty()) return found;
  std::size_t mask = by_host_.size() - 1;
  for (std::size_t s = Hash(capitals) & mask; by_host_[s] != 0; s = (s + 1) & mask) {
    if (HasCapitals(Host(by_host_[s] - 1), capitals)) found.push_back(by_host_[s] - 1);
  }
  std::sort(found.begin(), found.end());
  return found;
}

void FolderNames::Insert(std::vector<Index>& slots, Index i, bool dos) {
  slots[Probe(slots, dos ? Hash(Dos(i)) : CapitalsHash(Host(i)), Free, Taken)] = i + 1;
}

std::size_t FolderNames::FindStem(std::string_view dos_stem) const {
  if (by_stem_.empty()) return 0;
  const std::size_t s = Probe(by_stem_, Hash(dos_stem), [](const StemSlot& slot) { return slot.first == kNone; },
                              [&](const StemSlot& slot) { return DosStem(Dos(slot.first)) == dos_stem; });
  return by_stem_[s].first == kNone ? by_stem_.size() : s;
}

void FolderNames::InsertStem(StemSlot slot) {
  by_stem_[Probe(by_stem_, Hash(DosStem(Dos(slot.first))), [](const StemSlot& s) { return s.first == kNone; },
                 [](const StemSlot&) { return false; })] = slot;
}

FolderNames::Index FolderNames::AliasedStem(std::string_view host_stem) const {
  if (aliased_stems_.empty()) return kNone;
  const std::size_t s = Probe(aliased_stems_, Hash(host_stem), Free,
                              [&](Index slot) { return HostStemOf(Host(slot - 1)) == host_stem; });
  return aliased_stems_[s] == 0 ? kNone : aliased_stems_[s] - 1;
}

void FolderNames::InsertAliasedStem(Index i) {
  aliased_stems_[Probe(aliased_stems_, Hash(HostStemOf(Host(i))), Free, Taken)] = i + 1;
}

void FolderNames::Reserve(std::size_t more_names, std::size_t more_bytes) {
  // Exactly what a whole folder needs when it is read at once; doubling when
  // names come one at a time.
  std::size_t names = entries_.size() + more_names;
  if (names > entries_.capacity()) entries_.reserve(std::max(names, 2 * entries_.capacity()));
  if (text_.size() + more_bytes > text_.capacity()) {
    text_.reserve(std::max(text_.size() + more_bytes, 2 * text_.capacity()));
  }
  // At most three quarters full, so that a probe seldom goes far.
  if (names * 4 <= by_dos_.size() * 3) return;
  std::size_t slots = 64;
  while (names * 4 > slots * 3) slots *= 2;
  by_dos_.assign(slots, 0);
  by_host_.assign(slots, 0);
  for (Index i = 0; i < size(); ++i) {
    Insert(by_host_, i, false);
    if (entries_[i].dos_length > 0) Insert(by_dos_, i, true);
  }
  // The stems keep what they stand for: moved, not claimed again.
  std::vector<StemSlot> stems(slots);
  stems.swap(by_stem_);
  for (const StemSlot& slot : stems) {
    if (slot.first != kNone) InsertStem(slot);
  }
  std::vector<Index> aliased(slots, 0);
  aliased.swap(aliased_stems_);
  for (Index slot : aliased) {
    if (slot != 0) InsertAliasedStem(slot - 1);
  }
}

FolderNames::Index FolderNames::ByDos(std::string_view dos_name) const { return Find(by_dos_, dos_name, true); }
FolderNames::Index FolderNames::ByHost(std::string_view host_name) const { return Find(by_host_, host_name, false); }

std::string_view FolderNames::Host(Index i) const {
  const Entry& e = entries_[i];
  return std::string_view(text_).substr(e.offset, e.host_length);
}

std::string_view FolderNames::Dos(Index i) const {
  const Entry& e = entries_[i];
  return std::string_view(text_).substr(e.offset + e.host_length, e.dos_length);
}

FolderNames::Index FolderNames::Append(std::string_view host_name) {
  // Comes before the entry is added: a rebuild would otherwise enter it once and the Insert below
  // a second time.
  Reserve(1, host_name.size() + kDosNameRoom);
  entries_.push_back({static_cast<std::uint32_t>(text_.size()), static_cast<std::uint16_t>(host_name.size()), 0});
  text_.append(host_name);
  text_.append(kDosNameRoom, '\0');
  Insert(by_host_, size() - 1, false);
  return size() - 1;
}

void FolderNames::Name(Index i, std::string_view dos_name) {
  Entry& e = entries_[i];
  text_.replace(e.offset + e.host_length, dos_name.size(), dos_name);
  e.dos_length = static_cast<std::uint8_t>(dos_name.size());
  Insert(by_dos_, i, true);
  std::string_view stem = DosStem(dos_name);
  if (stem.find('~') != std::string_view::npos && AliasedStem(HostStemOf(Host(i))) == kNone) InsertAliasedStem(i);
  // A DOS stem that two host stems claim (SUNSET of sunset.ans and
  // SUNSET.txt) stands for neither.
  std::size_t at = FindStem(stem);
  if (at == by_stem_.size()) {
    InsertStem({i, i});
  } else if (Index& owner = by_stem_[at].owner; owner != kNone && HostStemOf(Host(owner)) != HostStemOf(Host(i))) {
    owner = kNone;
  }
}

void FolderNames::SetShown(Index i, std::uint64_t device, std::uint64_t inode) {
  if (i >= shown_.size()) shown_.resize(std::max<std::size_t>(size(), i + 1));
  shown_[i] = {device, inode, true};
}

bool FolderNames::Shown(Index i, std::uint64_t& device, std::uint64_t& inode) const {
  if (i >= shown_.size() || !shown_[i].shown) return false;
  device = shown_[i].device;
  inode = shown_[i].inode;
  return true;
}

bool FolderNames::HostNameForNew(std::string_view dos_name, std::string& host_name) const {
  std::size_t at = FindStem(DosStem(dos_name));
  if (at == by_stem_.size() || by_stem_[at].owner == kNone) return false;
  std::string_view host = Host(by_stem_[at].owner);
  std::string_view stem = HostStemOf(host);
  host_name.assign(stem);
  std::size_t dot = dos_name.find('.');
  if (dot == std::string_view::npos || dot + 1 == dos_name.size()) return true;
  // The extension in the case the stem's own is written in.
  std::string_view sample = stem.size() < host.size() ? host.substr(stem.size() + 1) : stem;
  bool lower = std::any_of(sample.begin(), sample.end(), [](char c) { return c >= 'a' && c <= 'z'; }) &&
               std::none_of(sample.begin(), sample.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
  std::string extension = HostOfCp437(dos_name.substr(dot + 1));
  if (lower) {
    for (char& c : extension) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  host_name.append(1, '.').append(extension);
  return true;
}

std::string FolderNames::FreeAlias(std::string_view host_name) {
  AliasParts parts = AliasPartsOf(host_name);
  // The host stem's alias, where it has one and this extension is free.
  if (Index own = AliasedStem(HostStemOf(host_name)); own != kNone) {
    std::string alias(DosStem(Dos(own)));
    if (!parts.extension.empty()) alias.append(1, '.').append(parts.extension);
    if (ByDos(alias) == kNone) return alias;
  }
  unsigned low = 1;
  for (unsigned digits = 1; digits < std::size(last_stems_); ++digits, low *= 10) {
    // Every number below `next` of this stem and width is taken, and taken
    // stems stay taken, so the search goes on from there.
    std::string stem = parts.basis.substr(0, 7 - digits);
    LastStem& last = last_stems_[digits];
    if (last.next == nullptr || stem != last.stem) {
      last.next = &next_number_[stem];
      last.stem = std::move(stem);
    }
    unsigned& next = *last.next;
    next = std::max(next, low);
    for (; next < low * 10; ++next) {
      std::string alias = AliasOf(parts, next);
      // A stem that any name of the folder has, whatever its extension, is another host stem's.
      if (FindStem(DosStem(alias)) == by_stem_.size()) {
        ++next;
        return alias;
      }
    }
  }
  return "_";  // ten million names of one stem: none is left
}

FolderNames::Index FolderNames::Add(const std::vector<std::string_view>& host_names) {
  const Index first = size();
  std::size_t bytes = 0;
  for (std::string_view h : host_names) bytes += h.size() + kDosNameRoom;
  Reserve(host_names.size(), bytes);
  // An empty folder skips the lookup, so the names given to it must not repeat; ShortNamesOf
  // removes repeats for this reason.
  const bool fresh_folder = first == 0;
  for (std::string_view h : host_names) {
    if (fresh_folder || ByHost(h) == kNone) Append(h);
  }
  // Valid 8.3 names claim themselves first, in byte order; then the others
  // take aliases in byte order.
  std::string dos;
  for (Index i = first; i < size(); ++i) {
    // SUNSET.ANS sorts before sunset.ans and claims the name; the second finds it taken and is
    // left for the loop below.
    if (ShortNameOfHost(Host(i), dos) && ByDos(dos) == kNone) Name(i, dos);
  }
  for (Index i = first; i < size(); ++i) {
    if (entries_[i].dos_length == 0) Name(i, FreeAlias(Host(i)));
  }
  // last_stems_ points into next_number_, so both are reset together. A later Add counts from 1
  // again and passes taken stems by way of stem_owner_.
  next_number_.clear();
  for (LastStem& last : last_stems_) last = LastStem();
  return first;
}

FolderNames::Index FolderNames::Take(std::string_view host_name, std::string_view dos_name) {
  // A longer DOS name would run into the next entry's text, and an empty one would look like an
  // entry not yet named.
  if (dos_name.empty() || dos_name.size() > kDosNameRoom || host_name.empty()) return kNone;
  if (ByHost(host_name) != kNone || ByDos(dos_name) != kNone) return kNone;
  Index i = Append(host_name);
  Name(i, dos_name);
  return i;
}

std::vector<std::string> ShortNamesOf(const std::vector<std::string>& host_names) {
  FolderNames folder;
  std::vector<std::string_view> sorted(host_names.begin(), host_names.end());
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  folder.Add(sorted);
  std::vector<std::string> names;
  names.reserve(host_names.size());
  for (const std::string& h : host_names) names.emplace_back(folder.Dos(folder.ByHost(h)));
  return names;
}

void FolderNames::SetRead(std::int64_t mtime_ns, std::int64_t ctime_ns, std::int64_t began_ns) {
  constexpr std::int64_t kCoarsestClockStep = 2'000'000'000;
  read_mtime_ns_ = mtime_ns;
  read_ctime_ns_ = ctime_ns;
  // Both times must be strictly older: with a read begun at 100 s, a time of 97 s passes and one
  // of 98 s does not.
  read_trusted_ = mtime_ns < began_ns - kCoarsestClockStep && ctime_ns < began_ns - kCoarsestClockStep;
}

bool FolderNames::UnchangedSinceRead(std::int64_t mtime_ns, std::int64_t ctime_ns) const {
  return read_trusted_ && mtime_ns == read_mtime_ns_ && ctime_ns == read_ctime_ns_;
}

}  // namespace machine
