// Arbitrary bytes as QUARL.CFG: the line reader and the configuration reader,
// then a small fixed activity log scanned with what was read, and both
// bulletins written, all in memory.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bulletin_test_util.h"
#include "byte_io.h"
#include "config.h"
#include "console.h"
#include "error.h"
#include "fuzz_checks.h"
#include "line_reader.h"
#include "print.h"
#include "report_test_util.h"
#include "scan.h"

namespace quarl::fuzz {
namespace {

constexpr std::string_view kLogPath = "ACTIVITY.LOG ";
constexpr std::string_view kBulletinBase = "BULL";

// A day of a small board, dated 03-05-94, without an ESC anywhere. The lines
// that follow an upload are no transfer or session lines, so that dropping an
// upload changes nothing but the upload itself.
const std::vector<std::string>& LogLines() {
  static const std::vector<std::string> lines = {
      "----------------------------------------------------------------------",
      "07.55 * File [EARLY.ZIP] d [A] Games",
      "08.12 ARNOLD FENWICK [20] Logged on at 14400 bps 03-04-94",
      "08.20 * File [QMODEM46.ZIP] d [C] Communications",
      "08.31 Signed off, 19 minutes used",
      "----------------------------------------------------------------------",
      "06.58 MAUD PELLINGHAM [30] Logged on at 2400 bps 03-05-94",
      "07.02 * File [TETRIS.ZIP] d [A] Games",
      "07.06 * File [WXCHART.GIF] d [G] Graphics",
      "07.10 * File [PHONEDIR.ZIP] u [U] Utilities",
      "07.10   Desc: A phone directory for the parish hall",
      "07.14 Signed off, 16 minutes used",
      "----------------------------------------------------------------------",
      "09.21 TOBIAS WREN [25] Logged on at 9600 bps 03-05-94",
      "09.25 * File [HOTTUB.GIF] d [X] ADULT Pictures",
      "09.41 * File [BOATPLAN.TXT] u [R] Personal File Area",
      "09.41   Desc: Plans for a rowing boat",
      "09.47 * File [KNOTS.DOC] u [H] Hobbies",
      "09.47 Transfer complete, 12 blocks",
      "09.48 CRC checked",
      "09.48   KNOTS.DOC: Sailing knots, with pictures",
      "09.52 Signed off, 31 minutes used",
      "----------------------------------------------------------------------",
      "11.05 SYSOP QUILLBROOK [1000] Logged on locally 03-05-94",
      "11.06 * File [BULLETIN.ZIP] d [S] Sysop Uploads",
      "11.09 Signed off, 4 minutes used",
      "11.09 Node 1 waiting for caller",
      "11.20 * File [AFTER.TXT] d [B] Business",
      "----------------------------------------------------------------------",
      "13.30 MAUD PELLINGHAM [30] Logged on at 2400 bps 03-05-94",
      "13.32 * File [GARDEN.TXT] d [H] Hobbies",
      "13.36 * File [RECIPES.ZIP] u [H] Hobbies",
      "13.36   Desc: Grandmother's Christmas recipes",
      "13.40 Time limit EXCEEDED, disconnected",
      "----------------------------------------------------------------------",
      "15.02 ELSPETH MARCHBANKS-HOLLOWAY [40] Logged on at 28800 bps 03-05-94",
      "15.04 * File [VERYLONGFILENAME.ZIP] d [A] Games",
      "15.06 * File [] u [M] Miscellany",
      "15.06 Transfer complete",
      "15.07 CRC checked",
      "15.07 : an empty name and a colon",
      "15.10 Signed off, 8 minutes used",
      "16.00 * File [LAST.ZIP] u [U] Utilities",
  };
  return lines;
}

// The transfer lines that give a listed record when nothing is excluded, in
// the order of the log.
const std::vector<std::string>& ListedLines() {
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> listed;
    for (const char* name :
         {"TETRIS.ZIP", "WXCHART.GIF", "PHONEDIR.ZIP", "HOTTUB.GIF", "BOATPLAN.TXT", "KNOTS.DOC",
          "AFTER.TXT", "GARDEN.TXT", "RECIPES.ZIP", "VERYLONGFILENAME.ZIP", "", "LAST.ZIP"}) {
      for (const std::string& line : LogLines()) {
        if (line.find("* File [" + std::string(name) + "]") != std::string::npos)
          listed.push_back(line);
      }
    }
    return listed;
  }();
  return lines;
}

std::string LogBytes() {
  std::string bytes;
  for (const std::string& line : LogLines()) bytes += line + "\r\n";
  return bytes;
}

struct Scanned {
  TransferTable table;
  std::string console;
};

Scanned Scan(const Configuration& config) {
  StringSink console_bytes;
  std::unique_ptr<Console> console = Console::ForStream(console_bytes);
  StringSource source(LogBytes());
  LineReader reader(source);
  Scanned result{ScanActivityLog(reader, kDate, config, *console), {}};
  console->Finish();
  result.console = std::move(console_bytes.data);
  return result;
}

// The records of the log with nothing excluded, checked once against the
// transfer lines they came from.
const TransferTable& Reference() {
  static const TransferTable table = [] {
    TransferTable scanned = Scan(Configuration{}).table;
    const auto listed = Listed(scanned);
    QUARL_EXPECT(listed.size() == ListedLines().size());
    for (size_t i = 0; i < listed.size(); ++i) {
      QUARL_EXPECT(ListedLines()[i].find("[" + listed[i]->file_name + "]") != std::string::npos);
    }
    return scanned;
  }();
  return table;
}

bool Occurs(std::string_view line, std::string_view entry) {
  return entry.empty() ? !line.empty() : line.find(entry) != std::string_view::npos;
}

std::string ConsoleItemLine(std::string_view label, std::string_view item, size_t room) {
  std::string line(label);
  if (item.size() > room) line += "\r\n";
  return line + std::string(item) + "\r\n";
}

// What the console shows while the configuration is read.
std::string ExpectedConsole(const Configuration& config) {
  std::string out = "QUARL by Quillbrook\r\n";
  out += ConsoleItemLine("BBS NAME   : ", config.bbs_name, 67);
  out += ConsoleItemLine("SCANNING   : ", kLogPath, 67);
  out += ConsoleItemLine("WRITING TO : ", "BULL.SCR and BULL.BBS", 67);
  if (!config.exclusion_active) out += "Including all file areas.\r\n";
  for (std::string_view entry : config.exclusions)
    out += ConsoleItemLine("EXCLUDING AREA: ", entry, 64);
  return out;
}

void Run(const std::string& bytes, size_t chunk) {
  const Lines lines = CheckLineReader(bytes, chunk);
  const TransferTable& reference = Reference();

  StringSink console_bytes;
  std::unique_ptr<Console> console = Console::ForStream(console_bytes);
  StringSource source(bytes, chunk);
  LineReader reader(source);
  Configuration config;
  // This stands in for the run's error trap: reading QUARL.CFG fails only by
  // an Error, which would end the program's run with its report.
  try {
    config =
        ReadConfiguration(reader, *console, kLogPath, testing_util::BulletinFiles(kBulletinBase));
  } catch (const Error& failure) {
    console->Finish();
    QUARL_EXPECT(console_bytes.data.starts_with("QUARL by Quillbrook\r\n"));
    // No line at all: the board's name cannot be read.
    const bool empty = bytes.empty() || bytes[0] == '\x1a';
    QUARL_EXPECT(failure.number() == (empty ? err::kInputPastEnd : err::kIllegalCall));
    QUARL_EXPECT(failure.number() == err::kInputPastEnd || lines.error == err::kIllegalCall);
    return;
  }
  console->Finish();
  QUARL_EXPECT(lines.error == 0 && !lines.lines.empty());
  // A byte order mark that begins the name line is no part of the name.
  std::string_view name = lines.lines[0];
  if (name.starts_with("\xEF\xBB\xBF")) name.remove_prefix(3);
  QUARL_EXPECT(config.bbs_name == name);
  QUARL_EXPECT(config.exclusions ==
               TextList(std::vector<std::string>(lines.lines.begin() + 1, lines.lines.end())));
  QUARL_EXPECT(config.exclusion_active == !config.exclusions.empty());
  QUARL_EXPECT(console_bytes.data == ExpectedConsole(config));
  const ExclusionTest exclusions(config);
  for (const std::string& line : LogLines()) {
    bool expected = false;
    for (std::string_view entry : config.exclusions) expected = expected || Occurs(line, entry);
    QUARL_EXPECT(exclusions.Excludes(line) == expected);
  }

  // The fixed log with what was read: the records that stay are those of the
  // reference whose transfer line holds no entry, in the same order.
  try {
    const Scanned scanned = Scan(config);
    CheckTable(scanned.table);
    const auto listed = Listed(scanned.table);
    const auto all = Listed(reference);
    size_t kept = 0;
    for (size_t i = 0; i < all.size(); ++i) {
      if (exclusions.Excludes(ListedLines()[i])) continue;
      QUARL_EXPECT(kept < listed.size());
      QUARL_EXPECT(listed[kept]->user == all[i]->user);
      QUARL_EXPECT(listed[kept]->file_name == all[i]->file_name);
      QUARL_EXPECT(listed[kept]->kind == all[i]->kind);
      QUARL_EXPECT(listed[kept]->description == all[i]->description);
      ++kept;
    }
    QUARL_EXPECT(kept == listed.size());

    StringSink colour_bytes, plain_bytes;
    FileTarget colour(colour_bytes), plain(plain_bytes);
    WriteHeader(colour, plain, config.bbs_name, kDate);
    WriteListing(colour, plain, scanned.table);
    // The plain bulletin never shows the board's name, and the log has no ESC.
    CheckBulletins(colour_bytes.data, plain_bytes.data, scanned.table, config.bbs_name, false);
  } catch (const Error&) {
    Broken("the fixed log failed with what QUARL.CFG gave", __FILE__, __LINE__);
  }
}

}  // namespace
}  // namespace quarl::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quarl::fuzz;
  // How the bytes are handed over follows from their number, so that every
  // input is read whole as QUARL.CFG.
  static const size_t kChunks[] = {size_t{1} << 20, 1, 7, 511};
  Run(std::string(reinterpret_cast<const char*>(data), size), kChunks[size % 4]);
  return 0;
}
