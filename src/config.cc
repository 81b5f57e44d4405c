#include "config.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

namespace {

#ifdef __SSE2__
// The places at, ..., at + 15 where the text's first, second and last byte
// match, one bit each. The loads reach at + size + 14.
inline uint32_t Candidates(const char* at, size_t size, const unsigned char* first,
                           const unsigned char* second, const unsigned char* last) {
  auto load = [](const void* from) { return _mm_loadu_si128(static_cast<const __m128i*>(from)); };
  auto repeated = [](const unsigned char* from) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(from));
  };
  const __m128i heads = _mm_cmpeq_epi8(load(at), repeated(first));
  const __m128i seconds = _mm_cmpeq_epi8(load(at + 1), repeated(second));
  const __m128i tails = _mm_cmpeq_epi8(load(at + size - 1), repeated(last));
  return static_cast<uint32_t>(
      _mm_movemask_epi8(_mm_and_si128(_mm_and_si128(heads, seconds), tails)));
}
#endif

}  // namespace

TextFinder::TextFinder(std::string_view text) : text_(text) {
  const unsigned char first = text.empty() ? 0 : text.front();
  std::memset(first_, first, sizeof first_);
  std::memset(second_, text.size() < 2 ? 0 : text[1], sizeof second_);
  std::memset(last_, text.empty() ? 0 : text.back(), sizeof last_);
}

// Group by group, where a group fits in the line, each place where the first,
// second and last byte stand compared whole.
bool TextFinder::Search(std::string_view line) const {
#ifdef __SSE2__
  const size_t size = text_.size();
  if (size < 2 || line.size() < size + kGroup - 1) return LineContains(line, text_);
  const char* const start = line.data();
  const size_t last_group = line.size() - size - (kGroup - 1);
  for (size_t at = 0;; at += kGroup) {
    if (at > last_group) at = last_group;
    for (uint32_t marks = Candidates(start + at, size, first_, second_, last_); marks != 0;
         marks &= marks - 1) {
      const size_t place = at + static_cast<size_t>(std::countr_zero(marks));
      if (std::memcmp(start + place, text_.data(), size) == 0) return true;
    }
    if (at == last_group) return false;
  }
#else
  return LineContains(line, text_);
#endif
}

ExclusionTest::ExclusionTest(const Configuration& config) {
  if (!config.exclusion_active) return;
  entries_.reserve(config.exclusions.size());
  for (const std::string& entry : config.exclusions) entries_.emplace_back(entry);
}

bool Configuration::Excludes(std::string_view line) const {
  return ExclusionTest(*this).Excludes(line);
}

Configuration ReadConfiguration(LineReader& file, Console& console, std::string_view log_path,
                                std::string_view bulletin_base) {
  Configuration config;
  ShowBanner(console);
  // The name line is read before any end test, so an empty file fails here,
  // after the banner.
  config.bbs_name.assign(file.ReadLine());
  ShowRunInfo(console, config.bbs_name, log_path, bulletin_base);
  if (file.AtEnd()) {
    ShowAllAreas(console);
    return config;
  }
  config.exclusion_active = true;
  while (!file.AtEnd()) {
    const std::string& entry = config.exclusions.emplace_back(file.ReadLine());
    ShowAreaLine(console, entry);
  }
  return config;
}

}  // namespace quarl
