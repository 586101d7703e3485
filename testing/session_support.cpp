#include "testing/session_support.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "machine/clock.h"
#include "machine/session_keys.h"

#ifndef ZAN_BIN_DIR
#define ZAN_BIN_DIR "."
#endif
#ifndef ZAN_SOURCE_DIR
#define ZAN_SOURCE_DIR "."
#endif

namespace zantest {

std::string BinDir() { return ZAN_BIN_DIR; }
std::string SourceDir() { return ZAN_SOURCE_DIR; }

std::string Program(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  std::string in_bin = BinDir() + "/" + name;
  if (access(in_bin.c_str(), X_OK) == 0) return in_bin;
  return name;  // looked up on PATH
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zantest.XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  // Read-only fixtures must not stop the clean-up.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    chmod(it->path().c_str(), it->is_directory(ec) ? 0755 : 0644);
  }
  chmod(path_.c_str(), 0755);
  std::filesystem::remove_all(path_, ec);
}

void TempDir::Write(const std::string& name, std::string_view bytes, int mode) const {
  std::string p = *this / name;
  chmod(p.c_str(), 0644);
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  chmod(p.c_str(), static_cast<mode_t>(mode));
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string TempDir::Read(const std::string& name) const { return ReadFile(*this / name); }

bool TempDir::Exists(const std::string& name) const { return access((*this / name).c_str(), F_OK) == 0; }

void TempDir::MakeDirectory(const std::string& name) const { mkdir((*this / name).c_str(), 0755); }

std::vector<std::string> TempDir::List() const {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(path_)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void Session::LoadScreen(std::string_view image) {
  std::memcpy(segment().video, image.data(), std::min<std::size_t>(image.size(), machine::kVideoBytes));
  if (image.size() >= machine::kVideoBytes + 2) {
    segment().cursor_row = static_cast<std::uint8_t>(image[4000]);
    segment().cursor_column = static_cast<std::uint8_t>(image[4001]);
  }
}

void Session::DriveClock(std::uint32_t tick, std::uint32_t rate) {
  machine::Clock(segment().clock).Drive(tick, rate);
}

bool Session::Start(const std::string& program, const std::vector<std::string>& args, const std::string& directory,
                    const std::vector<std::string>& env) {
  std::vector<std::string> argv{Program(program)};
  argv.insert(argv.end(), args.begin(), args.end());
  error_.clear();
  if (!session_.Start(argv, directory, env, error_)) return false;
  state_ = State::kRunning;
  idle_ = false;
  return true;
}

Session::State Session::WaitIdle(double timeout_s) {
  auto deadline = machine::MonotonicNanos() + static_cast<std::int64_t>(timeout_s * 1e9);
  switch (session_.Wait(deadline)) {
    case machine::HeadlessSession::Event::kIdleForKey: state_ = State::kWaitingForKey; idle_ = true; break;
    case machine::HeadlessSession::Event::kIdleForKeyOrClock: state_ = State::kWaitingForKeyOrClock; idle_ = true; break;
    case machine::HeadlessSession::Event::kExited: state_ = State::kExited; break;
    case machine::HeadlessSession::Event::kTimedOut: state_ = State::kTimedOut; break;
  }
  return state_;
}

Session::State Session::Keys(std::string_view script, double timeout_s) {
  std::vector<machine::BiosKey> keys;
  std::string error;
  if (!machine::ParseKeyScript(script, keys, error)) throw std::invalid_argument(error);
  if (state_ == State::kExited) return state_;
  if (!idle_ && WaitIdle(timeout_s) != State::kWaitingForKey && state_ != State::kWaitingForKeyOrClock) return state_;
  for (machine::BiosKey k : keys) {
    idle_ = false;
    session_.Type(k);
    if (WaitIdle(timeout_s) == State::kExited || state_ == State::kTimedOut) return state_;
  }
  return state_;
}

void Session::Push(std::string_view script) {
  std::vector<machine::BiosKey> keys;
  std::string error;
  if (!machine::ParseKeyScript(script, keys, error)) throw std::invalid_argument(error);
  for (machine::BiosKey k : keys) session_.Type(k);
}

int Session::End() {
  session_.End();
  state_ = State::kExited;
  return session_.exit_code();
}

std::string Session::Row(int row, int column, int count) {
  std::string s;
  for (int c = column; c < column + count && c < 80; ++c) s += static_cast<char>(Char(row, c));
  return s;
}

std::string Session::Line(int row) {
  std::string s = Row(row);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

std::string Session::Screen() {
  return std::string(reinterpret_cast<const char*>(segment().video), machine::kVideoBytes);
}

std::string FilledScreen(std::uint8_t character, std::uint8_t attribute) {
  std::string s;
  for (int i = 0; i < machine::kCells; ++i) {
    s += static_cast<char>(character);
    s += static_cast<char>(attribute);
  }
  return s;
}

}  // namespace zantest

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>

extern char** environ;

namespace zantest {

CommandResult RunCommand(const std::vector<std::string>& argv, const std::string& directory, const std::string& input,
                         const std::vector<std::string>& env) {
  CommandResult result;
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return result;
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!machine::IsSessionVariable(*e)) env_strings.emplace_back(*e);
  }
  env_strings.insert(env_strings.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  args[0] = Program(args[0]);
  std::vector<char*> argp;
  for (auto& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(126);
    if (std::strchr(argp[0], '/') != nullptr) {
      execve(argp[0], argp.data(), envp.data());
    } else {
      for (const char* dir : {"/usr/local/bin/", "/usr/bin/", "/bin/"}) {
        std::string candidate = std::string(dir) + argp[0];
        execve(candidate.c_str(), argp.data(), envp.data());
      }
    }
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  std::size_t written = 0;
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  bool out_open = true, err_open = true;
  while (out_open || err_open) {
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
    nfds_t n = in[1] >= 0 ? 3 : 2;
    if (poll(fds, n, 30000) <= 0) break;
    char buffer[4096];
    if (out_open && fds[0].revents) {
      ssize_t r = read(out[0], buffer, sizeof buffer);
      if (r <= 0) out_open = false; else result.out.append(buffer, static_cast<std::size_t>(r));
    }
    if (err_open && fds[1].revents) {
      ssize_t r = read(err[0], buffer, sizeof buffer);
      if (r <= 0) err_open = false; else result.err.append(buffer, static_cast<std::size_t>(r));
    }
    if (in[1] >= 0 && n == 3 && fds[2].revents) {
      if (written < input.size()) {
        ssize_t w = write(in[1], input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
      }
      if (written >= input.size() || (fds[2].revents & (POLLERR | POLLHUP))) {
        close(in[1]);
        in[1] = -1;
      }
    }
  }
  if (in[1] >= 0) close(in[1]);
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace zantest
