/*
 * Runs the DOS file service on host files in a scratch folder and checks both the DOS error codes
 * and what the host holds afterwards. The fixture fills that folder and makes it the current
 * directory, so relative DOS names resolve there. Results are seen from two sides: through open
 * DOS handles, and through helpers that list and read the folder on the host. Steps within a test
 * build on what earlier steps left, so their order matters. The last test adds a pipe, signals and
 * a second thread to show how a waiting call ends.
 */
#include "machine/disk/dos_files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "machine/disk/dos_test_fixture.h"
#include "machine/session/console_segment.h"
#include "machine/session/fd.h"
#include "machine/terminal/pc_signals.h"

namespace machine {
namespace {

// GoogleTest builds a new fixture object for each test, so open handles and changed files do not
// carry over from one test to the next.
class DosFilesTest : public ::testing::Test {
 protected:
  // The members are already built when this runs, so a failed folder or directory change can still
  // stop the test here, before its body touches any file.
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    dostest::MakePictureFolder(folder_);
    ASSERT_TRUE(here_.ok());
  }
  // Reads from the handle's current position in pieces of up to 256 bytes until a read moves none.
  // An error also ends the loop, so a failed read shows up as missing text. The handle is left
  // open at the end of the file.
  std::string Contents(DosHandle h) {
    std::string bytes;
    std::uint8_t buffer[256];
    std::size_t n = 0;
    while (files_.Read(h, buffer, sizeof buffer, n) == DosError::kNone && n > 0) {
      bytes.append(reinterpret_cast<char*>(buffer), n);
    }
    return bytes;
  }

  // Declaration order matters: the folder must exist before it can be entered, and drives_ must
  // outlive files_, which keeps a reference to it. Destruction runs the other way, with files_
  // first.
  dostest::Folder folder_;
  dostest::InDirectory here_{folder_.path()};
  Drives drives_{"/"};
  DosFiles files_{drives_};
};

// The first name differs from its file in case alone; the other two are aliases, SUNSET~2.ANS for
// "sunset two.ans" and A_B~1.ANS for "a+b.ans".
TEST_F(DosFilesTest, CreatingAnExistingNameInAnotherCaseEmptiesThatFile) {
  const std::vector<std::string> before = folder_.List();
  for (const char* dos : {"sunset.ans", "SUNSET~2.ANS", "a_b~1.ans"}) {
    DosHandle h = 0;
    ASSERT_EQ(files_.Create(dos, h), DosError::kNone) << dos;
    std::size_t n = 0;
    EXPECT_EQ(files_.Write(h, reinterpret_cast<const std::uint8_t*>("NEW"), 3, n), DosError::kNone);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(files_.Close(h), DosError::kNone);
  }
  EXPECT_EQ(folder_.List(), before) << "a second file was made";
  // Exact equality also proves that the old content went: "a+b.ans" held its own name, so writing
  // three bytes without emptying it would leave "NEW.ans".
  EXPECT_EQ(dostest::ReadHostFile(folder_ / "Sunset.ans"), "NEW");
  EXPECT_EQ(dostest::ReadHostFile(folder_ / "sunset two.ans"), "NEW");
  EXPECT_EQ(dostest::ReadHostFile(folder_ / "a+b.ans"), "NEW");
}

TEST_F(DosFilesTest, NewFilesAreNamedInCapitalsAndReadBack) {
  DosHandle h = 0;
  ASSERT_EQ(files_.Create("sub\\Picture.zan", h), DosError::kNone);
  std::size_t n = 0;
  // The CR LF pair must come back unchanged, which shows that bytes pass through with no line-end
  // translation.
  const std::string text = "\\no\\gyHi\r\n";
  EXPECT_EQ(files_.Write(h, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), n), DosError::kNone);
  EXPECT_EQ(files_.Close(h), DosError::kNone);
  // The existing directory "sub" is used as it is spelled on the host, while the new name is
  // stored in capitals.
  EXPECT_EQ(folder_.List("sub"), (std::vector<std::string>{"Inner.txt", "PICTURE.ZAN"}));
  ASSERT_EQ(files_.Open("SUB\\picture.ZAN", AccessMode::kRead, h), DosError::kNone);
  EXPECT_EQ(Contents(h), text);
  EXPECT_EQ(files_.Close(h), DosError::kNone);
}

TEST_F(DosFilesTest, ReadOnlyFilesAndDirectoriesAreRefusedAsDosRefusesThem) {
  DosHandle h = 0;
  struct Case {
    const char* what;
    DosError got;
    DosError expected;
  };
  // The calls run here, in order, while the array is being filled; the loop below just compares
  // the stored answers. Missing files answer differently from missing directories on the path.
  const Case cases[] = {
      {"create over a read-only file", files_.Create("LOCKED.ANS", h), DosError::kAccessDenied},
      {"open a read-only file for writing", files_.Open("locked.ans", AccessMode::kWrite, h), DosError::kAccessDenied},
      {"delete a read-only file", files_.Delete("LOCKED.ANS"), DosError::kAccessDenied},
      {"open a directory", files_.Open("SUB", AccessMode::kRead, h), DosError::kAccessDenied},
      {"create over a directory", files_.Create("sub", h), DosError::kAccessDenied},
      {"delete a directory", files_.Delete("SUB"), DosError::kAccessDenied},
      {"open a missing file", files_.Open("NOSUCH.ANS", AccessMode::kRead, h), DosError::kFileNotFound},
      {"delete a missing file", files_.Delete("NOSUCH.ANS"), DosError::kFileNotFound},
      {"delete in a missing directory", files_.Delete("NOSUCH\\X.ANS"), DosError::kPathNotFound},
      {"create in a missing directory", files_.Create("NOSUCH\\X.ANS", h), DosError::kPathNotFound},
      {"create with a wildcard", files_.Create("X*.ANS", h), DosError::kPathNotFound},
      {"open on drive D:", files_.Open("D:\\X.ANS", AccessMode::kRead, h), DosError::kInvalidDrive},
      {"a file where a directory is named", files_.Open("SUNSET.ANS\\X", AccessMode::kRead, h),
       DosError::kPathNotFound},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
  // The refused create must not have emptied the file first, so its text is checked as well as the
  // error.
  EXPECT_EQ(dostest::ReadHostFile(folder_ / "Locked.ans"), "Locked.ans");
  ASSERT_EQ(files_.Open("LOCKED.ANS", AccessMode::kRead, h), DosError::kNone);
  EXPECT_EQ(Contents(h), "Locked.ans");
  EXPECT_EQ(files_.Close(h), DosError::kNone);
}

TEST_F(DosFilesTest, HandleTableLimitsAndBadHandles) {
  std::vector<DosHandle> handles;
  DosHandle h = 0;
  while (files_.Open("SUNSET.ANS", AccessMode::kRead, h) == DosError::kNone) handles.push_back(h);
  EXPECT_EQ(files_.Open("SUNSET.ANS", AccessMode::kRead, h), DosError::kTooManyOpenFiles);
  // The table has 20 numbers and 0 to 4 are reserved, which leaves 20 - 5 = 15, numbered 5 to 19.
  EXPECT_EQ(handles.size(), 15u);
  EXPECT_EQ(handles.front(), 5);
  for (DosHandle open : handles) EXPECT_EQ(files_.Close(open), DosError::kNone);
  std::uint8_t b = 0;
  std::size_t n = 0;
  // This number is valid but was closed just above. The checks below add a standard device's
  // number (1) and one beyond the table (999).
  EXPECT_EQ(files_.Close(handles.front()), DosError::kInvalidHandle);
  EXPECT_EQ(files_.Read(handles.front(), &b, 1, n), DosError::kInvalidHandle);
  EXPECT_EQ(files_.Write(1, &b, 1, n), DosError::kInvalidHandle);
  EXPECT_EQ(files_.Close(999), DosError::kInvalidHandle);
}

TEST_F(DosFilesTest, AFullDiskShowsAsAShortWrite) {
  DosHandle h = 0;
  // On Linux, each write to /dev/full fails with "no space left", which gives a full disk without
  // filling one.
  ASSERT_EQ(files_.Open("/dev/full", AccessMode::kWrite, h), DosError::kNone);
  std::uint8_t bytes[4000] = {};
  // Starts at 99 so that the zero expected below must have been set by Write itself.
  std::size_t n = 99;
  EXPECT_EQ(files_.Write(h, bytes, sizeof bytes, n), DosError::kNone);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(files_.Close(h), DosError::kNone);
}

TEST_F(DosFilesTest, NulIsTheNullDeviceInEveryDirectory) {
  for (const char* name : {"NUL", "nul.txt", "SUB\\NUL", "C:\\NUL.ANS"}) {
    DosHandle h = 0;
    ASSERT_EQ(files_.Create(name, h), DosError::kNone) << name;
    std::size_t n = 0;
    EXPECT_EQ(files_.Write(h, reinterpret_cast<const std::uint8_t*>("xyz"), 3, n), DosError::kNone);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(files_.Close(h), DosError::kNone);
    ASSERT_EQ(files_.Open(name, AccessMode::kRead, h), DosError::kNone) << name;
    // The three bytes written before are gone: the null device is at its end on the first read.
    EXPECT_EQ(Contents(h), "");
    EXPECT_EQ(files_.Close(h), DosError::kNone);
  }
  // The picture folder starts with seven entries, and one in "sub"; unchanged counts show that no
  // file called NUL was made.
  EXPECT_EQ(folder_.List().size(), 7u);
  EXPECT_EQ(folder_.List("sub").size(), 1u);
}

TEST_F(DosFilesTest, AScopedHandleIsClosedOnceWhicheverWayOutIsTaken) {
  DosHandle h = 0;
  ASSERT_EQ(files_.Open("SUNSET.ANS", AccessMode::kRead, h), DosError::kNone);
  {
    ScopedDosHandle owner(files_, h);
    EXPECT_EQ(owner.get(), h);
    EXPECT_TRUE(files_.IsOpen(h));
  }
  EXPECT_FALSE(files_.IsOpen(h)) << "closed when its owner went";

  // Closed early: the next open takes the same number, and the owner's end
  // leaves that file alone.
  ASSERT_EQ(files_.Open("SUNSET.ANS", AccessMode::kRead, h), DosError::kNone);
  DosHandle next = 0;
  {
    ScopedDosHandle owner(files_, h);
    EXPECT_EQ(owner.Close(), DosError::kNone);
    EXPECT_FALSE(files_.IsOpen(h));
    ASSERT_EQ(files_.Open("A_B~1.ANS", AccessMode::kRead, next), DosError::kNone);
    // The test depends on this reuse of the number. If the owner closed again on its way out, it
    // would now close the second file.
    ASSERT_EQ(next, h);
    EXPECT_EQ(owner.Close(), DosError::kNone) << "a second close does nothing";
  }
  EXPECT_TRUE(files_.IsOpen(next));
  EXPECT_EQ(Contents(next), "a+b.ans");
  EXPECT_EQ(files_.Close(next), DosError::kNone);
}

TEST_F(DosFilesTest, RenameAttributesAndDelete) {
  EXPECT_EQ(files_.Rename("A_B~1.ANS", "plus.ans"), DosError::kNone);
  EXPECT_FALSE(dostest::ReadHostFile(folder_ / "a+b.ans") == "a+b.ans");
  EXPECT_EQ(dostest::ReadHostFile(folder_ / "PLUS.ANS"), "a+b.ans");
  // Onto an existing name in another case: that file is replaced, no twin.
  EXPECT_EQ(files_.Rename("PLUS.ANS", "SUNSET.ANS"), DosError::kNone);
  // The host name keeps its own spelling, "Sunset.ans", although the rename gave it in capitals.
  EXPECT_EQ(dostest::ReadHostFile(folder_ / "Sunset.ans"), "a+b.ans");
  EXPECT_EQ(files_.Rename("NOSUCH", "OTHER"), DosError::kFileNotFound);
  EXPECT_EQ(files_.Rename("SUNSET.ANS", "LOCKED.ANS"), DosError::kAccessDenied);
  // Devices are neither renamed nor replaced: /dev/null stays the device.
  EXPECT_EQ(files_.Rename("SUNSET.ANS", "NUL"), DosError::kAccessDenied);
  EXPECT_EQ(files_.Rename("SUNSET.ANS", "/dev/null"), DosError::kAccessDenied);
  EXPECT_EQ(files_.Rename("/dev/null", "DEVICE.ANS"), DosError::kAccessDenied);
  // A rename run with enough rights could put an ordinary file in place of the host's null device,
  // so the node's type is checked too.
  struct stat null_device {};
  ASSERT_EQ(stat("/dev/null", &null_device), 0);
  EXPECT_TRUE(S_ISCHR(null_device.st_mode));
  EXPECT_EQ(dostest::ReadHostFile(folder_ / "Sunset.ans"), "a+b.ans");

  struct Case {
    const char* dos;
    DosError error;
    int attributes;
  };
  // Attributes add up as bits: read-only 01h, hidden 02h, directory 10h and archive 20h, so a
  // read-only file gives 01h + 20h = 21h. The zeros in the error cases are not compared.
  const Case cases[] = {
      {"LOCKED.ANS", DosError::kNone, 0x21}, {"HIDDEN~1.ANS", DosError::kNone, 0x22},
      {"SUB", DosError::kNone, 0x10},        {"SUNSET~2.ANS", DosError::kNone, 0x20},
      {"NOSUCH", DosError::kFileNotFound, 0}, {"NOSUCH\\X", DosError::kPathNotFound, 0},
  };
  for (const Case& c : cases) {
    std::uint8_t attributes = 0;
    EXPECT_EQ(files_.GetAttributes(c.dos, attributes), c.error) << c.dos;
    if (c.error == DosError::kNone) {
      EXPECT_EQ(attributes, c.attributes) << c.dos;
    }
  }

  EXPECT_EQ(files_.Delete("sunset~2.ans"), DosError::kNone);
  EXPECT_EQ(dostest::ReadHostFile(folder_ / "sunset two.ans"), "<missing>");
  EXPECT_EQ(files_.Delete("SUNSET~2.ANS"), DosError::kFileNotFound);
}

}  // namespace
}  // namespace machine

namespace machine {
namespace {

// A read or a write that waits on a pipe answers kInterrupted when a break
// comes, and starts no wait at all once one is noted: the caller, not the
// file service, then ends the program. Other signals leave it waiting.
TEST_F(DosFilesTest, ABreakStopsAReadOrAWriteThatWaitsOnAPipe) {
  // The signal handling must be in place before any signal is sent, since the default action of
  // SIGINT would end the test process.
  ConsoleSegment segment = ConsoleSegment::Create();
  ASSERT_TRUE(segment.ok());
  PcSignals signals(*segment, false, -1, -1);
  ASSERT_EQ(mkfifo((folder_.path() + "/PIPE").c_str(), 0600), 0);
  struct Case {
    const char* what;
    bool write;
    bool noted_before;  // else SIGINT comes while the call waits
  };
  const Case cases[] = {
      {"a read, break while it waits", false, false},
      {"a write, break while it waits", true, false},
      {"a read, break noted before", false, true},
      {"a write, break noted before", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DosHandle h = 0;
    Fd other;
    if (c.write) {
      // The reader comes first, and non-blocking, because an ordinary open of a FIFO for reading
      // waits for a writer, and this same thread opens the writing end next.
      other = Fd(open("PIPE", O_RDONLY | O_NONBLOCK | O_CLOEXEC));  // a reader that never reads
      ASSERT_EQ(files_.Open("PIPE", AccessMode::kWrite, h), DosError::kNone);
    } else {
      // Here the DOS side opens first, with no writer yet, so the test also relies on Open not
      // waiting for one. The other end must stay open during the call: without a writer, the read
      // would meet end of file instead of waiting.
      ASSERT_EQ(files_.Open("PIPE", AccessMode::kRead, h), DosError::kNone);
      other = Fd(open("PIPE", O_WRONLY | O_CLOEXEC));  // a writer that never writes
    }
    ASSERT_TRUE(other.ok());
    // SIGTERM rather than SIGINT, so that TakeBreak below can tell which of the two breaks was
    // noted.
    if (c.noted_before) PcSignals::NoteBreak(SIGTERM);
    // Signals are aimed at this thread because it is the one waiting; one sent to the whole
    // process might be delivered to the breaker instead.
    const pthread_t caller = pthread_self();
    std::thread breaker([&] {
      if (c.noted_before) return;
      // A resize first: it is no break, and the call goes on waiting.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      pthread_kill(caller, SIGWINCH);
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      pthread_kill(caller, SIGINT);
    });
    // 1 << 20 is 1,048,576 bytes; the write can fill the pipe but must then wait, as nothing is
    // ever read from it.
    std::vector<std::uint8_t> buffer(1 << 20, 'x');  // more than a pipe holds
    std::size_t done = 0;
    const auto start = std::chrono::steady_clock::now();
    const DosError e = c.write ? files_.Write(h, buffer.data(), buffer.size(), done)
                               : files_.Read(h, buffer.data(), buffer.size(), done);
    const auto took = std::chrono::steady_clock::now() - start;
    // Joined before the checks, and in the noted case too, where the thread returns at once:
    // destroying a joinable std::thread ends the process.
    breaker.join();
    EXPECT_EQ(e, DosError::kInterrupted);
    EXPECT_LT(done, buffer.size());
    if (!c.noted_before) {
      // The two sleeps add up to 60 ms, but the clock starts after the thread does, so 5 ms are
      // allowed for that head start. Returning at the resize would take only about 30 ms.
      EXPECT_GE(took, std::chrono::milliseconds(55)) << "it did not wait through the resize";
    }
    EXPECT_LT(took, std::chrono::seconds(5));
    // Taking the break also clears it, as the next line confirms. Left pending, it would make the
    // next case answer before it had waited.
    EXPECT_EQ(signals.TakeBreak(), c.noted_before ? SIGTERM : SIGINT);
    EXPECT_FALSE(PcSignals::BreakPending());
    EXPECT_EQ(files_.Close(h), DosError::kNone);
  }
}

}  // namespace
}  // namespace machine
