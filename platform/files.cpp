// The file channel, file deletion and renaming, attributes, and the screen
// image files, on the PC's DOS file services. Names are DOS strings: they end
// at the first NUL byte.
#include "platform/files.h"

#include "platform/dos.h"
#include "platform/pc_instance.h"

namespace {

enum class ChannelMode { kClosed, kReading, kWriting };

// The one file channel of the program: all its state, in one place.
struct Channel {
  ChannelMode mode = ChannelMode::kClosed;
  machine::DosHandle handle = 0;
};
Channel channel;

constexpr std::size_t kLineLimit = 80;
constexpr std::uint8_t kCarriageReturn = 0x0D;
constexpr std::uint8_t kLineFeed = 0x0A;

std::string_view DosName(const Text& name) {
  std::string_view v = name.view();
  return v.substr(0, v.find('\0'));
}

void Fail(machine::DosError e) { error_value = machine::Code(e); }

// A read or a write the PC answered; a break that stopped it ends the program here.
machine::DosError Served(machine::DosError e) {
  if (e == machine::DosError::kInterrupted) ServeBreak();
  return e;
}

}  // namespace

void OpenForReading(const Text& name) {
  if (channel.mode != ChannelMode::kClosed) {
    error_value = kOpenWhileOpen;
    return;
  }
  machine::DosHandle handle = 0;
  machine::DosError e = ThePc().files().Open(DosName(name), machine::AccessMode::kRead, handle);
  if (e != machine::DosError::kNone) return Fail(e);
  channel.handle = handle;
  channel.mode = ChannelMode::kReading;
}

namespace {

void OpenChannelForWriting(const Text& name, bool new_file) {
  if (channel.mode != ChannelMode::kClosed) {
    error_value = kOpenWhileOpen;
    return;
  }
  machine::DosFiles& files = ThePc().files();
  machine::DosHandle handle = 0;
  machine::DosError e = new_file ? files.CreateNew(DosName(name), handle) : files.CreateWork(DosName(name), handle);
  if (e != machine::DosError::kNone) return Fail(e);
  channel.handle = handle;
  channel.mode = ChannelMode::kWriting;
}

}  // namespace

// Every file the suite writes through the channel is one of its work files.
void OpenForWriting(const Text& name) { OpenChannelForWriting(name, false); }

void CreateNewFile(const Text& name) { OpenChannelForWriting(name, true); }

Text ReadLine() {
  Text line;
  if (channel.mode != ChannelMode::kReading) {
    error_value = kReadWhileNotReading;
    return line;
  }
  std::size_t bytes_read = 0;
  for (;;) {
    std::uint8_t byte = 0;
    std::size_t n = 0;
    machine::DosError e = Served(ThePc().files().Read(channel.handle, &byte, 1, n));
    if (e != machine::DosError::kNone) {
      Fail(e);
      return line;
    }
    if (n == 0) {
      error_value = kEndOfFile;
      return line;
    }
    ++bytes_read;
    if (byte == kCarriageReturn || byte == 0) return line;
    if (byte == kLineFeed) continue;  // dropped, but it counts
    line += byte;
    // From the 80th byte on the line is cut: a line feed in 80th place must
    // not let the line run on past what the text can hold.
    if (bytes_read >= kLineLimit) {
      error_value = kLineCut;
      return line;
    }
  }
}

void WriteText(const Text& text) {
  if (channel.mode != ChannelMode::kWriting) {
    error_value = kWriteWhileNotWriting;
    return;
  }
  std::size_t n = 0;
  machine::DosError e = Served(ThePc().files().Write(
      channel.handle, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), n));
  if (e != machine::DosError::kNone) return Fail(e);
  if (n < text.size()) error_value = kShortWriteOrNoStart;
}

void CloseFile() {
  if (channel.mode == ChannelMode::kClosed) {
    error_value = kCloseWhileClosed;
    return;
  }
  machine::DosError e = ThePc().files().Close(channel.handle);
  if (e != machine::DosError::kNone && ThePc().files().IsOpen(channel.handle)) return Fail(e);
  channel.mode = ChannelMode::kClosed;
  if (e != machine::DosError::kNone) Fail(e);
}

void DeleteFile(const Text& name) {
  machine::DosError e = ThePc().files().Delete(DosName(name));
  if (e != machine::DosError::kNone) Fail(e);
}

void DeleteWorkFile(const Text& name, bool stale_too) {
  machine::DosError e = ThePc().files().DeleteWork(DosName(name), stale_too);
  if (e != machine::DosError::kNone) Fail(e);
}

void ReplaceFile(const Text& name, const std::uint8_t* bytes, std::size_t count) {
  machine::DosError e = ThePc().files().ReplaceWhole(DosName(name), bytes, count);
  if (e != machine::DosError::kNone) Fail(e);
}

void SaveScreen(const Text& name) {
  machine::DosFiles& files = ThePc().files();
  machine::DosHandle handle = 0;
  machine::DosError e = files.CreateWork(DosName(name), handle);
  if (e != machine::DosError::kNone) return Fail(e);
  std::uint8_t image[machine::kVideoBytes];
  ThePc().video().GetVideo(image);
  std::size_t n = 0;
  e = Served(files.Write(handle, image, machine::kVideoBytes, n));
  machine::DosError closed = files.Close(handle);
  if (e != machine::DosError::kNone) return Fail(e);
  if (n < static_cast<std::size_t>(machine::kVideoBytes)) {
    error_value = kShortWriteOrNoStart;
    return;
  }
  if (closed != machine::DosError::kNone) return Fail(closed);
  error_value = 0;
}

void RestoreScreen(const Text& name) {
  machine::DosFiles& files = ThePc().files();
  machine::DosHandle handle = 0;
  machine::DosError e = files.OpenWork(DosName(name), handle);
  if (e != machine::DosError::kNone) return Fail(e);
  // Over the screen as it is: a short file replaces only its cells.
  std::uint8_t image[machine::kVideoBytes];
  ThePc().video().GetVideo(image);
  std::size_t n = 0;
  e = files.Read(handle, image, machine::kVideoBytes, n);
  files.Close(handle);
  ThePc().video().PutVideo(image);
  if (Served(e) != machine::DosError::kNone) return Fail(e);
  ServeBreak();
  error_value = 0;
}

bool ListedFileIsThere(const Text& name) {
  std::string host_path;
  return ThePc().drives().ResolveShown(DosName(name), host_path) == machine::DosError::kNone;
}

bool IsInsidePack(const Text& name) {
  std::string host_path;
  return ThePc().drives().Resolve(DosName(name), host_path) == machine::DosError::kNone &&
         ThePc().drives().InPack(host_path);
}

std::string PackDamage() { return ThePc().drives().pack_damage(); }

void TakeListedFile(const Text& name) { ThePc().drives().TakeShownIdentity(DosName(name)); }

Text DosNameOfHostFile(const char* host_name) {
  std::string dos_path;
  if (ThePc().drives().DosPathOfHostFile(host_name, false, dos_path) != machine::DosError::kNone) return Text();
  return Text(dos_path);
}

int GetFileAttributes(const Text& name) {
  std::uint8_t attributes = 0;
  machine::DosError e = ThePc().files().GetAttributes(DosName(name), attributes);
  if (e != machine::DosError::kNone) {
    Fail(e);
    return -1;
  }
  return attributes;
}
