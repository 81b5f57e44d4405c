#include "text_search.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace quarl {

bool LineContains(std::string_view line, std::string_view text) {
  if (text.empty()) return !line.empty();
  if (text.size() > line.size()) return false;
  // Most places where the first byte matches fail on the second; only the
  // rest goes to a full compare.
  const char* at = line.data();
  const char* const last = line.data() + (line.size() - text.size());
  while (at <= last) {
    at = static_cast<const char*>(std::memchr(at, text[0], last - at + 1));
    if (at == nullptr) return false;
    if (text.size() == 1 ||
        (at[1] == text[1] && std::memcmp(at + 2, text.data() + 2, text.size() - 2) == 0)) {
      return true;
    }
    ++at;
  }
  return false;
}

TextFinder::TextFinder(std::string_view text) : text_(text) {
  first_ = simd::RepeatedByte(text.empty() ? 0 : text.front());
  second_ = simd::RepeatedByte(text.size() < 2 ? 0 : text[1]);
  last_ = simd::RepeatedByte(text.empty() ? 0 : text.back());
}

// Group by group, where a group fits in the line, each place where the first,
// second and last byte stand compared whole.
bool TextFinder::Search(std::string_view line) const {
  if constexpr (!simd::kSixteenAtOnce) return LineContains(line, text_);
  const size_t size = text_.size();
  if (size < 2 || line.size() < size + kGroup - 1) return LineContains(line, text_);
  const char* const start = line.data();
  const size_t last_group = line.size() - size - (kGroup - 1);
  for (size_t at = 0;; at += kGroup) {
    if (at > last_group) at = last_group;
    for (uint32_t marks = simd::TriplesOf16(start + at, first_, start + at + 1, second_,
                                            start + at + size - 1, last_);
         marks != 0; marks &= marks - 1) {
      const size_t place = at + static_cast<size_t>(std::countr_zero(marks));
      if (std::memcmp(start + place, text_.data(), size) == 0) return true;
    }
    if (at == last_group) return false;
  }
}

TextSet::TextSet(const std::vector<std::string>& texts) {
  std::vector<std::string_view> kept;
  kept.reserve(texts.size());
  for (const std::string& text : texts) {
    if (text.empty()) every_line_ = true;
    kept.push_back(text);
  }
  if (every_line_) return;
  use_automaton_ = kept.size() > kFewTexts;
  if (use_automaton_) {
    Build(std::move(kept));
  } else {
    finders_.reserve(kept.size());
    for (std::string_view text : kept) finders_.emplace_back(text);
  }
}

uint32_t TextSet::Edge(uint32_t state, unsigned char byte) const {
  const unsigned char* const begin = edge_byte_.data() + first_edge_[state];
  const unsigned char* const end = edge_byte_.data() + first_edge_[state + 1];
  const unsigned char* at =
      end - begin <= 8 ? std::find(begin, end, byte) : std::lower_bound(begin, end, byte);
  if (at == end || *at != byte) return kNone;
  return edge_to_[static_cast<size_t>(at - edge_byte_.data())];
}

// Breadth first, so that a state's fallback, which is shorter, is always
// complete before the state itself is given edges. With the texts sorted, the
// texts that begin with a state's bytes are a run of them, and so are the
// texts of each of its edges, in the order of the edges' bytes.
void TextSet::Build(std::vector<std::string_view> texts) {
  // std::string_view compares its bytes as unsigned char.
  std::sort(texts.begin(), texts.end());
  struct Run {
    uint32_t from, to;  // the texts that begin with the state's bytes
    uint32_t depth;     // how many bytes that is
  };
  std::vector<Run> runs = {{0, static_cast<uint32_t>(texts.size()), 0}};
  fallback_.push_back(0);
  for (uint32_t state = 0; state < runs.size(); ++state) {
    first_edge_.push_back(static_cast<uint32_t>(edge_byte_.size()));
    const Run run = runs[state];
    for (uint32_t from = run.from; from < run.to;) {
      // Every text of the run is longer than the state: a state that a text
      // ends at is kFound, which has no run.
      const unsigned char byte = static_cast<unsigned char>(texts[from][run.depth]);
      uint32_t to = from + 1;
      while (to < run.to && static_cast<unsigned char>(texts[to][run.depth]) == byte) ++to;
      uint32_t next = kFound;
      if (texts[from].size() > run.depth + 1) {
        // The fallback: the longest proper ending that is a state too.
        uint32_t fallback = 0;
        if (state != 0) {
          for (uint32_t shorter = fallback_[state];; shorter = fallback_[shorter]) {
            const uint32_t edge = Edge(shorter, byte);
            if (edge != kNone) {
              fallback = edge;
              break;
            }
            if (shorter == 0) break;
          }
        }
        // Ending in a text means holding it.
        if (fallback != kFound) {
          next = static_cast<uint32_t>(runs.size());
          runs.push_back({from, to, run.depth + 1});
          fallback_.push_back(fallback);
        }
      }
      edge_byte_.push_back(byte);
      edge_to_.push_back(next);
      from = to;
    }
  }
  first_edge_.push_back(static_cast<uint32_t>(edge_byte_.size()));

  full_rows_ = std::min<uint32_t>(static_cast<uint32_t>(runs.size()), kFullRows);
  rows_.resize(size_t{full_rows_} * 256);
  for (uint32_t state = 0; state < full_rows_; ++state) {
    for (unsigned byte = 0; byte < 256; ++byte) {
      const uint32_t edge = Edge(state, static_cast<unsigned char>(byte));
      // A fallback is shorter, so its row is already there.
      rows_[size_t{state} * 256 + byte] = edge != kNone ? edge
                                          : state == 0
                                              ? 0
                                              : rows_[size_t{fallback_[state]} * 256 + byte];
    }
  }
}

// A state without a row falls back until it has an edge for the byte or
// reaches a state with a row; fallbacks are shorter, and state 0 has a row.
uint32_t TextSet::Step(uint32_t state, unsigned char byte) const {
  for (; state >= full_rows_; state = fallback_[state]) {
    const uint32_t edge = Edge(state, byte);
    if (edge != kNone) return edge;
  }
  return rows_[size_t{state} * 256 + byte];
}

bool TextSet::AutomatonFinds(std::string_view line) const {
  uint32_t state = 0;
  for (const char c : line) {
    state = Step(state, static_cast<unsigned char>(c));
    if (state == kFound) return true;
  }
  return false;
}

}  // namespace quarl
