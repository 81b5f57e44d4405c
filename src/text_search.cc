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

TextList::TextList(std::initializer_list<std::string_view> texts) {
  for (std::string_view text : texts) push_back(text);
}

TextList::TextList(const std::vector<std::string>& texts) {
  for (const std::string& text : texts) push_back(text);
}

void TextList::push_back(std::string_view text) {
  if (block_ == nullptr) {
    block_ = std::make_shared<Block>();
  } else if (block_.use_count() > 1) {
    block_ = std::make_shared<Block>(*block_);
  }
  block_->bytes.append(text);
  block_->ends.push_back(block_->bytes.size());
}

bool operator==(const TextList& a, const TextList& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

TextSet::TextSet(const TextList& texts) {
  for (std::string_view text : texts) {
    if (text.empty()) {
      every_line_ = true;
      return;
    }
  }
  if (texts.size() <= kFewTexts) {
    finders_.reserve(texts.size());
    for (std::string_view text : texts) finders_.emplace_back(text);
    return;
  }
  texts_ = texts;
  if (texts.size() > kMostTexts) {
    one_by_one_ = true;
    return;
  }
  use_automaton_ = true;
  Build();
}

bool TextSet::AnyIn(std::string_view line) const {
  for (std::string_view text : texts_) {
    if (LineContains(line, text)) return true;
  }
  return false;
}

namespace {

// The first bytes of a text as one number, the first byte highest, zeros past
// its end: numbers that differ are in the order of their texts.
uint64_t KeyOf(std::string_view text) {
  uint64_t key = 0;
  for (size_t i = 0; i < sizeof key; ++i) {
    key = key << 8 | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0);
  }
  return key;
}

}  // namespace

// The texts in byte order (std::string_view compares its bytes as unsigned
// char), less those that begin with another text: wherever they stand, that
// one stands too. Each text is sorted with its key, so that only texts that
// share their first eight bytes are compared in full.
std::vector<uint64_t> TextSet::SortTexts() {
  static_assert(kKeyLength == 8, "a key is one 64-bit number");
  struct Keyed {
    uint64_t key;
    uint32_t text;
    uint32_t size;
  };
  std::vector<Keyed> keyed(texts_.size());
  for (uint32_t i = 0; i < keyed.size(); ++i) {
    // (Past the key, sizes are only compared in full.)
    const size_t size = std::min<size_t>(texts_[i].size(), UINT32_MAX);
    keyed[i] = {KeyOf(texts_[i]), i, static_cast<uint32_t>(size)};
  }
  const auto rest = [this](const Keyed& k) { return texts_[k.text].substr(kKeyLength); };
  std::sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
    if (a.key != b.key) return a.key < b.key;
    // Alike up to the end of the shorter one, when that ends within the key.
    if (std::min(a.size, b.size) <= kKeyLength) return a.size < b.size;
    return rest(a) < rest(b);
  });
  // The texts that begin with a text follow it, before any other.
  const auto begins = [&](const Keyed& shorter, const Keyed& text) {
    if (shorter.size > text.size) return false;
    if (shorter.size < kKeyLength) return (shorter.key ^ text.key) >> (64 - 8 * shorter.size) == 0;
    return shorter.key == text.key && rest(text).starts_with(rest(shorter));
  };
  size_t kept = 0;
  for (const Keyed& text : keyed) {
    if (kept == 0 || !begins(keyed[kept - 1], text)) keyed[kept++] = text;
  }
  keyed.resize(kept);
  std::vector<uint64_t> keys(kept);
  sorted_.resize(kept);
  for (size_t i = 0; i < kept; ++i) {
    keys[i] = keyed[i].key;
    sorted_[i] = keyed[i].text;
  }
  return keys;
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
void TextSet::Build() {
  const std::vector<uint64_t> keys = SortTexts();
  Reserve(keys);
  // The states of one depth, then those of the next: a state's number is its
  // place in this order.
  std::vector<Run> depth = {{0, static_cast<uint32_t>(sorted_.size()), 0}};
  std::vector<Run> deeper;
  fallback_.push_back(0);
  first_edge_.push_back(0);
  for (uint32_t state = 0; !depth.empty(); depth.swap(deeper), deeper.clear()) {
    for (const Run run : depth) {
      // States are never deeper than a key, whose bytes are its number's.
      const auto byte_of = [&](uint64_t key) {
        return static_cast<unsigned char>(key >> (56 - 8 * run.depth));
      };
      for (uint32_t from = run.from; from < run.to;) {
        // Every text of the run is longer than the state: a state that a text
        // ends at is kFound, which has no run.
        const unsigned char byte = byte_of(keys[from]);
        const auto same = [&](uint64_t key) { return byte_of(key) == byte; };
        const uint32_t to = static_cast<uint32_t>(
            std::partition_point(keys.begin() + from, keys.begin() + run.to, same) - keys.begin());
        edge_byte_.push_back(byte);
        edge_to_.push_back(Child(state, byte, {from, to, run.depth + 1}, deeper));
        from = to;
      }
      first_edge_.push_back(static_cast<uint32_t>(edge_byte_.size()));
      if (state < kFullRows) AddRow(state);
      ++state;
    }
  }
}

// Room for the most the automaton of these keys can take, so that no array of
// it is copied as it grows (room that is never written to costs no memory).
// Two keys that begin with the same d bytes share the states of the first d
// bytes, up to the deepest states; each text is in at most one group.
void TextSet::Reserve(const std::vector<uint64_t>& keys) {
  size_t states = 1;
  unsigned shared_before = 0;
  for (size_t i = 1; i < keys.size(); ++i) {
    const unsigned shared = std::min(
        static_cast<unsigned>(std::countl_zero(keys[i] ^ keys[i - 1])) / 8, kKeyLength - 1);
    if (shared > shared_before) states += shared - shared_before;
    shared_before = shared;
  }
  const size_t edges = states - 1 + keys.size();
  fallback_.reserve(states);
  first_edge_.reserve(states + 1);
  edge_byte_.reserve(edges);
  edge_to_.reserve(edges);
  groups_.reserve(keys.size());
  rows_.reserve(std::min<size_t>(states, kFullRows) * 256);
}

// What the edge from the state on the byte leads to, for the texts of the run
// (which begin with the state's bytes and the byte): a new state, a new key's
// group or kFound.
uint32_t TextSet::Child(uint32_t state, unsigned char byte, Run run, std::vector<Run>& deeper) {
  if (run.to - run.from == 1 && texts_[sorted_[run.from]].size() == run.depth) return kFound;
  // The longest proper ending of the child's bytes that is a state or a key.
  const uint32_t ending = state == 0 ? 0 : Step(fallback_[state], byte);
  // Ending in a text means holding it.
  if (ending == kFound) return kFound;
  uint32_t fallback = ending & kNumber;
  uint32_t output = kNoGroup;
  if ((ending & kGroup) != 0) {
    output = fallback;
    fallback = groups_[output].fallback;
  } else if ((ending & kMarked) != 0) {
    output = OutputOf(fallback);
  }
  // Where the texts part, or share the whole key, the rest is compared.
  if (run.to - run.from == 1 || run.depth == kKeyLength) {
    groups_.push_back({run.from, run.to, fallback, output, run.depth});
    return kMarked | kGroup | static_cast<uint32_t>(groups_.size() - 1);
  }
  const uint32_t child = static_cast<uint32_t>(fallback_.size());
  deeper.push_back(run);
  fallback_.push_back(fallback);
  if (output == kNoGroup) return child;
  outputs_.push_back({child, output});
  return kMarked | child;
}

// The row of a state whose edges are all there; its fallback is shorter, so
// its row is there too.
void TextSet::AddRow(uint32_t state) {
  rows_.resize(size_t{state + 1} * 256);
  for (unsigned byte = 0; byte < 256; ++byte) {
    const uint32_t edge = Edge(state, static_cast<unsigned char>(byte));
    rows_[size_t{state} * 256 + byte] = edge != kNone ? edge
                                        : state == 0  ? 0
                                                     : rows_[size_t{fallback_[state]} * 256 + byte];
  }
  full_rows_ = state + 1;
}

uint32_t TextSet::OutputOf(uint32_t state) const {
  return std::lower_bound(outputs_.begin(), outputs_.end(), std::pair{state, uint32_t{0}})->second;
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

// Whether the rest of the line begins with the rest of a text of the group.
// The rests are in byte order, and none begins another (no text begins with
// another), so only the last rest not after the line's can be one it begins
// with: a later one that it began with would come after that one's.
bool TextSet::GroupGoesOn(const Group& group, std::string_view rest) const {
  const auto tail = [&](uint32_t text) { return texts_[text].substr(group.depth); };
  const uint32_t* const first = sorted_.data() + group.from;
  const uint32_t* const last = sorted_.data() + group.to;
  const uint32_t* const after = std::upper_bound(
      first, last, rest, [&](std::string_view line, uint32_t text) { return line < tail(text); });
  return after != first && rest.starts_with(tail(after[-1]));
}

bool TextSet::AutomatonFinds(std::string_view line) const {
  uint32_t state = 0;
  for (size_t at = 0; at < line.size(); ++at) {
    const uint32_t next = Step(state, static_cast<unsigned char>(line[at]));
    if (next < kMarked) {
      state = next;
      continue;
    }
    if (next == kFound) return true;
    // Keys end here: the one of the group reached, or of the state, and the
    // keys that it ends with.
    const uint32_t number = next & kNumber;
    const bool group_reached = (next & kGroup) != 0;
    state = group_reached ? groups_[number].fallback : number;
    for (uint32_t group = group_reached ? number : OutputOf(number); group != kNoGroup;
         group = groups_[group].next) {
      if (GroupGoesOn(groups_[group], line.substr(at + 1))) return true;
    }
  }
  return false;
}

}  // namespace quarl
