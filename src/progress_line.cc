#include "progress_line.h"

#include <charconv>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace quarl {

char* ProgressText::WriteRun(char* out, int64_t k) {
  const size_t size = size_ + 2;
#ifdef __SSE2__
  // The lines differ in one byte, so they are made in registers: one added
  // to that byte of the copy for each line.
  auto load = [](const char* from) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  };
  const char* const one = kOneAt.data() + (kCopy - (digits_end_ - 1));
  __m128i a = load(text_), b = load(text_ + 16), c = load(text_ + 32);
  const __m128i one_a = load(one), one_b = load(one + 16), one_c = load(one + 32);
  for (int64_t i = 0; i < k; ++i) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), b);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), c);
    out += size;
    a = _mm_add_epi8(a, one_a);
    b = _mm_add_epi8(b, one_b);
    c = _mm_add_epi8(c, one_c);
  }
#else
  for (int64_t i = 0; i < k; ++i) {
    std::memcpy(out, text_, kCopy);
    out[digits_end_ - 1] = static_cast<char>(out[digits_end_ - 1] + i);
    out += size;
  }
#endif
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
