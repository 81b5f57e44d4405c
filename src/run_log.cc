/*
 * Turns what a run has to say into plain text for places other than its console. DiskNames asks
 * the file system it was given for a file's name on the disk, so that file system must outlive it;
 * the free functions keep no state and only build strings.
 */
#include "run_log.h"

#include "report.h"

namespace quarl {

std::string DiskNames::Of(size_t index) const {
  const RunFile& file = files_[index];
  return fs_.NameOnDisk(file.typed.empty() ? file.shown : file.typed, file.output);
}

std::string DiskNames::Named(const std::string& file) const {
  if (file.empty()) return file;
  // The first match wins, so of two files shown alike the lower index is told.
  for (size_t i = 0; i < files_.size(); ++i) {
    if (file == ShownName(files_[i].shown)) return Of(i);
  }
  return file;
}

std::string CompleteRunLine(std::string_view colour, std::string_view plain, int64_t downloads,
                            int64_t uploads, std::string_view report_date) {
  return "quarl: " + WithoutControls(colour) + " and " + WithoutControls(plain) + ": " +
         std::to_string(downloads) + " downloads and " + std::to_string(uploads) + " uploads of " +
         std::string(report_date) + "\n";
}

std::string RunLogText(const std::vector<std::string>& said, std::string_view stamp,
                       std::string_view line_end) {
  std::string text;
  for (std::string_view line : said) {
    // The line's own LF goes first, else it would stand before `line_end`.
    if (line.ends_with('\n')) line.remove_suffix(1);
    text.append(stamp).append(line).append(line_end);
  }
  return text;
}

std::string WithLineEnds(std::string_view text, std::string_view line_end) {
  if (line_end == "\n") return std::string(text);
  std::string ended;
  for (const char c : text) {
    if (c == '\n') {
      ended.append(line_end);
    } else {
      ended += c;
    }
  }
  return ended;
}

std::string UsageOnItsOwnLine(std::string line) {
  constexpr std::string_view kTail = "; usage: ";
  // The last match is taken, so the same words earlier in the line stay.
  const size_t tail = line.rfind(kTail);
  if (tail != std::string::npos) line.replace(tail, kTail.size(), "\nusage: ");
  return line;
}

}  // namespace quarl
