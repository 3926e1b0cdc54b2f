#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace zeltran {

// Writes the new user file on a thread of its own, so that the pass reads
// and judges the next block while the last one goes to disk. A few blocks
// circulate between the two: memory stays the same for any file size.
class BlockWriter {
 public:
  BlockWriter(std::FILE* output, std::size_t blockSize, std::size_t blockCount);
  ~BlockWriter();
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;

  // A block to fill; waits while all of them are being written.
  std::span<std::uint8_t> emptyBlock();

  // Hands over the first `size` bytes of a block from emptyBlock() to be written.
  void write(std::span<std::uint8_t> block, std::size_t size);

  // A write has not completed; nothing after it is written.
  bool failed();

  // Waits for every write; false when any of them did not complete.
  bool finish();

  // The system's error number of the write that failed.
  int error();

 private:
  struct Job {
    std::span<std::uint8_t> block;
    std::size_t size;
  };

  void writeJobs();

  std::FILE* output_;
  std::vector<std::unique_ptr<std::uint8_t[]>> storage_;  // left unfilled: the reads fill it
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::span<std::uint8_t>> empty_;
  std::deque<Job> pending_;
  bool closing_ = false;
  bool failed_ = false;
  int error_ = 0;
  std::thread thread_;
};

}  // namespace zeltran
