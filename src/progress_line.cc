#include "progress_line.h"

#include <charconv>

namespace quarl {

void ProgressText::PrepareNextByDigits() {
  if (ready_ == INT64_MAX) return;
  if (ready_ >= 0 && Increment()) {
    ++ready_;
  } else {
    Format(ready_ + 1);
  }
}

bool ProgressText::Increment() {
  for (char* digit = text_ + digits_end_ - 1; digit > text_ + kLead.size(); --digit) {
    if (*digit != '9') {
      ++*digit;
      return true;
    }
    *digit = '0';
  }
  return false;
}

void ProgressText::Format(int64_t n) {
  char* out = text_ + kLead.size();
  char* const number = out;
  if (n >= 0) *out++ = ' ';  // the sign position
  out = std::to_chars(out, text_ + sizeof text_, n).ptr;
  digits_end_ = static_cast<size_t>(out - text_);
  // The number and its blanks fill a field of 7; a longer number just makes
  // the line longer.
  for (ptrdiff_t length = out - number; length < kField; ++length) *out++ = ' ';
  std::memcpy(out, kTail.data(), kTail.size());
  out += kTail.size();
  size_ = static_cast<size_t>(out - text_);
  std::memcpy(out, "\r\n", 2);
  ready_ = n;
}

}  // namespace quarl
