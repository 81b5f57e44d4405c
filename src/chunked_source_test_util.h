// A string read ahead in chunks, for the tests of the chunked reading and of
// the scans that read through it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "chunked_source.h"
#include "error.h"

namespace quarl::testing_util {

// Reads `data` at most `read` bytes at a time, in chunks of `shape` once its
// reader plans ahead; a read at byte `fail_at` or after it fails. Counts the
// blocks it gives with a plan.
class ChunkedStringSource : public ChunkingSource {
 public:
  static constexpr size_t kNever = ~size_t{0};
  ChunkedStringSource(std::string data, const ChunkShape& shape, size_t read = size_t{1} << 16,
                      size_t fail_at = kNever)
      : data_(std::move(data)), shape_(shape), read_(read), fail_at_(fail_at) {}
  ~ChunkedStringSource() override { StopPlanning(); }

  SourceBlock NextBlock() override {
    const SourceBlock block = ChunkingSource::NextBlock();
    if (block.plan != nullptr) ++planned;
    return block;
  }
  int planned = 0;

 protected:
  ChunkShape Shape() override { return shape_; }
  size_t Read(char* buffer, size_t size) override {
    const size_t n = ReadFrom(buffer, size, pos_);
    pos_ += n;
    return n;
  }
  size_t ReadFrom(char* buffer, size_t size, uint64_t offset) override {
    const size_t at = static_cast<size_t>(std::min<uint64_t>(offset, data_.size()));
    if (at >= fail_at_) throw Error(err::kDeviceIo, "LOG");
    const size_t n = std::min({size, read_, data_.size() - at, fail_at_ - at});
    data_.copy(buffer, n, at);
    return n;
  }

 private:
  const std::string data_;
  const ChunkShape shape_;
  const size_t read_;
  const size_t fail_at_;
  size_t pos_ = 0;
};

}  // namespace quarl::testing_util
