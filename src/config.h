// QUARL.CFG: the board's name on its first line, then one exclusion text a line.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "console.h"
#include "files.h"

namespace quarl {

inline constexpr std::string_view kConfigFileName = "QUARL.CFG";

struct Configuration {
  std::string bbs_name;
  std::vector<std::string> exclusions;  // in file order; blank lines are entries too
  bool exclusion_active = false;        // set when the file has a second line

  // True when some entry occurs in the line (an empty entry occurs in any line
  // but an empty one). Always false while exclusion_active is not set.
  bool Excludes(std::string_view line) const;
};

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
#ifdef __SSE2__
    // Most lines are short and hold the text nowhere: a line of 16 to 64
    // places with no place where both the text's second and last byte stand
    // is settled here, without a branch on its length. (For a line of fewer
    // places the difference wraps around to a large number.)
    const size_t size = text_.size();
    if (size >= 2 && line.size() - (size + kGroup - 1) <= 3 * kGroup && FewPlacesPass(line) == 0) {
      return false;
    }
#endif
    return Search(line);
  }

 private:
  static constexpr size_t kGroup = 16;
  bool Search(std::string_view line) const;
#ifdef __SSE2__
  // One bit for each place at, ..., at + 15 where the text's second and last
  // byte stand; the loads reach at + size() + 14. The second byte rather than
  // the first: a text that begins with a bracket, as area entries do, would
  // find the brackets of nearly every transfer line.
  uint32_t Pairs(const char* at) const {
    const __m128i seconds = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
    const __m128i lasts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + text_.size() - 1));
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_and_si128(
        _mm_cmpeq_epi8(seconds, _mm_load_si128(reinterpret_cast<const __m128i*>(second_))),
        _mm_cmpeq_epi8(lasts, _mm_load_si128(reinterpret_cast<const __m128i*>(last_))))));
  }
  // The places of a line of 16 to 64 places, in four groups of 16: the later
  // groups move back so as not to pass the last place, which ends the last.
  uint32_t FewPlacesPass(std::string_view line) const {
    const size_t last_group = line.size() - text_.size() - (kGroup - 1);
    const char* const start = line.data();
    return Pairs(start) | Pairs(start + std::min(kGroup, last_group)) |
           Pairs(start + std::min(2 * kGroup, last_group)) | Pairs(start + last_group);
  }
#endif
  std::string text_;
  // The text's first, second and last byte, each repeated over 16 bytes.
  alignas(16) unsigned char first_[16];
  alignas(16) unsigned char second_[16];
  alignas(16) unsigned char last_[16];
};

// The exclusion test of a configuration, for the many lines of a log: each
// entry's finder is made once.
class ExclusionTest {
 public:
  explicit ExclusionTest(const Configuration& config);
  bool Excludes(std::string_view line) const {
    for (const TextFinder& entry : entries_) {
      if (entry.In(line)) return true;
    }
    return false;
  }

 private:
  std::vector<TextFinder> entries_;  // empty while no exclusion is active
};

// Reads the open configuration file, echoing on the console as it goes: the
// banner, then the board, log and bulletin lines, then the areas.
Configuration ReadConfiguration(LineReader& file, Console& console, std::string_view log_path,
                                std::string_view bulletin_base);

}  // namespace quarl
