// Searching lines for texts, byte for byte and case and all: one text at a
// time, or a whole set of them in one pass over the line.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "simd.h"

namespace quarl {

// Whether the text occurs in the line, byte for byte and case and all. The
// empty text occurs in every line but an empty one.
bool LineContains(std::string_view line, std::string_view text);

// One text looked for in many lines: In(line) is LineContains(line, text),
// with what depends on the text alone worked out once. Sixteen places of the
// line are tested at a time where the processor allows it.
class TextFinder {
 public:
  explicit TextFinder(std::string_view text);
  bool In(std::string_view line) const {
    if constexpr (simd::kSixteenAtOnce) {
      // Most lines are short and hold the text nowhere: a line of 16 to 64
      // places with no place where both the text's second and last byte stand
      // is settled here, without a branch on its length. (For a line of fewer
      // places the difference wraps around to a large number.)
      const size_t size = text_.size();
      if (size >= 2 && line.size() - (size + kGroup - 1) <= 3 * kGroup &&
          FewPlacesPass(line) == 0) {
        return false;
      }
    }
    return Search(line);
  }

 private:
  static constexpr size_t kGroup = 16;
  bool Search(std::string_view line) const;
  // One bit for each place at, ..., at + 15 where the text's second and last
  // byte stand; the loads reach at + size() + 14. The second byte rather than
  // the first: a text that begins with a bracket, as area entries do, would
  // find the brackets of nearly every transfer line.
  uint32_t Pairs(const char* at) const {
    return simd::PairsOf16(at + 1, second_, at + text_.size() - 1, last_);
  }
  // The places of a line of 16 to 64 places, in four groups of 16: the later
  // groups move back so as not to pass the last place, which ends the last.
  uint32_t FewPlacesPass(std::string_view line) const {
    const size_t last_group = line.size() - text_.size() - (kGroup - 1);
    const char* const start = line.data();
    return Pairs(start) | Pairs(start + std::min(kGroup, last_group)) |
           Pairs(start + std::min(2 * kGroup, last_group)) | Pairs(start + last_group);
  }
  std::string text_;
  // The text's first, second and last byte, each repeated over 16 bytes.
  simd::RepeatedByte first_;
  simd::RepeatedByte second_;
  simd::RepeatedByte last_;
};

// Many texts looked for in many lines: In(line) is whether LineContains(line,
// text) holds for some text of the set, and false for an empty set.
//
// A handful of texts are searched for one after another, each by its own
// finder, which skips sixteen places at a time; that is the fastest way for
// the few texts a board usually has. More texts are followed together by an
// automaton (Aho-Corasick) that takes each byte of the line once, so that a
// line costs the same whether the set holds ten texts or ten thousand. The
// constructor makes that choice, and nothing else does.
class TextSet {
 public:
  explicit TextSet(const std::vector<std::string>& texts);
  bool In(std::string_view line) const {
    if (every_line_) return !line.empty();
    if (use_automaton_) return AutomatonFinds(line);
    for (const TextFinder& finder : finders_) {
      if (finder.In(line)) return true;
    }
    return false;
  }

  // Up to this many texts get a finder each.
  static constexpr size_t kFewTexts = 16;

 private:
  // The automaton's states are the beginnings of the texts, state 0 the empty
  // one. Reading a byte leads to the longest beginning that the bytes read so
  // far end with. As soon as that holds a whole text the answer is known, so
  // every state that would hold one is the single state kFound, and nothing
  // is built beyond it.
  static constexpr uint32_t kFound = UINT32_MAX;
  static constexpr uint32_t kNone = UINT32_MAX - 1;
  // The first states, the shallowest, take most of the steps: each gets a
  // full row of 256 next states. The others keep only their own edges, sorted
  // by byte, and fall back to the state of their longest proper ending (their
  // fallback) for the bytes they have no edge for.
  static constexpr uint32_t kFullRows = 512;

  void Build(std::vector<std::string_view> texts);
  uint32_t Edge(uint32_t state, unsigned char byte) const;  // kNone when there is none
  uint32_t Step(uint32_t state, unsigned char byte) const;
  bool AutomatonFinds(std::string_view line) const;

  bool every_line_ = false;  // an empty text is in the set
  bool use_automaton_ = false;
  std::vector<TextFinder> finders_;
  std::vector<uint32_t> rows_;        // 256 next states for each of the first states
  uint32_t full_rows_ = 0;            // how many states have a row
  std::vector<uint32_t> first_edge_;  // state s has edges first_edge_[s] to first_edge_[s + 1]
  std::vector<unsigned char> edge_byte_;
  std::vector<uint32_t> edge_to_;
  std::vector<uint32_t> fallback_;
};

}  // namespace quarl
