#include "report/console.h"

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#define ZELTRAN_POSIX 1
#endif

namespace zeltran {

namespace {

constexpr std::size_t bufferCapacity = 64 * 1024;
constexpr auto terminalInterval = std::chrono::milliseconds(100);

#ifdef ZELTRAN_POSIX
// Two descriptors of one regular file share a position when moving one moves
// the other (as after "2>&1"); the probe puts the position back.
bool sharePosition(int a, int b) {
  const off_t start = lseek(a, 0, SEEK_CUR);
  if (start < 0) return false;
  if (lseek(a, start + 1, SEEK_SET) < 0) return false;
  const bool shared = lseek(b, 0, SEEK_CUR) == start + 1;
  lseek(a, start, SEEK_SET);
  return shared;
}

bool appends(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_APPEND) != 0;
}

Console::Sharing findSharing(std::FILE* out, std::FILE* err) {
  const int outFd = fileno(out), errFd = fileno(err);
  struct stat outStat = {};
  struct stat errStat = {};
  if (fstat(outFd, &outStat) != 0 || fstat(errFd, &errStat) != 0) return Console::Sharing::interleaved;
  if (outStat.st_dev != errStat.st_dev || outStat.st_ino != errStat.st_ino) return Console::Sharing::separate;
  // Pipes, terminals and devices have no position of their own to keep apart.
  if (!S_ISREG(outStat.st_mode)) return Console::Sharing::merged;
  if ((appends(outFd) && appends(errFd)) || sharePosition(outFd, errFd)) return Console::Sharing::merged;
  return Console::Sharing::interleaved;
}

bool isTerminal(std::FILE* f) { return isatty(fileno(f)) != 0; }
#else
// Without a way to tell, keeping the order is always right.
Console::Sharing findSharing(std::FILE*, std::FILE*) { return Console::Sharing::interleaved; }
bool isTerminal(std::FILE*) { return true; }
#endif

}  // namespace

Console::Console(std::FILE* out, std::FILE* err, Sharing sharing, bool interactive)
    : out_{out, {}},
      err_{err, {}},
      sharing_(sharing),
      interactive_(interactive),
      lastFlush_(std::chrono::steady_clock::now()) {
  // These buffers are the only ones: the C streams pass each chunk straight on.
  std::setvbuf(out, nullptr, _IONBF, 0);
  std::setvbuf(err, nullptr, _IONBF, 0);
  out_.bytes.reserve(bufferCapacity);
  if (sharing_ != Sharing::merged) err_.bytes.reserve(bufferCapacity);
}

Console::~Console() { flush(); }

Console& Console::standard() {
  static Console console(stdout, stderr, findSharing(stdout, stderr), isTerminal(stdout) || isTerminal(stderr));
  return console;
}

void Console::out(std::string_view text) { write(out_, err_, text); }

void Console::err(std::string_view text) {
  if (sharing_ == Sharing::merged)
    write(out_, err_, text);
  else
    write(err_, out_, text);
}

void Console::write(Buffer& target, Buffer& other, std::string_view text) {
  if (sharing_ == Sharing::interleaved) drain(other);
  if (target.bytes.size() + text.size() > bufferCapacity) drain(target);
  if (text.size() >= bufferCapacity)
    std::fwrite(text.data(), 1, text.size(), target.file);
  else
    target.bytes.append(text);
  if (interactive_ && std::chrono::steady_clock::now() - lastFlush_ >= terminalInterval) flush();
}

void Console::drain(Buffer& buffer) {
  if (buffer.bytes.empty()) return;
  std::fwrite(buffer.bytes.data(), 1, buffer.bytes.size(), buffer.file);
  buffer.bytes.clear();
}

void Console::flush() {
  drain(out_);
  drain(err_);
  std::fflush(out_.file);
  std::fflush(err_.file);
  lastFlush_ = std::chrono::steady_clock::now();
}

}  // namespace zeltran
