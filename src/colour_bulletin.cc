#include "colour_bulletin.h"

#include <optional>
#include <string>

namespace quarl {

namespace {

constexpr std::string_view kScreenClear = "\x1b[2J";
constexpr size_t kLongestName = 38;

// CP437 single-line box pieces.
constexpr unsigned char kTopLeft = 218;
constexpr unsigned char kHorizontal = 196;
constexpr unsigned char kTopRight = 191;
constexpr unsigned char kVertical = 179;
constexpr unsigned char kBottomLeft = 192;
constexpr unsigned char kBottomRight = 217;

// The rules are double lines.
constexpr unsigned char kDoubleHorizontal = 205;
// The description arrow: up-and-right corner, a line, a right-pointing triangle.
constexpr unsigned char kArrowTriangle = 16;
constexpr char kArrow[] = {static_cast<char>(kBottomLeft), static_cast<char>(kHorizontal),
                           static_cast<char>(kArrowTriangle)};

// The file name field is 13 columns wide.
constexpr std::string_view kTransferFormat = "&* &\\           \\  & & ";

std::string Byte(unsigned char code) { return std::string(1, static_cast<char>(code)); }

// One line of the box: tab to the box, then the rest as one text.
void BoxLine(PrintTarget& target, const std::string& rest) {
  TabTo(target, kBoxColumn);
  WriteText(target, rest);
  EndLine(target);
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

}  // namespace

void ColourBulletin::Header(std::string_view bbs_name, std::string_view report_date) {
  WriteText(target_, kScreenClear);
  EndLine(target_);

  const std::string horizontal = RepeatChar(kBoxInside, kHorizontal);
  BoxLine(target_, std::string(palette::kCyan) + Byte(kTopLeft) + horizontal + Byte(kTopRight));
  if (!bbs_name.empty()) {
    // An odd-length name gets its extra blank on the left.
    const std::string_view name = bbs_name.substr(0, kLongestName);
    const int n = static_cast<int>(name.size());
    const int left = kBoxInside / 2 - n / 2;
    const int right = left - n % 2;
    BoxLine(target_, BoxText(left, palette::kWhite, name, right));
  }
  BoxLine(target_, BoxText(9, palette::kRed, kBulletinTitle, 9));
  BoxLine(target_, BoxText(13, palette::kMagenta, kBulletinByline, 14));
  BoxLine(target_, BoxText(16, palette::kYellow, report_date, 16));
  BoxLine(target_,
          std::string(palette::kCyan) + Byte(kBottomLeft) + horizontal + Byte(kBottomRight));
  EndLine(target_);
  EndLine(target_);
}

void ColourBulletin::Rule() {
  static const std::string rule =
      RepeatChar(kRuleLength, kDoubleHorizontal);  // before every caller
  WriteLine(target_, palette::kBlue, rule);
}

void ColourBulletin::UserLine(std::string_view user) { WriteLine(target_, palette::kCyan, user); }

void ColourBulletin::TransferLine(const TransferRecord& record) {
  static const LineTemplate line(kTransferFormat, {palette::kWhite, palette::kYellow, std::nullopt,
                                                   palette::kRed, std::nullopt});
  line.Write(target_, {record.file_name, record.kind});
}

void ColourBulletin::DescriptionLine(std::string_view description) {
  WriteText(target_, Blanks(2));
  WriteText(target_, palette::kMagenta);
  WriteText(target_, std::string_view(kArrow, sizeof kArrow));
  WriteText(target_, Blanks(1));
  WriteText(target_, palette::kGreen);
  WriteText(target_, description);
  EndLine(target_);
}

void ColourBulletin::TotalsLine(int64_t downloads, int64_t uploads) {
  WriteText(target_, Blanks(10));
  WriteText(target_, palette::kCyan);
  WriteText(target_, "DOWNLOADS : ");
  WriteText(target_, palette::kRed);
  WriteNumber(target_, downloads);
  WriteText(target_, Blanks(26));
  WriteText(target_, palette::kCyan);
  WriteText(target_, "UPLOADS : ");
  WriteText(target_, palette::kRed);
  WriteNumber(target_, uploads);
  EndLine(target_);
}

void ColourBulletin::End() {
  WriteText(target_, palette::kReset);
  EndLine(target_);
}

}  // namespace quarl
