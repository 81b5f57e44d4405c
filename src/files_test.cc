#include "files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "error.h"

namespace quarl {
namespace {

using namespace std::string_literals;

// Runs `body` and gives the error number it raised, or 0 when it raised none.
template <typename Body>
int ErrorOf(Body&& body) {
  try {
    body();
  } catch (const Error& e) {
    return e.number();
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Line reading

struct LineCase {
  const char* what;
  std::string input;
  std::vector<std::string> lines;  // AtEnd is false before each, true after the last
  bool device = false;
};

// The same bytes must read the same whatever the source hands over at once.
struct LineParam {
  LineCase c;
  size_t chunk;
  bool ask_at_end;  // AtEnd before every line, or ReadLine alone
};

class LineReadingTest : public testing::TestWithParam<LineParam> {};

TEST_P(LineReadingTest, ReadsTheLines) {
  const LineParam& p = GetParam();
  StringSource source(p.c.input, p.chunk);
  LineReader reader(source, p.c.device);
  for (size_t i = 0; i < p.c.lines.size(); ++i) {
    if (p.ask_at_end) {
      ASSERT_FALSE(reader.AtEnd()) << "before line " << i;
    }
    ASSERT_EQ(std::string(reader.ReadLine()), p.c.lines[i]) << "line " << i;
  }
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(ErrorOf([&] { reader.ReadLine(); }), err::kInputPastEnd);
  EXPECT_TRUE(reader.AtEnd());
}

const LineCase kLineCases[] = {
    {"Empty", "", {}},
    {"CrLf", "ABC\r\n", {"ABC"}},
    {"TwoLinesAndEmpty", "ABC\r\nDEF\r\n\r\n", {"ABC", "DEF", ""}},
    {"CrLfCrLf", "A\r\n\r\n", {"A", ""}},
    {"OnlyCrLf", "\r\n", {""}},
    {"OnlyCr", "\r", {""}},
    {"NoLineEnd", "ABC", {"ABC"}},
    {"LastLineNoEnd", "A\r\nB", {"A", "B"}},
    {"LfAloneIsData", "A\nB\nC", {"A\nB\nC"}},
    {"LfThenCrLf", "A\nB\r\n", {"A\nB"}},
    {"LfCrStays", "A\n\rB\r\n", {"A\n\rB"}},
    {"LfZeroCrStays", "A\n\0\rB\r\n"s, {"A\n\rB"}},
    {"LfZerosCrStays", "A\n\0\0\rB\r"s, {"A\n\rB"}},
    {"LfCrLf", "A\n\r\nB\r\n", {"A\n\r\nB"}},
    {"LfCrZeroLf", "A\n\r\0\nB\r\n"s, {"A\n\r\nB"}},
    {"LfCrCr", "A\n\r\rB", {"A\n\r", "B"}},
    {"CrZeroLf", "A\r\0\nB\r\n"s, {"A", "\nB"}},
    {"CrAlone", "A\rB\r", {"A", "B"}},
    {"CrCr", "A\r\rB", {"A", "", "B"}},
    {"CrLfCr", "A\r\n\r", {"A", ""}},
    {"LfBeginsLine", "\nA\r\n", {"\nA"}},
    {"LfAfterCrLf", "A\r\n\nB\r\n", {"A", "\nB"}},
    {"LfCrAtStart", "\n\rX\r\n", {"\n\rX"}},
    {"ZerosDropped", "A\0B\0\r\n"s, {"AB"}},
    {"ZeroLastByte", "A\r\n\0"s, {"A", ""}},
    {"OnlyZero", "\0"s, {""}},
    {"CtrlZMidLine",
     "A\x1a"
     "B\r\nC\r\n",
     {"A"}},
    {"CtrlZAfterCrLf", "A\r\n\x1a", {"A"}},
    {"CtrlZAfterCr",
     "A\r\x1a"
     "B",
     {"A"}},
    {"CtrlZFirst",
     "\x1a"
     "ABC\r\n",
     {}},
    {"CtrlZAfterLf", "A\n\x1a", {"A\n"}},
    {"CtrlZThenMore",
     "A\r\n\x1a"
     "B\r\n",
     {"A"}},
    {"OtherBytesPass", "\x1b[1;36m\xc4\xff\t\x7f\r\n", {"\x1b[1;36m\xc4\xff\t\x7f"}},
    {"DeviceDoesNotTakeLf", "A\r\nB\r\n", {"A", "\nB", "\n"}, true},
    {"DeviceCr", "A\rB\r", {"A", "B"}, true},
    {"DeviceLfCr", "A\n\rB\r", {"A\n\rB"}, true},
};

std::vector<LineParam> LineParams() {
  std::vector<LineParam> params;
  for (const LineCase& c : kLineCases) {
    for (size_t chunk : {size_t{1}, size_t{3}, size_t{1} << 16}) {
      for (bool ask : {true, false}) params.push_back({c, chunk, ask});
    }
  }
  return params;
}

INSTANTIATE_TEST_SUITE_P(Table, LineReadingTest, testing::ValuesIn(LineParams()),
                         [](const testing::TestParamInfo<LineParam>& info) {
                           return std::string(info.param.c.what) + "_Chunk" +
                                  std::to_string(info.param.chunk) +
                                  (info.param.ask_at_end ? "_AtEnd" : "");
                         });

struct LengthCase {
  const char* what;
  std::string input;
  int error;  // of the first ReadLine; 0: it gives the line of 32,766 'x'
};

class LineLengthTest : public testing::TestWithParam<std::tuple<LengthCase, size_t>> {};

TEST_P(LineLengthTest, HoldsAtMost32766Bytes) {
  const auto& [c, chunk] = GetParam();
  StringSource source(c.input, chunk);
  LineReader reader(source);
  std::string line;
  EXPECT_EQ(ErrorOf([&] { line = reader.ReadLine(); }), c.error);
  if (c.error == 0) {
    EXPECT_EQ(line, std::string(32766, 'x'));
  }
}

const std::string kMax(32766, 'x');

INSTANTIATE_TEST_SUITE_P(
    Table, LineLengthTest,
    testing::Combine(
        testing::Values(LengthCase{"LongestWithCrLf", kMax + "\r\n", 0},
                        LengthCase{"LongestAtEndOfData", kMax, 0},
                        LengthCase{"LongestThenCtrlZ", kMax + "\x1a", 0},
                        LengthCase{
                            "ZerosDoNotCount",
                            "\0"s + kMax.substr(0, 100) + "\0"s + kMax.substr(100) + "\0\r\n"s, 0},
                        LengthCase{"OneMore", kMax + "x\r\n", err::kIllegalCall},
                        LengthCase{"OneMoreAtEndOfData", kMax + "x", err::kIllegalCall},
                        LengthCase{"LfCounts", kMax + "\n", err::kIllegalCall},
                        LengthCase{"KeptCrCounts", kMax.substr(1) + "\n\r\r\n", err::kIllegalCall},
                        LengthCase{"LfLineEndsOnly",
                                   std::string(20000, 'x') + "\n" + std::string(20000, 'x') + "\n",
                                   err::kIllegalCall}),
        testing::Values(size_t{1}, size_t{3}, size_t{1} << 16)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).what) + "_Chunk" +
             std::to_string(std::get<1>(info.param));
    });

TEST(LineReaderTest, LineStaysValidWhileAtEndLooksAhead) {
  // The first line fills the first read exactly, so AtEnd has to fetch more.
  std::string first = std::string(98, 'a') + "\r\n";
  StringSource source(first + "b\r\n", 100);
  LineReader reader(source);
  std::string_view line = reader.ReadLine();
  EXPECT_FALSE(reader.AtEnd());
  EXPECT_EQ(line, std::string(98, 'a'));
  EXPECT_EQ(reader.ReadLine(), "b");
  EXPECT_TRUE(reader.AtEnd());
}

TEST(LineReaderTest, ManyLinesAcrossBlocks) {
  // Lines of every length from 0 to 299 cross the block ends at every offset.
  std::string input;
  for (int n = 0; n < 3000; ++n)
    input += std::string(n % 300, static_cast<char>('A' + n % 26)) + "\r\n";
  StringSource source(input, 7919);
  LineReader reader(source);
  for (int n = 0; n < 3000; ++n) {
    ASSERT_FALSE(reader.AtEnd());
    ASSERT_EQ(reader.ReadLine(), std::string(n % 300, static_cast<char>('A' + n % 26))) << n;
  }
  EXPECT_TRUE(reader.AtEnd());
}

}  // namespace
}  // namespace quarl
