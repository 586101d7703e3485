// The DOS names of a session's folders, through the drives as the programs
// reach them: a name once shown keeps its file, whatever comes and goes, for
// every program of the session.
#include "machine/disk/name_table.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <string>
#include <vector>

#include "machine/session/fd.h"
#include "machine/disk/dos_test_fixture.h"
#include "machine/disk/drives.h"

namespace machine {
namespace {

struct Shown {
  std::string dos;
  std::string host;  // the file the name opens
  bool operator==(const Shown&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Shown& s) { return os << s.dos << "=" << s.host; }

// Every name a search shows, with the host file it resolves to.
std::vector<Shown> Search(Drives& drives, std::string_view pattern) {
  std::vector<Shown> shown;
  std::array<std::uint8_t, kDtaBytes> dta{};
  for (DosError e = drives.FindFirst(pattern, 0, dta); e == DosError::kNone; e = drives.FindNext(dta)) {
    std::string dos = reinterpret_cast<const char*>(&dta[kDtaName]);
    std::string host;
    EXPECT_EQ(drives.Resolve(dos, host), DosError::kNone) << dos;
    shown.push_back({dos, host.substr(host.rfind('/') + 1)});
  }
  return shown;
}

std::string HostOf(Drives& drives, std::string_view dos) {
  std::string host;
  if (drives.Resolve(dos, host) != DosError::kNone) return "<none>";
  return host.substr(host.rfind('/') + 1);
}

class SessionNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    ASSERT_TRUE(here_.ok());
    for (const char* name : {"Summer Holiday 1.ans", "Summer Holiday 2.ans", "Summer Holiday 3.ans"}) {
      folder_.Write(name, name);
    }
  }
  dostest::Folder folder_;
  dostest::InDirectory here_{folder_.path()};
};

TEST_F(SessionNamesTest, ANameShownKeepsItsFileWhateverComesAndGoes) {
  Drives drives("/");
  std::vector<Shown> first = {{"SUMMER~1.ANS", "Summer Holiday 1.ans"},
                              {"SUMMER~2.ANS", "Summer Holiday 2.ans"},
                              {"SUMMER~3.ANS", "Summer Holiday 3.ans"}};
  ASSERT_EQ(Search(drives, "*.ANS"), first);

  // The first file goes and one that sorts before all of them comes: read
  // afresh, the folder would give the newcomer SUMMER~1 and shift the rest.
  ASSERT_EQ(unlink((folder_ / "Summer Holiday 1.ans").c_str()), 0);
  folder_.Write("Summer Holiday 0.ans", "new");
  EXPECT_EQ(HostOf(drives, "SUMMER~1.ANS"), "<none>") << "a vanished file's name names nothing";
  EXPECT_EQ(HostOf(drives, "SUMMER~2.ANS"), "Summer Holiday 2.ans");
  EXPECT_EQ(HostOf(drives, "summer~3.ans"), "Summer Holiday 3.ans");
  EXPECT_EQ(Search(drives, "*.ANS"), (std::vector<Shown>{{"SUMMER~4.ANS", "Summer Holiday 0.ans"},
                                                         {"SUMMER~2.ANS", "Summer Holiday 2.ans"},
                                                         {"SUMMER~3.ANS", "Summer Holiday 3.ans"}}));

  // A host file named like a name already given gets a name of its own.
  folder_.Write("SUMMER~2.ANS", "literal");
  EXPECT_EQ(HostOf(drives, "SUMMER~2.ANS"), "Summer Holiday 2.ans");
  std::vector<Shown> now = Search(drives, "S*.ANS");
  ASSERT_EQ(now.size(), 4u);
  EXPECT_EQ(now[0], (Shown{"SUMMER~5.ANS", "SUMMER~2.ANS"}));

  // Making a file under a vanished name makes that name's own file again,
  // so that what was written can be read back under the same name.
  std::string host;
  bool exists = true;
  ASSERT_EQ(drives.ResolveForCreate("SUMMER~1.ANS", host, exists), DosError::kNone);
  EXPECT_FALSE(exists);
  EXPECT_EQ(host, folder_ / "Summer Holiday 1.ans");
}

TEST_F(SessionNamesTest, TheProgramsOfASessionShareTheNamesTwoSessionsAgree) {
  Fd log(CreateNameLog());
  ASSERT_TRUE(log.ok());
  Drives parent("/");
  parent.ShareNamesThrough(log.get());
  ASSERT_EQ(Search(parent, "*.ANS").size(), 3u);
  ASSERT_EQ(unlink((folder_ / "Summer Holiday 1.ans").c_str()), 0);
  folder_.Write("Summer Holiday 0.ans", "new");

  // A child of the session (its own process, its own drives) goes on with
  // the parent's names, and the parent learns the names the child gave.
  {
    Drives child("/");
    child.ShareNamesThrough(log.get());
    EXPECT_EQ(HostOf(child, "SUMMER~2.ANS"), "Summer Holiday 2.ans");
    EXPECT_EQ(HostOf(child, "SUMMER~1.ANS"), "<none>");
    EXPECT_EQ(Search(child, "*.ANS")[0], (Shown{"SUMMER~4.ANS", "Summer Holiday 0.ans"}));
    folder_.Write("Summer Holiday 00.ans", "newer");
  }
  EXPECT_EQ(HostOf(parent, "SUMMER~4.ANS"), "Summer Holiday 0.ans");
  std::vector<Shown> now = Search(parent, "*.ANS");
  EXPECT_NE(std::find(now.begin(), now.end(), Shown{"SUMMER~5.ANS", "Summer Holiday 00.ans"}), now.end());

  // Another session over the folder as it is now names it afresh, and a
  // third one over the same unchanged folder gives the very same names.
  Drives other("/"), third("/");
  std::vector<Shown> fresh = Search(other, "*.ANS");
  EXPECT_EQ(fresh[0], (Shown{"SUMMER~1.ANS", "Summer Holiday 0.ans"}));
  EXPECT_EQ(Search(third, "*.ANS"), fresh);
}

// Host names in UTF-8 show in code page 437 where it has the characters,
// in DOS's capitals; the rest make aliases. Every name opens its own file,
// and a name a DOS program makes in the code page is UTF-8 on the host.
TEST_F(SessionNamesTest, NamesInCodePage437) {
  struct Case {
    const char* host;
    const char* dos;
  };
  const Case cases[] = {
      {"\xC3\x9C" "ber.ans", "\x9A" "BER.ANS"},          // Über.ans
      {"caf\xC3\xA9.ans", "CAF\x90.ANS"},                // café.ans
      {"\xC3\xBC" "ber2.ans", "\x9A" "BER2.ANS"},        // über2.ans: ü takes Ü
      {"na\xC3\xAF" "ve.ans", "NAIVE.ANS"},              // naïve.ans: ï has no capital, takes I
      {"\xC3\xA5\xC3\xA6\xC3\xA7\xC3\xB1.ans", "\x8F\x92\x80\xA5.ANS"},  // åæçñ.ans
      {"sm\xC3\xB8rrebr\xC3\xB8" "d.ans", "SM_RRE~1.ANS"},  // ø is not in the code page
      {"\xE6\x97\xA5\xE6\x9C\xAC.ans", "__~1.ANS"},      // 日本.ans
      {"\xFF\xFE.ans", "__~2.ANS"},                      // not UTF-8
  };
  for (const Case& c : cases) folder_.Write(c.host, c.host);
  Drives drives("/");
  std::vector<Shown> shown = Search(drives, "*.*");
  for (const Case& c : cases) {
    Shown want{c.dos, c.host};
    EXPECT_NE(std::find(shown.begin(), shown.end(), want), shown.end()) << c.host << " as " << c.dos;
  }
  // Typed in small letters of the code page, a name finds its file too.
  EXPECT_EQ(HostOf(drives, "\x81" "ber.ans"), "\xC3\x9C" "ber.ans");
  // A host name typed at a shell in UTF-8 finds its file as it is.
  EXPECT_EQ(HostOf(drives, "caf\xC3\xA9.ans"), "caf\xC3\xA9.ans");

  std::string host;
  bool exists = true;
  ASSERT_EQ(drives.ResolveForCreate("\x9A" "BER.ZAN", host, exists), DosError::kNone);
  EXPECT_FALSE(exists);
  // The stem ÜBER stands for Über: its export is Über.zan.
  EXPECT_EQ(host, folder_ / "\xC3\x9C" "ber.zan");
  folder_.Write("\xC3\x9C" "ber.zan", "export");
  EXPECT_EQ(HostOf(drives, "\x9A" "BER.ZAN"), "\xC3\x9C" "ber.zan");
}

// A pattern with a fixed extension matches the host name's own extension,
// never the first three characters of a longer one.
TEST_F(SessionNamesTest, PatternsMatchTheHostNamesOwnExtension) {
  for (const char* name : {"picture.ansi", "notes.ans~", "x.ans.bak", "My Best Picture.ans", "My.Best.Picture.ans",
                           "OCEAN.Ans", "an s.an s"}) {
    folder_.Write(name, name);
  }
  struct Case {
    const char* pattern;
    std::vector<std::string> hosts;
  };
  const std::vector<std::string> summer = {"Summer Holiday 1.ans", "Summer Holiday 2.ans", "Summer Holiday 3.ans"};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> all = more;
    all.insert(all.end(), summer.begin(), summer.end());
    std::sort(all.begin(), all.end());
    return all;
  };
  const Case cases[] = {
      {"*.ANS", with({"My Best Picture.ans", "My.Best.Picture.ans", "OCEAN.Ans"})},
      {"*.A*", with({"My Best Picture.ans", "My.Best.Picture.ans", "OCEAN.Ans"})},
      {"*.???", with({"My Best Picture.ans", "My.Best.Picture.ans", "OCEAN.Ans", "picture.ansi", "notes.ans~",
                      "x.ans.bak", "an s.an s"})},
      {"*.*", with({"My Best Picture.ans", "My.Best.Picture.ans", "OCEAN.Ans", "picture.ansi", "notes.ans~",
                    "x.ans.bak", "an s.an s"})},
      {"*.BAK", {"x.ans.bak"}},
  };
  Drives drives("/");
  for (const Case& c : cases) {
    std::vector<std::string> hosts;
    for (const Shown& s : Search(drives, c.pattern)) hosts.push_back(s.host);
    std::sort(hosts.begin(), hosts.end());
    EXPECT_EQ(hosts, c.hosts) << c.pattern;
  }
}

// The session's name log in every environment: a write that fails or comes
// short leaves nothing torn and goes in with the next, a record its writer
// never finished is never read, a read interrupted by a signal is read
// again, and writers hold the log's lock while they name.
namespace log_faults {

int fail_writes = 0;   // writes that come short (half, then an error)
int interrupted = 0;   // reads that an EINTR cuts

ssize_t ShortWrite(int fd, const void* buffer, std::size_t count, off_t offset) {
  if (fail_writes > 0) {
    --fail_writes;
    if (count > 1) (void)!pwrite(fd, buffer, count / 2, offset);
    errno = EFBIG;
    return -1;
  }
  return pwrite(fd, buffer, count, offset);
}

ssize_t InterruptedRead(int fd, void* buffer, std::size_t count, off_t offset) {
  if (interrupted > 0) {
    --interrupted;
    errno = EINTR;
    return -1;
  }
  return pread(fd, buffer, count, offset);
}

}  // namespace log_faults

std::string DosIn(NameTable& table, std::uint64_t folder, std::string_view host) {
  FolderNames& names = table.Folder(1, folder);
  FolderNames::Index i = names.ByHost(host);
  return i == FolderNames::kNone ? "<none>" : std::string(names.Dos(i));
}

void Name(NameTable& table, std::uint64_t folder, std::vector<std::string_view> hosts) {
  NameTable::Naming naming(table);
  FolderNames& names = table.Folder(1, folder);
  FolderNames::Index first = names.Add(hosts);
  table.Publish(1, folder, names, first, false);
}

TEST(NameLogTest, FailedShortAndUnfinishedWritesNeverTearTheLog) {
  Fd log(CreateNameLog());
  ASSERT_TRUE(log.ok());
  NameTable writer;
  writer.ShareThrough(log.get());
  writer.SetIo(::pread, log_faults::ShortWrite);
  Name(writer, 7, {"A long name one.ans"});
  log_faults::fail_writes = 1;
  Name(writer, 7, {"A long name two.ans"});
  {
    NameTable reader;
    reader.ShareThrough(log.get());
    EXPECT_EQ(DosIn(reader, 7, "A long name one.ans"), "ALONGN~1.ANS");
    EXPECT_EQ(DosIn(reader, 7, "A long name two.ans"), "<none>") << "half a record was taken in";
  }
  // The next write brings the one that failed along, whole.
  Name(writer, 8, {"Elsewhere.ans"});
  {
    NameTable reader;
    reader.ShareThrough(log.get());
    EXPECT_EQ(DosIn(reader, 7, "A long name two.ans"), "ALONGN~2.ANS");
    EXPECT_EQ(DosIn(reader, 8, "Elsewhere.ans"), "ELSEWH~1.ANS");
  }
  // A writer that died in the middle of a record: its body is there, its
  // length never came. Nobody reads it, and the next writer's record takes
  // its place without a trace of it.
  struct stat st {};
  ASSERT_EQ(fstat(log.get(), &st), 0);
  std::string torn(200, '\x05');
  torn.replace(0, 4, std::string(4, '\0'));
  ASSERT_EQ(pwrite(log.get(), torn.data(), torn.size(), st.st_size), static_cast<ssize_t>(torn.size()));
  NameTable late;
  late.ShareThrough(log.get());
  EXPECT_EQ(DosIn(late, 7, "A long name two.ans"), "ALONGN~2.ANS");
  Name(late, 9, {"x.ans"});
  NameTable reader;
  reader.ShareThrough(log.get());
  EXPECT_EQ(DosIn(reader, 9, "x.ans"), "X.ANS");
  EXPECT_EQ(DosIn(reader, 8, "Elsewhere.ans"), "ELSEWH~1.ANS");
  ASSERT_EQ(fstat(log.get(), &st), 0);
  std::string whole(static_cast<std::size_t>(st.st_size), '\0');
  ASSERT_EQ(pread(log.get(), whole.data(), whole.size(), 0), st.st_size);
  EXPECT_EQ(whole.find(std::string(8, '\x05')), std::string::npos) << "the unfinished record stayed";
}

TEST(NameLogTest, AnInterruptedReadIsReadAgainNeverTakenForTheEnd) {
  Fd log(CreateNameLog());
  ASSERT_TRUE(log.ok());
  NameTable first;
  first.ShareThrough(log.get());
  Name(first, 7, {"A long name one.ans", "A long name two.ans"});
  NameTable second;
  second.SetIo(log_faults::InterruptedRead, ::pwrite);
  log_faults::interrupted = 3;
  second.ShareThrough(log.get());
  EXPECT_EQ(DosIn(second, 7, "A long name two.ans"), "ALONGN~2.ANS");
  // What it writes goes after the first's names, never over them.
  Name(second, 7, {"A long name three.ans"});
  EXPECT_EQ(DosIn(second, 7, "A long name three.ans"), "ALONGN~3.ANS");
  NameTable third;
  third.ShareThrough(log.get());
  EXPECT_EQ(DosIn(third, 7, "A long name one.ans"), "ALONGN~1.ANS");
  EXPECT_EQ(DosIn(third, 7, "A long name three.ans"), "ALONGN~3.ANS");
}

TEST(NameLogTest, AWriterHoldsTheLogsLockWhileItNames) {
  Fd log(CreateNameLog());
  ASSERT_TRUE(log.ok());
  NameTable table;
  table.ShareThrough(log.get());
  auto locked_elsewhere = [&] {
    Fd other(open(("/proc/self/fd/" + std::to_string(log.get())).c_str(), O_RDWR | O_CLOEXEC));
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    return other.ok() && fcntl(other.get(), F_OFD_SETLK, &fl) != 0;
  };
  EXPECT_FALSE(locked_elsewhere());
  {
    NameTable::Naming naming(table);
    EXPECT_TRUE(locked_elsewhere()) << "a second writer could name meanwhile";
  }
  EXPECT_FALSE(locked_elsewhere());
}

}  // namespace
}  // namespace machine
