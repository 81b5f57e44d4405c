// The program's view of bytes coming in and going out. Files, the terminal and
// in-memory buffers all sit behind these two interfaces.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace quarl {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to `size` bytes into `buffer`; returns 0 at the end of the data.
  // A refused read throws Error.
  virtual size_t Read(char* buffer, size_t size) = 0;
  // Tells the source that a coming Read will be Read(buffer, size), so that it
  // may start it at once and let it go on while the caller works. Reads so
  // announced, at most kMostReadsAhead at a time, come next and in the order
  // announced; the caller leaves each buffer alone until its Read. The source
  // may also ignore them.
  static constexpr int kMostReadsAhead = 8;
  virtual void ReadAhead(char* /*buffer*/, size_t /*size*/) {}
  // Drops the reads announced and not yet taken, for their buffers are going
  // away: once it returns, the source touches none of them.
  virtual void CancelReadsAhead() noexcept {}
};

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Passes every byte on or throws Error.
  virtual void Write(std::string_view bytes) = 0;
};

// In-memory ends, for tests and for feeding the core without a disk.
class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string data, size_t chunk = 1 << 16)
      : data_(std::move(data)), chunk_(chunk) {}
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
