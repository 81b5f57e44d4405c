// The ProgressLine, "  *  Processing line  N    *  ", that the scan shows for
// every line of the log, kept as one text whose number is rewritten in place.
#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "simd.h"

namespace quarl {

// Where the console shows it.
inline constexpr int kProgressRow = 10;
inline constexpr int kProgressColumn = 25;

// The scan redraws the line for every line of the log, nearly always with the
// number one above the last. The text for that number is made ready once the
// last line has been used, so that the line is there at once when it is asked
// for.
class ProgressText {
  static constexpr std::string_view kLead = "  *  Processing line ";
  static constexpr std::string_view kTail = "*  ";
  static constexpr ptrdiff_t kField = 7;

 public:
  ProgressText() {
    std::memcpy(text_, kLead.data(), kLead.size());
    Format(1);
  }

  // Whether the text shows n already.
  bool ReadyFor(int64_t n) const { return n == ready_; }
  // The line for n, followed in memory by CR LF; valid until PrepareNext.
  std::string_view For(int64_t n) {
    if (n != ready_) Format(n);
    return {text_, size_};
  }
  // The line of the last For and its CR LF.
  std::string_view WithLineEnd() const { return {text_, size_ + 2}; }
  // Makes the line ready for the number one above the last For.
  void PrepareNext() {
    // Mostly only the last digit changes. (The one compare asks for a number
    // from 0 to one below the largest.)
    if (static_cast<uint64_t>(ready_) < INT64_MAX && text_[digits_end_ - 1] != '9') {
      ++text_[digits_end_ - 1];
      ++ready_;
      return;
    }
    PrepareNextByDigits();
  }

  // How many lines from the one the text shows on differ from it only in the
  // last digit: up to 10. None for a negative number.
  int64_t LinesByLastDigit() const {
    if (ready_ < 0) return 0;
    return std::min<int64_t>('9' - text_[digits_end_ - 1] + 1, INT64_MAX - ready_);
  }
  // Writes the lines for k numbers from the one the text shows on, k at most
  // LinesByLastDigit(), each with its CR LF, as fixed-size copies that may
  // reach kCopy bytes past the last line's start; returns the end of the
  // last. The text then shows the number after them.
  static constexpr size_t kCopy = simd::kLineCopy;
  char* WriteRun(char* out, int64_t k);

  // The longest line: the lead, a sign and 19 digits, and the tail.
  static constexpr size_t kLongest = kLead.size() + 1 + 19 + kTail.size();

 private:
  // A carry, a number that needs one more digit, or a negative number.
  void PrepareNextByDigits();
  // Adds one to the digits, in place; false when that needs one more digit,
  // which may move the tail.
  bool Increment();
  void Format(int64_t n);

  int64_t ready_ = 0;      // the number the text shows
  size_t digits_end_ = 0;  // just after its last digit
  size_t size_ = 0;        // of the line without its CR LF
  // The longest line, its CR LF, and room for a copy of a fixed size.
  char text_[64] = {};
  static_assert(kLongest + 2 <= kCopy && kCopy <= sizeof text_);
};

inline char* ProgressText::WriteRun(char* out, int64_t k) {
  out = simd::NumberedCopies(out, text_, size_ + 2, digits_end_ - 1, k);
  // Then the text for the next number: a carry into the tens is made here,
  // as every tenth line needs it.
  char* const digit = text_ + digits_end_ - 1;
  const char last = static_cast<char>(*digit + (k - 1));
  if (last != '9') {
    *digit = static_cast<char>(last + 1);
    ready_ += k;
  } else if (digit[-1] >= '0' && digit[-1] < '9') {
    *digit = '0';
    ++digit[-1];
    ready_ += k;
  } else {
    *digit = last;
    ready_ += k - 1;
    PrepareNextByDigits();
  }
  return out;
}

}  // namespace quarl
