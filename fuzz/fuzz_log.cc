// Arbitrary bytes as the activity log: the line reader, the scanner and both
// bulletin writers, all in memory. The first byte picks the configuration and
// how the log's bytes are handed over; the rest is the log.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "bulletin_test_util.h"
#include "byte_io.h"
#include "config.h"
#include "console.h"
#include "error.h"
#include "fuzz_checks.h"
#include "line_reader.h"
#include "print.h"
#include "scan.h"

namespace quarl::fuzz {
namespace {

Configuration MakeConfiguration(int choice) {
  Configuration config;
  config.bbs_name = (choice & 4) ? "" : "Brackenholmsby BBS";
  switch (choice & 3) {
    case 0:
      break;
    case 1:
      config.exclusions = {"[X]", "ADULT"};
      break;
    case 2:
      config.exclusions = {""};  // occurs in every transfer line
      break;
    default:
      config.exclusions = {" u ", "Games", "[1000]"};
      break;
  }
  config.exclusion_active = !config.exclusions.empty();
  return config;
}

// The console of a scan shows nothing but ProgressLines, each a line of its
// own, numbered upwards and never beyond the lines there were.
void CheckProgressLines(const std::string& console, size_t line_count) {
  constexpr std::string_view kLead = "  *  Processing line ";
  int64_t previous = 0;
  size_t at = 0;
  while (at < console.size()) {
    size_t end = console.find("\r\n", at);
    QUARL_EXPECT(end != std::string::npos);
    std::string_view line(console.data() + at, end - at);
    QUARL_EXPECT(line.starts_with(kLead) && line.ends_with("*  "));
    std::string_view field = line.substr(kLead.size(), line.size() - kLead.size() - 3);
    QUARL_EXPECT(field.size() >= 7 && field[0] == ' ');
    int64_t n = 0;
    size_t digits = 1;
    while (digits < field.size() && field[digits] >= '0' && field[digits] <= '9')
      n = n * 10 + (field[digits++] - '0');
    QUARL_EXPECT(digits > 1);
    QUARL_EXPECT(field.substr(digits).find_first_not_of(' ') == std::string_view::npos);
    QUARL_EXPECT(field.size() == std::max<size_t>(digits, 7));
    QUARL_EXPECT(n > previous);
    previous = n;
    at = end + 2;
  }
  QUARL_EXPECT(previous <= static_cast<int64_t>(line_count));
}

void Run(const std::string& log, size_t chunk, const Configuration& config) {
  const Lines lines = CheckLineReader(log, chunk);

  StringSink console_bytes;
  std::unique_ptr<Console> console = Console::ForStream(console_bytes);
  StringSink colour_bytes, plain_bytes;
  FileTarget colour(colour_bytes), plain(plain_bytes);
  StringSource source(log, chunk);
  LineReader reader(source);

  // This stands in for the run's error trap: a failure is an Error, and it
  // ends the run here as it would end the program's run.
  try {
    const TransferTable table = ScanActivityLog(reader, kDate, config, *console);
    // The scanner reads every line there is, so it fails exactly when the
    // reader met a line that is too long; nothing else may stop it.
    QUARL_EXPECT(lines.error == 0);
    CheckTable(table);
    const auto listed = Listed(table);
    QUARL_EXPECT(listed.size() <= lines.lines.size());
    // Without a line that ends with today's date there is no caller. (The
    // lines, not the bytes: a zero byte inside the date is dropped.)
    bool dated = false;
    for (const std::string& line : lines.lines) dated = dated || line.ends_with(kDate);
    if (!dated) QUARL_EXPECT(listed.empty());
    if (config.exclusion_active && config.exclusions[0].empty())
      QUARL_EXPECT(table.TransferCount() == 0);

    WriteHeader(colour, plain, config.bbs_name, kDate);
    WriteListing(colour, plain, table);
    CheckBulletins(colour_bytes.data, plain_bytes.data, table, config.bbs_name,
                   log.find('\x1b') != std::string::npos);
  } catch (const Error& failure) {
    QUARL_EXPECT(failure.number() == err::kIllegalCall);
    QUARL_EXPECT(lines.error == err::kIllegalCall);
    // Nothing reaches a bulletin before the scan is over.
    QUARL_EXPECT(colour_bytes.data.empty() && plain_bytes.data.empty());
  }
  console->Finish();
  CheckProgressLines(console_bytes.data, lines.lines.size());
}

}  // namespace
}  // namespace quarl::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quarl::fuzz;
  if (size == 0) return 0;
  static const size_t kChunks[] = {size_t{1} << 20, 1, 7, 511};
  const int control = data[0];
  const std::string log(reinterpret_cast<const char*>(data) + 1, size - 1);
  Run(log, kChunks[(control >> 3) & 3], MakeConfiguration(control & 7));
  return 0;
}
