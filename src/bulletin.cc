#include "bulletin.h"

#include <cstdint>
#include <string>

namespace quarl {

namespace {

constexpr std::string_view kScreenClear = "\x1b[2J";
constexpr std::string_view kTitle = "MORLANDQUEVISTARBOLDEN";
constexpr std::string_view kByline = "by Quillbrook";

// The box stands at column 20 and is 40 columns wide inside.
constexpr int kBoxColumn = 20;
constexpr int kBoxInside = 40;
constexpr size_t kLongestName = 38;

// CP437 single-line box pieces.
constexpr unsigned char kTopLeft = 218;
constexpr unsigned char kHorizontal = 196;
constexpr unsigned char kTopRight = 191;
constexpr unsigned char kVertical = 179;
constexpr unsigned char kBottomLeft = 192;
constexpr unsigned char kBottomRight = 217;

// The listing's rules are 78 columns; double lines in colour, "=" in plain.
constexpr int kRuleLength = 78;
constexpr unsigned char kDoubleHorizontal = 205;
// The description arrow: up-and-right corner, a line, a right-pointing triangle.
constexpr unsigned char kArrowTriangle = 16;
constexpr char kArrow[] = {static_cast<char>(kBottomLeft), static_cast<char>(kHorizontal),
                           static_cast<char>(kArrowTriangle)};

// The file name field of both transfer line formats is 13 columns wide.
constexpr std::string_view kColourTransferFormat = "&* &\\           \\  & & ";
constexpr std::string_view kPlainTransferFormat = "* \\           \\  & ";

std::string Byte(unsigned char code) { return std::string(1, static_cast<char>(code)); }

// One line of the colour box: tab to the box, then the rest as one text.
void BoxLine(PrintTarget& colour, const std::string& rest) {
  TabTo(colour, kBoxColumn);
  WriteText(colour, rest);
  EndLine(colour);
}

// A box line holding one text: the blanks behind the text keep its colour,
// and Cyan comes back just for the right side.
std::string BoxText(int before, std::string_view colour, std::string_view text, int after) {
  std::string line(palette::kCyan);
  line += Byte(kVertical);
  line += Blanks(before);
  line += colour;
  line += text;
  line += Blanks(after);
  line += palette::kCyan;
  line += Byte(kVertical);
  return line;
}

void PlainLine(PrintTarget& plain, int column, std::string_view text) {
  TabTo(plain, column);
  WriteText(plain, text);
  EndLine(plain);
}

void ColourRule(PrintTarget& colour) {
  WriteText(colour, palette::kBlue);
  WriteText(colour, RepeatChar(kRuleLength, kDoubleHorizontal));
  EndLine(colour);
}

void PlainRule(PrintTarget& plain) {
  WriteText(plain, RepeatChar(kRuleLength, '='));
  EndLine(plain);
}

void Rules(PrintTarget& colour, PrintTarget& plain) {
  ColourRule(colour);
  PlainRule(plain);
}

// The rules and the name that start a caller's transfers.
void CallerLines(PrintTarget& colour, PrintTarget& plain, std::string_view user) {
  Rules(colour, plain);
  WriteText(colour, palette::kCyan);
  WriteText(colour, user);
  EndLine(colour);
  WriteText(plain, user);
  EndLine(plain);
}

// A transfer's line, and its description's where it has one.
void TransferLines(PrintTarget& colour, PrintTarget& plain, const TransferRecord& record) {
  WriteFormatted(colour, kColourTransferFormat,
                 {palette::kWhite, palette::kYellow, record.file_name, palette::kRed, record.kind});
  WriteFormatted(plain, kPlainTransferFormat, {record.file_name, record.kind});
  if (record.description.empty()) return;
  WriteText(colour, Blanks(2));
  WriteText(colour, palette::kMagenta);
  WriteText(colour, std::string_view(kArrow, sizeof kArrow));
  WriteText(colour, Blanks(1));
  WriteText(colour, palette::kGreen);
  WriteText(colour, record.description);
  EndLine(colour);
  WriteText(plain, "  --> ");
  WriteText(plain, record.description);
  EndLine(plain);
}

void TotalLines(PrintTarget& colour, PrintTarget& plain, int64_t downloads, int64_t uploads) {
  WriteText(colour, Blanks(10));
  WriteText(colour, palette::kCyan);
  WriteText(colour, "DOWNLOADS : ");
  WriteText(colour, palette::kRed);
  WriteNumber(colour, downloads);
  WriteText(colour, Blanks(26));
  WriteText(colour, palette::kCyan);
  WriteText(colour, "UPLOADS : ");
  WriteText(colour, palette::kRed);
  WriteNumber(colour, uploads);
  EndLine(colour);
  WriteText(plain, Blanks(10));
  WriteText(plain, "DOWNLOADS : ");
  WriteNumber(plain, downloads);
  WriteText(plain, Blanks(26));
  WriteText(plain, "UPLOADS : ");
  WriteNumber(plain, uploads);
  EndLine(plain);
}

}  // namespace

void WriteHeader(PrintTarget& colour, PrintTarget& plain, std::string_view bbs_name,
                 std::string_view report_date) {
  WriteText(colour, kScreenClear);
  EndLine(colour);

  const std::string horizontal = RepeatChar(kBoxInside, kHorizontal);
  BoxLine(colour, std::string(palette::kCyan) + Byte(kTopLeft) + horizontal + Byte(kTopRight));
  if (!bbs_name.empty()) {
    // An odd-length name gets its extra blank on the left.
    const std::string_view name = bbs_name.substr(0, kLongestName);
    const int n = static_cast<int>(name.size());
    const int left = kBoxInside / 2 - n / 2;
    const int right = left - n % 2;
    BoxLine(colour, BoxText(left, palette::kWhite, name, right));
  }
  BoxLine(colour, BoxText(9, palette::kRed, kTitle, 9));
  BoxLine(colour, BoxText(13, palette::kMagenta, kByline, 14));
  BoxLine(colour, BoxText(16, palette::kYellow, report_date, 16));
  BoxLine(colour,
          std::string(palette::kCyan) + Byte(kBottomLeft) + horizontal + Byte(kBottomRight));
  EndLine(colour);
  EndLine(colour);

  const std::string dashes = RepeatChar(kBoxInside, '-');
  PlainLine(plain, 20, dashes);
  PlainLine(plain, 29, kTitle);
  PlainLine(plain, 34, kByline);
  PlainLine(plain, 36, report_date);
  PlainLine(plain, 20, dashes);
  EndLine(plain);
  EndLine(plain);
}

void ListingWriter::Add(const TransferRecord& record) {
  // A skipped slot between two transfers of one caller still splits them.
  const bool new_group = previous_ != record.user;
  previous_ = record.user;
  if (record.user.empty()) return;
  if (record.kind == kUploaded) {
    ++upload_total_;
  } else if (record.kind == kDownloaded) {
    ++download_total_;
  }
  if (new_group) CallerLines(colour_, plain_, record.user);
  TransferLines(colour_, plain_, record);
}

void ListingWriter::Finish() {
  Rules(colour_, plain_);
  TotalLines(colour_, plain_, download_total_, upload_total_);
  Rules(colour_, plain_);
  // The colour bulletin alone ends with every attribute switched off.
  WriteText(colour_, palette::kReset);
  EndLine(colour_);
}

void WriteListing(PrintTarget& colour, PrintTarget& plain, const TransferTable& table) {
  ListingWriter listing(colour, plain);
  for (int64_t j = 1; j <= table.TransferCount(); ++j) listing.Add(table.Slot(j));
  listing.Finish();
}

}  // namespace quarl
