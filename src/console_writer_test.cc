// The console's writer thread on every system: on a redirected stream the
// scan hands the runs of ProgressLines to the writer through the hand-off,
// and each side sleeps while the other is behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "byte_io.h"
#include "console.h"
#include "console_test_util.h"

namespace quarl {
namespace {

using console_expected::ProgressLineOf;

// A stream that takes a moment for every write, as a file does: the scan
// fills the queue and sleeps while the writer writes, and the writer sleeps
// when it has caught up.
class SlowStream : public ByteSink {
 public:
  void Write(std::string_view bytes) override {
    data.append(bytes);
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(5);
    while (std::chrono::steady_clock::now() < until) {
    }
  }
  std::string data;
};

// Every wake-up of either side must arrive: one that is lost leaves both
// asleep for ever, the run hanging with its console half written. Short
// runs, as a log with many transfers gives, and several consoles at once, so
// that the threads are interrupted anywhere, as on a busy machine.
TEST(ConsoleWriterTest, ShortRunsToASlowStreamFromSeveralConsolesAtOnceAllArriveWhole) {
  constexpr int64_t kLines = 50000;
  constexpr int64_t kRun = 12;
  constexpr int kRounds = 100;
  constexpr int kConsoles = 4;
  std::string expected;
  for (int64_t n = 1; n <= kLines; ++n) expected += ProgressLineOf(n) + "\r\n";
  std::atomic<int> whole{0};
  std::vector<std::thread> scans;
  for (int c = 0; c < kConsoles; ++c) {
    scans.emplace_back([&] {
      for (int round = 0; round < kRounds; ++round) {
        SlowStream stream;
        auto console = Console::ForStream(stream);
        for (int64_t n = 1; n <= kLines; n += kRun) {
          console->ShowProgressRun(n, std::min(kRun, kLines + 1 - n));
        }
        console->Finish();
        if (stream.data == expected) ++whole;
      }
    });
  }
  for (std::thread& scan : scans) scan.join();
  EXPECT_EQ(whole.load(), kRounds * kConsoles);
}

}  // namespace
}  // namespace quarl
