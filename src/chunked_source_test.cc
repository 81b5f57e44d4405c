#include "chunked_source.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "chunked_source_test_util.h"
#include "config.h"
#include "console.h"
#include "error.h"
#include "line_reader.h"
#include "line_reader_test_util.h"
#include "transfers_test_util.h"

namespace quarl {
namespace {

using namespace std::string_literals;
using testing_util::ChunkedStringSource;

constexpr std::string_view kToday = "06-15-24";

// ---------------------------------------------------------------------------
// The scan of a log read in chunks is the scan of the log read as it comes

using ScanResult = testing_util::ScanOutcome;

ScanResult ScanOf(ByteSource& source, const Configuration& config) {
  return testing_util::ScanOutcomeOf(source, kToday, config);
}

Configuration Board(std::vector<std::string> exclusions = {}) {
  Configuration config;
  config.bbs_name = "BOARD";
  config.exclusion_active = !exclusions.empty();
  config.exclusions = std::move(exclusions);
  return config;
}

// A session of the day, or of another, with a few transfers and the lines
// between them; `end` ends every line.
std::string Session(const std::string& user, const std::string& date, int n,
                    const std::string& end = "\r\n") {
  std::string text = "10:00 " + user + " [20] Logged on at 9600 bps " + date + end;
  for (int i = 0; i < n; ++i) {
    text += "10:01 Read bulletin " + std::to_string(i) + end;
    text += "10:02 * File [F" + std::to_string(i) + ".ZIP] " + (i % 3 == 1 ? "u" : "d") +
            " [A] Games" + end;
    if (i % 3 == 1) text += (i % 2 == 0 ? "        Desc: A game " : "no desc") + end;
    if (i % 3 == 1 && i % 2 == 1)
      text += "skip" + end + "F" + std::to_string(i) + ".ZIP: mine" + end;
  }
  return text + "10:09 Signed off, 9 minutes used" + end + "--------------------" + end;
}

std::string ManySessions(const std::string& end = "\r\n", int sessions = 12) {
  std::string log;
  for (int i = 0; i < sessions; ++i) {
    log += Session("CALLER " + std::to_string(i), i % 4 == 3 ? "06-14-24" : std::string(kToday),
                   i % 5 + 1, end);
  }
  return log;
}

struct ChunkCase {
  const char* name;
  std::string log;
  std::vector<std::string> exclusions = {};
};

void PrintTo(const ChunkCase& c, std::ostream* os) { *os << c.name; }

const std::string kLong(5000, 'L');

std::vector<ChunkCase> ChunkCases() {
  const std::string sysop = "10:00 SYSOP [1000] Logged on locally 06-15-24\r\n" +
                            Session("INNER", std::string(kToday), 4) + "10:09 Signed off\r\n" +
                            "10:10 the line after\r\n";
  return {
      {"SessionsOfTheDay", ManySessions()},
      {"SessionsWithExclusions", ManySessions(), {"F1.", "[X]"}},
      {"UnixLineEnds", ManySessions("\n")},
      {"UnixLineEndsWithSomeCrLf", ManySessions("\n") +
                                       "10:00 ANN [20] x 06-15-24\r\n10:01 * File [A.ZIP] d\r\n" +
                                       ManySessions("\n")},
      {"UnixLinesWithLoneCrs",
       ManySessions("\n") + "a\rb\n10:00 ANN [20] x 06-15-24\r\r\n10:01 * File [B\r.ZIP] d\n" +
           ManySessions("\n")},
      // By the DOS rules a lone LF is data, and a CR right after it too,
      // whatever zero bytes stand between them.
      {"LoneLineFeeds",
       ManySessions() + "a\nb\r\n10:00 BOB [20] x\n\r06-15-24\r\n10:01 * File [L.ZIP] d\r\n" +
           "x\n\0\0\rmore\r\n"s + "\n\r\n\r\n" + ManySessions() +
           "10:00 x\n\0\r\n10:01 DAN [20] x 06-15-24\r\n10:02 * File [Y.ZIP] d\r\n"s +
           ManySessions()},
      {"LfCrLfRuns",
       ManySessions() + std::string(40, '\n') + "\r\n" + "\n\r\n\r\n\r\r\r\n" + ManySessions()},
      {"LoneCrs", ManySessions() +
                      "a\rb\rc\r10:00 CID [20] x 06-15-24\r10:01 * File [C.ZIP] d\r\r\r" +
                      ManySessions()},
      {"CrZeroLf", ManySessions() + "10:00 DEE [20] x 06-15-24\r\0\n10:01 * File [D.ZIP] d\r\n"s +
                       "\r\0\0\nq\r\n"s + ManySessions()},
      {"ZeroBytes", ManySessions() +
                        "10:00 E\0V\0E [20] x 06-15-24\r\n10:01 * Fi\0le [E.ZIP] d\0\r\n"s +
                        std::string(300, '\0') + "\r\n" + ManySessions()},
      {"CtrlZEndsTheLog",
       ManySessions() + "10:00 FAY [20] x 06-15-24\r\n10:01 * File [Z.ZIP]\x1a" + ManySessions()},
      {"CtrlZAtALineStart", ManySessions() + "\x1a" + ManySessions()},
      {"FirstLineEndIsACtrlZ", "10:00 GUS [20] x 06-15-24\x1a" + ManySessions()},
      {"OtherControlBytes",
       ManySessions() + "10:00 \x1b[1mHAL\t[20] x 06-15-24\r\n10:01 * File [\x01.ZIP] d\r\n" +
           ManySessions()},
      {"LongLinesStraddleChunks", ManySessions() + "10:00 IVY [20] " + kLong +
                                      " 06-15-24\r\n10:01 * File [" + kLong + "] u\r\n" + kLong +
                                      "\r\nskip\r\n" + kLong + ": long desc\r\n" +
                                      std::string(kMaxLineLength, 'M') + "\r\n" + ManySessions()},
      {"LineTooLongInALaterChunk", ManySessions() + ManySessions() +
                                       std::string(kMaxLineLength + 1, 'T') + "\r\n" +
                                       ManySessions()},
      {"LineTooLongAfterZeroBytesAreDropped",
       ManySessions() + std::string(kMaxLineLength, 'T') + "\0\0"s + "\r\n" +
           std::string(kMaxLineLength, 'U') + "x\0\r\n"s + ManySessions()},
      // The first line of another day's session is a line the scan must
      // see, though nothing in it is taken.
      {"SessionsOfOtherDays",
       ManySessions() + "00:01 BOB [20] x 06-16-24\r\n10:02 * File [B.ZIP] d\r\n" +
           "10:03 ANN [20] x 06-15-24\r\n10:04 * File [A.ZIP] d 06-14-24\r\n" +
           "10:05 * File [C.ZIP] d\r\n10:06 ANN [20] x 06-15-24\r\n10:07 Node 06-16-24\r\n" +
           "10:08 * File [D.ZIP] d\r\n10:09 SYSOP [1000] x 06-16-24\r\nSigned off\r\nx\r\n" +
           "10:10 * File [E.ZIP] d\r\n" + ManySessions()},
      {"SysopSessionStraddlesChunks", ManySessions() + sysop + ManySessions() + sysop},
      {"SysopSessionToTheEnd", ManySessions() + "10:00 SYSOP [1000] x\r\n" + ManySessions()},
      {"UploadAtTheEnd", ManySessions() + "10:00 JO [20] x 06-15-24\r\n10:01 * File [U.ZIP] u\r\n"},
      {"UploadWithOneMoreLineAtTheEnd",
       ManySessions() + "10:00 JO [20] x 06-15-24\r\n10:01 * File [U.ZIP] u\r\nnone"},
      {"NoLineEndAtTheEnd", ManySessions() + "10:00 KIT [20] x 06-15-24"},
      {"CrAtTheEnd", ManySessions() + "10:00 KIT [20] x 06-15-24\r"},
      {"NoLineEndAtAll", "10:00 LEE [20] " + kLong + " 06-15-24"},
      {"LineEndsOnlyAfterAWhile", kLong + kLong + "\r\n" + ManySessions()},
      {"EmptyLog", ""},
  };
}

// The chunks: tiny ones, which no line end fits into, then ever larger ones,
// so that their ends fall everywhere among the lines; read whole or a few
// bytes at a time; on one thread and on several.
struct Shape {
  ChunkShape shape;
  size_t read;
};
const Shape kShapes[] = {
    {{.threads = 1, .chunk = 5, .chunks = 3}, 1 << 16},
    {{.threads = 3, .chunk = 16, .chunks = 4}, 1 << 16},
    {{.threads = 2, .chunk = 33, .chunks = 3}, 7},
    {{.threads = 3, .chunk = 64, .chunks = 6}, 1 << 16},
    {{.threads = 1, .chunk = 100, .chunks = 3}, 1 << 16},
    {{.threads = 4, .chunk = 257, .chunks = 8}, 1 << 16},
    {{.threads = 3, .chunk = 1000, .chunks = 5}, 300},
    {{.threads = 2, .chunk = 40000, .chunks = 4}, 1 << 16},
};

class ChunkedScanTest : public testing::TestWithParam<ChunkCase> {};

TEST_P(ChunkedScanTest, IsTheScanOfTheLogAsItComes) {
  const ChunkCase& c = GetParam();
  const Configuration config = Board(c.exclusions);
  ChunkedStringSource as_it_comes(c.log, {});
  const ScanResult expected = ScanOf(as_it_comes, config);
  EXPECT_EQ(as_it_comes.planned, 0);
  for (const Shape& s : kShapes) {
    SCOPED_TRACE("chunks of " + std::to_string(s.shape.chunk));
    ChunkedStringSource chunked(c.log, s.shape, s.read);
    EXPECT_EQ(ScanOf(chunked, config), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Logs, ChunkedScanTest, testing::ValuesIn(ChunkCases()),
                         [](const testing::TestParamInfo<ChunkCase>& info) {
                           return std::string(info.param.name);
                         });

// Where the chunks end among the bytes of a case matters most: every end of
// a chunk from one byte to the next, around the bytes of the case, on logs
// of a few sessions before and after them.
TEST_P(ChunkedScanTest, IsTheSameWhereverTheChunksEnd) {
  const ChunkCase& c = GetParam();
  const Configuration config = Board(c.exclusions);
  std::string log = c.log;
  // The case's own bytes stand between the sessions of ManySessions.
  for (const std::string end : {"\r\n", "\n"}) {
    const std::string many = ManySessions(end), around = ManySessions(end, 2);
    for (size_t at; (at = log.find(many)) != std::string::npos;)
      log.replace(at, many.size(), around);
  }
  ChunkedStringSource as_it_comes(log, {});
  const ScanResult expected = ScanOf(as_it_comes, config);
  for (size_t chunk = 20; chunk < 120; ++chunk) {
    ChunkedStringSource chunked(log, {.threads = 2, .chunk = chunk, .chunks = 4});
    ASSERT_EQ(ScanOf(chunked, config), expected) << "chunks of " << chunk;
  }
}

// The comparison above is of use only where chunks come planned.
TEST(ChunkedScanTest, ChunksComePlannedWhereTheyCan) {
  for (const Shape& s : kShapes) {
    ChunkedStringSource chunked(ManySessions(), s.shape, s.read);
    ScanOf(chunked, Board());
    if (s.shape.chunk >= 64) {
      EXPECT_GT(chunked.planned, 0) << s.shape.chunk;
    } else {
      EXPECT_GE(chunked.planned, 0) << s.shape.chunk;
    }
  }
  // A log with no line end comes in chunks without plans, as do CRs alone:
  // no line of theirs surely ends before the next chunk.
  for (const std::string& log : {kLong + kLong, std::string(5000, '\r')}) {
    ChunkedStringSource chunked(log, kShapes[3].shape);
    ScanOf(chunked, Board());
    EXPECT_EQ(chunked.planned, 0);
  }
}

TEST(ChunkedScanTest, AReadThatFailsIsThrownWhereTheBytesBeforeItEnd) {
  const std::string log = ManySessions() + ManySessions();
  for (size_t fail_at : {size_t{0}, size_t{1}, size_t{500}, log.size() / 2, log.size() - 1}) {
    SCOPED_TRACE(fail_at);
    ChunkedStringSource as_it_comes(log, {}, 1 << 16, fail_at);
    const ScanResult expected = ScanOf(as_it_comes, Board());
    EXPECT_EQ(expected.error, err::kDeviceIo);
    for (const Shape& s : kShapes) {
      ChunkedStringSource chunked(log, s.shape, s.read, fail_at);
      EXPECT_EQ(ScanOf(chunked, Board()), expected) << s.shape.chunk;
    }
  }
}

// ---------------------------------------------------------------------------
// The chunks themselves

// A sorter that wants the lines that hold a "[".
class WantsBrackets final : public LineSorter {
 public:
  uint8_t Sort(std::string_view line, bool) const override {
    return line.find('[') != std::string_view::npos ? 1 : 0;
  }
};

// Whatever the chunks, the reader gives the lines of the rules, whether it
// skips or reads; a skip stops at every line the sorter wants, and may pass
// the others.
TEST(ChunkedReadingTest, PlannedLinesAreTheLinesOfTheRules) {
  for (const ChunkCase& c : ChunkCases()) {
    const std::vector<std::string> lines = testing_util::LinesByThePlainRules(c.log, false);
    if (std::ranges::any_of(lines, [](const std::string& l) { return l.size() > kMaxLineLength; }))
      continue;
    for (const Shape& s : kShapes) {
      SCOPED_TRACE(std::string(c.name) + " in chunks of " + std::to_string(s.shape.chunk));
      const WantsBrackets sorter;  // stays while the reader plans
      ChunkedStringSource chunked(c.log, s.shape, s.read);
      LineReader reader(chunked);
      reader.set_interest({.watch = '[', .column = 6, .column_byte = '*'});
      reader.PlanAhead(sorter);
      size_t next = 0;
      // Now and then a line is read without a skip before it.
      for (size_t round = 0; !reader.AtEnd(); ++round) {
        if (round % 7 != 3) {
          const size_t skipped = static_cast<size_t>(reader.SkipPlainLines());
          ASSERT_LE(next + skipped, lines.size());
          for (size_t i = next; i < next + skipped; ++i) {
            EXPECT_EQ(lines[i].find('['), std::string::npos) << "line " << i << " skipped";
          }
          next += skipped;
        }
        if (reader.AtEnd()) break;
        ASSERT_LT(next, lines.size());
        ASSERT_EQ(reader.ReadLine(), lines[next]) << "line " << next;
        EXPECT_EQ(reader.LineHoldsWatchByte(), lines[next].find('[') != std::string::npos);
        ++next;
      }
      EXPECT_EQ(next, lines.size());
    }
  }
}

}  // namespace
}  // namespace quarl
