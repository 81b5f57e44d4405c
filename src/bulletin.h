// The bulletin: a header, then the day's transfers grouped by caller, then
// the totals, written in every format of the run, a line to each in turn.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "transfers.h"

namespace quarl {

// What every format shows alike.
inline constexpr std::string_view kBulletinTitle = "MORLANDQUEVISTARBOLDEN";
inline constexpr std::string_view kBulletinByline = "by Quillbrook";
// The header's box stands at column 20 and is 40 columns wide inside; the
// listing's rules are 78 columns.
inline constexpr int kBoxColumn = 20;
inline constexpr int kBoxInside = 40;
inline constexpr int kRuleLength = 78;

// One bulletin file's way of showing the lines of the listing.
class BulletinFormat {
 public:
  virtual ~BulletinFormat() = default;
  // Every line before the listing.
  virtual void Header(std::string_view bbs_name, std::string_view report_date) = 0;
  // The line before a caller's transfers and on each side of the totals.
  virtual void Rule() = 0;
  // The caller whose transfers follow.
  virtual void UserLine(std::string_view user) = 0;
  // A transfer's file name and kind.
  virtual void TransferLine(const TransferRecord& record) = 0;
  // The description of an upload that has one, after its transfer line.
  virtual void DescriptionLine(std::string_view description) = 0;
  virtual void TotalsLine(int64_t downloads, int64_t uploads) = 0;
  // After the last line.
  virtual void End() = 0;
};

// Writes the bulletin in every format of `formats`, record by record as the
// records come: each one needs only the user of the slot before it, and the
// totals come last. A line goes to every format, in list order, before the
// next line, so that a device named by two bulletins gets the twins side by
// side; the header goes whole to each format in turn.
class ListingWriter {
 public:
  explicit ListingWriter(std::span<BulletinFormat* const> formats) : formats_(formats) {}
  void Header(std::string_view bbs_name, std::string_view report_date);
  // The next slot's record.
  void Add(const TransferRecord& record);
  // The totals, after the last record.
  void Finish();
  int64_t download_total() const { return download_total_; }
  int64_t upload_total() const { return upload_total_; }

 private:
  template <typename Line>
  void EachFormat(Line line) {
    for (BulletinFormat* format : formats_) line(*format);
  }

  std::span<BulletinFormat* const> formats_;
  UserName previous_;  // the user of the slot before the next one
  int64_t download_total_ = 0;
  int64_t upload_total_ = 0;
};

}  // namespace quarl
