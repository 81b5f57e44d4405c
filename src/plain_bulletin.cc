/*
 * Prints each part of the listing straight to one shared print target as it is called for, so the
 * order of the calls is the order of the text.
 */
#include "plain_bulletin.h"

#include <optional>
#include <string>

namespace quarl {

namespace {

// The file name field is 13 columns wide.
constexpr std::string_view kTransferFormat = "* \\           \\  & ";

void Line(PrintTarget& target, int column, std::string_view text) {
  TabTo(target, column);
  WriteText(target, text);
  EndLine(target);
}

}  // namespace

void PlainBulletin::Header(std::string_view, std::string_view report_date) {
  // Dashes in place of the box, and the texts in the columns they have there.
  const std::string dashes = RepeatChar(kBoxInside, '-');
  Line(target_, kBoxColumn, dashes);
  Line(target_, 29, kBulletinTitle);
  Line(target_, 34, kBulletinByline);
  Line(target_, 36, report_date);
  Line(target_, kBoxColumn, dashes);
  // Line has already ended the lower dashes, so these two calls leave two blank lines.
  EndLine(target_);
  EndLine(target_);
}

void PlainBulletin::Rule() {
  static const std::string rule = RepeatChar(kRuleLength, '=');  // before every caller
  WriteLine(target_, rule);
}

void PlainBulletin::UserLine(std::string_view user) { WriteLine(target_, user); }

void PlainBulletin::TransferLine(const TransferRecord& record) {
  // Built at the first call and shared by every object; the values must come in the order of the
  // format's fields, the name before the kind.
  static const LineTemplate line(kTransferFormat, {std::nullopt, std::nullopt});
  line.Write(target_, {record.file_name, record.kind});
}

void PlainBulletin::DescriptionLine(std::string_view description) {
  WriteText(target_, "  --> ");
  WriteText(target_, description);
  EndLine(target_);
}

void PlainBulletin::TotalsLine(int64_t downloads, int64_t uploads) {
  WriteText(target_, Blanks(10));
  WriteText(target_, "DOWNLOADS : ");
  WriteNumber(target_, downloads);
  // The gap is fixed, not a column: after a three-character count, UPLOADS follows 10 + 12 + 3 +
  // 26 = 51 characters, and a longer count moves it right.
  WriteText(target_, Blanks(26));
  WriteText(target_, "UPLOADS : ");
  WriteNumber(target_, uploads);
  EndLine(target_);
}

}  // namespace quarl
