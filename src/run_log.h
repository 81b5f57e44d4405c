// What a run tells beside its console in plain lines: its files by their
// names as they stand on the disk, the run log of --log, and the line ends
// that a system wants in the texts the program makes itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "byte_io.h"
#include "disk.h"

namespace quarl {

// A file of the run: its name as the console shows it, as it was typed, and
// whether the run creates it (a bulletin).
struct RunFile {
  std::string shown;
  std::string typed;
  bool output = false;
};

// The names of a run's files as the disk has them, for the lines that tell
// the sysop of them; the console keeps its own.
class DiskNames {
 public:
  DiskNames(FileSystem& fs, std::vector<RunFile> files) : fs_(fs), files_(std::move(files)) {}
  // The run's file `index`.
  std::string Of(size_t index) const;
  // The file a failure names: by its name on the disk where it is one of the
  // run's own, else as it is.
  std::string Named(const std::string& file) const;

 private:
  FileSystem& fs_;
  std::vector<RunFile> files_;
};

// The run log's line for a complete run, with its LF.
std::string CompleteRunLine(std::string_view colour, std::string_view plain, int64_t downloads,
                            int64_t uploads, std::string_view report_date);
// The lines said (each with its LF) as the run log has them: each after
// `stamp`, the local date and time and a blank, and ending as `line_end` says.
std::string RunLogText(const std::vector<std::string>& said, std::string_view stamp,
                       std::string_view line_end);

// A text the program makes itself, each LF made `line_end`.
std::string WithLineEnds(std::string_view text, std::string_view line_end);
// A usage line whose usage stands on a line of its own, to keep within 80
// columns.
std::string UsageOnItsOwnLine(std::string line);

// A sink for such texts: what it is given reaches `sink` with its line ends.
class TextSink : public ByteSink {
 public:
  TextSink(ByteSink& sink, std::string_view line_end) : sink_(sink), line_end_(line_end) {}
  void Write(std::string_view bytes) override { sink_.Write(WithLineEnds(bytes, line_end_)); }

 private:
  ByteSink& sink_;
  std::string_view line_end_;
};

}  // namespace quarl
