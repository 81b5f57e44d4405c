// The program's view of bytes coming in and going out. Files, the terminal and
// in-memory buffers all sit behind these interfaces.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace quarl {

// Bytes a source hands out whole: `size` bytes at `data`, in memory the
// source owns. Behind them stand a zero byte and the rest of 64 bytes that
// may be read, so that a search many bytes at a time stops there without
// a test of its own.
struct SourceBlock {
  const char* data;
  size_t size;  // 0: the data has ended
};

class ByteSource {
 public:
  // Most bytes in a block, and the room each block takes with what stands
  // behind its data.
  static constexpr size_t kBlockSize = size_t{1} << 16;
  static constexpr size_t kPadding = 64;
  static constexpr size_t kBlockRoom = kBlockSize + kPadding;

  virtual ~ByteSource() = default;
  // The next bytes of the data, in order; an empty block at the end, and at
  // every call after it. A block stays as it is until the second call after
  // the one that gave it: its reader may keep it while it looks at the next
  // one, and must let it go then. A refused read throws Error.
  virtual SourceBlock NextBlock() = 0;
};

// The blocks of a source that only knows how to fill a buffer it is given:
// each read fills one of two buffers in turn.
class PlainSource : public ByteSource {
 public:
  SourceBlock NextBlock() final;

 protected:
  // Reads up to `size` bytes into `buffer`; returns 0 at the end of the data.
  // A refused read throws Error. Only NextBlock asks.
  virtual size_t Read(char* buffer, size_t size) = 0;

 private:
  std::unique_ptr<char[]> buffers_[2];
  int next_ = 0;
  bool ended_ = false;
};

// A block's zero byte and the bytes behind it, which only searches look at,
// set after `size` bytes were read into `room` (kBlockRoom bytes).
SourceBlock FinishBlock(char* room, size_t size);

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Passes every byte on or throws Error.
  virtual void Write(std::string_view bytes) = 0;
};

// In-memory ends, for tests and for feeding the core without a disk.
class StringSource : public PlainSource {
 public:
  explicit StringSource(std::string data, size_t chunk = 1 << 16)
      : data_(std::move(data)), chunk_(chunk) {}

 protected:
  size_t Read(char* buffer, size_t size) override {
    size_t n = std::min({size, chunk_, data_.size() - pos_});
    data_.copy(buffer, n, pos_);
    pos_ += n;
    return n;
  }

 private:
  std::string data_;
  size_t chunk_;
  size_t pos_ = 0;
};

class StringSink : public ByteSink {
 public:
  void Write(std::string_view bytes) override { data.append(bytes); }
  std::string data;
};

}  // namespace quarl
