#pragma once

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

namespace zeltran {

// Standard output and standard error behind buffers of the program's own, so
// that a pass over a million records costs a handful of writes. When both
// streams reach one file, one buffer serves both and keeps their order. On a
// terminal, pending text is shown within a tenth of a second, even when no
// further write comes.
class Console {
 public:
  enum class Sharing {
    separate,  // different destinations: buffered apart
    merged,    // one destination: everything goes out, in order, through standard output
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
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
  };

  void write(Buffer& target, std::string_view text);
  static void put(Buffer& target, std::string_view text);
  static void drain(Buffer& target);
  void flushLocked();
  void showPendingEveryTenth();

  Buffer out_;
  Buffer err_;
  Sharing sharing_;
  bool interactive_;
  // Used only on a terminal, where a second thread shows what is pending.
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::thread shower_;
};

}  // namespace zeltran
