// Searching lines for texts, byte for byte and case and all: one text at a
// time, or a whole set of them in one pass over the line.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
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

// Texts kept end to end in one block of bytes: a text costs its bytes and one
// number. Copies share the block; a list that is added to while shared first
// makes a block of its own.
class TextList {
 public:
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;
    const_iterator() = default;
    const_iterator(const TextList* list, size_t at) : list_(list), at_(at) {}
    std::string_view operator*() const { return (*list_)[at_]; }
    const_iterator& operator++() {
      ++at_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++at_;
      return before;
    }
    bool operator==(const const_iterator& other) const { return at_ == other.at_; }

   private:
    const TextList* list_ = nullptr;
    size_t at_ = 0;
  };
  using iterator = const_iterator;
  using value_type = std::string_view;

  TextList() = default;
  TextList(std::initializer_list<std::string_view> texts);
  // A list of strings is a list of texts wherever one is asked for.
  TextList(const std::vector<std::string>& texts);  // NOLINT(google-explicit-constructor)

  void push_back(std::string_view text);
  size_t size() const { return block_ == nullptr ? 0 : block_->ends.size(); }
  bool empty() const { return size() == 0; }
  std::string_view operator[](size_t i) const {
    const size_t begin = i == 0 ? 0 : block_->ends[i - 1];
    return {block_->bytes.data() + begin, block_->ends[i] - begin};
  }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }
  friend bool operator==(const TextList& a, const TextList& b);

 private:
  struct Block {
    std::string bytes;
    std::vector<size_t> ends;  // text i ends where text i + 1 begins
  };
  std::shared_ptr<Block> block_;
};

// Many texts looked for in many lines: In(line) is whether LineContains(line,
// text) holds for some text of the set, and false for an empty set.
//
// A handful of texts are searched for one after another, each by its own
// finder, which skips sixteen places at a time; that is the fastest way for
// the few texts a board usually has. More texts are followed together by an
// automaton (Aho-Corasick) that takes each byte of the line once, so that a
// line costs about the same whether the set holds ten texts or ten thousand.
// The constructor makes that choice, and nothing else does.
class TextSet {
 public:
  // The set keeps a copy of the list, which shares the list's bytes.
  explicit TextSet(const TextList& texts);
  bool In(std::string_view line) const {
    if (every_line_) return !line.empty();
    if (use_automaton_) return AutomatonFinds(line);
    if (one_by_one_) return AnyIn(line);
    for (const TextFinder& finder : finders_) {
      if (finder.In(line)) return true;
    }
    return false;
  }

  // Up to this many texts get a finder each.
  static constexpr size_t kFewTexts = 16;
  // The automaton follows texts up to this many bytes; where texts share a
  // longer beginning, the rest of each is compared with the line instead.
  static constexpr uint32_t kKeyLength = 8;

 private:
  // The automaton follows the beginnings of the texts, less the texts that
  // begin with another (which they hold). Its states are the beginnings
  // shorter than kKeyLength that two texts or more share, state 0 the empty
  // one. A key is a beginning where a text parts from all others, or its first
  // kKeyLength bytes; the texts that begin with a key are its group. Reading a
  // byte leads to the longest state or key that the bytes read so far end
  // with; where a key ends, the line must go on with the rest of a text of its
  // group. A key that is a whole text is the answer itself: it, and every
  // state that ends with it, is the single value kFound, and nothing is built
  // beyond it. So the automaton costs some tens of bytes a text beside the
  // texts' own bytes (which it shares with the list), however long they are.
  //
  // A step leads to a state's number, to kFound, or, where keys end, to a
  // number marked with kMarked: a key's group (kGroup set too) or a state that
  // ends with a key (OutputOf names the longest such key). A group has no
  // edges: the steps from its key are those from its fallback.
  static constexpr uint32_t kFound = UINT32_MAX;
  static constexpr uint32_t kNone = UINT32_MAX - 1;
  static constexpr uint32_t kMarked = uint32_t{1} << 31;
  static constexpr uint32_t kGroup = uint32_t{1} << 30;
  static constexpr uint32_t kNumber = kGroup - 1;
  static constexpr uint32_t kNoGroup = UINT32_MAX;
  // More texts than this are searched for one by one: the automaton's numbers
  // would not hold their states.
  static constexpr size_t kMostTexts = size_t{1} << 27;
  // The first states, the shallowest, take most of the steps: each gets a
  // full row of 256 next states. The others keep only their own edges, sorted
  // by byte, and fall back to the state of their longest proper ending (their
  // fallback) for the bytes they have no edge for.
  static constexpr uint32_t kFullRows = 512;

  struct Run {
    uint32_t from, to;  // the texts (in sorted_) that begin with the bytes
    uint32_t depth;     // how many bytes that is
  };
  struct Group {
    uint32_t from, to;  // its texts in sorted_
    uint32_t fallback;  // the longest state that the key ends with
    uint32_t next;      // the group of the longest key that the key ends with
    uint32_t depth;     // the key's length
  };

  std::vector<uint64_t> SortTexts();
  void Build();
  void Reserve(const std::vector<uint64_t>& keys);
  uint32_t Child(uint32_t state, unsigned char byte, Run run, std::vector<Run>& deeper);
  void AddRow(uint32_t state);
  uint32_t Edge(uint32_t state, unsigned char byte) const;  // kNone when there is none
  uint32_t Step(uint32_t state, unsigned char byte) const;
  uint32_t OutputOf(uint32_t state) const;  // for a marked state
  bool AutomatonFinds(std::string_view line) const;
  bool GroupGoesOn(const Group& group, std::string_view rest) const;
  bool AnyIn(std::string_view line) const;

  bool every_line_ = false;  // an empty text is in the set
  bool use_automaton_ = false;
  bool one_by_one_ = false;
  std::vector<TextFinder> finders_;
  TextList texts_;                    // for the automaton, and one by one
  std::vector<uint32_t> sorted_;      // the texts in byte order
  std::vector<uint32_t> rows_;        // 256 next states for each of the first states
  uint32_t full_rows_ = 0;            // how many states have a row
  std::vector<uint32_t> first_edge_;  // state s has edges first_edge_[s] to first_edge_[s + 1]
  std::vector<unsigned char> edge_byte_;
  std::vector<uint32_t> edge_to_;
  std::vector<uint32_t> fallback_;
  // For each marked state, by number, the group of its longest ending key.
  std::vector<std::pair<uint32_t, uint32_t>> outputs_;
  std::vector<Group> groups_;
};

}  // namespace quarl
