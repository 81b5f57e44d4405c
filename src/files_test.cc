/*
 * Tests the line reader, the channel table and the replacement of output files, from single bytes
 * up to whole runs of open, write and close. The reader tests feed a LineReader from a ByteSource
 * in small and large chunks and compare what it gives with literal tables or with
 * LinesByThePlainRules, a slow byte-by-byte model. The disk tests run in a scratch directory that
 * is made the current directory, while tests that inject failures or look at the order of events
 * use MemoryFileSystem. In the skip tests AtEnd must have said false before SkipPlainLines is
 * called, and LineHoldsWatchByte speaks of the line read last. An output channel changes its
 * bulletin at CloseAllChannels(true), so many tests look at the files both before and after that
 * call.
 */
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
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "channels.h"
#include "error.h"
#include "file_system.h"
#include "line_reader.h"
#include "memory_file_system.h"
#include "system.h"
#include "test_util.h"

namespace quarl {
namespace {

using namespace std::string_literals;

using testing_util::ErrorOf;

// ---------------------------------------------------------------------------
// Line reading

struct LineCase {
  // Becomes part of the test's name, so it may hold letters, digits and underscores and must
  // differ from the others in the table.
  const char* what;
  // A std::string and not a char pointer, because some inputs hold zero bytes: their literals
  // carry the s suffix, without which the text would be cut at the first zero.
  std::string input;
  std::vector<std::string> lines;  // AtEnd is false before each, true after the last
  // Handed to the LineReader. On a device a CR ends the line at once and the LF after it is left
  // as data, so "A\r\nB\r\n" reads as "A", "\nB" and "\n".
  bool device = false;
};

// The same bytes must read the same whatever the source hands over at once.
struct LineParam {
  LineCase c;
  // The number of bytes the StringSource gives per read. With 1, a CR and its LF come from
  // different reads, so the reader has to remember the CR in between.
  size_t chunk;
  bool ask_at_end;  // AtEnd before every line, or ReadLine alone
};

// googletest finds this by the argument's type, so it must stay in the same namespace as
// LineParam; without it a failure would show the struct as raw bytes.
void PrintTo(const LineParam& p, std::ostream* os) {
  *os << p.c.what << " in chunks of " << p.chunk
      << (p.ask_at_end ? ", AtEnd before each line" : "");
}

class LineReadingTest : public testing::TestWithParam<LineParam> {};

// Runs one row of kLineCases through a fresh reader. Beyond the lines themselves it checks the
// end: one more ReadLine must raise kInputPastEnd, and that failure must leave AtEnd true.
TEST_P(LineReadingTest, ReadsTheLines) {
  const LineParam& p = GetParam();
  StringSource source(p.c.input, p.chunk);
  LineReader reader(source, p.c.device);
  for (size_t i = 0; i < p.c.lines.size(); ++i) {
    if (p.ask_at_end) {
      // AtEnd may have to fetch bytes to answer, and that must not disturb the line that follows.
      // The runs without this call show that ReadLine does not depend on it.
      ASSERT_FALSE(reader.AtEnd()) << "before line " << i;
    }
    ASSERT_EQ(std::string(reader.ReadLine()), p.c.lines[i]) << "line " << i;
  }
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(ErrorOf([&] { reader.ReadLine(); }), err::kInputPastEnd);
  EXPECT_TRUE(reader.AtEnd());
}

// The first CR or LF outside a Ctrl-Z's tail picks the rules for the whole input, so rows about a
// lone LF under the DOS rules begin with "-\r\n" to settle that first. The literals broken after
// \x1a are split on purpose: a hex escape takes in all hex digits that follow, so "\x1aB" would be
// read as one escape and not as Ctrl-Z and B.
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

// Crosses each row with three chunk sizes and both ways of asking for the end, so one new row in
// the table gives six tests. The largest chunk, 65,536 bytes, hands over any of these inputs in a
// single read.
std::vector<LineParam> LineParams() {
  std::vector<LineParam> params;
  for (const LineCase& c : kLineCases) {
    for (size_t chunk : {size_t{1}, size_t{3}, size_t{1} << 16}) {
      for (bool ask : {true, false}) params.push_back({c, chunk, ask});
    }
  }
  return params;
}

// Builds names such as "CrLf_Chunk3_AtEnd". googletest demands unique names, so all three parts of
// the parameter have to appear in them.
INSTANTIATE_TEST_SUITE_P(Table, LineReadingTest, testing::ValuesIn(LineParams()),
                         [](const testing::TestParamInfo<LineParam>& info) {
                           return std::string(info.param.c.what) + "_Chunk" +
                                  std::to_string(info.param.chunk) +
                                  (info.param.ask_at_end ? "_AtEnd" : "");
                         });

// One input around the length limit. The long line is judged by its own bytes after the line rules
// are applied: dropped zeros and the bytes of the line end do not count, a LF or CR kept as data
// does.
struct LengthCase {
  const char* what;
  std::string input;
  int error;                      // of the first ReadLine; 0: it gives the line of 32,766 'x'
  // The empty line is there to settle the rules before the long line starts: "\r\n" in front gives
  // the DOS rules, "\n" those of Unix.
  bool after_empty_line = false;  // the input begins with an empty line, read first
};

void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.what; }

class LineLengthTest : public testing::TestWithParam<std::tuple<LengthCase, size_t>> {};

// Reads the long line once and expects either the full 32,766 bytes or the error of the case.
// ErrorOf gives 0 when its function raises nothing, which is why 0 stands for success in the
// tables.
TEST_P(LineLengthTest, HoldsAtMost32766Bytes) {
  const auto& [c, chunk] = GetParam();
  StringSource source(c.input, chunk);
  LineReader reader(source);
  if (c.after_empty_line) {
    ASSERT_EQ(reader.ReadLine(), "");
  }
  std::string line;
  // The assignment is inside the function passed to ErrorOf, so line stays empty when ReadLine
  // raises, and its contents are compared just for the cases without an error.
  EXPECT_EQ(ErrorOf([&] { line = reader.ReadLine(); }), c.error);
  if (c.error == 0) {
    EXPECT_EQ(line, std::string(32766, 'x'));
  }
}

// A line exactly at the limit. The cases put bytes around it, or take one away, to land on the
// limit or one past it.
const std::string kMax(32766, 'x');

// In KeptCrCounts 32,765 'x', a lone LF and the CR after it make 32,767 bytes, one too many,
// before the CR LF that ends the line. LfLineEndsOnly reads as a single line under the DOS rules,
// 20,000 + 1 + 20,000 bytes and more. Under the Unix rules a CR right before the LF is free, so
// UnixLongestWithCrLf fits, but in "\r\r\n" the first CR is data and tips the line over. A CR that
// meets the end of data or a Ctrl-Z has no LF to belong to and counts as well.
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

// ReadLine returns a view, not a copy, and callers may ask AtEnd while they still use it. The
// reader therefore must not overwrite or move those bytes when it fetches more.
TEST(LineReaderTest, LineStaysValidWhileAtEndLooksAhead) {
  // The first line fills the first read exactly, so AtEnd has to fetch more.
  std::string first = std::string(98, 'a') + "\r\n";
  // The first line is 98 + 2 = 100 bytes, the same as the chunk, so nothing of the second line has
  // been read when the view is taken.
  StringSource source(first + "b\r\n", 100);
  LineReader reader(source);
  std::string_view line = reader.ReadLine();
  EXPECT_FALSE(reader.AtEnd());
  EXPECT_EQ(line, std::string(98, 'a'));
  EXPECT_EQ(reader.ReadLine(), "b");
  EXPECT_TRUE(reader.AtEnd());
}

// Makes 3000 lines whose length and letter change from one to the next, so a line that is lost,
// doubled or joined to its neighbour shows up at the very index where it happens.
TEST(LineReaderTest, ManyLinesAcrossBlocks) {
  // Lines of every length from 0 to 299 cross the block ends at every offset.
  std::string input;
  for (int n = 0; n < 3000; ++n)
    input += std::string(n % 300, static_cast<char>('A' + n % 26)) + "\r\n";
  // 7919 is prime, so the reads do not fall into step with the lines. The input has 454,500 bytes
  // and takes some 57 reads.
  StringSource source(input, 7919);
  LineReader reader(source);
  for (int n = 0; n < 3000; ++n) {
    ASSERT_FALSE(reader.AtEnd());
    ASSERT_EQ(reader.ReadLine(), std::string(n % 300, static_cast<char>('A' + n % 26))) << n;
  }
  EXPECT_TRUE(reader.AtEnd());
}

// The line rules applied one byte at a time, as plainly as they can be said:
// the reader, which looks at 64 bytes at a time, must give the same lines.
std::vector<std::string> LinesByThePlainRules(const std::string& input, bool device) {
  // The first CR or LF tells the rules: a LF, those of Unix. Nothing after a
  // Ctrl-Z counts.
  const size_t first_end = input.find_first_of("\r\n\x1a");
  // False also when there is no line end, or when a Ctrl-Z comes before the first one. The choice
  // makes no difference then, because no CR or LF is reached: "A\x1a\nB\n" gives "A" under either
  // set of rules.
  const bool unix_ends = first_end != std::string::npos && input[first_end] == '\n';
  std::vector<std::string> lines;
  size_t i = 0;
  // A Ctrl-Z is looked at but not stepped over, so it ends the inner loop and then the outer one
  // too, and what follows it is never reached.
  auto at_end = [&] { return i == input.size() || input[i] == '\x1a'; };
  while (!at_end()) {
    std::string line;
    // True while the last byte kept was a LF that is data under the DOS rules. A CR met in that
    // state is data too, and clears it again: in "A\n\r\rB" the first CR is kept and the second
    // ends the line.
    bool after_lone_lf = false;
    while (!at_end()) {
      const char c = input[i++];
      if (c == '\0') continue;  // dropped; a LF before it still counts
      if (unix_ends) {
        if (c != '\n') {
          line += c;
          continue;
        }
        // Takes off one CR at most, so "B\r\r\n" leaves "B\r". Zero bytes were dropped before this
        // point, so in "B\r\0\n" the CR still stands last and goes with the line end.
        if (!line.empty() && line.back() == '\r') line.pop_back();  // part of the line end
        break;
      }
      if (c == '\r' && !after_lone_lf) {
        // Looks at the raw next byte, before any zero is dropped. In "A\r\0\nB\r\n" the byte after
        // the CR is the zero, so the LF is not taken in and the next line is "\nB".
        if (!device && i < input.size() && input[i] == '\n') ++i;
        break;
      }
      line += c;
      after_lone_lf = c == '\n';
    }
    // Reached at a line end and also when the data runs out, so a last line without an end counts.
    // For "A\r\n\0" the zero still opens a second line, which comes out empty; after "A\r\n" alone
    // there is none.
    lines.push_back(line);
  }
  return lines;
}

// Inputs where the bytes the rules are about stand at every offset of a
// 64-byte group and on both sides of its ends, and every byte value stands
// everywhere a line can hold it.
std::vector<std::string> TrickyInputs() {
  // About 18,800 inputs, built anew at each call. The tests call this once per parameter and loop
  // over the result; a new offset here multiplies by 256 byte values and by the inputs made for
  // each of them.
  std::vector<std::string> inputs;
  for (int value = 0; value < 256; ++value) {
    const char c = static_cast<char>(value);
    // Besides the edges of 64-byte groups, 15, 16 and 31 stand at the edges of 16-byte pieces,
    // which matter to the skip with narrow registers.
    for (size_t offset : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{31}, size_t{62},
                          size_t{63}, size_t{64}, size_t{65}, size_t{127}, size_t{128}}) {
      std::string head(offset, 'a');
      inputs.push_back(head + c + "b\r\nnext\r\n");
      inputs.push_back(head + "\r" + c + "c\r\n");    // the byte after a CR
      inputs.push_back(head + "\n" + c + "\rd\r\n");  // the byte between a LF and a CR
      // With offset 0 this is an input of one byte. A Ctrl-Z then gives no line at all, a CR or a
      // zero byte one empty line, and an ordinary byte a line without an end.
      inputs.push_back(head + c);                     // the last byte of the data
    }
  }
  // CR LF split at every offset around the ends of the first groups, and the
  // same with the lines of every length from 0 to 199 one after the other.
  for (size_t offset = 0; offset < 200; ++offset) {
    // The second line has 70 bytes, more than a group of 64, so it crosses a group end wherever it
    // starts.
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
    // The LF in front makes an empty first line and settles the Unix rules. The two inputs then
    // carry both kinds of line end, in either order, so each kind stands at each of the 200
    // offsets.
    inputs.push_back("\n" + std::string(offset, 'e') + "\r\n" + std::string(70, 'f') + "\n");
    inputs.push_back("\n" + std::string(offset, 'e') + "\n" + std::string(70, 'f') + "\r\n");
  }
  std::string unix_lengths;
  for (int n = 0; n < 200; ++n)
    unix_lengths += std::string(n, 'g') + (n % 7 == 0 ? "\r\n" : n % 5 == 0 ? "\r\r\n" : "\n");
  inputs.push_back(unix_lengths);
  return inputs;
}

class LineReaderAgreesTest : public testing::TestWithParam<std::tuple<size_t, bool>> {};

// Compares the reader with the model over all the tricky inputs, on files and on devices. The
// assertion stops at the first input that differs and prints it, so a failure names one short
// example.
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

// Chunks of 64 end reads right on the group ends, 65 shifts each read by one byte against them, 1
// and 7 leave groups that fill up over several reads, and 65,536 gives a short input whole.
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
  // The periods 97, 11, 13, 17 and 19 share no factor, so the special bytes meet in ever new
  // combinations and at new distances from the block ends, instead of repeating one pattern.
  for (int n = 0; log.size() < 5 * LineReader::kBlockSize; ++n) {
    log += "00.38 * File [" + std::string(n % 97, 'H') + "] d [F]";
    if (n % 11 == 0) log += "\t\x1b[1m\xcd";
    // The length has to be given: appending the literal "\0" as a C string would add nothing.
    if (n % 13 == 0) log += std::string("\0", 1);
    if (n % 17 == 0) log += "\nlone";
    log += n % 19 == 0 ? "\r" : "\r\n";
  }
  // Its first line end is a LF; begun with a CR LF it is read by the DOS rules.
  for (const std::string& file : {log, "\r\n" + log}) {
    // The first size fills a block with a single read, the second makes the source hand over less
    // than it was asked for when a block is larger.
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

// Reads the whole input and compares the reader's answer with a search of each line. A failed
// assertion leaves this function but not the test that called it, so the caller's loop goes on to
// its next input.
void ExpectWatchAgreesWithSearch(const std::string& input, char watch, size_t chunk, bool device) {
  StringSource source(input, chunk);
  LineReader reader(source, device);
  // Before a line has been read there is nothing to hold the byte, and the answer must be false
  // and not left unset.
  EXPECT_FALSE(reader.LineHoldsWatchByte());
  reader.set_interest({.watch = watch});
  size_t number = 0;
  while (!reader.AtEnd()) {
    const std::string_view line = reader.ReadLine();
    ++number;
    // Searches the line as it was given, after zeros are dropped and line ends taken off, so a
    // watch byte that stood in a removed part must not be reported.
    const bool holds = line.find(watch) != std::string_view::npos;
    ASSERT_EQ(reader.LineHoldsWatchByte(), holds)
        << "line " << number << " " << testing::PrintToString(std::string(line)) << " of "
        << testing::PrintToString(input);
  }
}

// Runs the tricky inputs both as files and as devices, then a log of several blocks, where the
// answer for one line may have to be put together from two blocks.
TEST_P(WatchByteTest, AgreesWithASearchOfTheLine) {
  const auto [watch, chunk] = GetParam();
  for (const std::string& input : TrickyInputs()) {
    ExpectWatchAgreesWithSearch(input, watch, chunk, false);
    ExpectWatchAgreesWithSearch(input, watch, chunk, true);
  }
  std::string log;
  for (int n = 0; log.size() < 3 * LineReader::kBlockSize; ++n) {
    log += "00.38 * File [" + std::string(n % 97, 'H') + "] d";
    if (n % 5 == 0) log += " [F]";
    if (n % 11 == 0) log += "\t\x1b[1m\xcd";
    // The literal has three bytes, counting its closing zero. An even n appends a zero and "[", an
    // odd n a zero, "[" and one more zero, so the mark stands after a dropped byte or between two.
    if (n % 13 == 0) log += std::string("\0[", 2 + n % 2);
    if (n % 17 == 0) log += "\nlone";
    if (n % 23 == 0) log += std::string(100 + n % 64, 'q');  // words without any mark
    log += n % 19 == 0 ? "\r" : "\r\n";
  }
  ExpectWatchAgreesWithSearch(log, watch, chunk, false);
  ExpectWatchAgreesWithSearch("\r\n" + log, watch, chunk, false);  // by the DOS rules
}

// '\n' and '\r' are line ends in one place and data in another, so the reader has to tell them
// apart. '\0' must come out false for each line, as zero bytes are dropped. '\xcd' is negative
// where char is signed, which would show a comparison that widens the byte wrongly.
INSTANTIATE_TEST_SUITE_P(Bytes, WatchByteTest,
                         testing::Combine(testing::Values('[', 'b', 'H', '\n', '\r', '\0', '\xcd'),
                                          testing::Values(size_t{7}, size_t{1} << 16)),
                         [](const auto& info) {
                           // The watch byte goes into the name as a number because most of these
                           // bytes are not allowed there. The cast keeps it positive: '\xcd'
                           // becomes 205, where a signed char would give a minus sign, which a
                           // test name cannot hold.
                           return "Byte" +
                                  std::to_string(
                                      static_cast<unsigned char>(std::get<0>(info.param))) +
                                  "_Chunk" + std::to_string(std::get<1>(info.param));
                         });

// The watch byte may be changed between any two lines. The change holds for lines read after it,
// and the answer about the line already given stands until the next ReadLine.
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
  // The line "[" holds the old watch byte and not the new one, so a reader that kept watching for
  // '[' would answer true here.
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
  // Judges the bytes of a line and knows nothing of how the line ended. It therefore bounds what
  // may be skipped, not what must be: a line before a lone CR can pass here and still be left to
  // ReadLine.
  for (char c : line) {
    // Without the cast, bytes from 128 on would be negative where char is signed and would count
    // as below 32, though they are plain.
    if (static_cast<unsigned char>(c) < 32 || c == '[') return false;
  }
  // Column 7 is index 6, and the size is checked first so that shorter lines are not read past
  // their end. A line of exactly kMaxLineLength bytes is still plain.
  return !(line.size() > 6 && line[6] == '*') && line.size() <= kMaxLineLength;
}

// Skips and reads in turn; every line skipped must be plain, and skipped and
// read lines together must be the lines of the rules, in order.
void ExpectSkipsOnlyPlainLines(const std::string& input, size_t chunk, bool device, bool narrow) {
  // The model's lines serve as the script: next is the line that must come now, moved on by the
  // number skipped and by one for each line read. A skip of 0 is accepted, so this helper catches
  // wrong or lost lines but not a skip that stops too early; SkipStopTest has the exact counts.
  const std::vector<std::string> expected = LinesByThePlainRules(input, device);
  StringSource source(input, chunk);
  LineReader reader(source, device);
  // Chosen before the first byte is read, so the whole input goes through the one kind of
  // register.
  if (narrow) reader.UseNarrowRegisters();
  // The column counts from 0 here, so 6 is the column 7 that HoldsPlainly checks. The two must
  // agree, or lines would be skipped that the check calls not plain.
  reader.set_interest({.watch = '[', .column = 6, .column_byte = '*'});
  size_t next = 0;
  while (!reader.AtEnd()) {
    const int64_t skipped = reader.SkipPlainLines();
    ASSERT_GE(skipped, 0);
    // Guards the loop below: a count that is too large would index past the expected lines.
    ASSERT_LE(next + static_cast<size_t>(skipped), expected.size())
        << testing::PrintToString(input);
    for (int64_t i = 0; i < skipped; ++i, ++next) {
      ASSERT_TRUE(HoldsPlainly(expected[next]))
          << "line " << next << " of " << testing::PrintToString(input);
    }
    // The skip may have taken the last line, and a ReadLine would then raise kInputPastEnd.
    if (reader.AtEnd()) break;
    ASSERT_LT(next, expected.size()) << testing::PrintToString(input);
    // ReadLine must take up exactly where the skip stopped, neither giving a skipped line again
    // nor passing over the one that stopped it.
    ASSERT_EQ(reader.ReadLine(), expected[next]) << "line " << next;
    ++next;
  }
  EXPECT_EQ(next, expected.size()) << testing::PrintToString(input);
}

// With 16-byte registers, and with 32 where this processor has them.
class SkipPlainLinesTest : public testing::TestWithParam<std::tuple<size_t, bool>> {};

// Runs with both register widths, since the two paths through the reader have to keep the same
// promise.
TEST_P(SkipPlainLinesTest, SkipsOnlyPlainLinesAndLosesNone) {
  const auto [chunk, narrow] = GetParam();
  for (const std::string& input : TrickyInputs()) {
    ExpectSkipsOnlyPlainLines(input, chunk, false, narrow);
  }
  // A log with the bytes the skip is about in every place.
  std::string log;
  for (int n = 0; log.size() < 3 * LineReader::kBlockSize; ++n) {
    // "00.38 " is six bytes long, so the '*' of the first kind of line stands in column 7 and its
    // '[' is a second reason to stop. In the second kind column 7 holds the 'R', and the line is
    // plain until something below is added to it.
    log += n % 3 == 0 ? "00.38 * File [" : "00.38 Read bulletin ";
    log += std::string(n % 97, 'H');
    if (n % 5 == 0) log += " [F]";
    if (n % 7 == 0) log += "\t";
    // A '*' beyond column 7, which does not keep a line from being plain. It tests that the star
    // is looked for by its place and not just anywhere in the line.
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

// An input with the exact number of lines the first skip must pass and the line that must follow.
struct SkipCase {
  // Printed with a failure and not used in the test's name, so it may hold blanks and punctuation.
  const char* what;
  std::string input;
  int64_t skipped;   // by the first SkipPlainLines
  std::string next;  // the line ReadLine gives after it
};

void PrintTo(const SkipCase& c, std::ostream* os) { *os << c.what; }

class SkipStopTest : public testing::TestWithParam<SkipCase> {};

// Pins down where the skip stops, the half that ExpectSkipsOnlyPlainLines leaves open. A reader
// with more caution than these counts allow would lose speed without giving a wrong line, and
// would be noticed here.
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

// At 70 bytes it is longer than a group of 64, so the star of the line after it falls in a later
// group than the start of the data.
const std::string kLongPlain(70, 'p');

// In "bracket", "a" and "b" are passed and the line with '[' is read, so 2. A line can also stop
// the skip by its end or by a dropped byte: "b" before a lone CR under the DOS rules, "b" at the
// end of data, and "b\0c", which ReadLine gives as "bc". An empty line is plain, so "every line
// plain" counts 4. The zero-byte input states its length, 8, so that the zero does not cut it
// short.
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
        SkipCase{"lone CR", "a\r\nb\rc\r\n", 1, "b"}, SkipCase{"CR CR LF", "a\r\nb\r\r\n", 1, "b"},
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

// The skip passes "a" and stops in front of the line that is one byte too long. It raises nothing
// itself, so the error comes from ReadLine, just as it would without skipping.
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
  // Reads whatever the skip left before "[". Had the skip gone past "[", this would run into the
  // end of the data and fail with the error ReadLine raises there.
  while (reader.ReadLine() != "[") {
  }
  EXPECT_TRUE(reader.AtEnd());
}

// A device is to be read line by line, so the skip must return 0 and take nothing: the first line
// is still there for ReadLine, though it is plain.
TEST(LineReaderTest, SkipOnADeviceSkipsNothing) {
  StringSource source("a\r\nb\r\n");
  LineReader reader(source, true);
  ASSERT_FALSE(reader.AtEnd());
  EXPECT_EQ(reader.SkipPlainLines(), 0);
  EXPECT_EQ(reader.ReadLine(), "a");
}

// ---------------------------------------------------------------------------
// Reading ahead

// A source that takes the reader at its word: a block announced is filled
// with rubbish until its Read comes, and the Reads must come in the order
// announced.
class ScribblingSource : public ByteSource {
 public:
  // The first `short_reads` reads give 108 bytes, the others all they can.
  // (The lines of the log below end at 108: the last line read stays in
  // the block, where the read after it must leave it alone.)
  explicit ScribblingSource(std::string data, int short_reads = 0)
      : data_(std::move(data)), short_reads_(short_reads) {}
  // The bytes come from here alone, even for a block announced earlier. Buffer and size must match
  // the oldest announcement, which is then used up; the size is cut for a short read after that
  // check, so the reader may get less than it announced. At the end of the data it returns 0.
  size_t Read(char* buffer, size_t size) override {
    if (!announced_.empty()) {
      EXPECT_EQ(announced_.front(), std::make_pair(buffer, size));
      announced_.erase(announced_.begin());
    }
    // Thirteen lines of the log, n = 0 to 12, have 78 letters, 4 '[' and 26 bytes of CR LF, which
    // makes the 108 bytes of one such read.
    if (short_reads_ > 0) {
      --short_reads_;
      size = std::min<size_t>(size, 108);
    }
    const size_t n = std::min(size, data_.size() - pos_);
    data_.copy(buffer, n, pos_);
    pos_ += n;
    return n;
  }
  // Stands for a helper that may write into the block at any moment from now on. Filling it with
  // '#', a byte that is not in the logs, makes a line that still lies in the block come out wrong.
  void ReadAhead(char* buffer, size_t size) override {
    announced_.emplace_back(buffer, size);
    // Announcements that have not yet been met by a Read must not pile up past the limit
    // kMostReadsAhead.
    EXPECT_LE(announced_.size(), size_t{kMostReadsAhead});
    std::memset(buffer, '#', size);
    ++announcements;
  }
  int announcements = 0;

 private:
  std::string data_;
  int short_reads_;
  size_t pos_ = 0;
  // Blocks announced and not yet read, the oldest first. Read compares with the front one, which
  // is how the order is enforced.
  std::vector<std::pair<char*, size_t>> announced_;
};

// With so little data no block is ever filled, and there is nothing to gain from announcing one.
TEST(LineReaderTest, AFileShorterThanABlockIsNotReadAhead) {
  ScribblingSource source("a\r\nb\r\n");
  LineReader reader(source);
  while (!reader.AtEnd()) reader.ReadLine();
  EXPECT_EQ(source.announcements, 0);
}

// Reading ahead begins with the first whole block, which may come after
// short reads.
class ReadAheadTest : public testing::TestWithParam<int> {};

// Takes the usual turn of skipping and reading while the source spoils announced blocks. The
// parameter is the number of short reads at the start, which moves the place where the current
// line lies when the announcements begin.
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
    // The line stays valid while AtEnd reads on and announces more.
    (void)reader.AtEnd();
    // Compared a second time after AtEnd, because a block announced too early would by now have
    // turned the line into '#'.
    ASSERT_EQ(line, expected[next]) << "line " << next;
    ++next;
  }
  EXPECT_EQ(next, expected.size());
  // The comparisons above would pass as well if nothing were ever announced. With 20 blocks of
  // data, more than ten announcements prove that reading ahead went on.
  EXPECT_GT(source.announcements, 10);
}

INSTANTIATE_TEST_SUITE_P(ShortReadsFirst, ReadAheadTest, testing::Values(0, 1, 2, 3));

// ---------------------------------------------------------------------------
// Names and opens on the real disk, in a scratch directory that is also the
// current directory while a test runs.

class ScratchDirTest : public testing::Test {
 protected:
  // Changes the current directory of the whole process, so relative names in the tests land in the
  // scratch directory. A fixture that overrides this has to call it first, since its files belong
  // there.
  void SetUp() override {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(scratch_.path());
  }
  // Goes back before the fixture's members are destroyed, so the scratch directory is no longer
  // the current one when its object goes.
  void TearDown() override { std::filesystem::current_path(previous_); }

  std::string Abs(const std::string& name) const { return dir_ + "/" + name; }
  // The mode is set after the bytes are written, so a file can be made read-only and still have
  // contents, and the umask has no say in the result.
  void Write(const std::string& name, const std::string& bytes, mode_t mode = 0644) const {
    testing_util::WriteFile(Abs(name), bytes);
    ::chmod(Abs(name).c_str(), mode);
  }
  void MakeDir(const std::string& name) const { std::filesystem::create_directory(Abs(name)); }
  // The target is stored as given and need not exist. A relative one is followed from the
  // directory of the link, which lets tests make dangling links and a link to itself.
  void Link(const std::string& name, const std::string& target) const {
    ASSERT_EQ(::symlink(target.c_str(), Abs(name).c_str()), 0);
  }
  std::string Read(const std::string& name) const { return testing_util::ReadFile(Abs(name)); }
  // Follows links, so it tells the mode of the file a name leads to, and masks off the file type,
  // leaving the permission bits to compare with values such as 0640.
  mode_t Mode(const std::string& name) const {
    struct stat st {};
    ::stat(Abs(name).c_str(), &st);
    return st.st_mode & 07777;
  }
  // Every entry of a directory of the scratch directory, sorted.
  std::vector<std::string> List(const std::string& sub = "") const {
    return testing_util::ListDir(sub.empty() ? dir_ : Abs(sub));
  }

  testing_util::ScratchDir scratch_;
  // Initialised from scratch_, so it has to be declared after it.
  std::string dir_ = scratch_.path().string();
  std::filesystem::path previous_;
};

// One name, how it is opened, and the error to expect. The name is used as given, with its blanks,
// case and backslashes, against the files that OpenTest lays out.
struct OpenCase {
  const char* what;
  std::string name;
  bool output;
  int error;                  // of the open, 0 when it succeeds
  // Shows which of several similar names was found. Left out where the open itself is all there is
  // to check, as for a device without lines.
  std::string contents = {};  // for an input that opens: its first line
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.what; }

class OpenTest : public ScratchDirTest, public testing::WithParamInterface<OpenCase> {
 protected:
  // Lays out names that differ in case alone, directories, a read-only file and links to nothing,
  // to itself, to a file and to a device. The table below relies on just these entries, and its
  // "missing" names must stay absent.
  void SetUp() override {
    ScratchDirTest::SetUp();
    Write("activity.log", "lower\r\n");
    Write("DATA", "data\r\n");
    Write("ABc", "ABc\r\n");  // no exact ABC: the first in byte order of these three
    Write("aBC", "aBC\r\n");
    Write("abc", "abc\r\n");
    Write("EXACT", "EXACT\r\n");
    Write("exact", "exact\r\n");
    MakeDir("Sub");
    Write("Sub/Inner.Txt", "inner\r\n");
    MakeDir("DIR");
    Write("READONLY.SCR", "old\r\n", 0444);
    Link("DANGLING", "nowhere");
    Link("LOOP", "LOOP");
    // /dev/full can be opened but refuses each write for want of space, so this shows that the
    // open alone succeeds.
    Link("FULL.SCR", "/dev/full");
    Link("TOLOG", "activity.log");
    MakeDir("bbs+files");
    Write("bbs+files/ACTIVITY.LOG", "in plus\r\n");
    // A directory with bytes that are forbidden in a file's own name, to show that the check does
    // not reach the path in front of it.
    MakeDir("odd;dir=[1],\"x\"");
    Write("odd;dir=[1],\"x\"/LOG", "odd\r\n");
  }
};

// Opens on a file system of the real disk through Channels, so it covers both the check of the
// name and the search for the file.
TEST_P(OpenTest, ChecksTheName) {
  const OpenCase& c = GetParam();
  Channels channels(PosixFileSystem());
  int error = ErrorOf([&] {
    if (c.output) {
      channels.OpenForOutput(c.name, 2);
    } else {
      channels.OpenForInput(c.name, 1);
    }
  });
  EXPECT_EQ(error, c.error);
  if (error == 0 && !c.output && !c.contents.empty()) {
    EXPECT_EQ(channels.Reader(1).ReadLine(), c.contents);
  }
  // Closed as a failed run, so the names opened for output leave no new file behind.
  channels.CloseAllChannels(false);
}

// Longer than the 255 bytes that common Linux file systems allow for one name.
const std::string kLongComponent(300, 'L');

INSTANTIATE_TEST_SUITE_P(
    Table, OpenTest,
    testing::Values(
        OpenCase{"Empty", "", false, err::kBadFileName},
        OpenCase{"OnlyBlanks", "   ", false, err::kBadFileName},
        OpenCase{"EmptyForOutput", "", true, err::kBadFileName},
        OpenCase{"Missing", "NOSUCH.LOG", false, err::kFileNotFound},
        OpenCase{"MissingDirectory", "NODIR/X.LOG", false, err::kPathNotFound},
        OpenCase{"MissingDirectoryForOutput", "NODIR/X.SCR", true, err::kPathNotFound},
        OpenCase{"FileAsDirectory", "DATA/X", false, err::kPathNotFound},
        OpenCase{"DirectoryForInput", "DIR", false, err::kPathFileAccess},
        OpenCase{"DirectoryForOutput", "DIR", true, err::kPathFileAccess},
        OpenCase{"DirectoryFoundIgnoringCase", "dir", true, err::kPathFileAccess},
        OpenCase{"CurrentDirectory", ".", false, err::kPathFileAccess},
        OpenCase{"ReadOnlyBulletin", "READONLY.SCR", true, err::kPathFileAccess},
        OpenCase{"ReadOnlyFileCanBeRead", "READONLY.SCR", false, 0, "old"},
        OpenCase{"DriveLetter", "C:ACTIVITY.LOG", false, err::kDeviceUnavailable},
        OpenCase{"LowerDriveLetter", "d:\\X.SCR", true, err::kDeviceUnavailable},
        OpenCase{"Pipe", "PIPE:", false, err::kDeviceUnavailable},
        OpenCase{"PipeAnyCase", "pipe:X", true, err::kDeviceUnavailable},
        OpenCase{"Printer", "LPT1:", true, err::kDeviceUnavailable},  // no /dev/lp0 here
        OpenCase{"Star", "*.LOG", false, err::kBadFileNameForm},
        OpenCase{"Question", "ACTIVITY.LO?", false, err::kBadFileNameForm},
        OpenCase{"Quote", "A\"B", false, err::kBadFileNameForm},
        OpenCase{"Plus", "A+B", true, err::kBadFileNameForm},
        OpenCase{"Comma", "A,B", true, err::kBadFileNameForm},
        OpenCase{"Semicolon", "A;B", true, err::kBadFileNameForm},
        OpenCase{"Less", "A<B", true, err::kBadFileNameForm},
        OpenCase{"Equals", "A=B", true, err::kBadFileNameForm},
        OpenCase{"Greater", "A>B", true, err::kBadFileNameForm},
        OpenCase{"Brackets", "[A]", true, err::kBadFileNameForm},
        OpenCase{"Bar", "A|B", true, err::kBadFileNameForm},
        OpenCase{"ColonNotADrive", "1:X", true, err::kBadFileNameForm},
        OpenCase{"ColonLater", "DIR/C:X", true, err::kBadFileNameForm},
        OpenCase{"Tab", "A\tB", false, err::kBadFileNameForm},
        OpenCase{"StarBeforeMissingDirectory", "NODIR/*", false, err::kBadFileNameForm},
        // A directory is taken as the system has it; the DOS rules hold for
        // the file's own name.
        OpenCase{"PlusInADirectory", "bbs+files/ACTIVITY.LOG", false, 0, "in plus"},
        OpenCase{"PlusInADirectoryFoundIgnoringCase", "BBS+FILES/activity.log", false, 0,
                 "in plus"},
        OpenCase{"PlusInADirectoryForOutput", "BBS+FILES/BULL.SCR", true, 0},
        OpenCase{"OtherForbiddenBytesInADirectory", "ODD;DIR=[1],\"X\"/LOG", false, 0, "odd"},
        OpenCase{"PlusInTheFileItself", "bbs+files/ACTIVITY+.LOG", false, err::kBadFileNameForm},
        OpenCase{"PlusInTheFileItselfForOutput", "bbs+files/BULL+1.SCR", true,
                 err::kBadFileNameForm},
        OpenCase{"PlusInAMissingDirectory", "NO+DIR/X.LOG", false, err::kPathNotFound},
        OpenCase{"PlusInAMissingDirectoryForOutput", "NO+DIR/X.SCR", true, err::kPathNotFound},
        OpenCase{"SuffixOnly", ".SCR", true, err::kBadFileNameForm},
        OpenCase{"SuffixOnlyInDirectory", "DIR\\.BBS", true, err::kBadFileNameForm},
        OpenCase{"Parent", "..", false, err::kBadFileNameForm},
        OpenCase{"ParentLast", "DIR/..", false, err::kBadFileNameForm},
        OpenCase{"Dots", "...", false, err::kBadFileNameForm},
        OpenCase{"AboveTheRoot", "/../X", false, err::kBadFileNameForm},
        // The scratch directory is two levels below the root.
        OpenCase{"AboveTheRootFromHere", "../../../X", false, err::kBadFileNameForm},
        OpenCase{"UpToTheRootFromHere", "../../QUARL-NO-SUCH-FILE", false, err::kFileNotFound},
        OpenCase{"ParentInside", "DIR/../activity.log", false, 0, "lower"},
        OpenCase{"TooLong", std::string(PATH_MAX, 'A'), false, err::kBadFileNameForm},
        OpenCase{"ComponentTooLong", kLongComponent, true, err::kBadFileNameForm},
        OpenCase{"LinkLoop", "LOOP", false, err::kBadFileNameForm},
        OpenCase{"DanglingLinkForInput", "DANGLING", false, err::kFileNotFound},
        OpenCase{"UpperCaseFindsLowerCase", "ACTIVITY.LOG", false, 0, "lower"},
        OpenCase{"TrailingBlank", "ACTIVITY.LOG ", false, 0, "lower"},
        OpenCase{"TrailingBlanks", "activity.log   ", false, 0, "lower"},
        OpenCase{"LeadingBlankKept", " activity.log", false, err::kFileNotFound},
        OpenCase{"FirstInByteOrder", "ABC", false, 0, "ABc"},
        OpenCase{"ExactFirst", "EXACT", false, 0, "EXACT"},
        OpenCase{"ExactFirstLower", "exact", false, 0, "exact"},
        OpenCase{"EachComponentIgnoringCase", "SUB/INNER.TXT", false, 0, "inner"},
        OpenCase{"Backslash", "SUB\\INNER.TXT", false, 0, "inner"},
        OpenCase{"Absolute", "/DEV/NULL", false, 0},
        OpenCase{"ThroughALink", "TOLOG", false, 0, "lower"},
        OpenCase{"NewFile", "NEW.SCR", true, 0},
        OpenCase{"DanglingLinkForOutput", "DANGLING", true, 0},
        OpenCase{"LinkToDevice", "FULL.SCR", true, 0}, OpenCase{"Screen", "scrn:", true, 0},
        OpenCase{"ScreenWithMore", "CONS:ANYTHING", true, 0}),
    [](const testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.what); });

// A plain file is read ahead by a helper; what the reader gets must be the
// file, line for line.
TEST_F(ScratchDirTest, AFileReadAheadGivesItsLines) {
  std::string log;
  // Forty blocks keep the helper at work for many rounds, so blocks are used again while lines are
  // being compared.
  for (int n = 0; log.size() < 40 * LineReader::kBlockSize; ++n) {
    log += std::string(n % 211, static_cast<char>('a' + n % 26));
    log += n % 6 == 0 ? " [20]\r\n" : n % 29 == 0 ? "\n\r\n" : "\r\n";
  }
  Write("BIG.LOG", log);
  const std::vector<std::string> expected = LinesByThePlainRules(log, false);
  FileSystem& disk = PosixFileSystem();
  // Locate turns the name into a place on the disk and OpenInput opens that; the false says that
  // the name is for input. The source is declared before the reader, which refers to it, and so
  // outlives it.
  std::unique_ptr<ByteSource> source = disk.OpenInput(disk.Locate("BIG.LOG", false));
  LineReader reader(*source);
  reader.set_interest({.watch = '['});
  size_t next = 0;
  while (!reader.AtEnd()) {
    next += static_cast<size_t>(reader.SkipPlainLines());
    if (reader.AtEnd()) break;
    ASSERT_LT(next, expected.size());
    ASSERT_EQ(reader.ReadLine(), expected[next]) << "line " << next;
    ++next;
  }
  EXPECT_EQ(next, expected.size());
}

// Drops the source while announced blocks are still open. There is little to compare: what counts
// is that fifty rounds come to an end, with no helper holding up the destructor or writing into a
// block that is gone.
TEST_F(ScratchDirTest, AFileLeftBeforeItsEndStopsItsHelper) {
  Write("BIG.LOG", std::string(20 * LineReader::kBlockSize, 'x') + "\r\n");
  FileSystem& disk = PosixFileSystem();
  for (int i = 0; i < 50; ++i) {
    std::unique_ptr<ByteSource> source = disk.OpenInput(disk.Locate("BIG.LOG", false));
    LineReader reader(*source);
    ASSERT_FALSE(reader.AtEnd());  // reads the first block and announces more
  }
}

// A name that exists in other letters is replaced under its old spelling, and a new one is created
// as typed. The listing also proves that no temporary is left and that no second BULL.BBS was made
// beside bull.bbs.
TEST_F(ScratchDirTest, NewBulletinGetsItsNameAsGiven) {
  Write("bull.bbs", "old plain\r\n");
  Channels channels(PosixFileSystem());
  channels.OpenForOutput("NEW.SCR", 2);
  channels.OpenForOutput("BULL.BBS", 3);  // the existing lower-case file
  channels.WriteBytes(2, "colour");
  channels.WriteBytes(3, "plain");
  EXPECT_EQ(channels.CloseAllChannels(true), 0);
  EXPECT_EQ(List(), (std::vector<std::string>{"NEW.SCR", "bull.bbs"}));
  EXPECT_EQ(Read("NEW.SCR"), "colour");
  EXPECT_EQ(Read("bull.bbs"), "plain");
}

// If the blank were kept for output, the listing would show a second file and "B.SCR" would still
// hold the old text.
TEST_F(ScratchDirTest, TrailingBlankWritesTheSameFile) {
  Write("B.SCR", "old\r\n");
  Channels channels(PosixFileSystem());
  channels.OpenForOutput("B.SCR ", 2);
  channels.WriteBytes(2, "new");
  EXPECT_EQ(channels.CloseAllChannels(true), 0);
  EXPECT_EQ(List(), (std::vector<std::string>{"B.SCR"}));
  EXPECT_EQ(Read("B.SCR"), "new");
}

// A device is written in place, so lack of space shows at the write itself and not at the close,
// as it could for a file with buffered bytes.
TEST_F(ScratchDirTest, BulletinLinkedToAFullDeviceFailsAtTheFirstWrite) {
  Link("B.SCR", "/dev/full");
  Channels channels(PosixFileSystem());
  channels.OpenForOutput("B.SCR", 2);
  EXPECT_EQ(ErrorOf([&] { channels.WriteBytes(2, "x"); }), err::kDiskFull);
  // The failure closed the channel.
  EXPECT_EQ(ErrorOf([&] { channels.WriteBytes(2, "x"); }), err::kBadFileName);
  // The failed channel is no longer open, so the close has nothing to do and reports no error a
  // second time.
  EXPECT_EQ(channels.CloseAllChannels(false), 0);
  EXPECT_EQ(List(), (std::vector<std::string>{"B.SCR"}));
}

TEST_F(ScratchDirTest, DeviceIsWrittenAtOnce) {
  // A pipe written in place: each write is there before WriteBytes returns.
  ASSERT_EQ(::mkfifo(Abs("FIFO.SCR").c_str(), 0644), 0);
  // The reading end has to be opened first: opening a pipe for writing waits until there is a
  // reader. O_NONBLOCK lets this open return without a writer, and lets a read of an empty pipe
  // fail at once instead of hanging the test.
  int reader = ::open(Abs("FIFO.SCR").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  Channels channels(PosixFileSystem());
  channels.OpenForOutput("FIFO.SCR", 2);
  channels.WriteBytes(2, "AB");
  char bytes[8];
  // Had the bytes stayed in a buffer, the pipe would be empty and this would give -1 in place of
  // 2.
  EXPECT_EQ(::read(reader, bytes, sizeof bytes), 2);
  PrintTarget& target = channels.Target(2);
  target.Put("C");
  target.EndLine();
  EXPECT_EQ(::read(reader, bytes, sizeof bytes), 3);
  EXPECT_EQ(std::string(bytes, 3), "C\r\n");
  EXPECT_EQ(channels.CloseAllChannels(true), 0);
  ::close(reader);
  EXPECT_EQ(List(), (std::vector<std::string>{"FIFO.SCR"}));
}

// ---------------------------------------------------------------------------
// Channels: numbers, modes and the same file twice

struct TwiceCase {
  const char* what;
  std::string first;  // opened for input on channel 1, or for output when it starts with '>'
  std::string second;
  bool second_output;
  int error;
};

void PrintTo(const TwiceCase& c, std::ostream* os) { *os << c.what; }

class SameFileTest : public ScratchDirTest, public testing::WithParamInterface<TwiceCase> {};

// The first open stands outside ErrorOf, so it has to succeed; an error there fails the test and
// is not taken for the expected one.
TEST_P(SameFileTest, OnlyTwoReadersMayShareAFile) {
  const TwiceCase& c = GetParam();
  Write("activity.log", "log\r\n");
  Write("B.SCR", "old\r\n", 0444);
  Link("LINK.SCR", "activity.log");
  // Points at a name that does not exist yet, so sameness has to be found without a file on the
  // disk to compare.
  Link("DANGLING.SCR", "NEW.SCR");
  Channels channels(PosixFileSystem());
  if (c.first.starts_with('>')) {
    channels.OpenForOutput(c.first.substr(1), 1);
  } else {
    channels.OpenForInput(c.first, 1);
  }
  // Channel 4 is free, so a kFileAlreadyOpen can come from the file alone and not from the number.
  EXPECT_EQ(ErrorOf([&] {
              if (c.second_output) {
                channels.OpenForOutput(c.second, 4);
              } else {
                channels.OpenForInput(c.second, 4);
              }
            }),
            c.error);
  channels.CloseAllChannels(false);
}

// What counts is the file reached, whether by other case, a trailing blank, a path or a link.
// Sharing is refused as soon as one side writes, in either order. That check comes before the one
// for permission: B.SCR is read-only, yet opened as both log and bulletin it gives
// kFileAlreadyOpen, and kPathFileAccess when it is the bulletin alone. Devices and the screen may
// be opened twice, and two new names that differ in case are two files.
INSTANTIATE_TEST_SUITE_P(
    Table, SameFileTest,
    testing::Values(
        TwiceCase{"LogIsBulletin", "activity.log", "activity.log", true, err::kFileAlreadyOpen},
        TwiceCase{"OtherCase", "activity.log", "ACTIVITY.LOG", true, err::kFileAlreadyOpen},
        TwiceCase{"TrailingBlank", "ACTIVITY.LOG ", "activity.log", true, err::kFileAlreadyOpen},
        TwiceCase{"ThroughALink", "ACTIVITY.LOG", "LINK.SCR", true, err::kFileAlreadyOpen},
        TwiceCase{"ThroughAPath", "activity.log", "./ACTIVITY.LOG", true, err::kFileAlreadyOpen},
        // Same file before the read-only bulletin.
        TwiceCase{"ReadOnlyBulletinIsTheLog", "B.SCR", "B.SCR", true, err::kFileAlreadyOpen},
        TwiceCase{"ReadOnlyBulletinAlone", "activity.log", "B.SCR", true, err::kPathFileAccess},
        TwiceCase{"BulletinThenLog", ">activity.log", "ACTIVITY.LOG", false, err::kFileAlreadyOpen},
        TwiceCase{"TwoReaders", "activity.log", "ACTIVITY.LOG", false, 0},
        TwiceCase{"NewFileTwice", ">NEW.SCR", "NEW.SCR", true, err::kFileAlreadyOpen},
        TwiceCase{"NewFileThroughALink", ">NEW.SCR", "DANGLING.SCR", true, err::kFileAlreadyOpen},
        TwiceCase{"NewFilesOfOtherCase", ">NEW.SCR", "new.scr", true, 0},
        TwiceCase{"DeviceTwice", ">/dev/null", "/DEV/NULL", true, 0},
        TwiceCase{"ScreenTwice", ">SCRN:", "cons:", true, 0}),
    [](const testing::TestParamInfo<TwiceCase>& info) { return std::string(info.param.what); });

// The first name is relative, in other case and with a blank at its end, the second absolute and
// exact, so no comparison of the texts could find them equal.
TEST_F(ScratchDirTest, SameFileThroughAnAbsoluteName) {
  Write("activity.log", "log\r\n");
  Channels channels(PosixFileSystem());
  channels.OpenForInput("ACTIVITY.LOG ", 1);
  EXPECT_EQ(ErrorOf([&] { channels.OpenForOutput(Abs("activity.log"), 2); }),
            err::kFileAlreadyOpen);
}

// ---------------------------------------------------------------------------
// Replacement: the bulletins are replaced whole, or not at all

class ReplacementTest : public ScratchDirTest {
 protected:
  // The modes 0640 and 0604 differ from each other and from the usual 0644, so a replacement that
  // mixed them up or fell back to the default would show. The list is taken last, when both
  // bulletins are there, to reveal any file added or left over.
  void SetUp() override {
    ScratchDirTest::SetUp();
    Write("B.SCR", "old colour\r\n", 0640);
    Write("B.BBS", "old plain\r\n", 0604);
    before_ = List();
  }
  // Writes both through WriteBytes and through the channel's Target, whose bytes must come out in
  // the order of the calls. The channels are left open, so each test decides how the run ends.
  void OpenAndWrite(Channels& channels) {
    channels.OpenForOutput("B.SCR", 2);
    channels.OpenForOutput("B.BBS", 3);
    channels.WriteBytes(2, "\x1b[2J");
    channels.Target(2).Put("colour");
    channels.Target(2).EndLine();
    channels.WriteBytes(3, "plain\r\n\x1a");
    // While the run goes on, callers still read the old bulletins.
    EXPECT_EQ(Read("B.SCR"), "old colour\r\n");
    EXPECT_EQ(Read("B.BBS"), "old plain\r\n");
  }
  std::vector<std::string> before_;
};

// The new bytes go to two temporaries while the run lasts. Closing with false removes them and
// returns 0, as giving up is not itself an error.
TEST_F(ReplacementTest, FailedRunLeavesTheOldBulletins) {
  Channels channels(PosixFileSystem());
  OpenAndWrite(channels);
  EXPECT_EQ(testing_util::TemporariesIn(Abs(".")), 2u);
  EXPECT_EQ(channels.CloseAllChannels(false), 0);
  EXPECT_EQ(Read("B.SCR"), "old colour\r\n");
  EXPECT_EQ(Read("B.BBS"), "old plain\r\n");
  EXPECT_EQ(List(), before_);
}

// A replacement is a new file, so the permissions have to be carried over from the old one to
// remain as they were.
TEST_F(ReplacementTest, CompleteRunReplacesThemKeepingTheirPermissions) {
  Channels channels(PosixFileSystem());
  OpenAndWrite(channels);
  EXPECT_EQ(channels.CloseAllChannels(true), 0);
  EXPECT_EQ(Read("B.SCR"), "\x1b[2Jcolour\r\n");
  EXPECT_EQ(Read("B.BBS"), "plain\r\n\x1a");
  EXPECT_EQ(Mode("B.SCR"), 0640u);
  EXPECT_EQ(Mode("B.BBS"), 0604u);
  EXPECT_EQ(List(), before_);
}

// Opening for output already means replacement: a complete run that wrote nothing leaves empty
// bulletins and not the old ones.
TEST_F(ReplacementTest, NothingWrittenLeavesThemEmpty) {
  Channels channels(PosixFileSystem());
  channels.OpenForOutput("B.SCR", 2);
  channels.OpenForOutput("B.BBS", 3);
  EXPECT_EQ(channels.CloseAllChannels(true), 0);
  EXPECT_EQ(Read("B.SCR"), "");
  EXPECT_EQ(Read("B.BBS"), "");
  EXPECT_EQ(List(), before_);
}

TEST_F(ReplacementTest, FailedRunCreatesNoNewBulletin) {
  Channels channels(PosixFileSystem());
  channels.OpenForOutput("NEW.SCR", 2);
  channels.WriteBytes(2, "colour");
  EXPECT_EQ(channels.CloseAllChannels(false), 0);
  EXPECT_EQ(List(), before_);
}

TEST_F(ReplacementTest, NewBulletinGetsTheModeOfANewFile) {
  // The umask belongs to the whole process, so it is fixed for the test and put back after it. A
  // new file gets 0666 less 022, which is 0644.
  mode_t mask = ::umask(022);
  Channels channels(PosixFileSystem());
  channels.OpenForOutput("NEW.SCR", 2);
  EXPECT_EQ(channels.CloseAllChannels(true), 0);
  ::umask(mask);
  EXPECT_EQ(Mode("NEW.SCR"), 0644u);
}

// The inner block makes the Channels object go away before the checks, as when an error unwinds
// past it. Its destructor must act like a failed run.
TEST_F(ReplacementTest, ChannelsGoneWithoutClosingLeaveNoTemporary) {
  {
    Channels channels(PosixFileSystem());
    OpenAndWrite(channels);
  }
  EXPECT_EQ(Read("B.SCR"), "old colour\r\n");
  EXPECT_EQ(List(), before_);
}

// The same promise one level down: an OutputFile that is dropped without a commit removes its own
// temporary, without help from Channels.
TEST_F(ReplacementTest, OutputFileGoneWithoutCommitLeavesNoTemporary) {
  FileSystem& disk = PosixFileSystem();
  {
    std::unique_ptr<OutputFile> file = disk.OpenOutput(disk.Locate("B.SCR", true));
    file->Write("new");
    EXPECT_EQ(testing_util::TemporariesIn(Abs(".")), 1u);
  }
  EXPECT_EQ(Read("B.SCR"), "old colour\r\n");
  EXPECT_EQ(List(), before_);
}

// Calls the cleanup by hand while the channels are open. The close after it finds its temporaries
// already gone and must still return 0 and bring nothing back.
TEST_F(ReplacementTest, SignalCleanupRemovesTheTemporaries) {
  Channels channels(PosixFileSystem());
  OpenAndWrite(channels);
  RemoveTemporaryFiles();
  EXPECT_EQ(List(), before_);
  EXPECT_EQ(Read("B.SCR"), "old colour\r\n");
  EXPECT_EQ(channels.CloseAllChannels(false), 0);
  EXPECT_EQ(List(), before_);
}

TEST_F(ReplacementTest, TerminationRemovesTheTemporaries) {
  // The block runs in a child process, since the signal ends it. The child must die of SIGTERM
  // itself and not by a normal exit, so that whoever started the program sees how it ended; the
  // files are then checked from the parent.
  EXPECT_EXIT(
      {
        InstallSignalHandlers();
        Channels channels(PosixFileSystem());
        OpenAndWrite(channels);
        std::raise(SIGTERM);
      },
      testing::KilledBySignal(SIGTERM), "");
  EXPECT_EQ(Read("B.SCR"), "old colour\r\n");
  EXPECT_EQ(Read("B.BBS"), "old plain\r\n");
  EXPECT_EQ(List(), before_);
}

// The link has to stay a link. The temporary is made in the directory of the target, because a
// rename works just within one file system and the target may lie on another than the link.
TEST_F(ReplacementTest, LinkedBulletinReplacesItsTarget) {
  MakeDir("real");
  Write("real/bull.scr", "old\r\n", 0600);
  Link("L.SCR", "real/bull.scr");
  Channels channels(PosixFileSystem());
  channels.OpenForOutput("L.SCR", 2);
  channels.WriteBytes(2, "new");
  EXPECT_EQ(testing_util::TemporariesIn(Abs("real")), 1u);  // beside the target
  EXPECT_EQ(channels.CloseAllChannels(true), 0);
  EXPECT_TRUE(std::filesystem::is_symlink(Abs("L.SCR")));
  EXPECT_EQ(Read("real/bull.scr"), "new");
  EXPECT_EQ(Mode("real/bull.scr"), 0600u);
  EXPECT_EQ(List("real"), (std::vector<std::string>{"bull.scr"}));
}

TEST_F(ReplacementTest, LargeBulletinArrivesWhole) {
  std::string expected;
  Channels channels(PosixFileSystem());
  channels.OpenForOutput("B.SCR", 2);
  // 20,000 small writes of changing length, about 1.1 million bytes, fill and empty a buffer many
  // times at shifting places.
  for (int i = 0; i < 20000; ++i) {
    std::string line = std::to_string(i) + std::string(i % 97, '-') + "\r\n";
    channels.WriteBytes(2, line);
    expected += line;
  }
  std::string big(700000, 'z');  // larger than any buffer
  // Comes after small writes that may still be waiting in a buffer, so those have to go out first
  // or the order of the bytes would break.
  channels.WriteBytes(2, big);
  expected += big;
  EXPECT_EQ(channels.CloseAllChannels(true), 0);
  EXPECT_EQ(Read("B.SCR"), expected);
}

// A disk whose bulletins record what is done to them and fail where told.
struct CloseCase {
  const char* what;
  bool complete;
  // Names of the bulletins, "SCR" or "BBS", at which the disk is told to fail a flush or a commit.
  std::string fail_flush, fail_commit;
  int result;
  std::vector<std::string> events;  // up to the first discard of each
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.what; }

class CloseTest : public testing::TestWithParam<CloseCase> {};

TEST_P(CloseTest, PutsBulletinsInPlaceOnlyWhenAllAreSafe) {
  const CloseCase& c = GetParam();
  // Declared outside the inner block so that it outlives the channels: events from their
  // destructor would then be in the record too.
  testing_util::MemoryFileSystem disk;
  disk.files["LOG"] = "";
  disk.fail_flush = c.fail_flush;
  disk.fail_commit = c.fail_commit;
  {
    Channels channels(disk);
    channels.OpenForOutput("BBS", 3);  // opened in the run's order the other way round
    channels.OpenForOutput("SCR", 2);
    channels.OpenForInput("LOG", 1);
    // BBS was opened first but on the higher channel, and SCR is still expected ahead of it, so
    // the close goes by channel number and not by the order of opening. The input on channel 1
    // leaves no event.
    EXPECT_EQ(channels.CloseAllChannels(c.complete), c.result);
  }
  EXPECT_EQ(disk.events, c.events);
}

// Closing has two rounds. All bulletins are flushed first, and SCR failing does not stop BBS from
// being flushed. Commits begin only when each flush succeeded; otherwise both are discarded. If
// the commit of SCR fails, BBS is discarded without a try. A failed flush gives kDiskFull, a
// failed commit kPathFileAccess.
INSTANTIATE_TEST_SUITE_P(
    Table, CloseTest,
    testing::Values(
        CloseCase{
            "Complete", true, "", "", 0, {"flush SCR", "flush BBS", "commit SCR", "commit BBS"}},
        CloseCase{"Failed", false, "", "", 0, {"discard SCR", "discard BBS"}},
        CloseCase{"SecondFlushFails",
                  true,
                  "BBS",
                  "",
                  err::kDiskFull,
                  {"flush SCR", "flush BBS", "discard SCR", "discard BBS"}},
        CloseCase{"FirstFlushFails",
                  true,
                  "SCR",
                  "",
                  err::kDiskFull,
                  {"flush SCR", "flush BBS", "discard SCR", "discard BBS"}},
        CloseCase{"FirstRenameFails",
                  true,
                  "",
                  "SCR",
                  err::kPathFileAccess,
                  {"flush SCR", "flush BBS", "commit SCR", "discard BBS"}},
        CloseCase{"SecondRenameFails",
                  true,
                  "",
                  "BBS",
                  err::kPathFileAccess,
                  {"flush SCR", "flush BBS", "commit SCR", "commit BBS"}}),
    [](const testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.what); });

// Channel numbers run from 1 to 255. A number out of range and one that is not open give the same
// kBadFileName, while an open channel used the wrong way gives kBadFileMode.
TEST(ChannelsTest, ChannelNumbersAndModes) {
  testing_util::MemoryFileSystem disk;
  disk.files["LOG"] = "one\r\ntwo\r\n";
  Channels channels(disk);
  EXPECT_EQ(ErrorOf([&] { channels.OpenForInput("LOG", 0); }), err::kBadFileName);
  EXPECT_EQ(ErrorOf([&] { channels.OpenForInput("LOG", 256); }), err::kBadFileName);
  EXPECT_EQ(ErrorOf([&] { channels.OpenForOutput("B.SCR", -1); }), err::kBadFileName);
  channels.OpenForInput("LOG", 255);
  // Two readers may share a file, so this error comes from the channel number being taken.
  EXPECT_EQ(ErrorOf([&] { channels.OpenForInput("LOG", 255); }), err::kFileAlreadyOpen);
  channels.OpenForOutput("B.SCR", 2);
  EXPECT_EQ(ErrorOf([&] { channels.OpenForOutput("B.BBS", 2); }), err::kFileAlreadyOpen);

  EXPECT_EQ(ErrorOf([&] { channels.Reader(1).ReadLine(); }), err::kBadFileName);
  EXPECT_EQ(ErrorOf([&] { channels.Reader(1).AtEnd(); }), err::kBadFileName);
  EXPECT_EQ(ErrorOf([&] { channels.WriteBytes(3, "x"); }), err::kBadFileName);
  EXPECT_EQ(ErrorOf([&] { channels.Target(3); }), err::kBadFileName);
  EXPECT_EQ(ErrorOf([&] { channels.Reader(0).ReadLine(); }), err::kBadFileName);
  EXPECT_EQ(ErrorOf([&] { channels.WriteBytes(256, "x"); }), err::kBadFileName);

  EXPECT_EQ(ErrorOf([&] { channels.WriteBytes(255, "x"); }), err::kBadFileMode);
  EXPECT_EQ(ErrorOf([&] { channels.Target(255); }), err::kBadFileMode);
  EXPECT_EQ(ErrorOf([&] { channels.Reader(2).ReadLine(); }), err::kBadFileMode);
  EXPECT_EQ(ErrorOf([&] { channels.Reader(2).AtEnd(); }), err::kBadFileMode);

  // The attempts above have all failed and must not have moved the reader or closed the channel:
  // the first line is still the next.
  EXPECT_FALSE(channels.Reader(255).AtEnd());
  EXPECT_EQ(channels.Reader(255).ReadLine(), "one");
  EXPECT_EQ(channels.Reader(255).ReadLine(), "two");
  EXPECT_TRUE(channels.Reader(255).AtEnd());
  EXPECT_EQ(ErrorOf([&] { channels.Reader(255).ReadLine(); }), err::kInputPastEnd);
  EXPECT_EQ(channels.CloseAllChannels(false), 0);
  EXPECT_EQ(ErrorOf([&] { channels.Reader(255).ReadLine(); }), err::kBadFileName);
}

// The pair is put in place whole: when the second commit fails, the first
// bulletin is taken back to what it was.
TEST(ChannelsTest, BulletinsGoInPlaceTogetherOrNotAtAll) {
  for (const bool second_fails : {false, true}) {
    testing_util::MemoryFileSystem disk;
    // SCR exists beforehand and BBS does not, so the two ways of undoing differ: one has to get
    // its old contents back, the other has to be absent again.
    disk.files["SCR"] = "old colour";
    if (second_fails) disk.fail_commit = "BBS";
    Channels channels(disk);
    channels.OpenForOutput("SCR", 2);
    channels.OpenForOutput("BBS", 3);
    channels.WriteBytes(2, "new colour");
    channels.Target(3).Put("plain");
    channels.Target(3).EndLine();
    EXPECT_EQ(disk.files.size(), 1u);  // nothing in place while the run goes on
    const int result = channels.CloseAllChannels(true);
    if (second_fails) {
      EXPECT_EQ(result, err::kPathFileAccess);
      // SCR is on the lower channel and so was committed first. Finding the old text here means
      // that commit was undone once BBS had failed.
      EXPECT_EQ(disk.files, (std::map<std::string, std::string>{{"SCR", "old colour"}}));
    } else {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(disk.files,
                (std::map<std::string, std::string>{{"BBS", "plain\r\n"}, {"SCR", "new colour"}}));
    }
  }
}

// The checks on the real disk show that no temporary remains; this one shows that it is done by a
// single discard, with no flush or commit on the way.
TEST(ChannelsTest, DestroyedOpenChannelsDiscardTheirBulletins) {
  testing_util::MemoryFileSystem disk;
  {
    Channels channels(disk);
    channels.OpenForOutput("SCR", 2);
  }
  EXPECT_EQ(disk.events, (std::vector<std::string>{"discard SCR"}));
}

}  // namespace
}  // namespace quarl
