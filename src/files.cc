#include "files.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "error.h"

namespace quarl {

namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr char kZeroByte = '\0';
constexpr char kCtrlZ = 26;
// A block with room for the zero byte that ends the search and for the word
// read across it.
constexpr size_t kBlockRoom = LineReader::kBlockSize + 64;

}  // namespace

// ---------------------------------------------------------------------------
// Line reading

LineReader::LineReader(ByteSource& source, bool device)
    : source_(source),
      device_(device),
      blocks_{std::make_unique<char[]>(kBlockRoom), std::make_unique<char[]>(kBlockRoom)},
      data_(blocks_[0].get()) {}

bool LineReader::Refill() {
  if (source_done_) return false;
  char* next = blocks_[current_ ^ 1].get();
  size_t n = source_.Read(next, kBlockSize);
  if (n == 0) {
    source_done_ = true;
    return false;
  }
  current_ ^= 1;
  data_ = next;
  pos_ = 0;
  fill_ = n;
  data_[fill_] = kZeroByte;  // stops NextSpecial at the end of the block
  return true;
}

// The first byte at or after pos_ that a line rule is about (CR, LF, zero,
// Ctrl-Z), or fill_. All four are below 32, so eight bytes at a time are
// tested for a byte below 32 and only such a byte is looked at; other control
// bytes are passed over.
size_t LineReader::NextSpecial() {
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kHighBits = 0x8080808080808080;
  // Marks the high bit of each byte below 32; the lowest mark is exact (a
  // borrow only travels upward).
  auto below_32 = [](const char* at) {
    uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return (word - 32 * kOnes) & ~word & kHighBits;
  };
  const char* p = data_ + pos_;
  for (;;) {
    // Four words at a time, tested independently; the block has room behind fill_.
    uint64_t marks[4] = {below_32(p), below_32(p + 8), below_32(p + 16), below_32(p + 24)};
    if ((marks[0] | marks[1] | marks[2] | marks[3]) == 0) {
      p += 32;
      continue;
    }
    int word = 0;
    while (marks[word] == 0) ++word;
    if constexpr (std::endian::native == std::endian::little) {
      p += 8 * word + std::countr_zero(marks[word]) / 8;
    } else {
      p += 8 * word;
      while (static_cast<unsigned char>(*p) >= 32) ++p;
    }
    switch (*p) {
      case kCarriageReturn:
      case kLineFeed:
      case kZeroByte:
      case kCtrlZ:
        return static_cast<size_t>(p - data_);
      default:
        ++p;
    }
  }
}

bool LineReader::AtEnd() {
  if (ended_) return true;
  if (pos_ == fill_ && !Refill()) return true;
  if (data_[pos_] == kCtrlZ) {
    ended_ = true;  // the Ctrl-Z stays unread; it ends the file for good
    return true;
  }
  return false;
}

std::string_view LineReader::ReadLine() {
  if (AtEnd()) throw Error(err::kInputPastEnd);

  // The bytes kept so far are line_ (when `copied`) followed by the run
  // data_[run_start, pos_). While no block boundary and no zero byte came,
  // the whole line is that run and is handed out in place.
  bool copied = false;
  size_t run_start = pos_;
  bool after_lone_lf = false;  // the last byte kept was a LF that ended nothing
  line_.clear();

  auto check_length = [&](size_t end) {
    size_t kept = (copied ? line_.size() : 0) + (end - run_start);
    if (kept > kMaxLineLength) throw Error(err::kIllegalCall);
  };
  auto keep_run = [&](size_t end) {
    line_.append(data_ + run_start, end - run_start);
    copied = true;
  };
  auto result = [&](size_t end) -> std::string_view {
    if (!copied) return {data_ + run_start, end - run_start};
    keep_run(end);
    return line_;
  };

  for (;;) {
    if (pos_ == fill_) {
      keep_run(pos_);
      if (!Refill()) return line_;  // the end of the data ends the last line
      run_start = 0;
      continue;
    }
    size_t at = NextSpecial();
    check_length(at);
    if (at > pos_) after_lone_lf = false;
    pos_ = at;
    if (at == fill_) continue;

    switch (data_[at]) {
      case kLineFeed:  // data; it only changes what a CR right after it means
        check_length(at + 1);
        after_lone_lf = true;
        pos_ = at + 1;
        break;
      case kZeroByte:  // dropped, and it leaves after_lone_lf as it was
        keep_run(at);
        pos_ = run_start = at + 1;
        break;
      case kCtrlZ:
        ended_ = true;
        return result(at);
      default:  // CR
        if (after_lone_lf) {
          check_length(at + 1);
          after_lone_lf = false;
          pos_ = at + 1;
          break;
        }
        pos_ = at + 1;
        // On a disk file the byte after the CR is looked at, and taken when
        // it is a LF; a device may not have sent it yet.
        if (!device_) {
          if (pos_ == fill_) {
            keep_run(at);
            if (Refill() && data_[pos_] == kLineFeed) ++pos_;
            return line_;
          }
          if (data_[pos_] == kLineFeed) ++pos_;
        }
        return result(at);
    }
  }
}

// ---------------------------------------------------------------------------
// Placeholder: the channels and the disk are being written.
FileSystem& PosixFileSystem() { throw Error(err::kFileNotFound); }
void RemoveTemporaryFiles() noexcept {}
struct Channels::Channel {};
Channels::Channels(FileSystem& fs) : fs_(fs) {}
Channels::~Channels() = default;
void Channels::OpenForInput(std::string_view, int) { throw Error(err::kFileNotFound); }
void Channels::OpenForOutput(std::string_view, int) { throw Error(err::kTooManyFiles); }
std::string_view Channels::ReadLine(int) { throw Error(err::kBadFileName); }
bool Channels::AtEnd(int) { throw Error(err::kBadFileName); }
void Channels::WriteBytes(int, std::string_view) { throw Error(err::kBadFileName); }
LineReader& Channels::Reader(int) { throw Error(err::kBadFileName); }
PrintTarget& Channels::Target(int) { throw Error(err::kBadFileName); }
int Channels::CloseAllChannels(bool) { return 0; }
}  // namespace quarl
