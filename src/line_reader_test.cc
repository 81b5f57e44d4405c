#include "line_reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "channels.h"
#include "disk.h"
#include "disk_test_util.h"
#include "error.h"
#include "line_reader_test_util.h"
#include "test_util.h"

namespace quarl {
namespace {

using namespace std::string_literals;

using testing_util::ErrorOf;
using testing_util::LinesByThePlainRules;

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

void PrintTo(const LineParam& p, std::ostream* os) {
  *os << p.c.what << " in chunks of " << p.chunk
      << (p.ask_at_end ? ", AtEnd before each line" : "");
}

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
    // A file whose first line end is a CR keeps the DOS rules throughout.
    {"LfAloneIsData", "-\r\nA\nB\nC", {"-", "A\nB\nC"}},
    {"LfThenCrLf", "-\r\nA\nB\r\n", {"-", "A\nB"}},
    {"LfCrStays", "-\r\nA\n\rB\r\n", {"-", "A\n\rB"}},
    {"LfZeroCrStays", "-\r\nA\n\0\rB\r\n"s, {"-", "A\n\rB"}},
    {"LfZerosCrStays", "-\r\nA\n\0\0\rB\r"s, {"-", "A\n\rB"}},
    {"LfCrLf", "-\r\nA\n\r\nB\r\n", {"-", "A\n\r\nB"}},
    {"LfCrZeroLf", "-\r\nA\n\r\0\nB\r\n"s, {"-", "A\n\r\nB"}},
    {"LfCrCr", "-\r\nA\n\r\rB", {"-", "A\n\r", "B"}},
    {"CrZeroLf", "A\r\0\nB\r\n"s, {"A", "\nB"}},
    {"CrAlone", "A\rB\r", {"A", "B"}},
    {"CrCr", "A\r\rB", {"A", "", "B"}},
    {"CrLfCr", "A\r\n\r", {"A", ""}},
    {"LfBeginsLine", "-\r\n\nA\r\n", {"-", "\nA"}},
    {"LfAfterCrLf", "A\r\n\nB\r\n", {"A", "\nB"}},
    {"LfCrAtStart", "-\r\n\n\rX\r\n", {"-", "\n\rX"}},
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
    {"CtrlZAfterLf", "-\r\nA\n\x1a", {"-", "A\n"}},
    {"CtrlZThenMore",
     "A\r\n\x1a"
     "B\r\n",
     {"A"}},
    {"OtherBytesPass", "\x1b[1;36m\xc4\xff\t\x7f\r\n", {"\x1b[1;36m\xc4\xff\t\x7f"}},
    {"DeviceDoesNotTakeLf", "A\r\nB\r\n", {"A", "\nB", "\n"}, true},
    {"DeviceCr", "A\rB\r", {"A", "B"}, true},
    {"DeviceLfCr", "-\rA\n\rB\r", {"-", "A\n\rB"}, true},
    {"CrLfFirstThenLfAlone", "A\r\nB\nC\n", {"A", "B\nC\n"}},
    {"LoneCrFirst", "A\rB\nC\n", {"A", "B\nC\n"}},
    {"CtrlZBeforeAnyLineEnd", "A\x1a\nB\n", {"A"}},
    // A file whose first line end is a LF has Unix line ends.
    {"UnixLf", "A\nB\n", {"A", "B"}},
    {"UnixEmptyLines", "\n\nA\n\n", {"", "", "A", ""}},
    {"UnixLastLineNoEnd", "A\nB", {"A", "B"}},
    {"UnixThenCrLf", "A\nB\r\nC\n", {"A", "B", "C"}},
    {"UnixCrAloneIsData", "A\nB\rC\n", {"A", "B\rC"}},
    {"UnixOnlyTheLastCrBelongsToTheEnd", "A\nB\r\r\n", {"A", "B\r"}},
    {"UnixCrZeroLf", "A\nB\r\0\n"s, {"A", "B"}},
    {"UnixLfCrLf", "A\n\r\nB\n", {"A", "", "B"}},
    {"UnixCrAtEndOfData", "A\nB\r", {"A", "B\r"}},
    {"UnixCrThenCtrlZ", "A\nB\r\x1a", {"A", "B\r"}},
    {"UnixCtrlZAfterLf", "A\n\x1a", {"A"}},
    {"UnixZerosDropped", "A\0\nB\0\0\n"s, {"A", "B"}},
    {"ZerosBeforeTheFirstLf", "\0\0A\nB\r\n"s, {"A", "B"}},
    {"UnixOnADevice", "A\nB\r\nC\rD\n", {"A", "B", "C\rD"}, true},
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
  int error;                      // of the first ReadLine; 0: it gives the line of 32,766 'x'
  bool after_empty_line = false;  // the input begins with an empty line, read first
};

void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.what; }

class LineLengthTest : public testing::TestWithParam<std::tuple<LengthCase, size_t>> {};

TEST_P(LineLengthTest, HoldsAtMost32766Bytes) {
  const auto& [c, chunk] = GetParam();
  StringSource source(c.input, chunk);
  LineReader reader(source);
  if (c.after_empty_line) {
    ASSERT_EQ(reader.ReadLine(), "");
  }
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
        testing::Values(
            LengthCase{"LongestWithCrLf", kMax + "\r\n", 0},
            LengthCase{"LongestAtEndOfData", kMax, 0},
            LengthCase{"LongestThenCtrlZ", kMax + "\x1a", 0},
            LengthCase{"ZerosDoNotCount",
                       "\0"s + kMax.substr(0, 100) + "\0"s + kMax.substr(100) + "\0\r\n"s, 0},
            LengthCase{"OneMore", kMax + "x\r\n", err::kIllegalCall},
            LengthCase{"OneMoreAtEndOfData", kMax + "x", err::kIllegalCall},
            LengthCase{"LfCounts", "\r\n" + kMax + "\n", err::kIllegalCall, true},
            LengthCase{"KeptCrCounts", "\r\n" + kMax.substr(1) + "\n\r\r\n", err::kIllegalCall,
                       true},
            LengthCase{"LfLineEndsOnly",
                       "\r\n" + std::string(20000, 'x') + "\n" + std::string(20000, 'x') + "\n",
                       err::kIllegalCall, true},
            LengthCase{"UnixLongestWithLf", "\n" + kMax + "\n", 0, true},
            LengthCase{"UnixLongestWithCrLf", "\n" + kMax + "\r\n", 0, true},
            LengthCase{"UnixLongestWithCrZeroLf", "\n" + kMax + "\r\0\n"s, 0, true},
            LengthCase{"UnixOneMore", "\n" + kMax + "x\n", err::kIllegalCall, true},
            LengthCase{"UnixKeptCrCounts", "\n" + kMax + "\r\r\n", err::kIllegalCall, true},
            LengthCase{"UnixCrAtEndOfDataCounts", "\n" + kMax + "\r", err::kIllegalCall, true},
            LengthCase{"UnixCrBeforeCtrlZCounts", "\n" + kMax + "\r\x1a", err::kIllegalCall, true}),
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

// Inputs where the bytes the rules are about stand at every offset of a
// 64-byte group and on both sides of its ends, and every byte value stands
// everywhere a line can hold it.
std::vector<std::string> TrickyInputs() {
  std::vector<std::string> inputs;
  for (int value = 0; value < 256; ++value) {
    const char c = static_cast<char>(value);
    for (size_t offset : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{31}, size_t{62},
                          size_t{63}, size_t{64}, size_t{65}, size_t{127}, size_t{128}}) {
      std::string head(offset, 'a');
      inputs.push_back(head + c + "b\r\nnext\r\n");
      inputs.push_back(head + "\r" + c + "c\r\n");    // the byte after a CR
      inputs.push_back(head + "\n" + c + "\rd\r\n");  // the byte between a LF and a CR
      inputs.push_back(head + c);                     // the last byte of the data
    }
  }
  // CR LF split at every offset around the ends of the first groups, and the
  // same with the lines of every length from 0 to 199 one after the other.
  for (size_t offset = 0; offset < 200; ++offset) {
    inputs.push_back(std::string(offset, 'e') + "\r\n" + std::string(70, 'f') + "\r\n");
  }
  std::string lengths;
  for (int n = 0; n < 200; ++n) lengths += std::string(n, 'g') + (n % 7 == 0 ? "\n\r\n" : "\r\n");
  inputs.push_back(lengths);
  // The same in files of Unix line ends: every byte after the first LF, after
  // a CR, and LF or CR LF ends at every offset.
  for (int value = 0; value < 256; ++value) {
    const char c = static_cast<char>(value);
    for (size_t offset : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{62}, size_t{63},
                          size_t{64}, size_t{65}, size_t{127}}) {
      std::string head(offset, 'a');
      inputs.push_back("\n" + head + c + "b\nnext\r\n");
      inputs.push_back("\n" + head + "\r" + c + "c\n");  // the byte after a CR
      inputs.push_back(head + c + "\n" + head + "\r");   // before the first LF; a CR last
    }
  }
  for (size_t offset = 0; offset < 200; ++offset) {
    inputs.push_back("\n" + std::string(offset, 'e') + "\r\n" + std::string(70, 'f') + "\n");
    inputs.push_back("\n" + std::string(offset, 'e') + "\n" + std::string(70, 'f') + "\r\n");
  }
  std::string unix_lengths;
  for (int n = 0; n < 200; ++n)
    unix_lengths += std::string(n, 'g') + (n % 7 == 0 ? "\r\n" : n % 5 == 0 ? "\r\r\n" : "\n");
  inputs.push_back(unix_lengths);
  return inputs;
}

// Inputs made of the runs that the reader passes many bytes at a time: zero
// bytes (among them a LF whose meaning for the next CR they must keep), CRs,
// LFs, control bytes that are data, and lines near the longest; the runs
// start and end at every offset of a 64-byte group and cross the blocks.
std::vector<std::string> RunInputs() {
  std::vector<std::string> inputs;
  const std::string zeros(3 * 64 + 5, '\0');
  for (size_t length :
       {size_t{1}, size_t{2}, size_t{63}, size_t{64}, size_t{65}, size_t{130}, size_t{197}}) {
    for (size_t offset : {size_t{0}, size_t{1}, size_t{62}, size_t{63}, size_t{64}}) {
      const std::string run = zeros.substr(0, length);
      const std::string head(offset, 'a');
      inputs.push_back(head + run + "b\r\nc\r\n");
      inputs.push_back(head + "\n" + run + "\rd\r\n");  // the CR stays in the line
      inputs.push_back(head + "\r" + run + "\ne\r\n");  // the LF begins the next line
      inputs.push_back(head + run);                     // the last bytes of the data
      inputs.push_back(head + run + "\x1a" + "f\r\n");
      inputs.push_back("\n" + head + run + "\r\n" + run + "\n");  // Unix line ends
      inputs.push_back(head + std::string(length, '\r') + "g\r\n");
      inputs.push_back(head + std::string(length, '\r') + "\n\r\n");
      inputs.push_back(head + "\n" + std::string(length, '\r') + "h\r\n");
      inputs.push_back(head + std::string(length, '\n') + "i\n");
      inputs.push_back(head + std::string(length, '\n') + "\r\r\n");
      inputs.push_back(head + std::string(length, '\x01') + "\r\n" + std::string(length, '\x1f') +
                       "\x1b\r\n");
    }
  }
  // Runs longer than a block, and a file of nothing but one of them.
  for (const char c : {'\0', '\r', '\n', '\x07'}) {
    const std::string run(LineReader::kBlockSize + 100, c);
    inputs.push_back(run);
    inputs.push_back("j\r\n" + run + "k\r\n");
    inputs.push_back("l\n" + run + "m\n");
  }
  // Lines of the longest length and one byte longer, end to end.
  const std::string longest(kMaxLineLength, 'n');
  inputs.push_back(longest + "\r\n" + longest + "\r" + longest + "\r\n" + "o\r\n");
  inputs.push_back(longest + "\n" + std::string(kMaxLineLength, '\x02') + "\r\n");
  inputs.push_back(longest + std::string(LineReader::kBlockSize, '\0') + "\r\np\r\n");
  return inputs;
}

// The lines of the plain rules, or the error of a line too long at the line
// where they find it.
std::vector<std::string> LinesOrTooLong(const std::string& input, bool device) {
  std::vector<std::string> lines = LinesByThePlainRules(input, device);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].size() > kMaxLineLength) {
      lines.resize(i);
      lines.push_back("error 5");
      break;
    }
  }
  return lines;
}

std::vector<std::string> LinesOrTooLongByTheReader(LineReader& reader) {
  std::vector<std::string> lines;
  try {
    while (!reader.AtEnd()) lines.emplace_back(reader.ReadLine());
  } catch (const Error& e) {
    lines.push_back("error " + std::to_string(e.number()));
  }
  return lines;
}

class LineReaderAgreesTest : public testing::TestWithParam<std::tuple<size_t, bool>> {};

TEST_P(LineReaderAgreesTest, OnRunsAsThePlainRulesSay) {
  const auto [chunk, device] = GetParam();
  for (const std::string& input : RunInputs()) {
    if (chunk == 1 && input.size() > 2000) continue;  // the others cover them
    StringSource source(input, chunk);
    LineReader reader(source, device);
    ASSERT_EQ(LinesOrTooLongByTheReader(reader), LinesOrTooLong(input, device))
        << testing::PrintToString(input.substr(0, 300));
  }
}

TEST_P(LineReaderAgreesTest, WithThePlainRules) {
  const auto [chunk, device] = GetParam();
  for (const std::string& input : TrickyInputs()) {
    StringSource source(input, chunk);
    LineReader reader(source, device);
    std::vector<std::string> lines;
    while (!reader.AtEnd()) lines.emplace_back(reader.ReadLine());
    ASSERT_EQ(lines, LinesByThePlainRules(input, device)) << testing::PrintToString(input);
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, LineReaderAgreesTest,
                         testing::Combine(testing::Values(size_t{1}, size_t{7}, size_t{64},
                                                          size_t{65}, size_t{1} << 16),
                                          testing::Bool()),
                         [](const auto& info) {
                           return "Chunk" + std::to_string(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) ? "_Device" : "");
                         });

TEST(LineReaderTest, ALogOfManyBlocksReadsAsThePlainRulesSay) {
  // Whole blocks of the reader, with lines that cross their ends at many
  // offsets and some bytes that the rules are about among them.
  std::string log;
  for (int n = 0; log.size() < 5 * LineReader::kBlockSize; ++n) {
    log += "00.38 * File [" + std::string(n % 97, 'H') + "] d [F]";
    if (n % 11 == 0) log += "\t\x1b[1m\xcd";
    if (n % 13 == 0) log += std::string("\0", 1);
    if (n % 17 == 0) log += "\nlone";
    log += n % 19 == 0 ? "\r" : "\r\n";
  }
  // Its first line end is a LF; begun with a CR LF it is read by the DOS rules.
  for (const std::string& file : {log, "\r\n" + log}) {
    for (size_t chunk : {LineReader::kBlockSize, size_t{4093}}) {
      StringSource source(file, chunk);
      LineReader reader(source);
      std::vector<std::string> lines;
      while (!reader.AtEnd()) lines.emplace_back(reader.ReadLine());
      EXPECT_EQ(lines, LinesByThePlainRules(file, false)) << "chunk " << chunk;
    }
  }
}

// The reader's word on the watch byte must be what a plain search of each
// line it gives finds: in place, across blocks, after dropped zero bytes,
// with lone LFs and CRs after them, for any watch byte, the bytes the line
// rules are about among them.
class WatchByteTest : public testing::TestWithParam<std::tuple<char, size_t>> {};

void ExpectWatchAgreesWithSearch(const std::string& input, char watch, size_t chunk, bool device) {
  StringSource source(input, chunk);
  LineReader reader(source, device);
  EXPECT_FALSE(reader.LineHoldsWatchByte());
  reader.set_interest({.watch = watch});
  size_t number = 0;
  while (!reader.AtEnd()) {
    const std::string_view line = reader.ReadLine();
    ++number;
    const bool holds = line.find(watch) != std::string_view::npos;
    ASSERT_EQ(reader.LineHoldsWatchByte(), holds)
        << "line " << number << " " << testing::PrintToString(std::string(line)) << " of "
        << testing::PrintToString(input);
  }
}

TEST_P(WatchByteTest, AgreesWithASearchOfTheLine) {
  const auto [watch, chunk] = GetParam();
  for (const std::string& input : TrickyInputs()) {
    ExpectWatchAgreesWithSearch(input, watch, chunk, false);
    ExpectWatchAgreesWithSearch(input, watch, chunk, true);
  }
  for (const std::string& input : RunInputs()) {
    if (input.size() < 2 * kMaxLineLength) ExpectWatchAgreesWithSearch(input, watch, chunk, false);
  }
  std::string log;
  for (int n = 0; log.size() < 3 * LineReader::kBlockSize; ++n) {
    log += "00.38 * File [" + std::string(n % 97, 'H') + "] d";
    if (n % 5 == 0) log += " [F]";
    if (n % 11 == 0) log += "\t\x1b[1m\xcd";
    if (n % 13 == 0) log += std::string("\0[", 2 + n % 2);
    if (n % 17 == 0) log += "\nlone";
    if (n % 23 == 0) log += std::string(100 + n % 64, 'q');  // words without any mark
    log += n % 19 == 0 ? "\r" : "\r\n";
  }
  ExpectWatchAgreesWithSearch(log, watch, chunk, false);
  ExpectWatchAgreesWithSearch("\r\n" + log, watch, chunk, false);  // by the DOS rules
}

INSTANTIATE_TEST_SUITE_P(Bytes, WatchByteTest,
                         testing::Combine(testing::Values('[', 'b', 'H', '\n', '\r', '\0', '\xcd'),
                                          testing::Values(size_t{7}, size_t{1} << 16)),
                         [](const auto& info) {
                           return "Byte" +
                                  std::to_string(
                                      static_cast<unsigned char>(std::get<0>(info.param))) +
                                  "_Chunk" + std::to_string(std::get<1>(info.param));
                         });

TEST(LineReaderTest, WatchByteSetBetweenLinesCountsFromTheNextLine) {
  StringSource source("a[b\r\nplain\r\nc[\r\n[\r\n", 1 << 16);
  LineReader reader(source);
  EXPECT_EQ(reader.ReadLine(), "a[b");
  EXPECT_FALSE(reader.LineHoldsWatchByte());  // none was set
  EXPECT_EQ(reader.ReadLine(), "plain");
  reader.set_interest({.watch = '['});
  EXPECT_FALSE(reader.LineHoldsWatchByte());  // still about "plain"
  EXPECT_EQ(reader.ReadLine(), "c[");
  EXPECT_TRUE(reader.LineHoldsWatchByte());
  reader.set_interest({.watch = 'c'});
  EXPECT_EQ(reader.ReadLine(), "[");
  EXPECT_FALSE(reader.LineHoldsWatchByte());
  EXPECT_TRUE(reader.AtEnd());
}

// ---------------------------------------------------------------------------
// Skipping plain lines

// A line is plain, by what it holds, when it has no byte below 32, no "[", no
// "*" in column 7 and is not too long.
bool HoldsPlainly(const std::string& line) {
  for (char c : line) {
    if (static_cast<unsigned char>(c) < 32 || c == '[') return false;
  }
  return !(line.size() > 6 && line[6] == '*') && line.size() <= kMaxLineLength;
}

// Skips and reads in turn; every line skipped must be plain, and skipped and
// read lines together must be the lines of the rules, in order.
void ExpectSkipsOnlyPlainLines(const std::string& input, size_t chunk, bool device, bool narrow) {
  const std::vector<std::string> expected = LinesByThePlainRules(input, device);
  StringSource source(input, chunk);
  LineReader reader(source, device);
  if (narrow) reader.UseNarrowRegisters();
  reader.set_interest({.watch = '[', .column = 6, .column_byte = '*'});
  size_t next = 0;
  while (!reader.AtEnd()) {
    const int64_t skipped = reader.SkipPlainLines();
    ASSERT_GE(skipped, 0);
    ASSERT_LE(next + static_cast<size_t>(skipped), expected.size())
        << testing::PrintToString(input);
    for (int64_t i = 0; i < skipped; ++i, ++next) {
      ASSERT_TRUE(HoldsPlainly(expected[next]))
          << "line " << next << " of " << testing::PrintToString(input);
    }
    if (reader.AtEnd()) break;
    ASSERT_LT(next, expected.size()) << testing::PrintToString(input);
    ASSERT_EQ(reader.ReadLine(), expected[next]) << "line " << next;
    ++next;
  }
  EXPECT_EQ(next, expected.size()) << testing::PrintToString(input);
}

// With 16-byte registers, and with 32 where this processor has them.
class SkipPlainLinesTest : public testing::TestWithParam<std::tuple<size_t, bool>> {};

TEST_P(SkipPlainLinesTest, SkipsOnlyPlainLinesAndLosesNone) {
  const auto [chunk, narrow] = GetParam();
  for (const std::string& input : TrickyInputs()) {
    ExpectSkipsOnlyPlainLines(input, chunk, false, narrow);
  }
  for (const std::string& input : RunInputs()) {
    const std::vector<std::string> lines = LinesByThePlainRules(input, false);
    if (std::any_of(lines.begin(), lines.end(),
                    [](const std::string& line) { return line.size() > kMaxLineLength; })) {
      continue;  // the skip leaves a line too long to the rules, which throw
    }
    ExpectSkipsOnlyPlainLines(input, chunk, false, narrow);
  }
  // A log with the bytes the skip is about in every place.
  std::string log;
  for (int n = 0; log.size() < 3 * LineReader::kBlockSize; ++n) {
    log += n % 3 == 0 ? "00.38 * File [" : "00.38 Read bulletin ";
    log += std::string(n % 97, 'H');
    if (n % 5 == 0) log += " [F]";
    if (n % 7 == 0) log += "\t";
    if (n % 11 == 0) log += std::string(n % 9, 'x') + "*";
    if (n % 13 == 0) log += std::string("\0", 1);
    if (n % 17 == 0) log += "\nlone";
    if (n % 23 == 0) log += std::string(100 + n % 64, 'q');
    log += n % 19 == 0 ? "\r" : "\r\n";
  }
  ExpectSkipsOnlyPlainLines(log, chunk, false, narrow);
  ExpectSkipsOnlyPlainLines("\r\n" + log, chunk, false, narrow);  // by the DOS rules
}

INSTANTIATE_TEST_SUITE_P(Chunks, SkipPlainLinesTest,
                         testing::Combine(testing::Values(size_t{7}, size_t{1} << 16),
                                          testing::Bool()),
                         [](const auto& info) {
                           return "Chunk" + std::to_string(std::get<0>(info.param)) +
                                  (std::get<1>(info.param) ? "_Narrow" : "");
                         });

struct SkipCase {
  const char* what;
  std::string input;
  int64_t skipped;   // by the first SkipPlainLines
  std::string next;  // the line ReadLine gives after it
};

void PrintTo(const SkipCase& c, std::ostream* os) { *os << c.what; }

class SkipStopTest : public testing::TestWithParam<SkipCase> {};

TEST_P(SkipStopTest, StopsAtTheFirstLineThatIsNotPlain) {
  const SkipCase& c = GetParam();
  for (bool narrow : {false, true}) {
    StringSource source(c.input);
    LineReader reader(source);
    if (narrow) reader.UseNarrowRegisters();
    reader.set_interest({.watch = '[', .column = 6, .column_byte = '*'});
    ASSERT_FALSE(reader.AtEnd());
    EXPECT_EQ(reader.SkipPlainLines(), c.skipped) << (narrow ? "narrow" : "wide");
    EXPECT_EQ(reader.ReadLine(), c.next) << (narrow ? "narrow" : "wide");
  }
}

const std::string kLongPlain(70, 'p');

INSTANTIATE_TEST_SUITE_P(
    Cases, SkipStopTest,
    testing::Values(
        SkipCase{"bracket", "a\r\nb\r\nc [20] d\r\ne\r\n", 2, "c [20] d"},
        SkipCase{"bracket in the first line", "[\r\nb\r\n", 0, "["},
        SkipCase{"star in column 7", "12345 x\r\n12345 * File\r\n", 1, "12345 * File"},
        SkipCase{"star in column 6 or 8", "1234*\r\n123456 *\r\n[\r\n", 2, "["},
        SkipCase{"star in column 7 of a long line's successor",
                 kLongPlain + "\r\n" + "00.01 *" + kLongPlain + "\r\n", 1, "00.01 *" + kLongPlain},
        SkipCase{"tab", "a\r\nb\tc\r\n", 1, "b\tc"},
        SkipCase{"escape", "a\r\n\x1b[0m\r\n", 1, "\x1b[0m"},
        SkipCase{"lone LF", "a\r\nb\nc\r\nd\r\n", 1, "b\nc"},
        // A CR that no LF follows ends a plain line too, once the byte after
        // it is there to show that it is no LF.
        SkipCase{"lone CR", "a\r\nb\rc\r\n[\r\n", 3, "["},
        SkipCase{"CR CR LF", "a\r\nb\r\r\n[\r\n", 3, "["},
        SkipCase{"lone CR last", "a\r\nb\r", 1, "b"},
        SkipCase{"run of CRs", "a\r\r\r\r\r\n[\r\n", 5, "["},
        SkipCase{"run of CRs last", "\r\r\r", 2, ""},
        SkipCase{"zero byte after a lone CR", std::string("a\rb\r\0c\r\n", 8), 2, "c"},
        SkipCase{"run of LFs", "a\n\n\n\n[\n", 4, "["},
        SkipCase{"zero byte", std::string("a\r\nb\0c\r\n", 8), 1, "bc"},
        SkipCase{"Ctrl-Z",
                 "a\r\nb\x1a"
                 "c\r\n",
                 1, "b"},
        SkipCase{"no line end", "a\r\nb", 1, "b"},
        SkipCase{"bytes from 128 are plain", "\xcd\xba\r\n\xff\r\n[\r\n", 2, "["},
        SkipCase{"every line plain", "a\r\nb\r\n\r\nc\r\n[", 4, "["},
        SkipCase{"Unix lines", "a\nb\n\nc [20] d\ne\n", 3, "c [20] d"},
        SkipCase{"Unix lines ending in CR LF too", "a\nb\r\nc\n[\n", 3, "["},
        SkipCase{"Unix lone CR", "a\nb\rc\nd\n", 1, "b\rc"},
        SkipCase{"Unix CR CR LF", "a\nb\r\r\n", 1, "b\r"},
        SkipCase{"Unix star in column 7", "12345 x\n12345 * File\n", 1, "12345 * File"}));

// The skip takes whole words of plain lines at once: wherever a line that is
// not plain falls within the words, every line before it is counted and the
// skip stops right there, with both sizes of register.
TEST(LineReaderTest, SkipStopsAtTheLineThatIsNotPlainWhereverItFalls) {
  const std::string long_plain(100, 'p');
  const std::vector<std::pair<std::string, std::string>> lines = {
      {"c [20] d", "c [20] d"},
      {"12345 * File", "12345 * File"},
      {"b\tc", "b\tc"},
      {"b\nc", "b\nc"},
      {"b\0c"s, "bc"},
      {"b\rc", "["},  // a lone CR ends a plain line, and "c" is one too
      {std::string(70, 'q') + "[", std::string(70, 'q') + "["},
      {"[" + std::string(70, 'q'), "[" + std::string(70, 'q')},
      {"12345 *" + std::string(70, 'q'), "12345 *" + std::string(70, 'q')},
  };
  for (const auto& [line, read] : lines) {
    const bool lone_cr = line == "b\rc";
    for (size_t shift = 0; shift < 130; ++shift) {
      const std::string input =
          std::string(shift, 'p') + "\r\nab\r\n" + long_plain + "\r\n\r\n" + line + "\r\n[\r\n";
      for (bool narrow : {false, true}) {
        StringSource source(input);
        LineReader reader(source);
        if (narrow) reader.UseNarrowRegisters();
        reader.set_interest({.watch = '[', .column = 6, .column_byte = '*'});
        ASSERT_FALSE(reader.AtEnd());
        EXPECT_EQ(reader.SkipPlainLines(), lone_cr ? 6 : 4)
            << testing::PrintToString(input) << (narrow ? " narrow" : "");
        EXPECT_EQ(reader.ReadLine(), read) << testing::PrintToString(input);
      }
    }
  }
}

TEST(LineReaderTest, SkipLeavesATooLongLineToTheRules) {
  const std::string too_long(kMaxLineLength + 1, 'x');
  StringSource source("a\r\n" + too_long + "\r\nb\r\n", size_t{1} << 16);
  LineReader reader(source);
  ASSERT_FALSE(reader.AtEnd());
  EXPECT_EQ(reader.SkipPlainLines(), 1);
  EXPECT_THROW(reader.ReadLine(), Error);
}

TEST(LineReaderTest, SkipTakesALongestLine) {
  const std::string longest(kMaxLineLength, 'x');
  StringSource source("a\r\n" + longest + "\r\n[\r\n", size_t{1} << 16);
  LineReader reader(source);
  reader.set_interest({.watch = '['});
  ASSERT_FALSE(reader.AtEnd());
  EXPECT_LE(reader.SkipPlainLines(), 2);  // it may leave the longest to the rules
  while (reader.ReadLine() != "[") {
  }
  EXPECT_TRUE(reader.AtEnd());
}

TEST(LineReaderTest, SkipOnADeviceSkipsNothing) {
  StringSource source("a\r\nb\r\n");
  LineReader reader(source, true);
  ASSERT_FALSE(reader.AtEnd());
  EXPECT_EQ(reader.SkipPlainLines(), 0);
  EXPECT_EQ(reader.ReadLine(), "a");
}

// ---------------------------------------------------------------------------
// Reading ahead

// A reader can only ask its source for the next block: it gives the source
// no buffer to fill, so there is no read to announce, none to take out of
// turn and none to mistake for another.
template <class Source>
concept TakesBuffers = requires(Source& source, char* buffer, size_t size) {
  source.Read(buffer, size);
};
static_assert(!TakesBuffers<ByteSource>);
static_assert(!TakesBuffers<PlainSource>);
static_assert(!TakesBuffers<StringSource>);

// A source that takes the reader at its word: it keeps each block only until
// the second call after the one that gave it, and scribbles over it then, as
// a source that reads ahead into its blocks would.
class ScribblingSource : public ByteSource {
 public:
  // The first `short_reads` blocks hold 108 bytes, the others all they can.
  // (The lines of the log below end at 108: the last line read stays in
  // the block, which the next one must leave alone.)
  explicit ScribblingSource(std::string data, int short_reads = 0)
      : data_(std::move(data)), short_reads_(short_reads) {}
  SourceBlock NextBlock() override {
    ++calls;
    if (calls > 2) {  // the block of two calls ago is let go
      std::memset(rooms_[(calls - 3) % 3].get(), '#', kBlockRoom);
      ++scribbled;
    }
    char* const room = rooms_[(calls - 1) % 3].get();
    size_t size = kBlockSize;
    if (short_reads_ > 0) {
      --short_reads_;
      size = 108;
    }
    const size_t n = std::min(size, data_.size() - pos_);
    data_.copy(room, n, pos_);
    pos_ += n;
    return FinishBlock(room, n);
  }
  int calls = 0;
  int scribbled = 0;

 private:
  std::string data_;
  int short_reads_;
  size_t pos_ = 0;
  std::unique_ptr<char[]> rooms_[3] = {std::make_unique<char[]>(kBlockRoom),
                                       std::make_unique<char[]>(kBlockRoom),
                                       std::make_unique<char[]>(kBlockRoom)};
};

// The reader asks for a block only when it needs one: a file shorter than a
// block takes its block and the end, and nothing is asked ahead.
TEST(LineReaderTest, AFileShorterThanABlockIsNotReadAhead) {
  ScribblingSource source("a\r\nb\r\n");
  LineReader reader(source);
  EXPECT_EQ(source.calls, 0);
  while (!reader.AtEnd()) reader.ReadLine();
  EXPECT_EQ(source.calls, 2);
}

// Whole blocks may come after short ones.
class ReadAheadTest : public testing::TestWithParam<int> {};

TEST_P(ReadAheadTest, BlocksReadAheadAreLeftAloneUntilRead) {
  std::string log;
  for (int n = 0; log.size() < 20 * LineReader::kBlockSize; ++n) {
    log += std::string(n % 301, static_cast<char>('a' + n % 26));
    log += n % 4 == 0 ? "[\r\n" : "\r\n";
  }
  const std::vector<std::string> expected = LinesByThePlainRules(log, false);
  ScribblingSource source(log, GetParam());
  LineReader reader(source);
  reader.set_interest({.watch = '['});
  size_t next = 0;
  while (!reader.AtEnd()) {
    next += static_cast<size_t>(reader.SkipPlainLines());
    if (reader.AtEnd()) break;
    const std::string_view line = reader.ReadLine();
    ASSERT_LT(next, expected.size());
    ASSERT_EQ(line, expected[next]);
    // The line stays valid while AtEnd takes the next block.
    (void)reader.AtEnd();
    ASSERT_EQ(line, expected[next]) << "line " << next;
    ++next;
  }
  EXPECT_EQ(next, expected.size());
  EXPECT_GT(source.scribbled, 10);
}

INSTANTIATE_TEST_SUITE_P(ShortReadsFirst, ReadAheadTest, testing::Values(0, 1, 2, 3));

}  // namespace
}  // namespace quarl
