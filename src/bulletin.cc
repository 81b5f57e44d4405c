/*
 * Turns a run of transfer records into bulletin lines, grouping neighbouring records of one user
 * and counting downloads and uploads. Header comes before the first Add, and Finish after the
 * last, since the totals are complete only then. The formats decide the bytes; the order of lines
 * is decided here.
 */
#include "bulletin.h"

namespace quarl {

void ListingWriter::Header(std::string_view bbs_name, std::string_view report_date) {
  EachFormat([&](BulletinFormat& format) { format.Header(bbs_name, report_date); });
}

void ListingWriter::Add(const TransferRecord& record) {
  // A skipped slot between two transfers of one caller still splits them.
  const bool new_group = previous_ != record.user;
  if (!previous_.Shares(record.user)) previous_ = record.user;
  // previous_ has changed by now, so a record without a user ends the group, yet is neither
  // counted nor shown.
  if (record.user.empty()) return;
  if (record.kind == kUploaded) {
    ++upload_total_;
  } else if (record.kind == kDownloaded) {
    ++download_total_;
  }
  if (new_group) {
    EachFormat([](BulletinFormat& format) { format.Rule(); });
    EachFormat([&](BulletinFormat& format) { format.UserLine(record.user); });
  }
  EachFormat([&](BulletinFormat& format) { format.TransferLine(record); });
  if (record.description.empty()) return;
  EachFormat([&](BulletinFormat& format) { format.DescriptionLine(record.description); });
}

void ListingWriter::Finish() {
  EachFormat([](BulletinFormat& format) { format.Rule(); });
  EachFormat([&](BulletinFormat& format) { format.TotalsLine(download_total_, upload_total_); });
  EachFormat([](BulletinFormat& format) { format.Rule(); });
  EachFormat([](BulletinFormat& format) { format.End(); });
}

}  // namespace quarl
