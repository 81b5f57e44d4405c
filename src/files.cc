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
// A block with room for the zero byte that ends the search and for the rest
// of the last 64 bytes that are mapped.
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
  data_[fill_] = kZeroByte;  // stops every search at the end of the block
  SyncMarks();
  return true;
}

// The first byte below 32 at or after `from`, which may lie anywhere up to
// fill_; the zero byte at fill_ ends the search.
size_t LineReader::NextControlByte(size_t from) const {
  size_t word = from / 64;
  uint64_t bits = BitsOf(word).marks >> (from % 64);
  if (bits != 0) return from + static_cast<size_t>(std::countr_zero(bits));
  while ((bits = BitsOf(++word).marks) == 0) {
  }
  return 64 * word + static_cast<size_t>(std::countr_zero(bits));
}

// Takes the marks up again at pos_, wherever it moved.
void LineReader::SyncMarks() {
  mark_word_ = pos_ / 64;
  const Bits bits = BitsOf(mark_word_);
  const uint64_t from_pos = ~uint64_t{0} << (pos_ % 64);
  marks_ = bits.marks & from_pos;
  watches_ = bits.watches & from_pos;
  watch_seen_ = 0;
}

void LineReader::set_watch_byte(char byte) {
  std::memset(watch_, byte, sizeof watch_);
  SyncMarks();
}

// The first byte at or after pos_ that a line rule is about (CR, LF, zero,
// Ctrl-Z), or fill_. All four are below 32; other control bytes are data.
size_t LineReader::NextSpecial() {
  size_t at = pos_;
  for (;;) {
    at = NextControlByte(at);
    switch (data_[at]) {
      case kCarriageReturn:
      case kLineFeed:
      case kZeroByte:
      case kCtrlZ:
        return at;
      default:
        ++at;
    }
  }
}

bool LineReader::AtEndOfBlock() {
  if (ended_) return true;
  if (pos_ == fill_ && !Refill()) return true;
  if (data_[pos_] == kCtrlZ) {
    ended_ = true;  // the Ctrl-Z stays unread; it ends the file for good
    return true;
  }
  return false;
}

// Every line that ReadLine does not hand out at once: one that crosses a
// block, holds a zero byte, a LF or another byte below 32, ends in a lone CR,
// at a Ctrl-Z or at the end of the data, comes from a device, or is too long.
std::string_view LineReader::ReadLineByRules() {
  // The marks follow pos_ wherever the rules took it, an error too.
  struct Sync {
    LineReader& reader;
    ~Sync() { reader.SyncMarks(); }
  } sync{*this};
  const std::string_view line = AssembleLine();
  holds_watch_ = std::memchr(line.data(), watch_[0], line.size()) != nullptr;
  return line;
}

std::string_view LineReader::AssembleLine() {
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
// Channels

struct Channels::Channel : ByteSink {
  Channel(Channels& owner, int number, bool output, Location where)
      : owner(owner), number(number), output(output), where(std::move(where)) {}
  // The bulletin code writes through the target, and so through WriteBytes.
  void Write(std::string_view bytes) override { owner.WriteBytes(number, bytes); }

  Channels& owner;
  const int number;
  const bool output;
  const Location where;
  bool open = true;
  std::unique_ptr<ByteSource> source;
  std::unique_ptr<LineReader> reader;
  std::unique_ptr<OutputFile> file;
  FileTarget target{*this};
};

namespace {

constexpr int kFirstChannel = 1;
constexpr int kLastChannel = 255;

// Whether two opens name one file. Devices are not files: the screen or
// /dev/null may well be written on two channels.
bool SameFile(const Location& a, const Location& b) {
  return !a.device && !b.device && a.identity == b.identity;
}

}  // namespace

Channels::Channels(FileSystem& fs) : fs_(fs) {}

Channels::~Channels() {
  // A bulletin never put in place leaves no temporary file behind.
  for (const auto& channel : channels_) {
    if (channel && channel->open && channel->output) channel->file->Discard();
  }
}

Channels::Channel& Channels::Open(int channel) {
  if (channel < kFirstChannel || channel > kLastChannel) throw Error(err::kBadFileName);
  Channel* c = channels_[channel].get();
  if (c == nullptr || !c->open) throw Error(err::kBadFileName);
  return *c;
}

void Channels::OpenFor(std::string_view name, int channel, bool output) {
  if (channel < kFirstChannel || channel > kLastChannel) throw Error(err::kBadFileName);
  if (channels_[channel] && channels_[channel]->open) throw Error(err::kFileAlreadyOpen);
  Location where = fs_.Locate(name, output);
  // A file may be open twice only for reading twice: the log must not be a
  // bulletin being replaced.
  for (const auto& other : channels_) {
    if (other && other->open && (output || other->output) && SameFile(other->where, where)) {
      throw Error(err::kFileAlreadyOpen);
    }
  }
  auto opened = std::make_unique<Channel>(*this, channel, output, std::move(where));
  if (output) {
    opened->file = fs_.OpenOutput(opened->where);
  } else {
    opened->source = fs_.OpenInput(opened->where);
    opened->reader = std::make_unique<LineReader>(*opened->source, opened->where.device);
  }
  if (channels_[channel]) retired_.push_back(std::move(channels_[channel]));
  channels_[channel] = std::move(opened);
}

void Channels::OpenForInput(std::string_view name, int channel) { OpenFor(name, channel, false); }

void Channels::OpenForOutput(std::string_view name, int channel) { OpenFor(name, channel, true); }

LineReader& Channels::Reader(int channel) {
  Channel& c = Open(channel);
  if (c.output) throw Error(err::kBadFileMode);
  return *c.reader;
}

std::string_view Channels::ReadLine(int channel) { return Reader(channel).ReadLine(); }

bool Channels::AtEnd(int channel) { return Reader(channel).AtEnd(); }

void Channels::WriteBytes(int channel, std::string_view bytes) {
  Channel& c = Open(channel);
  if (!c.output) throw Error(err::kBadFileMode);
  // A write that fails closes its channel; the error goes on to the trap.
  struct CloseUnlessDone {
    Channel* channel;
    ~CloseUnlessDone() {
      if (channel == nullptr) return;
      channel->open = false;
      channel->file->Discard();
    }
  } close_unless_done{&c};
  c.file->Write(bytes);
  close_unless_done.channel = nullptr;
}

PrintTarget& Channels::Target(int channel) {
  Channel& c = Open(channel);
  if (!c.output) throw Error(err::kBadFileMode);
  return c.target;
}

int Channels::CloseAllChannels(bool complete) {
  int first_error = 0;
  auto outputs = [&](auto&& step) {
    for (const auto& channel : channels_) {
      if (channel && channel->open && channel->output) step(*channel);
    }
  };
  // Every bulletin is written out and on the disk before the first is put in
  // place: a full disk then leaves both old ones as they were.
  if (complete) {
    outputs([&](Channel& c) {
      if (int number = c.file->Flush(); number != 0 && first_error == 0) first_error = number;
    });
  }
  outputs([&](Channel& c) {
    if (complete && first_error == 0) {
      first_error = c.file->Commit();
    } else {
      c.file->Discard();
    }
  });
  for (const auto& channel : channels_) {
    if (channel) channel->open = false;
  }
  return first_error;
}

}  // namespace quarl
