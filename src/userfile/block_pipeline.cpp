#include "userfile/block_pipeline.h"

#include <cerrno>

#include "base/platform.h"

namespace zeltran {

BlockPipeline::BlockPipeline(RecordReader& reader, std::FILE* output, std::size_t blockSize, std::size_t blockCount)
    : reader_(reader), output_(output), blockSize_(blockSize) {
  for (std::size_t i = 0; i < blockCount; ++i) {
    storage_.emplace_back(new std::uint8_t[blockSize]);
    free_.push_back(storage_.back().get());
  }
  // Started with interrupts blocked, which it keeps: they reach the pass's
  // thread, where the new file's removal and the held swap deal with them.
  const InterruptsHeld held;
  thread_ = std::thread([this] { writeAndReadAhead(); });
}

BlockPipeline::~BlockPipeline() {
  {
    const std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

std::span<std::uint8_t> BlockPipeline::readLocked(std::unique_lock<std::mutex>& lock) {
  std::uint8_t* const block = free_.front();
  free_.pop_front();
  reading_ = true;
  lock.unlock();
  std::size_t whole = 0;
  int error = 0;
  const bool read = reader_.tryRead({block, blockSize_}, whole, error);
  lock.lock();
  reading_ = false;
  if (!read) readError_ = error != 0 ? error : EIO;
  if (whole == 0) {
    ended_ = true;
    free_.push_back(block);
  }
  changed_.notify_all();
  return {block, whole};
}

std::span<std::uint8_t> BlockPipeline::nextBlock() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!read_.empty()) {
      const std::span<std::uint8_t> block = read_.front();
      read_.pop_front();
      return block;
    }
    if (readError_ != 0) {
      const int error = readError_;
      lock.unlock();
      stopOnReadError(error);
    }
    if (ended_) return {};
    // Nothing read ahead: the pass reads for itself rather than wait.
    if (!reading_ && !free_.empty()) {
      const std::span<std::uint8_t> block = readLocked(lock);
      if (readError_ == 0) return block;
      continue;
    }
    changed_.wait(lock);
  }
}

void BlockPipeline::write(std::span<std::uint8_t> block, std::size_t size) {
  {
    const std::lock_guard lock(mutex_);
    pending_.push_back({block.data(), size});
  }
  changed_.notify_all();
}

bool BlockPipeline::failed() {
  const std::lock_guard lock(mutex_);
  return failed_;
}

bool BlockPipeline::finish() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !reading_ && free_.size() + read_.size() == storage_.size(); });
  return !failed_;
}

int BlockPipeline::error() {
  const std::lock_guard lock(mutex_);
  return error_;
}

bool BlockPipeline::mayReadAhead() const {
  return !closing_ && !reading_ && !ended_ && readError_ == 0 && !free_.empty();
}

void BlockPipeline::writeAndReadAhead() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return closing_ || !pending_.empty() || mayReadAhead(); });
    if (!pending_.empty()) {
      const Job job = pending_.front();
      pending_.pop_front();
      const bool skip = failed_;  // after a failure nothing more is written
      lock.unlock();
      // The stream's error flag as well: after a failed write the C library
      // may still write the rest and count the block as written.
      const bool written = skip || job.size == 0 ||
                           (std::fwrite(job.block, 1, job.size, output_) == job.size && !std::ferror(output_));
      const int error = errno;
      lock.lock();
      if (!written && !failed_) error_ = error;
      failed_ = failed_ || !written;
      free_.push_back(job.block);
      changed_.notify_all();
    } else if (mayReadAhead()) {
      const std::span<std::uint8_t> block = readLocked(lock);
      if (!block.empty()) read_.push_back(block);
    } else {
      return;  // closing, with nothing left to write
    }
  }
}

}  // namespace zeltran
