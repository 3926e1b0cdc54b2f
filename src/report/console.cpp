#include "report/console.h"

#include <chrono>

#include "base/platform.h"

namespace zeltran {

namespace {

constexpr std::size_t bufferCapacity = 64 * 1024;
constexpr auto terminalInterval = std::chrono::milliseconds(100);

void drain(std::string& bytes, std::FILE* file) {
  if (bytes.empty()) return;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  bytes.clear();
}

}  // namespace

Console::Console(std::FILE* out, std::FILE* err, Sharing sharing, bool interactive)
    : out_{out, {}}, err_{err, {}}, sharing_(sharing), interactive_(interactive) {
  // These buffers are the only ones: the C streams pass each chunk straight on.
  std::setvbuf(out, nullptr, _IONBF, 0);
  std::setvbuf(err, nullptr, _IONBF, 0);
  out_.bytes.reserve(bufferCapacity);
  if (sharing_ == Sharing::separate) err_.bytes.reserve(bufferCapacity);
  if (interactive_) shower_ = std::thread([this] { showPendingEveryTenth(); });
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

void Console::write(Buffer& target, std::string_view text) {
  std::unique_lock lock(mutex_, std::defer_lock);
  if (interactive_) lock.lock();
  if (target.bytes.size() + text.size() > bufferCapacity) drain(target.bytes, target.file);
  if (text.size() >= bufferCapacity)
    std::fwrite(text.data(), 1, text.size(), target.file);
  else
    target.bytes.append(text);
}

void Console::flush() {
  std::unique_lock lock(mutex_, std::defer_lock);
  if (interactive_) lock.lock();
  flushLocked();
}

void Console::flushLocked() {
  drain(out_.bytes, out_.file);
  drain(err_.bytes, err_.file);
}

void Console::showPendingEveryTenth() {
  std::unique_lock lock(mutex_);
  while (!stop_.wait_for(lock, terminalInterval, [this] { return stopping_; })) flushLocked();
}

}  // namespace zeltran
