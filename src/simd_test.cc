#include "simd.h"

#include <gtest/gtest.h>

#include <string>

namespace quarl::simd {
namespace {

// ---------------------------------------------------------------------------
// The console

// The copies as written out by hand: the text again and again, one more
// added to the chosen byte each time.
std::string CopiesByHand(const std::string& text, size_t stride, size_t digit, int count) {
  std::string bytes(count * stride + kLineCopy, '\0');
  for (int i = 0; i < count; ++i) {
    bytes.replace(i * stride, kLineCopy, text, 0, kLineCopy);
    bytes[i * stride + digit] = static_cast<char>(text[digit] + i);
  }
  return bytes;
}

std::string CopiesBy(char* (*copies)(char*, const char*, size_t, size_t, int64_t),
                     const std::string& text, size_t stride, size_t digit, int count) {
  std::string bytes(count * stride + kLineCopy, '\0');
  char* const end = copies(bytes.data(), text.data(), stride, digit, count);
  EXPECT_EQ(end, bytes.data() + count * stride);
  return bytes;
}

TEST(NumberedCopiesTest, EveryVersionWritesTheTextWithTheCountAdded) {
  std::string text;
  for (size_t i = 0; i < 64; ++i) text += static_cast<char>('0' + i % 10);
  text[40] = '\xff';  // a byte that wraps round when one is added
  for (size_t stride : {size_t{30}, size_t{32}, size_t{47}, kLineCopy}) {
    for (size_t digit : {size_t{0}, size_t{15}, size_t{16}, size_t{28}, size_t{40}, size_t{47}}) {
      for (int count : {0, 1, 2, 9, 10}) {
        const std::string expected = CopiesByHand(text, stride, digit, count);
        EXPECT_EQ(CopiesBy(plain::NumberedCopies, text, stride, digit, count), expected)
            << stride << " " << digit << " " << count;
#ifdef __SSE2__
        EXPECT_EQ(CopiesBy(sse2::NumberedCopies, text, stride, digit, count), expected)
            << stride << " " << digit << " " << count;
#endif
        EXPECT_EQ(CopiesBy(NumberedCopies, text, stride, digit, count), expected);
      }
    }
  }
}

TEST(CopyShortTest, EveryVersionCopiesTheBytesAndNoMore) {
  std::string from;
  for (size_t i = 0; i < 64; ++i) from += static_cast<char>('A' + i % 26);
  for (size_t size = 0; size <= 64; ++size) {
    const std::string expected = from.substr(0, size) + std::string(80 - size, '.');
    std::string to(80, '.');
    plain::CopyShort(to.data(), from.data(), size);
    EXPECT_EQ(to, expected) << size;
#ifdef __SSE2__
    to.assign(80, '.');
    sse2::CopyShort(to.data(), from.data(), size);
    EXPECT_EQ(to, expected) << size;
#endif
    to.assign(80, '.');
    CopyShort(to.data(), from.data(), size);
    EXPECT_EQ(to, expected) << size;
  }
}

}  // namespace
}  // namespace quarl::simd
