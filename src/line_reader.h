// The activity log and the configuration file are read a line at a time by
// the DOS text rules (or the Unix ones, for a file that shows them).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "byte_io.h"
#include "error.h"
#include "line_plan.h"
#include "simd.h"

namespace quarl {

// Longest line the reader accepts, in bytes kept (zero bytes are dropped).
inline constexpr size_t kMaxLineLength = 32766;

// What makes a line worth a look for the one who reads it: a byte wherever
// it stands, and one in a given 0-based column. Lines with neither may be
// skipped unseen (see LineReader::SkipPlainLines).
struct LineInterest {
  char watch = 0;
  size_t column = 0;
  char column_byte = 0;
};

// Assembles lines by the DOS text rules: a CR ends a line and a LF right after
// it is consumed; a lone LF is data, and so is a CR right after such a LF; zero
// bytes are dropped; a Ctrl-Z ends the file for good.
// A file whose first CR or LF is a LF was written on Unix, and is read by its
// rules instead: every LF ends a line, a CR right before it belongs to the line
// end, and any other CR is data. Zero bytes and Ctrl-Z are as above.
//
// The fast path: nearly every line of a log lies inside the block, ends in
// CR LF (or, in a Unix file, LF) and holds no other byte below 32. The reader
// keeps one bit for each byte below 32 of the 64 bytes it stands in (made
// many bytes at a time, see simd.h), so the next line end is one count of
// zero bits away; such a line is handed out in place by ReadLine, or only
// counted by SkipPlainLines, and needs none of the rules. Every other line
// goes through them (ReadLineByRules).
//
// A reader that plans ahead (PlanAhead) may get blocks that threads of the
// source have already been through (see line_plan.h): there a skip costs no
// look at the bytes, and goes on over the lines that the sorter does not
// want as over plain ones; the lines read are those the plan found. Every
// line, count and error is as the reading without a plan gives it, and the
// skips stop at every line the sorter wants.
class LineReader {
 public:
  // On a device the byte after a CR is not looked at (it may not come yet).
  // The name is the file's, for the errors of the line rules.
  explicit LineReader(ByteSource& source, bool device = false, std::string_view name = {});
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  // The next line, without its end; valid until the next ReadLine (AtEnd
  // leaves it alone). Error 62 when no byte remains, error 5 for a line too long.
  std::string_view ReadLine() {
    if (plan_ != nullptr) return ReadPlannedLine();
    tags_ = LineSorter::kUnsorted;
    std::string_view line;
    if (ReadLineInPlace(&line)) return line;
    return ReadLineByRules();
  }
  // The fast path of ReadLine alone: when the next line is one it hands out
  // in place, sets `line` to it and returns true; else returns false and
  // leaves the line to ReadLine. Never reads on, never throws.
  bool ReadLineInPlace(std::string_view* line) {
    // The fast path. The zero byte behind the data stops the search and
    // fails both tests.
    const size_t at = NextMark<NarrowBits>(marks_);
    if (data_[at] == '\r' && data_[at + 1] == '\n' && !device_ && at - pos_ <= kMaxLineLength) {
      *line = std::string_view(data_ + pos_, at - pos_);
      holds_watch_ = marks_.WatchBefore(at);
      pos_ = at + 2;
      if (!marks_.PassLineEnd(at)) SyncMarks();
      return true;
    }
    // The same for a Unix line that ends in a LF alone.
    if (data_[at] == '\n' && lf_ends_ && at - pos_ <= kMaxLineLength) {
      *line = std::string_view(data_ + pos_, at - pos_);
      holds_watch_ = marks_.WatchBefore(at);
      pos_ = at + 1;
      marks_.PassOneByteEnd(at);
      return true;
    }
    return false;
  }
  // Whether the line ReadLine gave last holds the interest's watch byte;
  // false before the first line. The reader marks it while it looks for the
  // line end, so asking costs nothing.
  bool LineHoldsWatchByte() const { return holds_watch_; }
  // The sorter's tags for the line ReadLine gave last, where a plan found it
  // (see PlanAhead); else LineSorter::kUnsorted.
  uint8_t LineTags() const { return tags_; }
  // What makes a line worth a look, for lines read from now on. Until one is
  // given both bytes are the zero byte, which no plain line holds.
  void set_interest(const LineInterest& interest);
  // Reads on over the plain lines from here and returns how many there were;
  // it never asks the source for more bytes, and never throws. A line is
  // plain when it needs none of the rules and holds none of the bytes of
  // interest: it lies inside the block, ends in CR LF or in a CR whose next
  // byte is in the block and is no LF (in a file of Unix line ends, in a LF),
  // holds no other byte below 32 and no watch byte, lacks the column byte in
  // its column and is not too long. The skip may stop before a plain line,
  // never after one that is not; the next ReadLine gives the line it stopped at.
  int64_t SkipPlainLines() {
    if (plan_ != nullptr) return SkipPlannedLines();
    return SkipPlainLinesHere();
  }
  // Where the source can (see ByteSource::PlanAhead), the blocks from the
  // first on are planned ahead, with the interest given last and `sorter`,
  // which must stay until StopPlanning. A skip in a planned block passes the
  // lines that the sorter does not want too. Only before the first block;
  // false when the source reads as before.
  bool PlanAhead(const LineSorter& sorter);
  // The planning ends; after this the reader reads no more, and the lines
  // it gave are gone.
  void StopPlanning();
  // SkipPlainLines looks at 32 bytes at a time where the processor can;
  // this makes it take 16 as elsewhere, so that tests see both ways.
  void UseNarrowRegisters() { wide_ = false; }
  // True when a read would find no byte.
  bool AtEnd() {
    // Within a plan there is a line of it still to come (and the bytes need
    // no look, which may be costly where another processor wrote them last).
    if (plan_ != nullptr) return false;
    // A Ctrl-Z that ended the file stays unread at pos_, so any other byte
    // left in the block means another line.
    if (pos_ < fill_ && data_[pos_] != kCtrlZ) return false;
    return AtEndOfBlock();
  }

  // Most bytes the source gives at once.
  static constexpr size_t kBlockSize = ByteSource::kBlockSize;

 private:
  static constexpr char kCtrlZ = 26;
  ByteSource& source_;
  bool device_;
  std::string name_;
  // Which rules the file's line ends follow is told by its first CR or LF,
  // which the reader meets before it needs to know: until then no line has
  // ended, and both rules treat the other bytes alike.
  bool ends_known_ = false;
  bool lf_ends_ = false;
  // The block being read, the source's. The one before it, where the line
  // handed out last may stand, stays valid while AtEnd takes the next one,
  // for the source keeps a block until the second call after it.
  const char* data_;  // data_[fill_] is always a zero byte
  size_t pos_ = 0;
  size_t fill_ = 0;
  bool source_done_ = false;  // the source gave no more bytes
  bool ended_ = false;        // a Ctrl-Z was reached: nothing after it is read
  std::string line_;          // a line that crosses blocks or lost zero bytes
  // Where the search for line ends stands: the bytes below 32 (the zero byte
  // at fill_ among them) of the 64 bytes from data_ + 64 * word, one bit each,
  // without those before pos_. Lines are found by taking these bits one by
  // one, which costs little and lets the bytes of the following lines be
  // tested ahead. The watch bytes of the same 64 bytes likewise; `seen` is
  // not zero when one stood in the words from pos_ up to them.
  struct Marks {
    size_t word = 0;
    uint64_t controls = 1;  // the zero byte of the empty block
    uint64_t watches = 0;
    uint64_t seen = 0;
    // Whether a watch byte stands from pos_ up to `at`, a mark of this word.
    bool WatchBefore(size_t at) const {
      return (seen | (watches & ~(~uint64_t{0} << (at % 64)))) != 0;
    }
    // Leaves the CR LF at `at` behind, for the next line; false when the LF
    // lies in the next word, and the marks must be taken up again there.
    bool PassLineEnd(size_t at) {
      if ((at + 1) / 64 != word) return false;
      controls &= controls - 1;                     // the CR
      controls &= controls - 1;                     // the LF
      watches &= (~uint64_t{0} << (at % 64)) << 2;  // from the next line on
      seen = 0;
      return true;
    }
    // Leaves the one byte at `at` that ends a line (a LF in a Unix file, a
    // CR that no LF follows in a DOS one) behind.
    void PassOneByteEnd(size_t at) {
      controls &= controls - 1;
      watches &= (~uint64_t{0} << (at % 64)) << 1;
      seen = 0;
    }
  };
  Marks marks_;
  bool holds_watch_ = false;
  uint8_t tags_ = LineSorter::kUnsorted;
  LineInterest interest_;
  simd::RepeatedByte watch_;
  char column_byte_ = 0;
  simd::RepeatedByte column_bits_;
  size_t column_ = 0;

  // The bits of the 64 bytes from data_ + 64 * word. Reads 64 bytes, so the
  // block has room behind its zero byte (the source sees to it).
  using Bits = simd::ByteBits;
  Bits BitsOf(size_t word) const { return simd::BitsOf64(data_ + 64 * word, watch_); }
  // How the bits of 64 bytes are taken: as BitsOf does, or, for
  // SkipPlainLines where the processor has them, with 32-byte registers.
  struct NarrowBits {
    static Bits Of(const LineReader& reader, size_t word) { return reader.BitsOf(word); }
  };
  struct NarrowLineBits;
  struct WideLineBits;
  // The first byte below 32 at or after pos_; the zero byte at fill_ ends the
  // search.
  template <class Take>
  size_t NextMark(Marks& marks) const {
    while (marks.controls == 0) {
      marks.seen |= marks.watches;
      const Bits bits = Take::Of(*this, ++marks.word);
      marks.controls = bits.controls;
      marks.watches = bits.matches;
    }
    return 64 * marks.word + static_cast<size_t>(std::countr_zero(marks.controls));
  }
  // The marks from `pos` on.
  Marks MarksAt(size_t pos) const;
  bool wide_;
  int64_t SkipPlainLinesHere();
  template <class Take, bool kLfEnds>
  int64_t SkipPlainLinesBy();
  template <bool kLfEnds>
  static int64_t WholeLines(const simd::LineBits& bits, Marks& marks, size_t& pos, const char* data,
                            size_t column, char column_byte);
  template <class Take, bool kLfEnds>
  bool OnePlainLine(size_t at, Marks& marks, simd::LineBits& bits, size_t& pos,
                    int64_t& lines) const;
  int64_t SkipPlainLinesNarrow();
  int64_t SkipPlainLinesWide();
  int64_t SkipPlainLfLinesNarrow();
  int64_t SkipPlainLfLinesWide();
  void DecideLineEnds();
  simd::RuleBits RuleBitsOf(size_t word) const { return simd::RuleBitsOf64(data_ + 64 * word); }
  size_t NextEndByte(size_t from) const;
  size_t PastZeros(size_t from) const;
  void SyncMarks();
  bool Refill(bool line_start = false);
  size_t NextSpecial(size_t from) const;
  std::string_view ReadLineByRules();

  // The plan of the block being read, while the reader is within it: the
  // lines of the block read or passed, and the first stop not passed.
  // What the source's threads ask of a reader that plans ahead: the cuts, in
  // turn, and the plans, each on a reader of its own over the one block.
  class Planner final : public BlockPlanner {
   public:
    Planner(const LineInterest& interest, const LineSorter& sorter, std::string_view name)
        : interest_(interest), sorter_(sorter), name_(name) {}
    bool LearnRules(const char* data, size_t size) override;
    size_t FirstLineStart(const char* data, size_t size) const override;
    void Plan(const char* data, size_t size, LinePlan& plan) const override;

   private:
    const LineInterest interest_;
    const LineSorter& sorter_;
    const std::string name_;
    bool lf_ends_ = false;  // the file's line ends, as LearnRules found them
  };
  std::unique_ptr<Planner> planner_;
  const LinePlan* plan_ = nullptr;
  uint32_t line_index_ = 0;
  size_t next_stop_ = 0;
  void TakePlan(const LinePlan* plan);
  void LeavePlan();
  int64_t SkipPlannedLines();
  std::string_view ReadPlannedLine();
  struct Assembly;
  std::string_view AssembleLine();
  std::optional<std::string_view> TakeSpecial(Assembly& line, size_t at);
  std::optional<std::string_view> TakeCarriageReturn(Assembly& line, size_t at);
  bool AtEndOfBlock();
};

}  // namespace quarl
