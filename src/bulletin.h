// The two bulletins: the colour one with ANSI sequences and CP437 box lines,
// the plain one in ASCII. Every colour line is written right before its twin.
#pragma once

#include <cstdint>
#include <string_view>

#include "text.h"
#include "transfers.h"

namespace quarl {

namespace palette {
inline constexpr std::string_view kBlue = "\x1b[1;34m";
inline constexpr std::string_view kRed = "\x1b[1;31m";
inline constexpr std::string_view kGreen = "\x1b[1;32m";
inline constexpr std::string_view kCyan = "\x1b[1;36m";
inline constexpr std::string_view kYellow = "\x1b[1;33m";
inline constexpr std::string_view kWhite = "\x1b[1;37m";
inline constexpr std::string_view kMagenta = "\x1b[1;35m";
inline constexpr std::string_view kReset = "\x1b[0m";
}  // namespace palette

void WriteHeader(PrintTarget& colour, PrintTarget& plain, std::string_view bbs_name,
                 std::string_view report_date);
void WriteListing(PrintTarget& colour, PrintTarget& plain, const TransferTable& table);

// The listing written record by record, as the records come: each one needs
// only the user of the slot before it, and the totals come last.
class ListingWriter {
 public:
  ListingWriter(PrintTarget& colour, PrintTarget& plain) : colour_(colour), plain_(plain) {}
  // The next slot's record.
  void Add(const TransferRecord& record);
  // The totals, after the last record.
  void Finish();

 private:
  PrintTarget& colour_;
  PrintTarget& plain_;
  UserName previous_;  // the user of the slot before the next one
  int64_t download_total_ = 0;
  int64_t upload_total_ = 0;
};

}  // namespace quarl
