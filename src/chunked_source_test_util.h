// A string read ahead in chunks, for the tests of the chunked reading and of
// the scans that read through it, and what such a scan gives.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "byte_io.h"
#include "chunked_source.h"
#include "config.h"
#include "console.h"
#include "error.h"
#include "line_reader.h"
#include "transfers_test_util.h"

namespace quarl::testing_util {

// Reads `data` at most `read` bytes at a time, in chunks of `shape` once its
// reader plans ahead; a read at byte `fail_at` or after it fails. Counts the
// blocks it gives with a plan.
class ChunkedStringSource : public ChunkingSource {
 public:
  static constexpr size_t kNever = ~size_t{0};
  ChunkedStringSource(std::string data, const ChunkShape& shape, size_t read = size_t{1} << 16,
                      size_t fail_at = kNever)
      : data_(std::move(data)), shape_(shape), read_(read), fail_at_(fail_at) {}
  ~ChunkedStringSource() override { StopPlanning(); }

  SourceBlock NextBlock() override {
    const SourceBlock block = ChunkingSource::NextBlock();
    if (block.plan != nullptr) ++planned;
    return block;
  }
  int planned = 0;

 protected:
  ChunkShape Shape() override { return shape_; }
  size_t Read(char* buffer, size_t size) override {
    const size_t n = ReadFrom(buffer, size, pos_);
    pos_ += n;
    return n;
  }
  size_t ReadFrom(char* buffer, size_t size, uint64_t offset) override {
    const size_t at = static_cast<size_t>(std::min<uint64_t>(offset, data_.size()));
    if (at >= fail_at_) throw Error(err::kDeviceIo, "LOG");
    const size_t n = std::min({size, read_, data_.size() - at, fail_at_ - at});
    data_.copy(buffer, n, at);
    return n;
  }

 private:
  const std::string data_;
  const ChunkShape shape_;
  const size_t read_;
  const size_t fail_at_;
  size_t pos_ = 0;
};

// Everything a scan gives: its records, its console's bytes, its failure.
struct ScanOutcome {
  std::vector<std::string> records;
  std::string console;
  int error = 0;
  std::string error_file;
  bool operator==(const ScanOutcome&) const = default;
  friend void PrintTo(const ScanOutcome& r, std::ostream* os) {
    *os << r.records.size() << " records, " << r.console.size() << " console bytes, error "
        << r.error;
  }
};

// Scans the log of `source` for `date`, as the run would, and catches its
// failure as the run's trap does.
inline ScanOutcome ScanOutcomeOf(ByteSource& source, std::string_view date,
                                 const Configuration& config) {
  LineReader reader(source, false, "LOG");
  StringSink out;
  std::unique_ptr<Console> console = Console::ForStream(out);
  ScanOutcome outcome;
  try {
    const TransferTable table = ScanActivityLog(reader, date, config, *console);
    for (int64_t k = 1; k <= table.TransferCount(); ++k) {
      const TransferRecord& r = table.Slot(k);
      outcome.records.push_back(r.user.text() + "|" + r.file_name + "|" + std::string(r.kind) +
                                "|" + r.description);
    }
  } catch (const Error& failure) {
    outcome.error = failure.number();
    outcome.error_file = failure.file();
  }
  console->Finish();
  outcome.console = std::move(out.data);
  return outcome;
}

}  // namespace quarl::testing_util
