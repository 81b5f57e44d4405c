#include "retry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace quarl {
namespace {

using std::chrono::milliseconds;

// Time passes only by the pauses, so the tests know every moment exactly.
class FakeClock : public RetryClock {
 public:
  milliseconds Elapsed() override { return now; }
  void Pause(milliseconds time) override {
    pauses.push_back(time);
    now += time;
  }
  milliseconds now{0};
  std::vector<milliseconds> pauses;
};

// The attempts answer with `codes` in turn, the last one for ever.
struct Attempts {
  std::vector<std::uint32_t> codes;
  int made = 0;
  std::uint32_t operator()() {
    const size_t i = std::min(static_cast<size_t>(made), codes.size() - 1);
    ++made;
    return codes[i];
  }
};

TEST(WindowsRetryTest, HeldOpenCodes) {
  for (std::uint32_t code : {5u, 32u, 33u, 1175u, 1176u}) EXPECT_TRUE(IsHeldOpen(code)) << code;
  // 1177: ReplaceFileW moved the old file aside but not the new one in.
  for (std::uint32_t code : {0u, 2u, 3u, 19u, 112u, 1177u}) EXPECT_FALSE(IsHeldOpen(code)) << code;
}

TEST(WindowsRetryTest, TriesAgainOnlyWhileHeldAndOnlyForTheLimit) {
  struct Case {
    const char* what;
    std::vector<std::uint32_t> codes;
    RetryResult result;
    int attempts;
    milliseconds paused;
  };
  const Case kCases[] = {
      {"done at once", {0}, {0, false}, 1, milliseconds(0)},
      {"let go after two refusals", {32, 5, 0}, {0, false}, 3, milliseconds(200)},
      {"another failure ends it at once", {2}, {2, false}, 1, milliseconds(0)},
      {"another failure after a refusal", {32, 112}, {112, false}, 2, milliseconds(100)},
      // At 0, 100, ... 5000 ms: 51 attempts, the last at the limit itself.
      {"held for ever", {32}, {32, true}, 51, milliseconds(5000)},
  };
  for (const Case& c : kCases) {
    FakeClock clock;
    Attempts attempts{c.codes};
    const RetryResult result = RetryWhileHeld(std::ref(attempts), clock);
    EXPECT_EQ(result.code, c.result.code) << c.what;
    EXPECT_EQ(result.held, c.result.held) << c.what;
    EXPECT_EQ(attempts.made, c.attempts) << c.what;
    EXPECT_EQ(clock.now, c.paused) << c.what;
  }
}

TEST(WindowsRetryTest, TheLastPauseEndsAtTheLimit) {
  FakeClock clock;
  Attempts attempts{{1175}};
  const RetryResult result =
      RetryWhileHeld(std::ref(attempts), clock, milliseconds(250), milliseconds(100));
  EXPECT_TRUE(result.held);
  EXPECT_EQ(attempts.made, 4);  // at 0, 100, 200 and 250 ms
  EXPECT_EQ(clock.pauses,
            (std::vector<milliseconds>{milliseconds(100), milliseconds(100), milliseconds(50)}));
}

}  // namespace
}  // namespace quarl
