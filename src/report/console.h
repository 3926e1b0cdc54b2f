#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

namespace zeltran {

// Standard output and standard error behind buffers of the program's own, so
// that a pass over a million records costs a handful of writes. Bytes still
// reach a shared destination in the order they were produced, and a terminal
// is brought up to date at least every tenth of a second.
class Console {
 public:
  // How the two streams relate, which decides how they may be buffered.
  enum class Sharing {
    separate,     // different destinations: buffer each on its own
    merged,       // one destination, one position: a single buffer serves both
    interleaved,  // one destination, unknown positions: flush one before the other
  };

  Console(std::FILE* out, std::FILE* err, Sharing sharing, bool interactive);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // The console of this process, its sharing found from the two streams.
  static Console& standard();

  void out(std::string_view text);
  void err(std::string_view text);
  void flush();

 private:
  struct Buffer {
    std::FILE* file;
    std::string bytes;
  };

  void write(Buffer& target, Buffer& other, std::string_view text);
  static void drain(Buffer& buffer);

  Buffer out_;
  Buffer err_;
  Sharing sharing_;
  bool interactive_;
  std::chrono::steady_clock::time_point lastFlush_;
};

}  // namespace zeltran
