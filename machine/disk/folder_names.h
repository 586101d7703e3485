// The DOS names a console session has given to the host files of one
// folder. A host name that reads as a valid 8.3 name shows as itself in
// capitals; any other gets an alias BASIS~N.EXT. Once a session has shown a
// name, the pairing of folder and host name with its DOS name holds for the
// rest of the session, for every program in it, whatever files come and go:
// a name that appears later gets an alias no file of the folder has had,
// and a vanished file's DOS name is never handed to another.
//
// A folder's names are taken in the order of their bytes, valid 8.3 names
// claim themselves first (the capital spelling sorts first among spellings
// that differ only in case), then each other name takes the smallest free N;
// so two sessions over an unchanged folder give the same names. Aliases are
// numbered per stem across extensions: an alias stem (MYBEST~1) stands for
// one host stem (My Best Picture) in a folder, and a host stem that has one
// keeps it for its other extensions, so that MYBEST~1.ZAN can only be that
// picture's export. Numbering goes on where it stood for each basis, which
// keeps a folder of N names sharing a start at O(N log N).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace machine {

// The DOS names of one folder's host files.
class FolderNames {
 public:
  using Index = std::uint32_t;
  static constexpr Index kNone = 0xFFFFFFFF;

  // Gives names to host names not seen before, given in byte order (no
  // "." or ".."; names the folder has already are passed over). Returns the
  // index of the first name added; the others follow it in the order given.
  Index Add(const std::vector<std::string_view>& host_names);
  // Takes a pairing as another program of the session made it, or as a new
  // file is created under a DOS name: refused (kNone) when either name is
  // given already, so that a DOS name never names two files.
  Index Take(std::string_view host_name, std::string_view dos_name);
  // The host name a file created as `dos_name` (no file holds it) takes: the
  // host stem that the DOS stem stands for, with the extension in the case
  // of that stem's own ("sunset.ans": SUNSET.ZAN is "sunset.zan"). False
  // when the DOS stem stands for no host stem of the folder, or for two.
  bool HostNameForNew(std::string_view dos_name, std::string& host_name) const;

  Index ByDos(std::string_view dos_name) const;
  Index ByHost(std::string_view host_name) const;
  // The host names whose code page 437 form in capitals is `capitals` (a
  // name given in another case), in the folder's order: one look-up, for
  // a name the folder lacks as much as for one it has.
  std::vector<Index> ByHostIgnoringCase(std::string_view capitals) const;
  std::string_view Host(Index i) const;
  std::string_view Dos(Index i) const;
  Index size() const { return static_cast<Index>(entries_.size()); }

  // The file a name stood for when this program showed it (a search found
  // it): its device and inode. A name never shown has none.
  void SetShown(Index i, std::uint64_t device, std::uint64_t inode);
  bool Shown(Index i, std::uint64_t& device, std::uint64_t& inode) const;

  // The whole folder has been read once: its names are fixed.
  bool fixed() const { return fixed_; }
  void SetFixed() { fixed_ = true; }

  // This program read the folder whole, beginning at `began_ns` (real
  // time), when its times were these (nanoseconds since the epoch). A
  // folder whose times are the same later has gained no name since, so
  // long as they were older than the read by more than the coarsest
  // file system's clock step (2 s): a change within it could leave them
  // as they were.
  void SetRead(std::int64_t mtime_ns, std::int64_t ctime_ns, std::int64_t began_ns);
  bool UnchangedSinceRead(std::int64_t mtime_ns, std::int64_t ctime_ns) const;

 private:
  struct Entry {
    std::uint32_t offset;       // into text_: the host name, then 12 bytes for the DOS name
    std::uint16_t host_length;
    std::uint8_t dos_length;    // 0 until named
  };
  Index Append(std::string_view host_name);
  void Name(Index i, std::string_view dos_name);
  std::string FreeAlias(std::string_view host_name);
  Index Find(const std::vector<Index>& slots, std::string_view key, bool dos) const;
  struct Identity {
    std::uint64_t device = 0, inode = 0;
    bool shown = false;
  };
  // By entry, this program's own: what each name stood for when shown.
  std::vector<Identity> shown_;
  void Insert(std::vector<Index>& slots, Index i, bool dos);
  void Reserve(std::size_t more_names, std::size_t more_bytes);
  // Each DOS stem given (the DOS name before its dot): the first name that
  // has it, and the one it stands for (kNone where names of two host stems
  // have it).
  struct StemSlot {
    Index first = kNone;
    Index owner = kNone;
  };
  // The stem's slot in by_stem_; by_stem_.size() where no name has it.
  std::size_t FindStem(std::string_view dos_stem) const;
  // Each host stem that has an alias: the first name of that stem to get one.
  Index AliasedStem(std::string_view host_stem) const;
  void InsertStem(StemSlot slot);
  void InsertAliasedStem(Index i);

  std::string text_;
  std::vector<Entry> entries_;
  // Open addressing; index + 1, 0 empty. Host names are placed by the hash
  // of their capitals, so that the spellings of one name share a probe.
  std::vector<Index> by_dos_, by_host_;
  // Open addressing as by_dos_, of the same size: there are no more stems
  // than names. Flat, so that a folder of many names is freed at once.
  std::vector<StemSlot> by_stem_;
  std::vector<Index> aliased_stems_;  // index + 1, 0 empty
  // Per basis stem and digit count: the lowest N that may be free.
  std::unordered_map<std::string, unsigned> next_number_;
  // For each width of N, the stem last used: names that share a start come
  // one after another.
  struct LastStem {
    std::string stem;
    unsigned* next = nullptr;
  };
  LastStem last_stems_[8];
  bool fixed_ = false;
  bool read_trusted_ = false;
  std::int64_t read_mtime_ns_ = 0, read_ctime_ns_ = 0;
};

// The DOS names of `host_names` (one folder, no "." or ".."), in their order.
std::vector<std::string> ShortNamesOf(const std::vector<std::string>& host_names);

}  // namespace machine
