#include "report/console.h"

#include <chrono>
#include <cstring>

#include "base/platform.h"

namespace zeltran {

namespace {

constexpr std::size_t bufferCapacity = 256 * 1024;
constexpr auto terminalInterval = std::chrono::milliseconds(100);

}  // namespace

Console::Console(std::FILE* out, std::FILE* err, Sharing sharing, bool interactive)
    : out_{out, {}}, err_{err, {}}, sharing_(sharing), interactive_(interactive) {
  // These buffers are the only ones: the C streams pass each chunk straight on.
  std::setvbuf(out, nullptr, _IONBF, 0);
  std::setvbuf(err, nullptr, _IONBF, 0);
  out_.bytes.reset(new char[bufferCapacity]);
  if (sharing_ == Sharing::separate) err_.bytes.reset(new char[bufferCapacity]);
  if (interactive_) {
    // Started with interrupts blocked, which it keeps: they reach the run's
    // own thread, which holds them while it swaps the files.
    const InterruptsHeld held;
    shower_ = std::thread([this] { showPendingEveryTenth(); });
  }
}

Console::~Console() {
  if (shower_.joinable()) {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    stop_.notify_all();
    shower_.join();
  }
  flush();
}

Console& Console::standard() {
  static Console console(stdout, stderr, sameDestination(stdout, stderr) ? Sharing::merged : Sharing::separate,
                         isTerminal(stdout) || isTerminal(stderr));
  return console;
}

void Console::out(std::string_view text) { write(out_, text); }

void Console::err(std::string_view text) { write(sharing_ == Sharing::merged ? out_ : err_, text); }

// A run writes a line or two per record: the lock is taken only where the
// terminal's thread shares the buffers.
void Console::write(Buffer& target, std::string_view text) {
  if (!interactive_) {
    put(target, text);
    return;
  }
  const std::lock_guard lock(mutex_);
  put(target, text);
}

void Console::put(Buffer& target, std::string_view text) {
  if (target.size + text.size() > bufferCapacity) drain(target);
  if (text.size() >= bufferCapacity) {
    std::fwrite(text.data(), 1, text.size(), target.file);
    return;
  }
  std::memcpy(target.bytes.get() + target.size, text.data(), text.size());
  target.size += text.size();
}

void Console::drain(Buffer& target) {
  if (target.size == 0) return;
  std::fwrite(target.bytes.get(), 1, target.size, target.file);
  target.size = 0;
}

void Console::flush() {
  std::unique_lock lock(mutex_, std::defer_lock);
  if (interactive_) lock.lock();
  flushLocked();
}

void Console::flushLocked() {
  drain(out_);
  drain(err_);
}

void Console::showPendingEveryTenth() {
  std::unique_lock lock(mutex_);
  while (!stop_.wait_for(lock, terminalInterval, [this] { return stopping_; })) flushLocked();
}

}  // namespace zeltran
