/*
 * Passes a fixed set of buffers between a caller that fills them and one thread that writes them
 * to a stdio stream in the order handed over. A block goes from empty_ to the caller, through
 * pending_ to writeJobs(), and back to empty_. One mutex guards the queues and flags, and one
 * condition variable wakes both sides.
 */
#include "userfile/block_writer.h"

#include <cerrno>

namespace zeltran {

BlockWriter::BlockWriter(std::FILE* output, std::size_t blockSize, std::size_t blockCount) : output_(output) {
  for (std::size_t i = 0; i < blockCount; ++i) {
    storage_.emplace_back(new std::uint8_t[blockSize]);
    empty_.emplace_back(storage_.back().get(), blockSize);
  }
  thread_ = std::thread([this] { writeJobs(); });
}

BlockWriter::~BlockWriter() {
  {
    const std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

std::span<std::uint8_t> BlockWriter::emptyBlock() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !empty_.empty(); });
  const std::span<std::uint8_t> block = empty_.front();
  empty_.pop_front();
  return block;
}

void BlockWriter::write(std::span<std::uint8_t> block, std::size_t size) {
  {
    const std::lock_guard lock(mutex_);
    pending_.push_back({block, size});
  }
  changed_.notify_all();
}

bool BlockWriter::failed() {
  const std::lock_guard lock(mutex_);
  return failed_;
}

bool BlockWriter::finish() {
  std::unique_lock lock(mutex_);
  // The wait ends when every block is back in empty_, so a block taken from emptyBlock() and never
  // given to write() would keep it waiting for good.
  changed_.wait(lock, [this] { return empty_.size() == storage_.size(); });
  return !failed_;
}

int BlockWriter::error() {
  const std::lock_guard lock(mutex_);
  return error_;
}

void BlockWriter::writeJobs() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return closing_ || !pending_.empty(); });
    // Awake with an empty queue means closing_, so jobs queued before the destructor ran are still
    // written.
    if (pending_.empty()) return;
    const Job job = pending_.front();
    pending_.pop_front();
    const bool skip = failed_;  // after a failure nothing more is written
    lock.unlock();
    const bool written = skip || job.size == 0 || std::fwrite(job.block.data(), 1, job.size, output_) == job.size;
    // Kept before the lock is taken again, which may change errno.
    const int error = errno;
    lock.lock();
    if (!written && !failed_) error_ = error;
    failed_ = failed_ || !written;
    empty_.push_back(job.block);
    changed_.notify_all();
  }
}

}  // namespace zeltran
