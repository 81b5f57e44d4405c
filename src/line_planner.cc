// Planning blocks ahead: where a block may end, and what a reader of its own
// finds in it, by the same skip and the same rules as the reader that comes
// to it later.
#include <cstdint>
#include <string_view>
#include <utility>

#include "line_reader.h"

namespace quarl {

namespace {

constexpr char kLineFeed = '\n';

// The one block of the planner's reader.
class OneBlock final : public ByteSource {
 public:
  OneBlock(const char* data, size_t size) : block_{data, size} {}
  SourceBlock NextBlock() override { return std::exchange(block_, {block_.data, 0}); }

 private:
  SourceBlock block_;
};

}  // namespace

// The file's first CR, LF or Ctrl-Z tells its rules, as it tells the reader.
bool LineReader::Planner::LearnRules(const char* data, size_t size) {
  const std::string_view bytes(data, size);
  const size_t at = bytes.find_first_of("\r\n\x1a");
  if (at == std::string_view::npos) return false;
  lf_ends_ = bytes[at] == kLineFeed;
  return true;
}

// A LF ends a line of a Unix file. In a DOS file a CR ends a line, and the LF
// right after it is part of the line end, except where the CR comes right
// after a lone LF (a zero byte between them changes nothing); so the LF of a
// CR LF that follows any other byte surely ends a line.
size_t LineReader::Planner::FirstLineStart(const char* data, size_t size) const {
  const std::string_view bytes(data, size);
  for (size_t at = bytes.find(kLineFeed); at != std::string_view::npos;
       at = bytes.find(kLineFeed, at + 1)) {
    if (lf_ends_) return at + 1;
    if (at >= 2 && bytes[at - 1] == '\r' && bytes[at - 2] != kLineFeed && bytes[at - 2] != '\0') {
      return at + 1;
    }
  }
  return size;
}

// The reader of the block skips and reads as the reader that comes to it
// will: each line the skip stops at and the sorter wants is a stop of the
// plan. A line that the rules refuse ends the plan before it, for that
// reader to meet itself.
void LineReader::Planner::Plan(const char* data, size_t size, LinePlan& plan) const {
  OneBlock block(data, size);
  LineReader reader(block, false, name_);
  plan.lf_ends = lf_ends_;
  reader.ends_known_ = true;
  reader.lf_ends_ = lf_ends_;
  reader.set_interest(interest_);
  plan.stops.clear();
  uint32_t index = 0;
  size_t end = 0;
  while (!reader.AtEnd()) {
    index += static_cast<uint32_t>(reader.SkipPlainLines());
    end = reader.pos_;
    if (reader.AtEnd()) break;
    std::string_view line;
    uint8_t flags = PlannedLine::kInPlace;
    if (!reader.ReadLineInPlace(&line)) {
      flags = 0;
      try {
        line = reader.ReadLineByRules();
      } catch (const Error&) {
        break;
      }
    }
    if (reader.holds_watch_) flags |= PlannedLine::kHoldsWatch;
    if ((flags & PlannedLine::kInPlace) != 0 && reader.pos_ - end - line.size() == 1) {
      flags |= PlannedLine::kOneByteEnd;
    }
    if (const uint8_t tags = sorter_.Sort(line, reader.holds_watch_); tags != 0) {
      plan.stops.push_back(
          {index, static_cast<uint32_t>(end), static_cast<uint32_t>(reader.pos_), flags, tags});
    }
    ++index;
    end = reader.pos_;
  }
  plan.lines = index;
  plan.end = static_cast<uint32_t>(end);
}

}  // namespace quarl
