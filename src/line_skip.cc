// The skip over plain lines: the reader's fast path for the lines of a log
// that no one needs to see.
#include <bit>
#include <cstdint>

#include "line_reader.h"

namespace quarl {

namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';

}  // namespace

int64_t LineReader::SkipPlainLinesHere() {
  if (device_) return 0;  // there a CR ends the line and the LF is not looked at
  if (lf_ends_) return wide_ ? SkipPlainLfLinesWide() : SkipPlainLfLinesNarrow();
  return wide_ ? SkipPlainLinesWide() : SkipPlainLinesNarrow();
}

// The lines that end in the word of `marks`, from the one at `pos` up to the
// first that may not be plain, taken at once: where every control byte among
// them is part of a line end (a CR LF; in a Unix file a LF, maybe after a CR),
// no watch byte stands in them and no column byte in their column, they are
// only counted. Returns how many, 0 when the line at `pos` is not among them:
// that one is then looked at alone. (Most words of a log hold one or two line
// ends and nothing else: this way they cost a few operations and no guess of
// the processor's that may fail.)
template <bool kLfEnds>
int64_t LineReader::WholeLines(const simd::LineBits& bits, Marks& marks, size_t& pos,
                               const char* data, size_t column, char column_byte) {
  const size_t base = 64 * marks.word;
  const uint64_t from = pos > base ? ~uint64_t{0} << (pos - base) : ~uint64_t{0};
  const uint64_t controls = marks.controls;  // from pos, as the watches
  const uint64_t crs = bits.crs & from;
  const uint64_t lfs = bits.lfs & from;
  uint64_t ends, others;
  if constexpr (kLfEnds) {
    ends = lfs;
    others = controls & ~(lfs | (crs & (lfs >> 1)));
  } else {
    const uint64_t pairs = crs & (lfs >> 1);
    ends = pairs << 1;
    others = controls & ~(pairs | ends);
  }
  // A line that starts in the word has its column byte at start + column; one
  // whose column lies past the word also ends past it.
  const uint64_t in_column = column < 64 ? bits.columns & (ends << 1 << column) : 0;
  const uint64_t stops = others | marks.watches | in_column;
  const uint64_t counted = ends & ((stops & (0 - stops)) - 1);  // the ends before the first stop
  if (counted == 0) return 0;
  // The line from pos may have begun in a word before.
  const size_t first_end = base + static_cast<size_t>(std::countr_zero(controls));
  if (marks.seen != 0 || first_end - pos > kMaxLineLength) return 0;
  if (pos + column < first_end && data[pos + column] == column_byte) return 0;
  const int last = 63 - std::countl_zero(counted);
  pos = base + static_cast<size_t>(last) + 1;
  const uint64_t rest = last == 63 ? 0 : ~uint64_t{0} << (last + 1);
  marks.controls &= rest;
  marks.watches &= rest;
  return std::popcount(counted);
}

// The line at pos alone, ended by the control byte at `at`: counted when it
// is plain, else false. Where the marks move to another word, `bits` follow.
template <class Take, bool kLfEnds>
bool LineReader::OnePlainLine(size_t at, Marks& marks, simd::LineBits& bits, size_t& pos,
                              int64_t& lines) const {
  const char* const data = data_;
  auto marks_at = [&](size_t from) {
    bits = Take::Of(*this, from / 64);
    const uint64_t from_pos = ~uint64_t{0} << (from % 64);
    marks = {from / 64, bits.controls & from_pos, bits.watches & from_pos, 0};
  };
  if constexpr (kLfEnds) {
    // A LF alone or a CR LF ends a plain line.
    const bool lf = data[at] == kLineFeed;
    if (!lf && (data[at] != kCarriageReturn || data[at + 1] != kLineFeed)) return false;
    if (at - pos > kMaxLineLength || marks.WatchBefore(at)) return false;
    if (pos + column_ < at && data[pos + column_] == column_byte_) return false;
    ++lines;
    if (!lf) {
      pos = at + 2;
      if (!marks.PassLineEnd(at)) marks_at(pos);
      return true;
    }
    pos = at + 1;
    marks.PassOneByteEnd(at);
    // A run of LFs is a run of empty lines.
    if (data[pos] == kLineFeed) {
      const size_t from = pos;
      while (data[pos] == kLineFeed) ++pos;
      lines += static_cast<int64_t>(pos - from);
      marks_at(pos);
    }
    return true;
  }
  // A CR LF ends a plain line, and so does a CR that is followed by anything
  // but a LF, which stays for the next line; that byte must be in the block.
  if (data[at] != kCarriageReturn || at - pos > kMaxLineLength) return false;
  const bool lone_cr = data[at + 1] != kLineFeed;
  if (lone_cr && at + 1 >= fill_) return false;
  if (marks.WatchBefore(at)) return false;
  if (pos + column_ < at && data[pos + column_] == column_byte_) return false;
  ++lines;
  if (!lone_cr) {
    pos = at + 2;
    if (!marks.PassLineEnd(at)) marks_at(pos);
    return true;
  }
  pos = at + 1;
  marks.PassOneByteEnd(at);
  // A run of CRs is a run of empty lines, all but its last ended by a CR
  // that another follows.
  if (data[pos] == kCarriageReturn && data[pos + 1] == kCarriageReturn) {
    const size_t from = pos;
    while (data[pos + 1] == kCarriageReturn) ++pos;
    lines += static_cast<int64_t>(pos - from);
    marks_at(pos);
  }
  return true;
}

// The loop of the fast path, on copies of the reader's state that stay in
// registers. Bytes read through a char pointer may alias anything (the
// compiler must allow that the data is the state itself), so on the members
// each load of the data would wait for the state to be stored first.
template <class Take, bool kLfEnds>
int64_t LineReader::SkipPlainLinesBy() {
  const char* const data = data_;
  const char column_byte = column_byte_;
  const size_t column = column_;
  size_t pos = pos_;
  Marks marks = marks_;
  simd::LineBits bits = Take::Of(*this, marks.word);  // those of the marks' word, whole
  int64_t lines = 0;
  for (;;) {
    // The words that hold no control byte belong to the line from pos.
    while (marks.controls == 0) {
      marks.seen |= marks.watches;
      bits = Take::Of(*this, ++marks.word);
      marks.controls = bits.controls;
      marks.watches = bits.watches;
    }
    if (const int64_t whole = WholeLines<kLfEnds>(bits, marks, pos, data, column, column_byte)) {
      lines += whole;
      marks.seen = 0;
      continue;
    }
    const size_t at = 64 * marks.word + static_cast<size_t>(std::countr_zero(marks.controls));
    if (!OnePlainLine<Take, kLfEnds>(at, marks, bits, pos, lines)) break;
  }
  pos_ = pos;
  marks_ = marks;
  return lines;
}

// Each version of the loop is made whole, with the way of taking the bits
// inside it, for the processor it is meant for.
struct LineReader::NarrowLineBits {
  static simd::LineBits Of(const LineReader& reader, size_t word) {
    return simd::LineBitsOf64(reader.data_ + 64 * word, reader.watch_, reader.column_bits_);
  }
};

[[QUARL_FLATTEN]] int64_t LineReader::SkipPlainLinesNarrow() {
  return SkipPlainLinesBy<NarrowLineBits, false>();
}

[[QUARL_FLATTEN]] int64_t LineReader::SkipPlainLfLinesNarrow() {
  return SkipPlainLinesBy<NarrowLineBits, true>();
}

struct LineReader::WideLineBits {
  [[QUARL_TARGET_AVX2]] static simd::LineBits Of(const LineReader& reader, size_t word) {
    return simd::LineBitsOf64Avx2(reader.data_ + 64 * word, reader.watch_, reader.column_bits_);
  }
};

[[QUARL_FLATTEN, QUARL_TARGET_AVX2]] int64_t LineReader::SkipPlainLinesWide() {
  return SkipPlainLinesBy<WideLineBits, false>();
}

[[QUARL_FLATTEN, QUARL_TARGET_AVX2]] int64_t LineReader::SkipPlainLfLinesWide() {
  return SkipPlainLinesBy<WideLineBits, true>();
}

}  // namespace quarl
