#include "byte_io.h"

#include <cstdint>
#include <cstring>

#include "error.h"

namespace quarl {

namespace {

// The block at the end of the data: nothing, and behind it the zero bytes.
constexpr char kNoBytes[ByteSource::kPadding] = {};

}  // namespace

ReadRoom::ReadRoom(size_t size) : bytes_(std::make_unique_for_overwrite<char[]>(size + kPage)) {
  const auto at = reinterpret_cast<uintptr_t>(bytes_.get());
  start_ = bytes_.get() + (kPage - at % kPage) % kPage;
}

SourceBlock FinishBlock(char* room, size_t size) {
  std::memset(room + size, 0, ByteSource::kPadding);
  return {room, size};
}

size_t HandleSource::Read(char* buffer, size_t size) {
  if (failure_ == 0) {
    size_t got = 0;
    if (ReadOnce(buffer, size, &got, &code_)) return got;
    failure_ = FailureNumber(code_);
    Release();
  }
  throw Error(failure_, name_, code_);
}

SourceBlock PlainSource::NextBlock() {
  if (ended_) return {kNoBytes, 0};
  ReadRoom& buffer = buffers_[next_];
  // Only the bytes behind the data are ever cleared.
  if (!buffer) buffer = ReadRoom(kBlockRoom);
  const size_t n = Read(buffer.get(), kBlockSize);
  if (n == 0) {
    ended_ = true;
    return {kNoBytes, 0};
  }
  next_ = 1 - next_;
  return FinishBlock(buffer.get(), n);
}

}  // namespace quarl
