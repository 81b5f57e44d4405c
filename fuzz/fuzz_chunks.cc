// Arbitrary bytes as the activity log, scanned twice: as the bytes come, and
// read ahead in chunks on several threads, whose ends fall among the lines
// wherever the shape puts them. Both scans must give the same records, the
// same console bytes and the same failure. The first byte picks the shape of
// the chunks and the configuration; the rest is the log.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "byte_io.h"
#include "chunked_source_test_util.h"
#include "config.h"
#include "console.h"
#include "error.h"
#include "fuzz_checks.h"
#include "line_reader.h"
#include "scan.h"

namespace quarl::fuzz {
namespace {

using Outcome = testing_util::ScanOutcome;

Outcome ScanOf(ByteSource& source, const Configuration& config) {
  return testing_util::ScanOutcomeOf(source, kDate, config);
}

// Tiny chunks, which few line ends fit into, up to chunks of many lines.
constexpr ChunkShape kShapes[] = {
    {.threads = 1, .chunk = 3, .chunks = 3},    {.threads = 2, .chunk = 17, .chunks = 2},
    {.threads = 3, .chunk = 40, .chunks = 4},   {.threads = 2, .chunk = 64, .chunks = 3},
    {.threads = 4, .chunk = 129, .chunks = 2},  {.threads = 3, .chunk = 500, .chunks = 5},
    {.threads = 2, .chunk = 2000, .chunks = 2}, {.threads = 1, .chunk = 9, .chunks = 3},
};

}  // namespace
}  // namespace quarl::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quarl;
  using namespace quarl::fuzz;
  if (size == 0) return 0;
  const int control = data[0];
  const std::string log(reinterpret_cast<const char*>(data) + 1, size - 1);
  Configuration config;
  config.bbs_name = "BOARD";
  if (control & 0x40) config.exclusions = {"[X]", " u "};
  config.exclusion_active = !config.exclusions.empty();
  const size_t reads[] = {size_t{1} << 16, 5};
  testing_util::ChunkedStringSource as_it_comes(log, {});
  const Outcome expected = ScanOf(as_it_comes, config);
  testing_util::ChunkedStringSource chunked(log, kShapes[control & 7], reads[(control >> 3) & 1]);
  QUARL_EXPECT(ScanOf(chunked, config) == expected);
  return 0;
}
