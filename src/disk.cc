/*
 * Files gather small writes in a buffer and devices write at once; in both, a raw write that fails
 * inside Write ends in WriteFailed, which throws.
 */
#include "disk.h"

#include <cstring>

#include "error.h"

namespace quarl {

BufferedOutput::BufferedOutput(std::string_view name)
    : name_(name), buffer_(std::make_unique<char[]>(kBufferSize)) {}

void BufferedOutput::Write(std::string_view bytes) {
  if (!Writable()) throw Error(err::kBadFileName, name_);  // dropped by an earlier failure
  // An exact fit still gathers: with 262100 bytes used, 44 more fill the buffer without a raw
  // write.
  if (bytes.size() <= kBufferSize - used_) {
    std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    return;
  }
  // Gathered bytes go out first, which keeps the order of the calls.
  int code = WriteGathered();
  if (code == 0 && bytes.size() >= kBufferSize) {
    code = WriteRaw(bytes.data(), bytes.size());
  } else if (code == 0) {
    std::memcpy(buffer_.get(), bytes.data(), bytes.size());
    used_ = bytes.size();
  }
  if (code != 0) WriteFailed(code);
}

void DeviceOutput::Write(std::string_view bytes) {
  if (closed_) throw Error(err::kBadFileName, name_);  // closed by an earlier failure
  if (const int code = WriteRaw(bytes.data(), bytes.size()); code != 0) {
    Close();
    WriteFailed(code);
  }
}

int BufferedOutput::WriteGathered() noexcept {
  const int code = WriteRaw(buffer_.get(), used_);
  // Emptied even on failure, so a later call does not send these bytes again.
  used_ = 0;
  return code;
}

}  // namespace quarl
