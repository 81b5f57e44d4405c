/*
 * Builds bulletins in memory from small transfer tables and compares them with expected text put
 * together from hand-written pieces. A test fills a TransferTable and runs the two writers over
 * in-memory sinks; the helpers for header, rule, caller, transfer, description and totals supply
 * the bytes that should come out. The byte tests look at the colour and plain files separately.
 * The order tests at the end wrap both targets so that they share one log, which shows how the
 * lines of the two files follow one another. When both writers run, the header has to come before
 * the listing, since both append to the same targets.
 */
#include "bulletin.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "bulletin_test_util.h"
#include "byte_io.h"
#include "print.h"
#include "transfers_test_util.h"

namespace quarl {
namespace {

// The expected bytes below are spelled out piece by piece; none of them come
// from the program's own constants.

const std::string kCrLf = "\r\n";
// These strings are built at run time in the order they are declared, so kEsc has to stand above
// the colours made from it, and the colours above the rules and the header text that use them.
const std::string kEsc = "\x1b";
const std::string kBlue = kEsc + "[1;34m";
const std::string kRed = kEsc + "[1;31m";
const std::string kGreen = kEsc + "[1;32m";
const std::string kCyan = kEsc + "[1;36m";
const std::string kYellow = kEsc + "[1;33m";
const std::string kWhite = kEsc + "[1;37m";
const std::string kMagenta = kEsc + "[1;35m";
const std::string kReset = kEsc + "[0m";
const std::string kScreenClear = kEsc + "[2J";

// CP437 bytes.
const std::string kTopLeft = "\xDA";      // 218
const std::string kTopRight = "\xBF";     // 191
const std::string kBottomLeft = "\xC0";   // 192
const std::string kBottomRight = "\xD9";  // 217
const std::string kVertical = "\xB3";     // 179
const std::string kLine = "\xC4";         // 196
const std::string kDouble = "\xCD";       // 205
const std::string kTriangle = "\x10";     // 16

// 22 characters, so 9 blanks on each side fill the 40 columns inside the box. The byline has 13
// characters and the date 8, which give 13 + 13 + 14 and 16 + 8 + 16.
const std::string kTitle = "MORLANDQUEVISTARBOLDEN";
const std::string kByline = "by Quillbrook";
const std::string kDate = "07-04-24";

// Repeats a piece of any length, so it serves for a single line-drawing byte as well as for a pair
// of tags such as "CP". A count of zero gives an empty string.
std::string Times(int n, const std::string& piece) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}
std::string Sp(int n) { return std::string(n, ' '); }

// ---- the header ----

// A box line holding a text in its colour, framed in Cyan, at column 20.
std::string BoxTextLine(int before, const std::string& colour, const std::string& text, int after) {
  // The callers keep before + text + after at 40, the width of the top and bottom edges, or the
  // right frame would not line up. The frame colour is set again after the text because the text
  // changed it.
  return Sp(19) + kCyan + kVertical + Sp(before) + colour + text + Sp(after) + kCyan + kVertical +
         kCrLf;
}

// The name line is given whole by each test case, so only the fixed lines here.
std::string ColourHeader(const std::string& name_line) {
  // name_line brings its own line end, so an empty string removes the whole line and leaves eight
  // lines instead of nine.
  return kScreenClear + kCrLf +                                                    // 1
         Sp(19) + kCyan + kTopLeft + Times(40, kLine) + kTopRight + kCrLf +        // 2
         name_line +                                                               // 3
         BoxTextLine(9, kRed, kTitle, 9) +                                         // 4
         BoxTextLine(13, kMagenta, kByline, 14) +                                  // 5
         BoxTextLine(16, kYellow, kDate, 16) +                                     // 6
         Sp(19) + kCyan + kBottomLeft + Times(40, kLine) + kBottomRight + kCrLf +  // 7
         kCrLf + kCrLf;                                                            // 8, 9
}

// The same centring without a frame: 28 blanks are the 19 before the box and 9 more. The byline
// differs from the colour one in where its odd blank goes: here 33 - 19 = 14 stand before it and
// 13 after, in the colour box 13 before and 14 after.
const std::string kPlainHeader = Sp(19) + std::string(40, '-') + kCrLf +  //
                                 Sp(28) + kTitle + kCrLf +                //
                                 Sp(33) + kByline + kCrLf +               //
                                 Sp(35) + kDate + kCrLf +                 //
                                 Sp(19) + std::string(40, '-') + kCrLf +  //
                                 kCrLf + kCrLf;

// ---- the listing ----

const std::string kColourRule = kBlue + Times(78, kDouble) + kCrLf;
const std::string kPlainRule = std::string(78, '=') + kCrLf;
// Belongs to the colour file alone, which ends by putting the terminal's attributes back to
// normal; the plain file has no twin for this line.
const std::string kResetLine = kReset + kCrLf;

std::string ColourUser(const std::string& user) { return kCyan + user + kCrLf; }
std::string PlainUser(const std::string& user) { return user + kCrLf; }

// `field` is the file name as it stands in its 13 columns, written by hand.
std::string ColourTransfer(const std::string& field, const std::string& kind) {
  // The blank before the kind comes after the switch to red, on top of the two blanks that follow
  // the field. The plain line has just those two, so its kind begins one column earlier. Both
  // lines end with a blank before the line end.
  return kWhite + "* " + kYellow + field + "  " + kRed + " " + kind + " " + kCrLf;
}
std::string PlainTransfer(const std::string& field, const std::string& kind) {
  return "* " + field + "  " + kind + " " + kCrLf;
}

std::string ColourDescription(const std::string& text) {
  // The colour arrow is three CP437 bytes and the plain one is "-->", so in both files the text
  // begins in column 7, after two blanks, three arrow columns and one blank.
  return "  " + kMagenta + kBottomLeft + kLine + kTriangle + " " + kGreen + text + kCrLf;
}
std::string PlainDescription(const std::string& text) { return "  --> " + text + kCrLf; }

// `downloads` and `uploads` are the counts as written: " 0 ", " 12 ".
std::string ColourTotals(const std::string& downloads, const std::string& uploads) {
  // The counts bring their own blanks on both sides, so the 26 blanks between the halves are fixed
  // and a longer count pushes the uploads to the right.
  return Sp(10) + kCyan + "DOWNLOADS : " + kRed + downloads + Sp(26) + kCyan + "UPLOADS : " + kRed +
         uploads + kCrLf;
}
std::string PlainTotals(const std::string& downloads, const std::string& uploads) {
  return Sp(10) + "DOWNLOADS : " + downloads + Sp(26) + "UPLOADS : " + uploads + kCrLf;
}

// The closing block that follows the last transfer. The rule before the totals is part of it, so
// the expected bodies in the tests must not end with a rule of their own.
std::string ColourEnd(const std::string& downloads, const std::string& uploads) {
  return kColourRule + ColourTotals(downloads, uploads) + kColourRule + kResetLine;
}
std::string PlainEnd(const std::string& downloads, const std::string& uploads) {
  return kPlainRule + PlainTotals(downloads, uploads) + kPlainRule;
}

// These hide the program's constants of the same name inside this unnamed namespace. The plain
// name is the expected word on the line; quarl::kDownloaded and quarl::kUploaded are the kinds a
// record is added with.
const std::string kDownloaded = "Downloaded";
const std::string kUploaded = "Uploaded";

struct Bulletins {
  std::string colour;
  std::string plain;
};

// Leaves the header out, so that listing tests compare nothing but the listing. The sinks are
// declared before the targets that write to them, and are copied while the targets still exist, so
// the comparison counts on the bytes having been passed on by then.
Bulletins WriteListingOnly(const TransferTable& table) {
  StringSink colour_sink;
  StringSink plain_sink;
  FileTarget colour(colour_sink);
  FileTarget plain(plain_sink);
  WriteListing(colour, plain, table);
  return {colour_sink.data, plain_sink.data};
}

// The header and the listing go through the same two targets one after the other, as parts of the
// same files.
Bulletins WriteBoth(std::string_view bbs_name, const TransferTable& table) {
  StringSink colour_sink;
  StringSink plain_sink;
  FileTarget colour(colour_sink);
  FileTarget plain(plain_sink);
  WriteHeader(colour, plain, bbs_name, kDate);
  WriteListing(colour, plain, table);
  return {colour_sink.data, plain_sink.data};
}

// ---- header tests ----

struct NameCase {
  // In a case with a name, left + the length of shown + right is 40. An odd blank goes to the
  // left: "Quill" has 18 + 5 + 17. A name is cut after 38 characters, which leaves one blank at
  // each side of the frame.
  const char* name;
  std::string bbs_name;
  std::string shown;  // the part of the name in the box, by hand
  int left;
  int right;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name for a parameter,
// instead of a dump of the struct's bytes.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class BulletinHeaderName : public testing::TestWithParam<NameCase> {};

TEST_P(BulletinHeaderName, WholeFilesByteForByte) {
  const NameCase& c = GetParam();
  // An empty name must leave no line at all, not a framed line of blanks, so the expected piece is
  // empty too.
  const std::string name_line =
      c.bbs_name.empty() ? "" : BoxTextLine(c.left, kWhite, c.shown, c.right);
  const Bulletins got = WriteBoth(c.bbs_name, TransferTable());
  EXPECT_EQ(got.colour, ColourHeader(name_line) + ColourEnd(" 0 ", " 0 "));
  // The plain header never holds the name.
  EXPECT_EQ(got.plain, kPlainHeader + PlainEnd(" 0 ", " 0 "));
}

// The lengths sit on both sides of the limits: 37 still has an odd blank to place, 38 just fits,
// and 45 loses its last 7 characters. The case names become part of the test names, so they must
// be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, BulletinHeaderName,
    testing::Values(NameCase{"Empty", "", "", 0, 0},  //
                    NameCase{"One", "Q", "Q", 20, 19}, NameCase{"Five", "Quill", "Quill", 18, 17},
                    NameCase{"Six", "Harbor", "Harbor", 17, 17},
                    NameCase{"ThirtySeven", "The Quillbrook Harbour Night Owl Boar",
                             "The Quillbrook Harbour Night Owl Boar", 2, 1},
                    NameCase{"ThirtyEight", "The Quillbrook Harbour Night Owl Board",
                             "The Quillbrook Harbour Night Owl Board", 1, 1},
                    NameCase{"FortyFive", "The Quillbrook Harbour Night Owl Board (2400)",
                             "The Quillbrook Harbour Night Owl Board", 1, 1},
                    // Blanks at either end are part of the name.
                    NameCase{"BlanksKept", " ab ", " ab ", 18, 18}),
    [](const auto& info) { return info.param.name; });

TEST(BulletinHeader, NameLengthsOfTheTable) {
  // Guards the hand-written names above against a miscount.
  EXPECT_EQ(std::string("The Quillbrook Harbour Night Owl Boar").size(), 37u);
  EXPECT_EQ(std::string("The Quillbrook Harbour Night Owl Board").size(), 38u);
  EXPECT_EQ(std::string("The Quillbrook Harbour Night Owl Board (2400)").size(), 45u);
}

TEST(BulletinHeader, FirstBytesAndBoxColumn) {
  const Bulletins got = WriteBoth("", TransferTable());
  // Four bytes clear the screen and two end the line, so the box begins at offset 6. The codes are
  // written out here in full, as a check on the helper constants that the other tests share.
  EXPECT_EQ(got.colour.substr(0, 6), "\x1b[2J\r\n");
  EXPECT_EQ(got.colour.substr(6, 19 + 7), Sp(19) + "\x1b[1;36m");
  EXPECT_EQ(got.plain.substr(0, 19 + 40 + 2), Sp(19) + std::string(40, '-') + "\r\n");
}

// ---- listing tests ----

TEST(BulletinListing, NoTransferAtAll) {
  const Bulletins got = WriteListingOnly(TransferTable());
  // Spelled out once without ColourEnd and PlainEnd, on which the later tests rely for the same
  // block. With no caller there is neither a heading nor a rule beyond the two around the totals.
  EXPECT_EQ(got.colour, kColourRule + ColourTotals(" 0 ", " 0 ") + kColourRule + kResetLine);
  EXPECT_EQ(got.plain, kPlainRule + PlainTotals(" 0 ", " 0 ") + kPlainRule);
}

// A record with an empty user takes a slot in the table but is neither shown nor counted, whether
// it is a download or an upload.
TEST(BulletinListing, OnlyRecordsWithoutUser) {
  TransferTable table;
  table.Add("", "EARLY.ZIP", quarl::kDownloaded);
  table.Add("", "EARLY.TXT", quarl::kUploaded);
  const Bulletins got = WriteListingOnly(table);
  EXPECT_EQ(got.colour, ColourEnd(" 0 ", " 0 "));
  EXPECT_EQ(got.plain, PlainEnd(" 0 ", " 0 "));
}

// Grouping goes by neighbours, not by name: a new rule and heading come when the user differs from
// the slot before, so the second run of ANNA BELL gets its own group. Sorting or merging by name
// would break this.
TEST(BulletinListing, UsersAABAMakeThreeGroups) {
  TransferTable table;
  table.Add("ANNA BELL", "QUARL10.ZIP", quarl::kDownloaded);
  // Add hands back the record it stored, which lets the description be set in the same statement.
  table.Add("ANNA BELL", "NOTES.TXT", quarl::kUploaded).description = "Minutes of the meeting";
  table.Add("BOB CRANE", "GAMES.ARC", quarl::kDownloaded);
  table.Add("ANNA BELL", "PICS.ZIP", quarl::kUploaded);  // no description
  const Bulletins got = WriteBoth("Harbor", table);

  const std::string colour_body = kColourRule + ColourUser("ANNA BELL") +         //
                                  ColourTransfer("QUARL10.ZIP  ", kDownloaded) +  //
                                  ColourTransfer("NOTES.TXT    ", kUploaded) +    //
                                  ColourDescription("Minutes of the meeting") +   //
                                  kColourRule + ColourUser("BOB CRANE") +         //
                                  ColourTransfer("GAMES.ARC    ", kDownloaded) +  //
                                  kColourRule + ColourUser("ANNA BELL") +         //
                                  ColourTransfer("PICS.ZIP     ", kUploaded);
  const std::string plain_body = kPlainRule + PlainUser("ANNA BELL") +          //
                                 PlainTransfer("QUARL10.ZIP  ", kDownloaded) +  //
                                 PlainTransfer("NOTES.TXT    ", kUploaded) +    //
                                 PlainDescription("Minutes of the meeting") +   //
                                 kPlainRule + PlainUser("BOB CRANE") +          //
                                 PlainTransfer("GAMES.ARC    ", kDownloaded) +  //
                                 kPlainRule + PlainUser("ANNA BELL") +          //
                                 PlainTransfer("PICS.ZIP     ", kUploaded);

  // The totals run over the whole table and not per group: two downloads and two uploads from
  // three groups.
  EXPECT_EQ(got.colour, ColourHeader(BoxTextLine(17, kWhite, "Harbor", 17)) + colour_body +
                            ColourEnd(" 2 ", " 2 "));
  EXPECT_EQ(got.plain, kPlainHeader + plain_body + PlainEnd(" 2 ", " 2 "));
}

// The slot without a user prints nothing and is not counted, hence 2 downloads from 3 records. It
// still becomes the previous user, so the same caller after it starts a new group with a second
// rule and heading.
TEST(BulletinListing, SkippedSlotSplitsOneCaller) {
  TransferTable table;
  table.Add("ANNA BELL", "ONE.ZIP", quarl::kDownloaded);
  table.Add("", "OTHER.ZIP", quarl::kDownloaded);
  table.Add("ANNA BELL", "TWO.ZIP", quarl::kDownloaded);
  const Bulletins got = WriteListingOnly(table);
  EXPECT_EQ(got.colour, kColourRule + ColourUser("ANNA BELL") +
                            ColourTransfer("ONE.ZIP      ", kDownloaded) + kColourRule +
                            ColourUser("ANNA BELL") + ColourTransfer("TWO.ZIP      ", kDownloaded) +
                            ColourEnd(" 2 ", " 0 "));
  EXPECT_EQ(got.plain, kPlainRule + PlainUser("ANNA BELL") +
                           PlainTransfer("ONE.ZIP      ", kDownloaded) + kPlainRule +
                           PlainUser("ANNA BELL") + PlainTransfer("TWO.ZIP      ", kDownloaded) +
                           PlainEnd(" 2 ", " 0 "));
}

struct FileNameCase {
  const char* name;
  std::string file_name;
  // Exactly 13 characters in each case: shorter names are filled with blanks on the right, longer
  // ones are cut, and an empty name leaves 13 blanks.
  std::string field;  // its 13 columns, by hand
};

void PrintTo(const FileNameCase& c, std::ostream* os) { *os << c.name; }

class BulletinFileName : public testing::TestWithParam<FileNameCase> {};

TEST_P(BulletinFileName, StandsInThirteenColumns) {
  TransferTable table;
  table.Add("CAL DORN", GetParam().file_name, quarl::kDownloaded);
  const Bulletins got = WriteListingOnly(table);
  EXPECT_EQ(got.colour, kColourRule + ColourUser("CAL DORN") +
                            ColourTransfer(GetParam().field, kDownloaded) +
                            ColourEnd(" 1 ", " 0 "));
  EXPECT_EQ(got.plain, kPlainRule + PlainUser("CAL DORN") +
                           PlainTransfer(GetParam().field, kDownloaded) + PlainEnd(" 1 ", " 0 "));
}

// Names of 12, 13 and 14 characters surround the width of the field. At 14 the last character
// goes, so ABCDEFGHIJ.ZIP ends in .ZI and the kind stays in its column.
INSTANTIATE_TEST_SUITE_P(Cases, BulletinFileName,
                         testing::Values(FileNameCase{"Twelve", "ABCDEFGH.ZIP", "ABCDEFGH.ZIP "},
                                         FileNameCase{"Thirteen", "ABCDEFGHI.ZIP", "ABCDEFGHI.ZIP"},
                                         FileNameCase{"Fourteen", "ABCDEFGHIJ.ZIP",
                                                      "ABCDEFGHIJ.ZI"},
                                         FileNameCase{"Eight", "QUARL.ZIP", "QUARL.ZIP    "},
                                         FileNameCase{"Empty", "", "             "}),
                         [](const auto& info) { return info.param.name; });

TEST(BulletinListing, KindStandsInColumn18PlainAnd19Colour) {
  TransferTable table;
  table.Add("CAL DORN", "GAMES.ZIP", quarl::kDownloaded);
  const Bulletins got = WriteListingOnly(table);
  const std::string plain_line = "* GAMES.ZIP      Downloaded \r\n";
  EXPECT_NE(got.plain.find(plain_line), std::string::npos);
  // find counts from 0, so 17 means column 18: 2 for the star and its blank, 13 for the name, 2
  // blanks. This measures the literal; the check above ties the literal to the output.
  EXPECT_EQ(plain_line.find("Downloaded"), 17u);  // column 18
  // Without its escape codes this line has 18 characters before the kind, one more than the plain
  // line, which puts the kind in column 19.
  const std::string colour_line = "\x1b[1;37m* \x1b[1;33mGAMES.ZIP      \x1b[1;31m Downloaded \r\n";
  EXPECT_NE(got.colour.find(colour_line), std::string::npos);
}

TEST(BulletinListing, UploadsWithAndWithoutDescriptionAndADownload) {
  TransferTable table;
  table.Add("DEE ELM", "FIXES.ZIP", quarl::kUploaded).description = "Patches for the door game ";
  // An upload whose description is empty gets its transfer line and no description line, but
  // counts as an upload like the other.
  table.Add("DEE ELM", "EMPTY.ZIP", quarl::kUploaded);
  table.Add("DEE ELM", "READ.ME", quarl::kDownloaded);
  const Bulletins got = WriteListingOnly(table);
  // The description is written whole, its trailing blank too.
  EXPECT_EQ(got.colour, kColourRule + ColourUser("DEE ELM") +
                            ColourTransfer("FIXES.ZIP    ", kUploaded) +
                            ColourDescription("Patches for the door game ") +
                            ColourTransfer("EMPTY.ZIP    ", kUploaded) +
                            ColourTransfer("READ.ME      ", kDownloaded) + ColourEnd(" 1 ", " 2 "));
  EXPECT_EQ(got.plain, kPlainRule + PlainUser("DEE ELM") +
                           PlainTransfer("FIXES.ZIP    ", kUploaded) +
                           PlainDescription("Patches for the door game ") +
                           PlainTransfer("EMPTY.ZIP    ", kUploaded) +
                           PlainTransfer("READ.ME      ", kDownloaded) + PlainEnd(" 1 ", " 2 "));
}

// Users are compared byte by byte, with no trimming. One trailing blank makes two callers out of
// these records, and the blank is also written in the heading.
TEST(BulletinListing, UserWrittenAsStored) {
  TransferTable table;
  table.Add("sysop's friend ", "A.ZIP", quarl::kDownloaded);
  table.Add("sysop's friend", "B.ZIP", quarl::kDownloaded);  // differs by the blank
  const Bulletins got = WriteListingOnly(table);
  EXPECT_EQ(got.plain, kPlainRule + PlainUser("sysop's friend ") +
                           PlainTransfer("A.ZIP        ", kDownloaded) + kPlainRule +
                           PlainUser("sysop's friend") +
                           PlainTransfer("B.ZIP        ", kDownloaded) + PlainEnd(" 2 ", " 0 "));
}

// One caller with 200 downloads and then 1000 uploads: a change of kind starts no new group, so
// there is a single heading. The totals show plain digits with one blank on each side, without
// padding or a thousands separator.
TEST(BulletinListing, TwoHundredListedRecords) {
  TransferTable table;
  std::string colour_transfers;
  std::string plain_transfers;
  for (int i = 0; i < 200; ++i) {
    table.Add("EVE FAR", "BIG.ZIP", quarl::kDownloaded);
    colour_transfers += ColourTransfer("BIG.ZIP      ", kDownloaded);
    plain_transfers += PlainTransfer("BIG.ZIP      ", kDownloaded);
  }
  for (int i = 0; i < 1000; ++i) table.Add("EVE FAR", "UP.ZIP", quarl::kUploaded);
  for (int i = 0; i < 1000; ++i) {
    colour_transfers += ColourTransfer("UP.ZIP       ", kUploaded);
    plain_transfers += PlainTransfer("UP.ZIP       ", kUploaded);
  }
  const Bulletins got = WriteListingOnly(table);
  EXPECT_EQ(got.colour,
            kColourRule + ColourUser("EVE FAR") + colour_transfers + ColourEnd(" 200 ", " 1000 "));
  EXPECT_EQ(got.plain,
            kPlainRule + PlainUser("EVE FAR") + plain_transfers + PlainEnd(" 200 ", " 1000 "));
}

// ---- the order of the lines across the two files ----

// Logs every finished line with the file it went to, and notices a line of one
// file begun while a line of the other was still open.
struct LineLog {
  std::vector<std::string> lines;  // "C:" or "P:" and the line's bytes
  // The tag of the file whose line is unfinished, or 0 between lines. A tag must therefore not be
  // 0 itself.
  char open = 0;
  // Stays set once a line was broken into, so one check after the run covers all of it.
  bool mixed = false;
};

// Stands in for a FileTarget and passes everything on to a real one, so the bytes can still be
// compared while the line order goes to the shared log. The log must outlive both targets, which
// hold a reference to it.
class RecordingTarget : public PrintTarget {
 public:
  RecordingTarget(char tag, LineLog& log) : tag_(tag), log_(log), file_(sink_) {}
  void Put(std::string_view bytes) override {
    Touch();
    file_.Put(bytes);
    line_.append(bytes);
  }
  void EndLine() override {
    // Also needed here and not just in Put: an empty line consists of EndLine alone, and it too
    // must not fall inside the other file's open line.
    Touch();
    file_.EndLine();
    // The line is logged without its CR and LF, because they are written by the wrapped target and
    // do not pass through Put of this class.
    log_.lines.push_back(std::string(1, tag_) + ":" + line_);
    line_.clear();
    log_.open = 0;
  }
  // Column and width come from the wrapped target, so code that lays out text by them sees the
  // values a FileTarget gives.
  int column() const override { return file_.column(); }
  int width() const override { return file_.width(); }
  const std::string& bytes() const { return sink_.data; }

 private:
  // Runs before the bytes are passed on. Several Puts of one file in a row are fine; if 'C' has an
  // open line and 'P' writes, mixed is set and 'P' becomes the open one.
  void Touch() {
    if (log_.open != 0 && log_.open != tag_) log_.mixed = true;
    log_.open = tag_;
  }
  char tag_;
  LineLog& log_;
  // Declared before file_, since members are built in this order and file_ is made from the sink.
  StringSink sink_;
  FileTarget file_;
  std::string line_;
};

// Reduces the log to one letter a line, so that the order of a whole run can be compared as a
// short string such as "CPCP".
std::string Tags(const LineLog& log) {
  std::string tags;
  for (const std::string& line : log.lines) tags += line[0];
  return tags;
}

TEST(BulletinOrder, ColourLineThenItsPlainTwin) {
  TransferTable table;
  table.Add("ANNA BELL", "QUARL10.ZIP", quarl::kDownloaded);
  table.Add("ANNA BELL", "NOTES.TXT", quarl::kUploaded).description = "Minutes";
  table.Add("BOB CRANE", "GAMES.ARC", quarl::kDownloaded);
  LineLog log;
  RecordingTarget colour('C', log);
  RecordingTarget plain('P', log);
  WriteHeader(colour, plain, "Harbor", kDate);
  WriteListing(colour, plain, table);
  // The tags below show only the order in which lines ended; this also rules out that one began
  // inside another.
  EXPECT_FALSE(log.mixed);

  // The header: all nine colour lines, then the seven plain lines.
  const std::string header = std::string(9, 'C') + std::string(7, 'P');
  // rule, user, transfer, transfer, description, rule, user, transfer,
  // closing rule, totals, closing rule: each colour then plain; then Reset.
  const std::string listing = Times(11, "CP") + "C";
  EXPECT_EQ(Tags(log), header + listing);

  // Twins stand side by side: the plain user line right after the colour one.
  const size_t first = 16;
  // The listing starts at index 16, after 9 + 7 header lines. Colour lines then have even offsets
  // and their twins the odd ones after them, so the description, fifth in the listing, stands at 8
  // and 9.
  EXPECT_EQ(log.lines[first + 0], "C:" + kBlue + Times(78, kDouble));
  EXPECT_EQ(log.lines[first + 1], "P:" + std::string(78, '='));
  EXPECT_EQ(log.lines[first + 2], "C:" + kCyan + "ANNA BELL");
  EXPECT_EQ(log.lines[first + 3], "P:ANNA BELL");
  EXPECT_EQ(log.lines[first + 8],
            "C:  " + kMagenta + kBottomLeft + kLine + kTriangle + " " + kGreen + "Minutes");
  EXPECT_EQ(log.lines[first + 9], "P:  --> Minutes");
  // The reset has no plain twin, which is why the tags end in a single "C" after the eleven pairs.
  EXPECT_EQ(log.lines.back(), "C:" + kReset);
}

TEST(BulletinOrder, EmptyNameHeaderHasEightColourLines) {
  LineLog log;
  RecordingTarget colour('C', log);
  RecordingTarget plain('P', log);
  WriteHeader(colour, plain, "", kDate);
  WriteListing(colour, plain, TransferTable());
  EXPECT_FALSE(log.mixed);
  // Without the name line the colour header has 8 lines. The three pairs are the rule, the totals
  // and the rule, and the last "C" is the reset.
  EXPECT_EQ(Tags(log), std::string(8, 'C') + std::string(7, 'P') + Times(3, "CP") + "C");
  // Compares the bytes kept by the recording targets as well, so the order above is known to
  // belong to the same output the byte tests expect.
  EXPECT_EQ(colour.bytes(), ColourHeader("") + ColourEnd(" 0 ", " 0 "));
  EXPECT_EQ(plain.bytes(), kPlainHeader + PlainEnd(" 0 ", " 0 "));
}

}  // namespace
}  // namespace quarl
