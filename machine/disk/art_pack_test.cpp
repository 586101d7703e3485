// Packs as the name layer reads them: made here by Debian's own tools (zip,
// lha, 7z, tar) and, where a tool cannot make what a hostile pack holds, by
// hand as a tar.
#include "machine/disk/art_pack.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "machine/disk/dos_files.h"
#include "machine/disk/dos_test_fixture.h"
#include "machine/disk/drives.h"
#include "machine/disk/host_files.h"
#include "testing/run_command.h"

namespace machine {
namespace {

using dostest::Folder;
using dostest::ReadHostFile;

// The result of the call is not checked: for a path that cannot be examined the zeroed struct
// comes back.
struct stat Stat(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st;
}

// Looks in /usr/bin alone, not along PATH, so a tool installed elsewhere counts as missing.
bool HaveTool(const std::string& tool) { return access(("/usr/bin/" + tool).c_str(), X_OK) == 0; }

// A macro and not a function, because GTEST_SKIP returns from the function it stands in, which
// must be the test itself.
#define REQUIRE_PACKS()                                                          \
  do {                                                                           \
    if (!PacksSupported()) GTEST_SKIP() << "built without libarchive: no packs"; \
  } while (0)

// Long enough that the packers compress it, with an escape to show it is art.
std::string Picture(const std::string& title) {
  std::string bytes = "\x1b[1;33m" + title + "\r\n";
  for (int i = 0; i < 200; ++i) bytes += "\x1b[0;34m\xdb\xdb\xb1\xb1\xb0\xb0 line " + std::to_string(i) + "\r\n";
  return bytes;
}

// A ustar record of one member, for names no packer writes.
std::string TarMember(const std::string& name, const std::string& bytes, std::uint64_t declared_size) {
  // Zeros throughout, so that a field left unset, and the byte after each number or name, reads as
  // NUL.
  std::string header(512, '\0');
  // Cut to 99 bytes so that the 100-byte name field keeps its closing NUL. As many bytes go out as
  // come in, so the header stays 512 long.
  header.replace(0, std::min<std::size_t>(name.size(), 99), name.substr(0, 99));
  // Writes width - 1 octal digits from the last to the first, padded with zeros, and leaves the
  // field's last byte alone: 0644 in a width of 8 becomes "0000644". A value too large for the
  // field loses its high digits.
  auto octal = [&](std::size_t at, std::size_t width, std::uint64_t value) {
    std::string digits(width - 1, '0');
    for (std::size_t k = width - 1; k-- > 0; value >>= 3) digits[k] = static_cast<char>('0' + (value & 7));
    header.replace(at, width - 1, digits);
  };
  octal(100, 8, 0644);
  octal(108, 8, 0);
  octal(116, 8, 0);
  // Taken from the caller and not from bytes.size(), so that a header can promise more than
  // follows it.
  octal(124, 12, declared_size);
  octal(136, 12, 1700000000);
  header[156] = '0';
  // The length is given because the NUL belongs to the magic; built from the bare literal, the
  // string would end before it.
  header.replace(257, 6, std::string("ustar\0", 6));
  header.replace(263, 2, "00");
  // The checksum is taken with its own field read as eight spaces, so they must be in place before
  // the sum, and every other field must be set by then.
  header.replace(148, 8, "        ");
  unsigned sum = 0;
  // Unsigned, so that name bytes above 0x7F add to the sum instead of lowering it.
  for (unsigned char c : header) sum += c;
  // Six digits at 148 to 153; the two bytes after them keep their spaces.
  octal(148, 7, sum);
  std::string record = header + bytes;
  // Tar works in blocks of 512: a record of 517 bytes gets 507 zeros, and the outer remainder
  // keeps one of exactly 512 from gaining an empty block.
  record.append((512 - record.size() % 512) % 512, '\0');
  return record;
}

// Two blocks of zeros mark the end of a tar.
std::string TarEnd() { return std::string(1024, '\0'); }

// Two folders keep the sources apart from the packs, so a test can check what lies beside a pack.
// Files are packed from art_, then reached in place_ through drives_ and files_, which share the
// refusal text.
class ArtPackTest : public ::testing::Test {
 protected:
  void SetUp() override { drives_.ReadPacksWith(ArchivePacks()); }
  // CASTLE.ANS and sub/NIGHT.ANS in a folder of their own, to be packed.
  void MakeArt() {
    art_.Write("CASTLE.ANS", Picture("CASTLE"));
    art_.MakeDirectory("sub");
    art_.Write("sub/NIGHT.ANS", Picture("NIGHT"));
  }
  // Runs the tool inside art_, so member names are relative to it and the pack's own path must be
  // given in full. The ASSERT leaves only this helper: after a failed tool the calling test still
  // goes on.
  void Pack(std::vector<std::string> argv) {
    zantest::CommandOptions options;
    options.directory = art_.path();
    const zantest::CommandResult r = zantest::RunCommand(argv, options);
    ASSERT_EQ(r.exit_code, 0) << argv[0] << ": " << r.out << r.err;
  }
  // The member's bytes through the DOS file service, or the refusal.
  std::string ReadMember(const std::string& dos_path, DosError& e) {
    DosHandle h = 0;
    e = files_.Open(dos_path, AccessMode::kRead, h);
    // Open forgets the earlier refusal before it resolves the name, so this text belongs to this
    // open.
    if (e != DosError::kNone) return drives_.pack_refusal();
    std::string bytes;
    std::uint8_t buffer[4096];
    // Starts at 1 only to enter the loop. Read fills the buffer unless the member ends, so a count
    // of 0 is the end; it also zeroes the count first, so a bad handle ends the loop too.
    for (std::size_t n = 1; n > 0;) {
      EXPECT_EQ(files_.Read(h, buffer, sizeof buffer, n), DosError::kNone);
      bytes.append(reinterpret_cast<const char*>(buffer), n);
    }
    files_.Close(h);
    return bytes;
  }
  std::string DosPath(const std::string& name) { return drives_.DosPathOf(place_ / name); }

  Folder art_;
  Folder place_;  // where the packs lie
  // Must stay above files_, which is constructed from it: members are initialised in the order
  // they are declared.
  Drives drives_{"/"};
  DosFiles files_{drives_};
};

struct PackKind {
  const char* name;
  const char* tool;
  std::vector<std::string> argv;  // the pack's path follows the tool's options
};

TEST_F(ArtPackTest, EachKindIsListedReadAndNeverWrittenAsAFolder) {
  REQUIRE_PACKS();
  MakeArt();
  const PackKind kinds[] = {
      {"deflate.zip", "zip", {"zip", "-q", "-r", "-9"}},
      {"store.zip", "zip", {"zip", "-q", "-r", "-0"}},
      {"art.lzh", "lha", {"lha", "-aq"}},
      {"art.7z", "7z", {"7z", "a", "-bd", "-y"}},
      {"art.tar.gz", "tar", {"tar", "czf"}},
  };
  for (const PackKind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    // A missing tool fails the test instead of skipping it, and the other kinds are still tried.
    if (!HaveTool(kind.tool)) {
      ADD_FAILURE() << kind.tool << " is missing: the set-up line installs it";
      continue;
    }
    std::vector<std::string> argv = kind.argv;
    argv.push_back(place_ / kind.name);
    argv.push_back("CASTLE.ANS");
    argv.push_back("sub");
    Pack(argv);
    // Kept to show at the end of the loop that none of the refused writes changed the pack.
    const std::string before = ReadHostFile(place_ / kind.name);
    const std::string pack = DosPath(kind.name);

    std::vector<DirectoryEntry> entries;
    ASSERT_EQ(drives_.List(place_ / kind.name, entries), DosError::kNone);
    // Only the top level counts: NIGHT.ANS lies under SUB and is not listed here. Fatal, since the
    // lines below index both entries.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].dos_name, "CASTLE.ANS");
    EXPECT_EQ(entries[0].size, Picture("CASTLE").size());
    EXPECT_EQ(entries[0].attributes & kDosReadOnly, kDosReadOnly);
    EXPECT_EQ(entries[1].dos_name, "SUB");
    EXPECT_EQ(entries[1].attributes & kDosDirectory, kDosDirectory);
    struct stat st {};
    ASSERT_EQ(stat((place_ / kind.name).c_str(), &st), 0);
    EXPECT_EQ(entries[0].device, st.st_dev) << "a member is known by the pack's device";
    // Device and inode together tell files apart, so a member must match neither the pack itself
    // nor its neighbour.
    EXPECT_NE(entries[0].inode, st.st_ino);
    EXPECT_NE(entries[0].inode, entries[1].inode);

    DosError e = DosError::kNone;
    EXPECT_EQ(ReadMember(pack + "\\CASTLE.ANS", e), Picture("CASTLE"));
    EXPECT_EQ(ReadMember(pack + "\\SUB\\NIGHT.ANS", e), Picture("NIGHT"));
    EXPECT_EQ(ReadMember(pack + "/sub/night.ans", e), Picture("NIGHT")) << "any case, either separator";
    ReadMember(pack + "\\MISSING.ANS", e);
    EXPECT_EQ(e, DosError::kFileNotFound);

    // Nothing is written into a pack, in any way.
    DosHandle h = 0;
    // Create refuses once the resolved path lies in a pack; Open refuses on the access mode,
    // before the member is opened.
    EXPECT_EQ(files_.Create(pack + "\\NEW.ANS", h), DosError::kAccessDenied);
    EXPECT_EQ(files_.Open(pack + "\\CASTLE.ANS", AccessMode::kReadWrite, h), DosError::kAccessDenied);
    EXPECT_NE(files_.Delete(pack + "\\CASTLE.ANS"), DosError::kNone);
    EXPECT_NE(files_.Rename(pack + "\\CASTLE.ANS", pack + "\\OTHER.ANS"), DosError::kNone);
    EXPECT_EQ(ReadHostFile(place_ / kind.name), before);
  }
}

TEST_F(ArtPackTest, NamesInCodePage437AndUtf8ShowAsTheyWereMeant) {
  REQUIRE_PACKS();
  art_.Write("\x82T\x82.ANS", "cp437");  // éTé in code page 437, as DOS packers wrote it
  art_.Write("caf\xc3\xa9 \xe2\x96\x91.ans", "utf8");  // "café ░" in UTF-8
  Pack({"zip", "-q", place_ / "names.zip", "\x82T\x82.ANS", "caf\xc3\xa9 \xe2\x96\x91.ans"});
  Pack({"tar", "cf", place_ / "names.tar", "\x82T\x82.ANS", "caf\xc3\xa9 \xe2\x96\x91.ans"});
  for (const char* pack : {"names.zip", "names.tar"}) {
    SCOPED_TRACE(pack);
    std::vector<DirectoryEntry> entries;
    ASSERT_EQ(drives_.List(place_ / pack, entries), DosError::kNone);
    ASSERT_EQ(entries.size(), 2u);
    std::vector<std::string> hosts = {entries[0].host_name, entries[1].host_name};
    // Sorted so that the test does not rest on listing order; 'c' comes before the byte 0xC3.
    std::sort(hosts.begin(), hosts.end());
    EXPECT_EQ(hosts[0], "caf\xc3\xa9 \xe2\x96\x91.ans");
    EXPECT_EQ(hosts[1], "\xc3\xa9T\xc3\xa9.ANS") << "code page 437 turned into UTF-8";
    DosError e = DosError::kNone;
    // The DOS name is in upper case, so the small letter 0x82 of the packed name is asked for as
    // its capital, 0x90.
    EXPECT_EQ(ReadMember(DosPath(pack) + "\\\x90T\x90.ANS", e), "cp437") << "its DOS name in code page 437";
  }
}

TEST_F(ArtPackTest, HostileNamesStayInsideThePackAndCarryNoControls) {
  REQUIRE_PACKS();
  // One name climbs, one is absolute, one has a drive letter and one holds ESC and BEL. The last
  // literal is split after \x07 because the "be" of "bell" would otherwise be read as more hex
  // digits.
  const std::string tar = TarMember("../../x.ans", "climb", 5) + TarMember("/etc/abs.ans", "absolute", 8) +
                          TarMember("C:\\dos\\drive.ans", "drive", 5) +
                          TarMember("\x1b[2J\x07" "bell.ans", "controls", 8) + TarEnd();
  // Two levels down, so that "../../x.ans", if it were followed, would land in place_ itself,
  // where the listing at the end would show it.
  place_.MakeDirectory("deep");
  place_.MakeDirectory("deep/er");
  place_.Write("deep/er/hostile.tar", tar);
  PackListing listing;
  // Called directly, since a PackListing gives whole member paths where Drives::List gives the
  // entries of one folder.
  ASSERT_EQ(ListPack(place_ / "deep/er/hostile.tar", Stat(place_ / "deep/er/hostile.tar"), listing), DosError::kNone);
  std::vector<std::string> paths;
  for (const PackMember& m : listing.members) paths.push_back(m.path);
  // Climbing steps, the leading slash and the drive are dropped, backslashes become slashes, and
  // each control byte becomes '_'. "etc" and "dos" have no record in the tar: they are added,
  // after the members, for the paths that need them.
  EXPECT_EQ(paths, (std::vector<std::string>{"x.ans", "etc/abs.ans", "dos/drive.ans", "_[2J_bell.ans", "etc", "dos"}));
  for (const std::string& p : paths) {
    for (char c : p) EXPECT_GE(static_cast<unsigned char>(c), 0x20u) << p;
  }
  DosError e = DosError::kNone;
  const std::string pack = DosPath("deep/er/hostile.tar");
  EXPECT_EQ(ReadMember(pack + "\\X.ANS", e), "climb");
  EXPECT_EQ(ReadMember(pack + "\\ETC\\ABS.ANS", e), "absolute");
  ReadMember(pack + "\\..\\X.ANS", e);
  EXPECT_NE(e, DosError::kNone) << "the pack's parent holds no x.ans";
  EXPECT_EQ(place_.List(), (std::vector<std::string>{"deep"})) << "nothing written beside";
  EXPECT_EQ(place_.List("deep/er"), (std::vector<std::string>{"hostile.tar"}));
}

TEST_F(ArtPackTest, BombsTruncatedEncryptedAndOldMethodsAreToldInWords) {
  REQUIRE_PACKS();
  MakeArt();
  // Declared over the limit: refused before a byte is read.
  place_.Write("big.tar", TarMember("BIG.ANS", "", 300ull << 20) + TarEnd());
  // 64 MiB of zeros in a few hundred bytes.
  const std::string header = TarMember("BOMB.ANS", "", 64ull << 20);
  // The header alone, with the zeros piped in behind it: 67108864 is the 64 MiB declared and a
  // multiple of 512, so no padding is due. That is below the 256 MiB limit, so only the packing
  // ratio can refuse it.
  place_.Write("header", header.substr(0, 512));
  {
    zantest::CommandOptions options;
    options.directory = place_.path();
    ASSERT_EQ(zantest::RunCommand({"sh", "-c", "{ cat header; head -c 67108864 /dev/zero; head -c 1024 /dev/zero; } | bzip2 > bomb.tar.bz2"},
                                  options)
                  .exit_code,
              0);
  }
  Pack({"zip", "-q", "-P", "secret", place_ / "locked.zip", "CASTLE.ANS"});
  // Early PKZIP's shrink: method 1 in both headers of a stored member.
  Pack({"zip", "-q", "-0", place_ / "shrunk.zip", "CASTLE.ANS"});
  std::string shrunk = ReadHostFile(place_ / "shrunk.zip");
  // The local header of the first member starts the file and holds the method at offset 8, low
  // byte first. Stored is 0, so setting this byte makes it 1.
  shrunk[8] = 1;
  const std::size_t central = shrunk.find("PK\x01\x02");
  ASSERT_NE(central, std::string::npos);
  // The central directory's entry holds the method at offset 10 from its signature.
  shrunk[central + 10] = 1;
  place_.Write("shrunk.zip", shrunk);

  const struct {
    const char* pack;
    const char* member;
    const char* told;
  } cases[] = {
      {"big.tar", "BIG.ANS", "is over 256 MiB: not read"},
      {"bomb.tar.bz2", "BOMB.ANS", "unpacks to more than 1,000 times its packed size: not read"},
      {"locked.zip", "CASTLE.ANS", "is encrypted: not read"},
      {"shrunk.zip", "CASTLE.ANS", "shrinking"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pack);
    std::vector<DirectoryEntry> entries;
    ASSERT_EQ(drives_.List(place_ / c.pack, entries), DosError::kNone);
    // A member that will not be read still shows in the listing; the refusal comes when it is
    // opened.
    ASSERT_EQ(entries.size(), 1u) << "listed all the same";
    EXPECT_EQ(entries[0].dos_name, c.member);
    DosError e = DosError::kNone;
    const std::string told = ReadMember(DosPath(c.pack) + "\\" + c.member, e);
    EXPECT_NE(e, DosError::kNone);
    EXPECT_NE(told.find(c.told), std::string::npos) << told;
    // rfind from position 0 can match only at the start, so the message must begin with the
    // member's full DOS path.
    EXPECT_EQ(told.rfind(DosPath(c.pack) + "\\" + c.member, 0), 0u) << "the member named: " << told;
  }
  DosError e = DosError::kNone;
  EXPECT_NE(ReadMember(DosPath("shrunk.zip") + "\\CASTLE.ANS", e).find("Debian's unzip or unar reads it"),
            std::string::npos);
  // A refusal is of the member it names: the next open starts afresh.
  ReadMember(DosPath("locked.zip") + "\\NONE.ANS", e);
  EXPECT_EQ(e, DosError::kFileNotFound);
  EXPECT_EQ(drives_.pack_refusal(), "");

  // Cut short: the members before the cut are listed, and the damage told.
  // Noise that does not pack, so that half the pack holds whole members.
  std::uint32_t seed = 1;
  for (int i = 0; i < 8; ++i) {
    std::string noise = Picture("P" + std::to_string(i));
    // Unsigned arithmetic wraps, and the top byte is the one kept. The fixed seed gives the same
    // noise each run, and as it carries on from file to file, no two pictures share theirs.
    for (int k = 0; k < 200000; ++k) noise.push_back(static_cast<char>((seed = seed * 1103515245 + 12345) >> 24));
    art_.Write("P" + std::to_string(i) + ".ANS", noise);
  }
  Pack({"tar", "czf", place_ / "whole.tar.gz", "P0.ANS", "P1.ANS", "P2.ANS", "P3.ANS", "P4.ANS", "P5.ANS",
        "P6.ANS", "P7.ANS"});
  Pack({"zip", "-q", place_ / "whole.zip", "P0.ANS", "P1.ANS", "P2.ANS", "P3.ANS", "P4.ANS", "P5.ANS", "P6.ANS",
        "P7.ANS"});
  // The two are hurt differently: a gzip stream breaks off in the middle, while a zip also loses
  // the central directory at its end, leaving only the local headers to list from.
  for (const char* whole : {"whole.tar.gz", "whole.zip"}) {
    SCOPED_TRACE(whole);
    const std::string bytes = ReadHostFile(place_ / whole);
    const std::string cut = std::string("cut.") + whole;
    place_.Write(cut, bytes.substr(0, bytes.size() / 2));
    PackListing listing;
    ASSERT_EQ(ListPack(place_ / cut, Stat(place_ / cut), listing), DosError::kNone);
    EXPECT_GE(listing.members.size(), 1u);
    // All eight would mean that the cut went unnoticed.
    EXPECT_LT(listing.members.size(), 8u);
    EXPECT_FALSE(listing.damage.empty());
    // A Drives of its own, so that the damage told can only come from this pack.
    Drives drives("/");
    drives.ReadPacksWith(ArchivePacks());
    std::vector<DirectoryEntry> entries;
    EXPECT_EQ(drives.List(place_ / cut, entries), DosError::kNone);
    EXPECT_EQ(entries.size(), listing.members.size());
    EXPECT_NE(drives.pack_damage().find("is damaged"), std::string::npos);
  }
}

TEST_F(ArtPackTest, APictureIsNeverAPackAndAPackInAPackIsAFile) {
  REQUIRE_PACKS();
  MakeArt();
  Pack({"zip", "-q", art_ / "INNER.ZIP", "CASTLE.ANS"});
  Pack({"zip", "-q", place_ / "outer.zip", "INNER.ZIP", "CASTLE.ANS"});
  // A picture whose bytes happen to be a pack's is still the picture.
  place_.Write("LOOKS.ANS", ReadHostFile(art_ / "INNER.ZIP"));
  place_.Write("empty.zip", "");
  struct stat st {};
  ASSERT_EQ(stat((place_ / "LOOKS.ANS").c_str(), &st), 0);
  // The bytes are those of a real zip, so it is the name that decides here; the empty file below
  // shows that a pack's name is not enough either.
  EXPECT_FALSE(IsPack(place_ / "LOOKS.ANS", st));
  ASSERT_EQ(stat((place_ / "empty.zip").c_str(), &st), 0);
  EXPECT_FALSE(IsPack(place_ / "empty.zip", st));
  std::string host;
  EXPECT_NE(drives_.Resolve(DosPath("LOOKS.ANS") + "\\CASTLE.ANS", host), DosError::kNone);

  std::vector<DirectoryEntry> entries;
  ASSERT_EQ(drives_.List(place_ / "outer.zip", entries), DosError::kNone);
  ASSERT_EQ(entries.size(), 2u);
  // Second although zip was given it first: CASTLE.ANS comes before it in the listing.
  EXPECT_EQ(entries[1].dos_name, "INNER.ZIP");
  EXPECT_EQ(entries[1].attributes & kDosDirectory, 0) << "a pack in a pack is a file";
  EXPECT_NE(drives_.Resolve(DosPath("outer.zip") + "\\INNER.ZIP\\CASTLE.ANS", host), DosError::kNone);
  // A pack where the current folder stood in DOS searches: the pack itself is a file there.
  ASSERT_EQ(drives_.List(place_.path(), entries), DosError::kNone);
  for (const DirectoryEntry& entry : entries) EXPECT_EQ(entry.attributes & kDosDirectory, 0) << entry.dos_name;
}

}  // namespace
}  // namespace machine
