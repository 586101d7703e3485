/*
 * Lists an art pack's members and reads one of them into a sealed memory file, through libarchive
 * when ZAN_PACKS is set and through refusing stubs otherwise. Listing walks the headers once and
 * gives each member its cleaned path and header index. Reading opens the pack again, walks to that
 * index and compares the cleaned path before it unpacks, so both must clean names the same way. No
 * archive state outlives a call: PackMember carries what links the two.
 */
#include "machine/disk/art_pack.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include "machine/disk/short_names.h"

#if ZAN_PACKS
#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#endif

namespace machine {
namespace {

// Names of pictures and texts: such a file is what its name says.
[[maybe_unused]] bool NamedAsPicture(const std::string& host_path) {
  static constexpr std::string_view kPictures[] = {"ans", "asc", "txt", "nfo", "diz", "ice", "bin", "xb",
                                                   "adf", "idf", "pcb", "avt", "tnd", "lit", "drk", "cia"};
  const std::size_t slash = host_path.rfind('/');
  const std::size_t dot = host_path.rfind('.');
  // A dot before the last slash belongs to a folder: "art.ans/readme" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  const std::string_view extension = std::string_view(host_path).substr(dot + 1);
  return std::any_of(std::begin(kPictures), std::end(kPictures),
                     [&](std::string_view p) { return EqualIgnoringCase(extension, p); });
}

// A member's path as the pack holds it, made safe (see art_pack.h); empty
// when nothing is left of it.
[[maybe_unused]] std::string SafePath(std::string_view raw) {
  // Rebuilds the path from the names worth keeping. ".." is dropped, not resolved:
  // "C:\ART\..\A.ANS" becomes "ART/A.ANS".
  std::string path;
  std::size_t at = 0;
  bool first = true;
  while (at <= raw.size()) {
    std::size_t end = raw.find_first_of("/\\", at);
    if (end == std::string_view::npos) end = raw.size();
    std::string_view name = raw.substr(at, end - at);
    at = end + 1;
    const bool drive = first && name.size() == 2 && name[1] == ':';
    first = false;
    if (name.empty() || name == "." || name == ".." || drive) continue;
    // Conversion comes before the control checks below, since those look at the UTF-8 bytes that
    // are kept.
    std::string safe = IsHostUtf8(name) ? std::string(name) : HostOfCp437(name);
    for (char& c : safe) {
      const auto b = static_cast<std::uint8_t>(c);
      if (b < 0x20 || b == 0x7F) c = '_';
    }
    // U+0080 to U+009F are controls too, in UTF-8 as C2 80 to C2 9F.
    for (std::size_t k = 0; k + 1 < safe.size(); ++k) {
      if (static_cast<std::uint8_t>(safe[k]) == 0xC2 && static_cast<std::uint8_t>(safe[k + 1]) < 0xA0) {
        safe.replace(k, 2, "_");
      }
    }
    if (!path.empty()) path.push_back('/');
    path += safe;
  }
  return path;
}

#if ZAN_PACKS

// libarchive turns names into the locale's characters: in this thread it
// is UTF-8 while a pack is read, whatever the program's locale.
class Utf8Names {
 public:
  // If the locale cannot be made, the thread keeps its own, and the destructor has nothing to
  // undo.
  Utf8Names() : locale_(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr))) {
    if (locale_ != static_cast<locale_t>(nullptr)) previous_ = uselocale(locale_);
  }
  Utf8Names(const Utf8Names&) = delete;
  Utf8Names& operator=(const Utf8Names&) = delete;
  ~Utf8Names() {
    if (locale_ == static_cast<locale_t>(nullptr)) return;
    // The thread must leave this locale before it is freed.
    uselocale(previous_);
    freelocale(locale_);
  }

 private:
  locale_t locale_;
  locale_t previous_ = static_cast<locale_t>(nullptr);
};

constexpr std::size_t kBlock = 4 * 1024;

// Owns one libarchive handle. `names_` is declared before `a_`, so the UTF-8 locale is in force
// before the handle is made and until after it is freed. The locale is set per thread, so a Reader
// must be destroyed on the thread that made it.
class Reader {
 public:
  Reader() : a_(archive_read_new()) {
    if (a_ == nullptr) return;
    // Only real pack formats: never raw or empty data, never a text format.
    archive_read_support_format_zip(a_);
    archive_read_support_format_lha(a_);
    archive_read_support_format_rar(a_);
    archive_read_support_format_rar5(a_);
    archive_read_support_format_7zip(a_);
    archive_read_support_format_tar(a_);
    archive_read_support_filter_gzip(a_);
    archive_read_support_filter_bzip2(a_);
    archive_read_support_filter_xz(a_);
    archive_read_support_filter_lzma(a_);
    archive_read_support_filter_zstd(a_);
    archive_read_support_filter_compress(a_);
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  ~Reader() {
    if (a_ != nullptr) archive_read_free(a_);
  }
  bool Open(const std::string& host_path) {
    return a_ != nullptr && archive_read_open_filename(a_, host_path.c_str(), kBlock) == ARCHIVE_OK;
  }
  archive* get() const { return a_; }
  std::string Error() const {
    const char* e = archive_error_string(a_);
    // Error text goes through the same cleaning as names, so control bytes in it become '_'.
    return SafePath(e != nullptr ? e : "unreadable");
  }

 private:
  Utf8Names names_;
  archive* a_;
};

std::string EntryPath(archive_entry* entry) {
  const char* name = archive_entry_pathname(entry);
  return SafePath(name != nullptr ? name : "");
}

#endif

}  // namespace

#if ZAN_PACKS

bool PacksSupported() { return true; }

namespace {

// The pack opened and its first header read: libarchive has taken it for one.
bool OpenAsPack(const std::string& host_path, const struct stat& st, Reader& reader, archive_entry*& first, int& r) {
  // The cheap tests come first, so libarchive opens only a non-empty regular file not named as a
  // picture.
  if (!S_ISREG(st.st_mode) || st.st_size == 0 || NamedAsPicture(host_path) || !reader.Open(host_path)) return false;
  r = archive_read_next_header(reader.get(), &first);
  // An end right away still counts: it is a pack with no members.
  return r == ARCHIVE_OK || r == ARCHIVE_WARN || r == ARCHIVE_EOF;
}

}  // namespace

bool IsPack(const std::string& host_path, const struct stat& st) {
  Reader reader;
  archive_entry* first = nullptr;
  int r = 0;
  return OpenAsPack(host_path, st, reader, first, r);
}

DosError ListPack(const std::string& host_path, const struct stat& st, PackListing& listing) {
  listing = PackListing();
  Reader reader;
  archive_entry* entry = nullptr;
  int r = 0;
  if (!OpenAsPack(host_path, st, reader, entry, r)) return DosError::kAccessDenied;
  std::unordered_set<std::string> seen;
  for (std::uint32_t index = 0;; ++index) {
    // OpenAsPack has already read header 0; reading again here would lose the first member.
    if (index > 0) r = archive_read_next_header(reader.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
      // Damage is not an error to the caller: the members found so far stay listed and the result
      // is kNone.
      listing.damage = reader.Error();
      break;
    }
    PackMember member;
    member.path = EntryPath(entry);
    member.directory = archive_entry_filetype(entry) == AE_IFDIR;
    // An unset or negative size becomes 0, so the size is only a hint and ReadPackMember counts
    // the real bytes itself.
    member.size = archive_entry_size_is_set(entry) ? static_cast<std::uint64_t>(std::max<la_int64_t>(archive_entry_size(entry), 0)) : 0;
    member.mtime = archive_entry_mtime_is_set(entry) ? archive_entry_mtime(entry) : 0;
    // The index counts skipped entries too, because ReadPackMember counts every header on its way
    // to the member.
    member.index = index;
    const bool regular = archive_entry_filetype(entry) == AE_IFREG || archive_entry_filetype(entry) == 0;
    // Links, devices and the like are no members; nor is a second of one path.
    if (!member.path.empty() && (regular || member.directory) && seen.insert(member.path).second) {
      listing.members.push_back(std::move(member));
    }
  }
  // Folders a pack holds only by its members' paths are folders too.
  const std::size_t given = listing.members.size();
  // Only the members the pack gave are walked, not the folders appended here. "a/b/c.ans" adds
  // "a/b", then "a". Members are reached by index and `path` is a copy, since push_back may move
  // the vector's elements.
  for (std::size_t k = 0; k < given; ++k) {
    std::string path = listing.members[k].path;
    for (std::size_t slash = path.rfind('/'); slash != std::string::npos; slash = path.rfind('/')) {
      path.resize(slash);
      // A path already seen has its own parents handled, either when it was added or on its own
      // turn, so the climb can stop.
      if (!seen.insert(path).second) break;
      PackMember folder;
      folder.path = path;
      folder.directory = true;
      folder.mtime = listing.members[k].mtime;
      folder.index = listing.members[k].index;
      listing.members.push_back(std::move(folder));
    }
  }
  return DosError::kNone;
}

// Fills `file` only on success. `why` stays empty for a folder and for errors of the memory file
// itself, where the DosError alone tells the reason.
DosError ReadPackMember(const std::string& host_path, const PackMember& member, Fd& file, std::string& why) {
  why.clear();
  if (member.directory) return DosError::kAccessDenied;
  if (member.size > kPackMemberLimit) {
    why = "is over 256 MiB: not read";
    return DosError::kAccessDenied;
  }
  Reader reader;
  if (!reader.Open(host_path)) {
    why = "cannot be read: " + reader.Error();
    return DosError::kAccessDenied;
  }
  archive_entry* entry = nullptr;
  // The headers are walked again from the start, counting as ListPack did; a pack that ends before
  // the index is a failure.
  for (std::uint32_t index = 0;; ++index) {
    const int r = archive_read_next_header(reader.get(), &entry);
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
      why = "cannot be read: " + reader.Error();
      return DosError::kGeneralFailure;
    }
    if (index == member.index) break;
  }
  if (EntryPath(entry) != member.path) {
    why = "cannot be read: the pack changed since it was listed";
    return DosError::kGeneralFailure;
  }
  if (archive_entry_is_encrypted(entry)) {
    why = "is encrypted: not read";
    return DosError::kAccessDenied;
  }
  Fd memory(memfd_create("zan-member", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (!memory.ok()) return DosErrorFromErrno(errno);
  // Filter -1 counts bytes taken from the pack file itself, before any decompression. The
  // difference from here on is what this member has used.
  const la_int64_t packed_at = archive_filter_bytes(reader.get(), -1);
  std::uint64_t total = 0;
  static thread_local std::uint8_t buffer[64 * 1024];
  for (;;) {
    const la_ssize_t n = archive_read_data(reader.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      const std::string error = reader.Error();
      // Early PKZIP's methods: libarchive names them and cannot read them.
      static constexpr std::string_view kOld[] = {"shrinking", "reduced", "implod"};
      // Matched as parts of words: "implod" fits both "imploded" and "imploding".
      if (std::any_of(std::begin(kOld), std::end(kOld), [&](std::string_view m) { return error.find(m) != std::string::npos; })) {
        why = "cannot be read: " + error + "; Debian's unzip or unar reads it";
      } else {
        why = "cannot be read: " + error;
      }
      return DosError::kGeneralFailure;
    }
    total += static_cast<std::uint64_t>(n);
    const std::uint64_t packed = static_cast<std::uint64_t>(std::max<la_int64_t>(archive_filter_bytes(reader.get(), -1) - packed_at, 0));
    // Both limits are tested before the block is written, so the memory file never holds more than
    // they allow.
    if (total > kPackMemberLimit) {
      why = "is over 256 MiB: not read";
      return DosError::kAccessDenied;
    }
    // What was read ahead before the member began counts as its own.
    if (total > kPackRatioLimit * (packed + kBlock)) {
      why = "unpacks to more than 1,000 times its packed size: not read";
      return DosError::kAccessDenied;
    }
    // A write may take only part of the block, so the rest is offered again from `done`.
    for (la_ssize_t done = 0; done < n;) {
      const ssize_t w = write(memory.get(), buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return w < 0 ? DosErrorFromErrno(errno) : DosError::kDiskFull;
      done += w;
    }
  }
  // Writing left the offset at the end; the caller expects to read from the first byte.
  if (lseek(memory.get(), 0, SEEK_SET) != 0) return DosErrorFromErrno(errno);
  // Read-only from here: the memory file is the member, not a copy to edit.
  fcntl(memory.get(), F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK);
  file = std::move(memory);
  return DosError::kNone;
}

#else

bool PacksSupported() { return false; }
bool IsPack(const std::string&, const struct stat&) { return false; }
DosError ListPack(const std::string&, const struct stat&, PackListing& listing) {
  listing = PackListing();
  return DosError::kAccessDenied;
}
DosError ReadPackMember(const std::string&, const PackMember&, Fd&, std::string& why) {
  why = "this build reads no packs";
  return DosError::kAccessDenied;
}

#endif

namespace {

// Holds no state: each call opens the pack afresh in the routine it forwards to.
class ArchivePackReader : public PackReader {
 public:
  DosError List(const std::string& host_path, const struct stat& st, PackListing& listing) const override {
    return ListPack(host_path, st, listing);
  }
  DosError Read(const std::string& host_path, const PackMember& member, Fd& file, std::string& why) const override {
    return ReadPackMember(host_path, member, file, why);
  }
};

}  // namespace

const PackReader& ArchivePacks() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  static const ArchivePackReader reader;
  return reader;
}

}  // namespace machine
