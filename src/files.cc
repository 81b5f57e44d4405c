#include "files.h"

#include <algorithm>
#include <cstring>

#include "error.h"

namespace quarl {

namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr char kZeroByte = '\0';
constexpr char kCtrlZ = 26;
constexpr char kSpecialBytes[] = {kCarriageReturn, kLineFeed, kZeroByte, kCtrlZ};

}  // namespace

// ---------------------------------------------------------------------------
// Line reading

LineReader::LineReader(ByteSource& source, bool device)
    : source_(source),
      device_(device),
      blocks_{std::make_unique<char[]>(kBlockSize), std::make_unique<char[]>(kBlockSize)},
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
  std::fill(std::begin(next_), std::end(next_), -1);
  return true;
}

// The first byte at or after pos_ that one of the line rules is about. Each
// kind is searched for across the block once and remembered until passed, so
// a block costs a few fast searches rather than a test of every byte.
size_t LineReader::NextSpecial() {
  size_t first = fill_;
  for (int kind = 0; kind < kSpecials; ++kind) {
    ptrdiff_t& next = next_[kind];
    if (next < static_cast<ptrdiff_t>(pos_)) {
      const void* found = std::memchr(data_ + pos_, kSpecialBytes[kind], fill_ - pos_);
      next = found ? static_cast<const char*>(found) - data_ : static_cast<ptrdiff_t>(fill_);
    }
    first = std::min(first, static_cast<size_t>(next));
  }
  return first;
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
