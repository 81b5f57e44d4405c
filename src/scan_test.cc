/*
 * Drives ScanActivityLog over logs made in memory and checks two results: the slots of the
 * TransferTable it fills and the line numbers it shows as progress. A table of cases holds logs
 * that Join turns into text and Scan runs through a StringSource, a LineReader and a
 * RecordingConsole, giving an Outcome to compare. Other tests use sources that fail or give one
 * line at a time, to pin when progress is shown relative to the reads. The last ones fill a
 * TransferTable by hand to pin how records without a user share slots, on which the group heads of
 * a listing depend.
 */
#include "scan.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "byte_io.h"
#include "error.h"
#include "transfers_test_util.h"

namespace quarl {
namespace {

// Eight characters, as the scanner needs to match a date at the end of a line. The logs date a
// session of the day with it and one of another day with, say, 06-14-24 or 06-16-24.
constexpr std::string_view kToday = "06-15-24";

// Keeps what the scan shows: the console lines and every ProgressLine number.
class RecordingConsole : public Console {
 public:
  void Put(std::string_view bytes) override { line_.append(bytes); }
  void EndLine() override {
    lines.push_back(line_);
    line_.clear();
  }
  int column() const override { return static_cast<int>(line_.size()); }
  void ClearScreen() override {}
  void PlaceCursor(int, int) override {}
  void ShowProgress(int64_t n) override { progress.push_back(n); }
  void Finish() override {}

  std::vector<std::string> lines;
  std::vector<int64_t> progress;

 private:
  std::string line_;
};

// A slot as the tests see it. The kind of a slot with an empty user is not
// kept, so it is not compared.
struct Rec {
  std::string user;
  std::string file;
  std::string_view kind;
  std::string desc;

  bool operator==(const Rec& other) const {
    // The users are compared first, so one empty user means both are, and the kind is then passed
    // over: a slot without a user equals kNobody whatever kind it holds, as long as its file name
    // and description are empty too.
    return user == other.user && file == other.file && desc == other.desc &&
           (user.empty() || kind == other.kind);
  }
  friend void PrintTo(const Rec& r, std::ostream* os) {
    *os << "{user=\"" << r.user << "\" file=\"" << r.file << "\" kind=" << r.kind << " desc=\""
        << r.desc << "\"}";
  }
};

const std::string_view D = kDownloaded;
const std::string_view U = kUploaded;
// A slot that holds transfers of no known caller.
const Rec kNobody{"", "", {}, ""};

Configuration Excluding(std::vector<std::string> entries) {
  Configuration config;
  config.bbs_name = "BOARD";
  // Whether the test is on follows from the list: no entries, no test. A list of one empty string
  // is not empty, so it turns the test on. The list must be asked before the next line moves it
  // away.
  config.exclusion_active = !entries.empty();
  config.exclusions = std::move(entries);
  return config;
}

std::string Join(const std::vector<std::string>& lines, bool final_line_end) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    text += lines[i];
    // Without `final_line_end` only the last line loses its CR LF, which gives a log that stops
    // right after its last character. An empty list gives empty text either way.
    if (i + 1 < lines.size() || final_line_end) text += "\r\n";
  }
  return text;
}

struct Outcome {
  std::vector<Rec> slots;  // slots 1 to TransferCount
  std::vector<int64_t> progress;
};

Outcome Scan(const std::string& text, const Configuration& config, size_t chunk = 1 << 16) {
  StringSource source(text, chunk);
  LineReader reader(source);
  RecordingConsole console;
  TransferTable table = ScanActivityLog(reader, kToday, config, console);
  // The scan ends no console line; its progress arrives through ShowProgress.
  EXPECT_TRUE(console.lines.empty());
  // Slot 0 belongs to no transfer and must stay empty, as the first record is compared with it to
  // tell whether it starts a group; the records themselves start at slot 1.
  const TransferRecord& zero = table.Slot(0);
  EXPECT_TRUE(zero.user.empty() && zero.file_name.empty() && zero.description.empty());
  Outcome out;
  for (int64_t k = 1; k <= table.TransferCount(); ++k) {
    const TransferRecord& r = table.Slot(k);
    out.slots.push_back({r.user, r.file_name, r.kind, r.description});
  }
  out.progress = std::move(console.progress);
  return out;
}

// One log and what a scan of it must leave behind. The fields with a default stand last so that a
// row may leave them out; a row that sets `final_line_end` must give `exclusions` as well, if only
// as {}.
struct ScanCase {
  // GoogleTest makes this part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  std::vector<std::string> log;
  // A user is what stands from column 7 up to the first "[", blank included: "10:00 ANN [20] on
  // 06-15-24" gives "ANN ". Neighbouring transfers without a user come out as one kNobody.
  std::vector<Rec> slots;
  // The numbers shown, in order. Lines passed over in a sysop's session are not counted, so later
  // numbers close up. The two lines read after an upload's first follow-up line, when that has no
  // "Desc:", are counted but not shown, which leaves a gap, as in 1, 2, 3, 6.
  std::vector<int64_t> progress;
  // An entry drops each transfer line that holds it anywhere, case and blanks included, before any
  // follow-up lines are read. So the "Desc:" line of a dropped upload comes back to the main loop
  // and is shown as a line of its own. An empty entry is held by every line.
  std::vector<std::string> exclusions = {};
  bool final_line_end = true;
};

void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

const ScanCase kScanCases[] = {
    {"EmptyLog", {}, {}, {}},
    {"DownloadCreditedToSessionUser",
     {"10:00 ANN LEE [20] on 06-15-24", "10:01 * File [A.ZIP] downloaded"},
     {{"ANN LEE ", "A.ZIP", D, ""}},
     {1, 2}},
    {"LastLineWithoutLineEnd",
     {"10:00 ANN [20] on 06-15-24", "10:01 * File [A.ZIP] downloaded"},
     {{"ANN ", "A.ZIP", D, ""}},
     {1, 2},
     {},
     false},
    {"IrregularShortLinesPassOver",
     {"", "-", "06-15-24", "10:01 * File", "10:01 * Fil", "--"},
     {},
     {1, 2, 3, 4, 5, 6}},

    {"SeparatorIsNotExamined",
     {"10:00 ANN [20] on 06-15-24", "--:01 * File [A.ZIP] downloaded 06-15-24",
      "10:02 * File [B.ZIP] downloaded"},
     {{"ANN ", "B.ZIP", D, ""}},
     {1, 2, 3}},
    {"OneDashIsNoSeparator",
     {"-0:00 ANN [20] on 06-15-24", "-0:01 * File [A.ZIP] downloaded"},
     {{"ANN ", "A.ZIP", D, ""}},
     {1, 2}},

    // A master sysop's session.
    {"SysopSessionUpToSignedOffAndOneMoreLine",
     {"10:00 ANN [20] on 06-15-24", "10:01 SYSOP [1000] on 06-15-24",
      "10:02 * File [X.ZIP] downloaded", "10:03 SYSOP Signed off",
      "10:04 * File [Y.ZIP] downloaded", "10:05 * File [Z.ZIP] downloaded"},
     {{"SYSOP ", "Z.ZIP", D, ""}},
     {1, 2, 3}},
    // Dated another day, the sysop's session also ends the caller's.
    {"SysopSessionUpToExceededDatedAnotherDay",
     {"10:00 ANN [20] on 06-15-24", "10:01 SYSOP [1000] on 06-14-24",
      "10:02 * File [X.ZIP] downloaded", "10:03 TIME LIMIT EXCEEDED",
      "10:04 * File [Y.ZIP] downloaded", "10:05 * File [Z.ZIP] downloaded"},
     {kNobody},
     {1, 2, 3}},
    {"SysopMarkerLineNotSearchedForEndAndInnerMarkerIgnored",
     {"10:00 ANN [20] on 06-15-24", "10:01 SYSOP [1000] Signed off 06-14-24",
      "10:02 * File [X.ZIP] downloaded", "10:03 SYSOP [1000] again", "10:04 Signed off",
      "10:05 extra", "10:06 * File [Z.ZIP] downloaded"},
     {kNobody},
     {1, 2, 3}},
    {"SeparatorHoldingSysopMarkerSkipsThenPassesOver",
     {"10:00 ANN [20] on 06-15-24", "-- BOB [1000] 06-15-24", "10:02 * File [X.ZIP] downloaded",
      "10:03 Signed off", "10:04 skipped too", "10:05 * File [Z.ZIP] downloaded"},
     {{"ANN ", "Z.ZIP", D, ""}},
     {1, 2, 3}},
    {"SysopMarkerOnLastLineIsStillExamined",
     {"10:00 ANN [20] on 06-15-24", "10:05 * File [LAST] downloaded [1000] 06-15-24"},
     {{"* File ", "LAST", D, ""}},
     {1, 2}},
    {"SysopMarkerEndingTheLine",
     {"10:00 ANN [20] on 06-15-24", "10:01 SYSOP [1000]", "10:02 * File [X.ZIP] downloaded",
      "Signed off", "x", "[1000]", "EXCEEDED", "10:04 * File [Y.ZIP] downloaded",
      "10:05 * File [Z.ZIP] downloaded"},
     {{"ANN ", "Z.ZIP", D, ""}},
     {1, 2, 3, 4}},
    {"EndMarkerOnLastLine",
     {"10:00 ANN [20] on 06-15-24", "10:01 SYSOP [1000] on 06-15-24", "10:02 SYSOP Signed off"},
     {},
     {1, 2}},
    {"SkipReachesTheEndWithoutEndMarker",
     {"10:00 ANN [20] on 06-15-24", "10:01 * File [1000] downloaded",
      "10:02 * File [X.ZIP] downloaded"},
     {{"ANN ", "1000", D, ""}},
     {1, 2}},
    {"FileNamed1000StartsSkipAndIsRecorded",
     {"10:00 ANN [20] on 06-15-24", "10:01 * File [1000] downloaded",
      "10:02 * File [C.ZIP] downloaded", "10:03 ANN Signed off", "10:04 * File [E.ZIP] downloaded",
      "10:06 * File [F.ZIP] downloaded"},
     {{"ANN ", "1000", D, ""}, {"ANN ", "F.ZIP", D, ""}},
     {1, 2, 3}},

    // Session lines.
    {"SessionLineThatIsATransferLine",
     {"10:00 * File [G.ZIP] downloaded 06-15-24"},
     {{"* File ", "G.ZIP", D, ""}},
     {1}},
    {"FirstBracketInColumn7EmptiesUser",
     {"10:00 ANN [20] on 06-15-24", "10:00 [5] on 06-15-24", "10:01 * File [A.ZIP] downloaded"},
     {kNobody},
     {1, 2, 3}},
    {"SessionLineWithoutUsableBracketKeepsUser",
     {"10:00 ANN [20] on 06-15-24", "10:00 BOB on 06-15-24", "10:0[ BOB [5] on 06-15-24",
      "10:00[BOB] on 06-15-24", "10:01 * File [A.ZIP] downloaded"},
     {{"ANN ", "A.ZIP", D, ""}},
     {1, 2, 3, 4, 5}},
    {"TransfersBeforeTodaysFirstSessionHaveNoUser",
     {"10:00 * File [A.ZIP] downloaded", "10:01 * File [B.ZIP] uploaded", "        Desc: Nice game",
      "10:02 ANN [20] on 06-15-24", "10:03 * File [C.ZIP] downloaded"},
     {kNobody, {"ANN ", "C.ZIP", D, ""}},
     {1, 2, 3, 4, 5}},
    {"SessionDatedAnotherDayEndsTodaysLatestCaller",
     {"10:00 ANN [20] on 06-15-24", "10:10 BOB [20] on 06-15-24", "10:20 CARL [20] on 06-14-24",
      "10:21 * File [A.ZIP] downloaded"},
     {kNobody},
     {1, 2, 3, 4}},

    // Sessions of other days: their transfers belong to no caller of the day,
    // wherever they stand among the day's sessions.
    {"AnotherDayAfterTheDaysSessions",
     {"10:00 ANN [20] on 06-15-24", "10:01 * File [A.ZIP] d", "00:01 BOB [20] on 06-16-24",
      "00:02 * File [B.ZIP] d", "00:03 * File [C.ZIP] u", "        Desc: Bob's"},
     {{"ANN ", "A.ZIP", D, ""}, kNobody},
     {1, 2, 3, 4, 5, 6}},
    {"AnotherDayBeforeTheDaysSessions",
     {"23:50 BOB [20] on 06-14-24", "23:51 * File [B.ZIP] d", "23:52 * File [C.ZIP] u",
      "        Desc: Bob's", "10:00 ANN [20] on 06-15-24", "10:01 * File [A.ZIP] d"},
     {kNobody, {"ANN ", "A.ZIP", D, ""}},
     {1, 2, 3, 4, 5, 6}},
    // The day's caller after it gets a group of her own again.
    {"AnotherDayBetweenTwoOfTheDaysSessions",
     {"10:00 ANN [20] on 06-15-24", "10:01 * File [A.ZIP] d", "11:00 CARL [20] on 06-01-24",
      "11:01 * File [B.ZIP] d", "12:00 ANN [20] on 06-15-24", "12:01 * File [C.ZIP] d"},
     {{"ANN ", "A.ZIP", D, ""}, kNobody, {"ANN ", "C.ZIP", D, ""}},
     {1, 2, 3, 4, 5, 6}},
    // The day that ended with the master sysop's session: the next day's
    // callers are not his.
    {"AnotherDayAfterTheSysopsSessionOfTheDay",
     {"22:40 SYSOP [1000] on 06-15-24", "22:41 * File [S.ZIP] u", "22:45 Signed off",
      "22:45 waiting", "06:58 MAUD [30] on 06-16-24", "07:02 * File [T.ZIP] d"},
     {kNobody},
     {1, 2, 3}},
    {"SysopsSessionOfAnotherDay",
     {"10:00 ANN [20] on 06-15-24", "11:05 SYSOP [1000] on 06-16-24", "11:06 * File [S.ZIP] d",
      "11:09 Signed off", "11:09 waiting", "11:10 * File [T.ZIP] d", "12:00 ANN [20] on 06-15-24",
      "12:01 * File [A.ZIP] d"},
     {kNobody, {"ANN ", "A.ZIP", D, ""}},
     {1, 2, 3, 4, 5}},
    // A transfer line that ends with another date begins that day's session
    // first, and is then its transfer; one ending with the day is the day's.
    {"TransferLineEndingWithAnotherDate",
     {"10:00 ANN [20] on 06-15-24", "10:01 * File [A.ZIP] d 06-14-24", "10:02 * File [B.ZIP] d",
      "10:03 * File [C.ZIP] d 06-15-24", "10:04 * File [D.ZIP] d"},
     {kNobody, {"* File ", "C.ZIP", D, ""}, {"* File ", "D.ZIP", D, ""}},
     {1, 2, 3, 4, 5}},
    // The form of a date is what counts, not the calendar.
    {"AnyDigitsInTheFormOfADate",
     {"10:00 ANN [20] on 06-15-24", "10:01 BOB [20] 99-99-99", "10:02 * File [A.ZIP] d"},
     {kNobody},
     {1, 2, 3}},
    {"FirstBracketInColumn7OfAnotherDay",
     {"10:00 ANN [20] on 06-15-24", "10:01 [20] on 06-14-24", "10:02 * File [A.ZIP] d"},
     {kNobody},
     {1, 2, 3}},
    // Lines that end with something like a date, or with a date but not in
    // the shape of a session's first line, leave the caller as she was.
    {"DateLikeLinesThatBeginNoSession",
     {"10:00 ANN [20] on 06-15-24", "10:01 Node 1 waiting 06-16-24", "10:0[ BOB x 06-16-24",
      "[BOB] 06-16-24", "-- BOB [20] 06-16-24", "10:02 BOB [20] on 06-16-2",
      "10:03 BOB [20] on 6-16-24", "10:04 BOB [20] on 06/16/24", "10:05 BOB [20] on 06-16-24 ",
      "10:06 BOB [20] on 06-1a-24", "10:07 BOB [20] on 0616-24x", "10:08 BOB [20] on 06-16+24",
      "10:09 * File [A.ZIP] d"},
     {{"ANN ", "A.ZIP", D, ""}},
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
    // Lines read for an upload's description are not looked at, dated or not.
    {"AnotherDayInAnUploadsFollowingLines",
     {"10:00 ANN [20] on 06-15-24", "10:01 * File [U.ZIP] u", "00:01 BOB [20] on 06-16-24",
      "00:02 BOB [20] on 06-16-24", "U.ZIP: 06-16-24", "10:02 * File [A.ZIP] d"},
     {{"ANN ", "U.ZIP", U, "06-16-24"}, {"ANN ", "A.ZIP", D, ""}},
     {1, 2, 3, 6}},

    // Transfer lines.
    {"TransferLineWithoutUsableBracketsIsPassedOver",
     {"10:00 ANN [20] on 06-15-24", "10:01 * File NONAME uploaded", "10:02 * File [OPEN uploaded",
      "10:03 * File ]X.ZIP[ uploaded", "10:04 * File [A.ZIP] downloaded"},
     {{"ANN ", "A.ZIP", D, ""}},
     {1, 2, 3, 4, 5}},
    {"CloseBracketWithoutOpenTakesNameFromColumn1",
     {"10:00 ANN [20] on 06-15-24", "10:01 * File X.ZIP] downloaded"},
     {{"ANN ", "10:01 * File X.ZIP", D, ""}},
     {1, 2}},
    {"EmptyExclusionEntryDropsEveryTransfer",
     {"10:00 ANN [20] on 06-15-24", "10:01 * File [U.ZIP] uploaded", "        Desc: Nice game",
      "10:02 * File [K.ZIP] downloaded"},
     {},
     {1, 2, 3, 4},
     {"ADULT", ""}},
    {"EntryMatchedAnywhereAndCaseMatters",
     {"10:00 ANN [20] on 06-15-24", "10:01 * File [XADULTX.ZIP] downloaded",
      "10:02 * File [adult.zip] downloaded", "10:03 * File [A.ZIP] downloaded from ADULT area"},
     {{"ANN ", "adult.zip", D, ""}},
     {1, 2, 3, 4},
     {"ADULT"}},
    {"AreaEntryAndEntryWithTrailingBlank",
     {"10:00 ANN [20] on 06-15-24", "10:01 * File [A.ZIP] downloaded from [X]",
      "10:02 * File [ADULT.ZIP] downloaded", "10:03 * File [B.ZIP] downloaded ADULT stuff",
      "10:04 * File [X] downloaded"},
     {{"ANN ", "ADULT.ZIP", D, ""}},
     {1, 2, 3, 4, 5},
     {"[X]", "ADULT "}},
    {"EmptyFileNames",
     {"10:00 ANN [20] on 06-15-24", "10:01 * File [] downloaded", "10:02 * File [] uploaded",
      "10:02 no desc here", "", "x: third", "10:03 * File [] uploaded", "no desc", "ignored", "",
      "10:04 * File [A.ZIP] downloaded"},
     {{"ANN ", "", D, ""}, {"ANN ", "", U, "third"}, {"ANN ", "", U, ""}, {"ANN ", "A.ZIP", D, ""}},
     {1, 2, 3, 4, 7, 8, 11}},
    {"KindFromTwoColumnsAfterTheBracket",
     {"10:00 ANN [20] on 06-15-24", "10:01 * File [A.ZIP] d", "10:02 * File [B.ZIP] D",
      "        Desc: Big B", "10:03 * File [C.ZIP]", "        Desc: See", "10:04 * File [D.ZIP] ",
      "        Desc: Dee", "10:05 * File [E.ZIP]d", "        Desc: Eee", "10:06 * File [F.ZIP]xd"},
     {{"ANN ", "A.ZIP", D, ""},
      {"ANN ", "B.ZIP", U, "Big B"},
      {"ANN ", "C.ZIP", U, "See"},
      {"ANN ", "D.ZIP", U, "Dee"},
      {"ANN ", "E.ZIP", U, "Eee"},
      {"ANN ", "F.ZIP", D, ""}},
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},

    // Upload descriptions.
    {"DescLinesFromColumn15",
     {"10:00 ANN [20] on 06-15-24", "10:01 * File [A.ZIP] uploaded", "        Desc:",
      "10:02 * File [B.ZIP] uploaded", "        Desc: ", "10:03 * File [C.ZIP] uploaded",
      "        Desc: X", "10:04 * File [D.ZIP] uploaded", "Upload Desc:Fine description"},
     {{"ANN ", "A.ZIP", U, ""},
      {"ANN ", "B.ZIP", U, ""},
      {"ANN ", "C.ZIP", U, "X"},
      {"ANN ", "D.ZIP", U, "ne description"}},
     {1, 2, 3, 4, 5, 6, 7, 8, 9}},
    {"DescriptionFromTheThirdLine",
     {"10:00 ANN [20] on 06-15-24", "10:01 * File [B.ZIP] uploaded", "10:01 B.ZIP: not this line",
      "10:02 * File [Q.ZIP] downloaded", "B.ZIP: A fine game", "10:03 * File [C.ZIP] uploaded",
      "no desc", "10:04 BOB [1000] on 06-15-24", " C.ZIP is fine", "10:05 * File [D.ZIP] uploaded",
      "no desc", "skip", "10:06 D.ZIP: late", "10:07 * File [E.ZIP] uploaded", "no desc", "skip",
      "E.ZI: other file", "10:08 * File [F.ZIP] downloaded"},
     {{"ANN ", "B.ZIP", U, "A fine game"},
      {"ANN ", "C.ZIP", U, "C.ZIP is fine"},
      {"ANN ", "D.ZIP", U, "6 D.ZIP: late"},
      {"ANN ", "E.ZIP", U, ""},
      {"ANN ", "F.ZIP", D, ""}},
     {1, 2, 3, 6, 7, 10, 11, 14, 15, 18}},
    {"TwoUploadsInARow",
     {"10:00 ANN [20] on 06-15-24", "10:01 * File [U1.ZIP] uploaded",
      "10:02 * File [U2.ZIP] uploaded", "10:03 first", "U1.ZIP: Mine",
      "10:04 * File [A.ZIP] downloaded"},
     {{"ANN ", "U1.ZIP", U, "Mine"}, {"ANN ", "A.ZIP", D, ""}},
     {1, 2, 3, 6}},
    {"ExcludedUploadsDescLineGoesBackToMainLoop",
     {"10:00 ANN [20] on 06-15-24", "10:01 * File [U.ZIP] uploaded to [B]",
      "10:01 * File [V.ZIP] downloaded Desc: x", "        Desc: Nice game"},
     {{"ANN ", "V.ZIP", D, ""}},
     {1, 2, 3, 4},
     {"[B]"}},
    {"UploadWithoutUserStillReadsItsCaptureLines",
     {"10:01 * File [U.ZIP] uploaded", "no desc", "10:02 ANN [20] on 06-15-24", "U.ZIP: x",
      "10:03 * File [A.ZIP] downloaded"},
     {kNobody},
     {1, 2, 5}},

    // Downloads by no one listed after such a record change nothing, but an
    // upload among them still takes its follow-up lines unless it is excluded.
    {"UploadAmongUnlistedDownloadsStillTakesItsLines",
     {"10:01 * File [A.ZIP] downloaded", "10:02 * File [B.ZIP] downloaded",
      "10:03 * File [C.ZIP] uploaded", "10:04 ANN [20] on 06-15-24",
      "10:05 * File [D.ZIP] downloaded", "C.ZIP: not kept", "10:06 * File [E.ZIP] downloaded",
      "10:07 * File [X.ZIP] uploaded [X]", "10:08 ANN [20] on 06-15-24",
      "10:09 * File [F.ZIP] downloaded"},
     {kNobody, {"ANN ", "F.ZIP", D, ""}},
     {1, 2, 3, 4, 7, 8, 9, 10},
     {"[X]"}},
    // The log ends while a description is sought.
    {"LogEndsAfterTheUploadLine",
     {"10:00 ANN [20] on 06-15-24", "10:01 * File [U.ZIP] uploaded"},
     {{"ANN ", "U.ZIP", U, ""}},
     {1, 2}},
    {"LogEndsAfterTheNonDescLine",
     {"10:00 ANN [20] on 06-15-24", "10:01 * File [U.ZIP] uploaded", "no desc"},
     {{"ANN ", "U.ZIP", U, ""}},
     {1, 2, 3}},
    {"LogEndsAfterTheSecondLine",
     {"10:00 ANN [20] on 06-15-24", "10:01 * File [U.ZIP] uploaded", "no desc", "U.ZIP: x"},
     {{"ANN ", "U.ZIP", U, ""}},
     {1, 2, 3}},
    {"LogEndsWithTheThirdLine",
     {"10:00 ANN [20] on 06-15-24", "10:01 * File [U.ZIP] uploaded", "no desc", "skip",
      "U.ZIP: Last one"},
     {{"ANN ", "U.ZIP", U, "Last one"}},
     {1, 2, 3},
     {},
     false},
};

class ScanTableTest : public testing::TestWithParam<ScanCase> {};

TEST_P(ScanTableTest, FillsTableAndDrawsProgress) {
  const ScanCase& c = GetParam();
  const Configuration config = Excluding(c.exclusions);
  const std::string text = Join(c.log, c.final_line_end);
  // Lines split across reads must come out the same.
  for (size_t chunk : {size_t{1} << 16, size_t{1}, size_t{7}}) {
    SCOPED_TRACE(chunk);
    // Reads of 65536 bytes, of one byte and of seven: with one byte each CR and its LF arrive
    // apart, with seven the cuts fall at changing places in the lines. Slots and progress must be
    // the same for all three.
    Outcome out = Scan(text, config, chunk);
    EXPECT_EQ(out.slots, c.slots);
    EXPECT_EQ(out.progress, c.progress);
  }
}

INSTANTIATE_TEST_SUITE_P(Logs, ScanTableTest, testing::ValuesIn(kScanCases),
                         [](const testing::TestParamInfo<ScanCase>& info) {
                           return std::string(info.param.name);
                         });

// Gives its bytes, then fails the next read.
class FailingSource : public PlainSource {
 public:
  explicit FailingSource(std::string data) : data_(std::move(data)) {}
  size_t Read(char* buffer, size_t size) override {
    // The failure comes only at the second read. The first must therefore take all the data, as
    // what does not fit into `size` is never given.
    if (done_) throw Error(err::kDeviceIo);
    done_ = true;
    const size_t n = std::min(size, data_.size());
    data_.copy(buffer, n);
    return n;
  }

 private:
  std::string data_;
  bool done_ = false;
};

// A failure ends the scan, but every line read before it has shown its
// ProgressLine by then, in order.
TEST(ScanTest, LinesReadBeforeAFailedReadShowTheirProgress) {
  // Four whole lines, then the read fails. The plain lines and the session line take different
  // ways through the scanner, so this shows that neither way keeps numbers back when the scan ends
  // by an exception.
  FailingSource source("10:00 a\r\n10:01 ANN [20] on 06-15-24\r\n10:02 b\r\n10:03 c\r\n");
  LineReader reader(source);
  RecordingConsole console;
  EXPECT_THROW(ScanActivityLog(reader, kToday, Excluding({}), console), Error);
  EXPECT_EQ(console.progress, (std::vector<int64_t>{1, 2, 3, 4}));
}

TEST(ScanTest, LinesBeforeALineTooLongShowTheirProgress) {
  // One byte over the limit. The two lines before it are counted and shown; the long one makes the
  // reader fail before it gets a number, so 3 is not in the list.
  StringSource source("10:00 a\r\n10:01 b\r\n" + std::string(kMaxLineLength + 1, 'x') + "\r\n");
  LineReader reader(source);
  RecordingConsole console;
  EXPECT_THROW(ScanActivityLog(reader, kToday, Excluding({}), console), Error);
  EXPECT_EQ(console.progress, (std::vector<int64_t>{1, 2}));
}

// Gives one line per read, as a slow pipe or a keyboard would, and notes at
// each read how many ProgressLines were shown before it.
class LineAtATimeSource : public PlainSource {
 public:
  LineAtATimeSource(std::vector<std::string> lines, std::string line_end,
                    const RecordingConsole& console)
      : lines_(std::move(lines)), line_end_(std::move(line_end)), console_(console) {}
  size_t Read(char* buffer, size_t size) override {
    // Noted ahead of the end check, so the read that finds nothing left is noted too: eight lines
    // give nine entries.
    shown_before_read.push_back(console_.progress.size());
    if (next_ == lines_.size()) return 0;
    const std::string line = lines_[next_++] + line_end_;
    // A line that did not fit would lose its rest, as `next_` has already moved on.
    EXPECT_LE(line.size(), size);
    line.copy(buffer, size);
    return line.size();
  }
  std::vector<size_t> shown_before_read;

 private:
  std::vector<std::string> lines_;
  std::string line_end_;
  size_t next_ = 0;
  const RecordingConsole& console_;
};

TEST(ScanTest, EveryLineReadIsShownBeforeTheScanWaitsForMore) {
  // The log mixes the ways a line is taken: plain lines that are skipped, a session line, a
  // download, and an upload whose "Desc:" line is read while the upload is still being handled.
  // Each must be shown before more is read.
  const std::vector<std::string> log = {"10:00 plain",
                                        "10:01 ANN [20] on 06-15-24",
                                        "10:02 plain",
                                        "10:03 * File [A.ZIP] downloaded",
                                        "10:04 * File [B.ZIP] uploaded",
                                        "10:04   Desc: b",
                                        "10:05 plain",
                                        "10:06 plain"};
  for (bool device : {false, true}) {
    RecordingConsole console;
    // A device's line ends at its CR: the byte after it is not waited for.
    LineAtATimeSource source(log, device ? "\r" : "\r\n", console);
    LineReader reader(source, device);
    ScanActivityLog(reader, kToday, Excluding({}), console);
    EXPECT_EQ(console.progress, (std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    // Entry i, from 0, is the count shown before read i + 1: none before the first, then one more
    // each time, up to 8 before the read that gives the end. A scanner that held a number back
    // until the next line came would give a smaller entry, and someone typing the log would see
    // the count lag.
    EXPECT_EQ(source.shown_before_read, (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}))
        << (device ? "device" : "file");
  }
}

TEST(ScanTest, ExclusionsIgnoredWhileNotActive) {
  // An empty entry is in every line, so if the list were used the download would be dropped.
  // Excluding() turns the test on for a list of one, hence the flag is cleared after it.
  Configuration config = Excluding({""});
  config.exclusion_active = false;
  Outcome out =
      Scan(Join({"10:00 ANN [20] on 06-15-24", "10:01 * File [A.ZIP] downloaded"}, true), config);
  EXPECT_EQ(out.slots, (std::vector<Rec>{{"ANN ", "A.ZIP", D, ""}}));
}

TEST(ScanTest, MoreThan200Transfers) {
  std::vector<std::string> log = {"10:00 ANN [20] on 06-15-24"};
  // The name carries the number, so the slots checked below show order as well as count: index 199
  // is the 200th transfer, F200. The "d" two bytes after the "]" makes each a download, which
  // reads no follow-up lines.
  for (int i = 1; i <= 250; ++i) log.push_back("10:01 * File [F" + std::to_string(i) + "] d");
  Outcome out = Scan(Join(log, true), Excluding({}));
  ASSERT_EQ(out.slots.size(), 250u);
  EXPECT_EQ(out.slots[0], (Rec{"ANN ", "F1", D, ""}));
  EXPECT_EQ(out.slots[199], (Rec{"ANN ", "F200", D, ""}));
  EXPECT_EQ(out.slots[249], (Rec{"ANN ", "F250", D, ""}));
  // One session line and 250 transfers.
  ASSERT_EQ(out.progress.size(), 251u);
  EXPECT_EQ(out.progress.back(), 251);
}

TEST(ScanTest, ManyTransfersWithoutUserTakeOneSlot) {
  std::vector<std::string> log;
  // Each round is an upload, its "Desc:" line and a download, all ahead of the first session, so
  // 10000 records of both kinds without a user come in a row and must still fold into one slot.
  for (int i = 0; i < 5000; ++i) {
    log.push_back("10:01 * File [OLD" + std::to_string(i) + ".ZIP] uploaded");
    log.push_back("        Desc: old upload");
    log.push_back("10:02 * File [OLD.ZIP] downloaded");
  }
  log.push_back("10:03 ANN [20] on 06-15-24");
  log.push_back("10:04 * File [NEW.ZIP] downloaded");
  // The first "[" stands in column 7, so the name before it is empty and the caller becomes no
  // one. That gives a second kNobody between the two ANN records, which keeps them in separate
  // groups.
  log.push_back("10:05 [5] on 06-15-24");
  log.push_back("10:06 * File [HID.ZIP] downloaded");
  log.push_back("10:07 ANN [20] on 06-15-24");
  log.push_back("10:08 * File [AGAIN.ZIP] downloaded");
  Outcome out = Scan(Join(log, true), Excluding({}));
  EXPECT_EQ(out.slots,
            (std::vector<Rec>{
                kNobody, {"ANN ", "NEW.ZIP", D, ""}, kNobody, {"ANN ", "AGAIN.ZIP", D, ""}}));
  // 5000 rounds of three lines and the six lines after them; a folded transfer is counted and
  // shown like any other line.
  EXPECT_EQ(out.progress.size(), 15006u);
}

// The listing gives a record a group head when the slot before it holds
// another user; these are the (user, head) pairs it would list.
std::vector<std::pair<std::string, bool>> Listed(const TransferTable& table) {
  std::vector<std::pair<std::string, bool>> listed;
  for (int64_t k = 1; k <= table.TransferCount(); ++k) {
    const std::string& user = table.Slot(k).user;
    // For k = 1 the slot before is slot 0, whose empty user makes a named first record a head.
    // Slots without a user are not listed, but they still count as the slot before: A, "", A gives
    // two heads.
    if (!user.empty()) listed.emplace_back(user, table.Slot(k - 1).user != user);
  }
  return listed;
}

TEST(TransferTableTest, StartsWithOnlyTheEmptySlot0) {
  TransferTable table;
  EXPECT_EQ(table.TransferCount(), 0);
  EXPECT_TRUE(table.Slot(0).user.empty());
}

TEST(TransferTableTest, KeepsRecordsInOrder) {
  TransferTable table;
  table.Add("A", "ONE", kDownloaded);
  // Add returns the stored record, so a description can be set through it after the record is in
  // the table.
  table.Add("B", "TWO", kUploaded).description = "second";
  ASSERT_EQ(table.TransferCount(), 2);
  EXPECT_EQ(table.Slot(1).user, "A");
  EXPECT_EQ(table.Slot(1).file_name, "ONE");
  EXPECT_EQ(table.Slot(1).kind, kDownloaded);
  EXPECT_EQ(table.Slot(1).description, "");
  EXPECT_EQ(table.Slot(2).user, "B");
  EXPECT_EQ(table.Slot(2).file_name, "TWO");
  EXPECT_EQ(table.Slot(2).kind, kUploaded);
  EXPECT_EQ(table.Slot(2).description, "second");
}

TEST(TransferTableTest, RunOfEmptyUsersSharesOneSlotAndKeepsGroupHeads) {
  // Users as the log gives them: "", "", A, "", "", "", A, A, "", B.
  // Listed with heads: A (after ""), A (after ""), A (after A: none), B (after "").
  TransferTable table;
  // Ten records go in and three are folded away: one of the first two, and two of the three
  // between the A records.
  for (const char* user : {"", "", "A", "", "", "", "A", "A", "", "B"})
    table.Add(user, "F", kDownloaded);
  EXPECT_EQ(table.TransferCount(), 7);  // "", A, "", A, A, "", B
  // The shared slots do not keep the file name "F" they were given, so they name none of the
  // transfers folded into them.
  for (int64_t k : {1, 3, 6}) {
    EXPECT_TRUE(table.Slot(k).user.empty()) << k;
    EXPECT_TRUE(table.Slot(k).file_name.empty()) << k;
  }
  using Pairs = std::vector<std::pair<std::string, bool>>;
  // The second A is a head only because slot 3 stands between; were empty users left out of the
  // table altogether, it would follow the first A and lose its head. The third A follows an A and
  // has none.
  EXPECT_EQ(Listed(table), (Pairs{{"A", true}, {"A", true}, {"A", false}, {"B", true}}));
}

TEST(TransferTableTest, EmptyUserRightAfterSlot0TakesSlot1) {
  TransferTable table;
  // Slot 0 has an empty user too, but it takes no part in the folding: the first record without a
  // user gets slot 1 and raises the count.
  table.Add("", "F", kUploaded);
  EXPECT_EQ(table.TransferCount(), 1);
  table.Add("A", "G", kDownloaded);
  EXPECT_EQ(table.TransferCount(), 2);
  using Pairs = std::vector<std::pair<std::string, bool>>;
  EXPECT_EQ(Listed(table), (Pairs{{"A", true}}));
}

}  // namespace
}  // namespace quarl
