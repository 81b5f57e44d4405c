#include "line_reader.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>

#include "error.h"

namespace quarl {

namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr char kZeroByte = '\0';
// What the reader stands on before the first block: no data, and the zero
// bytes behind it.
constexpr char kNoBytes[ByteSource::kPadding] = {};
// How many stops of a plan ahead of the one reached their lines are fetched.
constexpr size_t kFetchAhead = 6;

}  // namespace

LineReader::LineReader(ByteSource& source, bool device, std::string_view name)
    : source_(source),
      device_(device),
      name_(name),
      data_(kNoBytes),
      wide_(simd::ProcessorHasAvx2()) {}

LineReader::~LineReader() { StopPlanning(); }

bool LineReader::Refill(bool line_start) {
  if (source_done_) return false;
  const SourceBlock block = source_.NextBlock();
  if (block.size == 0) {
    source_done_ = true;
    return false;
  }
  data_ = block.data;
  pos_ = 0;
  fill_ = block.size;
  if (!ends_known_) DecideLineEnds();
  SyncMarks();
  // A plan holds for a block that the reader begins at a line's start.
  TakePlan(line_start ? block.plan : nullptr);
  return true;
}

// ---------------------------------------------------------------------------
// Blocks planned ahead

bool LineReader::PlanAhead(const LineSorter& sorter) {
  if (planner_ || fill_ != 0 || source_done_ || device_) return false;
  planner_ = std::make_unique<Planner>(interest_, sorter, name_);
  if (source_.PlanAhead(*planner_)) return true;
  planner_.reset();
  return false;
}

// The blocks go with the source's threads: the reader stands on no bytes.
void LineReader::StopPlanning() {
  if (!planner_) return;
  source_.StopPlanning();
  planner_.reset();
  plan_ = nullptr;
  source_done_ = true;  // the source gives no more
  data_ = kNoBytes;
  pos_ = fill_ = 0;
  SyncMarks();
}

// A plan is taken as it comes with a block, which begins at a line's start;
// one made by other rules than the reader's is of no use.
void LineReader::TakePlan(const LinePlan* plan) {
  plan_ = nullptr;
  if (plan == nullptr || plan->lines == 0 || !ends_known_ || plan->lf_ends != lf_ends_) return;
  plan_ = plan;
  line_index_ = 0;
  next_stop_ = 0;
}

// The reader has passed the plan's last line: from its end on it reads by
// itself, with the marks taken up there.
void LineReader::LeavePlan() {
  plan_ = nullptr;
  SyncMarks();
}

// The stops that reads have passed are behind; the skip goes to the next
// one, or to the plan's end.
int64_t LineReader::SkipPlannedLines() {
  const std::vector<PlannedLine>& stops = plan_->stops;
  if (next_stop_ < stops.size() && stops[next_stop_].index < line_index_) ++next_stop_;
  if (next_stop_ == stops.size()) {
    const int64_t lines = plan_->lines - line_index_;
    pos_ = plan_->end;
    LeavePlan();
    return lines;
  }
  const PlannedLine& stop = stops[next_stop_];
  const int64_t lines = stop.index - line_index_;
  line_index_ = stop.index;
  pos_ = stop.start;
  // The lines of the stops to come were written by another processor: they
  // are fetched while the reader's user looks at this one.
  if (next_stop_ + kFetchAhead < stops.size()) {
    simd::Prefetch(data_ + stops[next_stop_ + kFetchAhead].start);
  }
  return lines;
}

// A stop whose line lies in place is handed out as the plan found it; any
// other line is read as without a plan, the marks taken up where it starts.
std::string_view LineReader::ReadPlannedLine() {
  const std::vector<PlannedLine>& stops = plan_->stops;
  if (next_stop_ < stops.size() && stops[next_stop_].index < line_index_) ++next_stop_;
  const bool at_stop = next_stop_ < stops.size() && stops[next_stop_].index == line_index_;
  std::string_view line;
  tags_ = at_stop ? stops[next_stop_].tags : LineSorter::kUnsorted;
  if (at_stop && (stops[next_stop_].flags & PlannedLine::kInPlace) != 0) {
    const PlannedLine& stop = stops[next_stop_];
    line = {data_ + stop.start, stop.size()};
    holds_watch_ = (stop.flags & PlannedLine::kHoldsWatch) != 0;
    pos_ = stop.end;
  } else {
    SyncMarks();
    const char* const block = data_;
    if (!ReadLineInPlace(&line)) line = ReadLineByRules();
    if (data_ != block) return line;  // the line went on into the next block and its plan
  }
  if (at_stop) ++next_stop_;
  if (++line_index_ == plan_->lines) LeavePlan();
  return line;
}

// A Ctrl-Z before any line end leaves nothing after it to read, so the DOS
// rules may as well hold.
void LineReader::DecideLineEnds() {
  const size_t at = NextEndByte(pos_);
  if (at == fill_) return;  // none in this block: the next one tells
  lf_ends_ = data_[at] == kLineFeed;
  ends_known_ = true;
}

// The first CR, LF or Ctrl-Z at or after `from`, or fill_. Only the 64 bytes
// behind fill_ are known, so the search stops in the word that holds it.
size_t LineReader::NextEndByte(size_t from) const {
  size_t word = from / 64;
  uint64_t bits = RuleBitsOf(word).ends & (~uint64_t{0} << (from % 64));
  while (bits == 0) {
    if (64 * (word + 1) >= fill_) return fill_;
    bits = RuleBitsOf(++word).ends;
  }
  return std::min(64 * word + static_cast<size_t>(std::countr_zero(bits)), fill_);
}

// The first byte at or after `from` that is not a zero byte, or fill_: a run
// of them, which the rules drop, is passed 64 bytes at a time.
size_t LineReader::PastZeros(size_t from) const {
  size_t word = from / 64;
  uint64_t others = ~RuleBitsOf(word).zeros & (~uint64_t{0} << (from % 64));
  while (others == 0) {
    if (64 * (word + 1) >= fill_) return fill_;
    others = ~RuleBitsOf(++word).zeros;
  }
  return std::min(64 * word + static_cast<size_t>(std::countr_zero(others)), fill_);
}

LineReader::Marks LineReader::MarksAt(size_t pos) const {
  const Bits bits = BitsOf(pos / 64);
  const uint64_t from_pos = ~uint64_t{0} << (pos % 64);
  return {pos / 64, bits.controls & from_pos, bits.matches & from_pos, 0};
}

// Takes the marks up again at pos_, wherever it moved.
void LineReader::SyncMarks() { marks_ = MarksAt(pos_); }

void LineReader::set_interest(const LineInterest& interest) {
  interest_ = interest;
  watch_ = simd::RepeatedByte(interest.watch);
  column_ = interest.column;
  column_byte_ = interest.column_byte;
  column_bits_ = simd::RepeatedByte(interest.column_byte);
  SyncMarks();
}

// The first byte at or after `from` that a line rule is about (CR, LF, zero,
// Ctrl-Z); the zero byte at fill_ ends the search. Other control bytes are
// data, and are passed with the rest.
size_t LineReader::NextSpecial(size_t from) const {
  size_t word = from / 64;
  simd::RuleBits bits = RuleBitsOf(word);
  uint64_t specials = (bits.ends | bits.zeros) & (~uint64_t{0} << (from % 64));
  while (specials == 0) {
    bits = RuleBitsOf(++word);
    specials = bits.ends | bits.zeros;
  }
  return 64 * word + static_cast<size_t>(std::countr_zero(specials));
}

bool LineReader::AtEndOfBlock() {
  if (ended_) return true;
  if (pos_ == fill_ && !Refill(true)) return true;
  if (data_[pos_] == kCtrlZ) {
    ended_ = true;  // the Ctrl-Z stays unread; it ends the file for good
    return true;
  }
  return false;
}

// Every line that ReadLine does not hand out at once: one that crosses a
// block, holds a zero byte, a LF or another byte below 32, ends in a lone CR,
// at a Ctrl-Z or at the end of the data, comes from a device, or is too long;
// in a file of Unix line ends, one that holds a CR.
std::string_view LineReader::ReadLineByRules() {
  // The marks follow pos_ wherever the rules took it, an error too.
  struct Sync {
    LineReader& reader;
    ~Sync() { reader.SyncMarks(); }
  } sync{*this};
  const std::string_view line = AssembleLine();
  holds_watch_ = std::memchr(line.data(), watch_.byte(), line.size()) != nullptr;
  return line;
}

// A line being assembled by the rules. The bytes kept so far are line_ (when
// `copied`) followed by the run data_[run_start, pos_). While no block
// boundary and no zero byte came, the whole line is that run and is handed
// out in place.
struct LineReader::Assembly {
  LineReader& reader;
  size_t run_start;
  bool copied = false;
  bool after_lone_lf = false;  // the last byte kept was a LF that ended nothing

  size_t Kept(size_t end) const { return (copied ? reader.line_.size() : 0) + (end - run_start); }
  void CheckKept(size_t count) const {
    if (count > kMaxLineLength) throw Error(err::kIllegalCall, reader.name_);
  }
  // With Unix line ends a CR last in the line so far does not count yet: the
  // next byte may show it to be part of the line end.
  void CheckLength(size_t end) const {
    size_t count = Kept(end);
    if (reader.lf_ends_ && count > 0) {
      const char last = end > run_start ? reader.data_[end - 1] : reader.line_.back();
      count -= last == kCarriageReturn;
    }
    CheckKept(count);
  }
  void KeepRun(size_t end) {
    reader.line_.append(reader.data_ + run_start, end - run_start);
    copied = true;
  }
  std::string_view Result(size_t end) {
    if (!copied) return {reader.data_ + run_start, end - run_start};
    KeepRun(end);
    return reader.line_;
  }
};

std::string_view LineReader::AssembleLine() {
  if (AtEnd()) throw Error(err::kInputPastEnd, name_);
  line_.clear();
  Assembly line{*this, pos_};
  for (;;) {
    if (pos_ == fill_) {
      line.KeepRun(pos_);
      if (!Refill()) {  // the end of the data ends the last line
        line.CheckKept(line_.size());
        return line_;
      }
      line.run_start = 0;
      continue;
    }
    size_t at = NextSpecial(pos_);
    line.CheckLength(at);
    if (at > pos_) line.after_lone_lf = false;
    pos_ = at;
    if (at == fill_) continue;
    if (const std::optional<std::string_view> done = TakeSpecial(line, at)) return *done;
  }
}

// The CR, LF, zero byte or Ctrl-Z at `at`, by the rules; the line when it
// ends there.
std::optional<std::string_view> LineReader::TakeSpecial(Assembly& line, size_t at) {
  switch (data_[at]) {
    case kLineFeed:
      if (lf_ends_) {  // the line end, with the CR right before it if any
        std::string_view result = line.Result(at);
        pos_ = at + 1;
        if (!result.empty() && result.back() == kCarriageReturn) result.remove_suffix(1);
        return result;
      }
      // Data; it only changes what a CR right after it means.
      line.CheckLength(at + 1);
      line.after_lone_lf = true;
      pos_ = at + 1;
      return std::nullopt;
    case kZeroByte:  // dropped, and they leave after_lone_lf as it was
      line.KeepRun(at);
      pos_ = line.run_start = PastZeros(at);
      return std::nullopt;
    case kCtrlZ:
      ended_ = true;
      line.CheckKept(line.Kept(at));
      return line.Result(at);
    default:
      return TakeCarriageReturn(line, at);
  }
}

std::optional<std::string_view> LineReader::TakeCarriageReturn(Assembly& line, size_t at) {
  pos_ = at + 1;
  if (lf_ends_) return std::nullopt;  // data, unless a LF comes right after it
  if (line.after_lone_lf) {
    line.CheckLength(at + 1);
    line.after_lone_lf = false;
    return std::nullopt;
  }
  // On a disk file the byte after the CR is looked at, and taken when it is a
  // LF; a device may not have sent it yet.
  if (!device_) {
    if (pos_ == fill_) {
      line.KeepRun(at);
      if (Refill() && data_[pos_] == kLineFeed) ++pos_;
      return line_;
    }
    if (data_[pos_] == kLineFeed) ++pos_;
  }
  return line.Result(at);
}

}  // namespace quarl
