// The activity log scanner: one pass over the log, handing on each transfer
// record as soon as it is whole.
#pragma once

#include <string_view>

#include "config.h"
#include "console.h"
#include "line_reader.h"
#include "transfers.h"

namespace quarl {

// One pass over the log from its first line to its end, handing each record
// to `records` as soon as it is whole. Each line read by the pass (a skipped
// sysop session aside) redraws the ProgressLine with its count, except the
// two lines read after an upload's first follow-up line.
void ScanActivityLog(LineReader& log, std::string_view report_date, const Configuration& config,
                     Console& console, TransferSink& records);

}  // namespace quarl
