// The two bulletins written the way the run writes them, to targets a test
// gives: the colour one and the plain one, a line to each in turn.
#pragma once

#include <string_view>

#include "bulletin.h"
#include "colour_bulletin.h"
#include "plain_bulletin.h"
#include "print.h"
#include "transfers_test_util.h"

namespace quarl {

inline void WriteHeader(PrintTarget& colour, PrintTarget& plain, std::string_view bbs_name,
                        std::string_view report_date) {
  ColourBulletin colour_format(colour);
  PlainBulletin plain_format(plain);
  BulletinFormat* const formats[] = {&colour_format, &plain_format};
  ListingWriter(formats).Header(bbs_name, report_date);
}

// The listing of a table's records and the totals.
inline void WriteListing(PrintTarget& colour, PrintTarget& plain, const TransferTable& table) {
  ColourBulletin colour_format(colour);
  PlainBulletin plain_format(plain);
  BulletinFormat* const formats[] = {&colour_format, &plain_format};
  ListingWriter listing(formats);
  for (int64_t j = 1; j <= table.TransferCount(); ++j) listing.Add(table.Slot(j));
  listing.Finish();
}

}  // namespace quarl
