// What threads other than the reader's find out about the lines of a block
// before the reader comes to it (see LineReader::PlanAhead): the lines that
// the reader's user wants to see, among those where a skip over plain lines
// stops; the reader passes the others by counting them.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace quarl {

// Tells the lines that the reader's user wants to see from those it only
// counts, and what each of the first is to the user, so that the user need
// not look at the line again to know. Asked on any thread, for several blocks
// at once.
class LineSorter {
 public:
  // What a line that no sorter saw is: the user sorts it himself.
  static constexpr uint8_t kUnsorted = 0xff;
  virtual ~LineSorter() = default;
  // 0 when the user does not want to see `line`, a line that is not plain
  // (see LineReader::SkipPlainLines); else the user's own tags for it, which
  // are not kUnsorted. `holds_watch` as LineHoldsWatchByte says.
  virtual uint8_t Sort(std::string_view line, bool holds_watch) const = 0;
};

// A line of the block that the skip over plain lines stops at, and that the
// sorter wants.
// A plan holds one for each such line of the block, so it is kept small.
struct PlannedLine {
  static constexpr uint8_t kHoldsWatch = 1;  // it holds the watch byte
  static constexpr uint8_t kInPlace = 2;     // its bytes are those from `start`, as read
  static constexpr uint8_t kOneByteEnd = 4;  // in place, it ends in one byte, not in a CR LF
  uint32_t index;                            // the lines of the block before it
  uint32_t start;                            // its first byte in the block
  uint32_t end;                              // where the line after it starts
  uint8_t flags;
  uint8_t tags;  // the sorter's
  // The bytes of a line in place.
  uint32_t size() const { return end - start - ((flags & kOneByteEnd) != 0 ? 1 : 2); }
};

// The lines of a block up to `end`, the wanted stops among them in order.
// From `end` on the reader reads by itself: it is the end of the block, a
// Ctrl-Z or a line that the rules refuse.
struct LinePlan {
  bool lf_ends = false;  // the block's lines end by the Unix rules
  std::vector<PlannedLine> stops;
  uint32_t lines = 0;  // before `end`
  uint32_t end = 0;
};

}  // namespace quarl
