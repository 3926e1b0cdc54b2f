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

#include "userfile/record_reader.h"

namespace zeltran {

// Carries the user file through the pass in blocks of whole records: read,
// handed to the pass, written to the new file. A thread of its own writes
// the blocks the pass is done with and, whenever it has none to write, reads
// ahead, so that the reading goes to whichever of the two threads is free. A
// few blocks circulate: memory stays the same for any file size.
class BlockPipeline {
 public:
  BlockPipeline(RecordReader& reader, std::FILE* output, std::size_t blockSize, std::size_t blockCount);
  ~BlockPipeline();
  BlockPipeline(const BlockPipeline&) = delete;
  BlockPipeline& operator=(const BlockPipeline&) = delete;

  // The next records of the file, in file order; empty at the end. Fatal 5
  // on a read error, whichever thread met it.
  std::span<std::uint8_t> nextBlock();

  // Hands over the first `size` bytes of a block from nextBlock() to be
  // written; the block is not the pass's any more.
  void write(std::span<std::uint8_t> block, std::size_t size);

  // A write has not completed; nothing after it is written.
  bool failed();

  // Waits for every write; false when any of them did not complete. The
  // pass holds no block by then.
  bool finish();

  // The system's error number of the write that failed.
  int error();

 private:
  struct Job {
    std::uint8_t* block;
    std::size_t size;
  };

  // Reads into a free block with the lock released; the lock is held again
  // on return. Gives the records read: none at the end or on an error.
  std::span<std::uint8_t> readLocked(std::unique_lock<std::mutex>& lock);
  bool mayReadAhead() const;
  void writeAndReadAhead();

  RecordReader& reader_;
  std::FILE* output_;
  std::size_t blockSize_;
  std::vector<std::unique_ptr<std::uint8_t[]>> storage_;  // left unfilled: the reads fill it
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::uint8_t*> free_;
  std::deque<std::span<std::uint8_t>> read_;  // read ahead, in file order
  std::deque<Job> pending_;
  bool reading_ = false;  // one read at a time keeps the file order
  bool ended_ = false;
  int readError_ = 0;
  bool closing_ = false;
  bool failed_ = false;
  int error_ = 0;
  std::thread thread_;
};

}  // namespace zeltran
