#include "handoff.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "checks_test_util.h"
#include "error.h"

namespace quarl {
namespace {

using testing_util::ErrorOf;

std::exception_ptr Failure(int number) { return std::make_exception_ptr(Error(number)); }

// Takes every item up to the end.
std::vector<int> TakeAll(Handoff<int>& handoff) {
  std::vector<int> taken;
  while (const std::optional<int> item = handoff.Take()) taken.push_back(*item);
  return taken;
}

TEST(HandoffTest, ItemsComeInTheOrderPutAndTheEndAfterThem) {
  Handoff<int> handoff(4);
  for (int item : {7, 3, 9}) EXPECT_TRUE(handoff.Put(item));
  handoff.Close();
  EXPECT_EQ(TakeAll(handoff), (std::vector<int>{7, 3, 9}));
  EXPECT_EQ(handoff.Take(), std::nullopt);  // the end stays the end
}

// A queue much smaller than what passes through it: both sides wait in
// turn, for one item or room for one, or for a batch of them; every item
// comes once, in order, and the end after the last.
class HandoffBatchTest : public testing::TestWithParam<std::pair<size_t, size_t>> {};

TEST_P(HandoffBatchTest, BetweenTwoThreadsEveryItemComesOnceInOrder) {
  const auto [capacity, batch] = GetParam();
  Handoff<int> handoff(capacity, batch);
  std::thread putter([&] {
    for (int i = 0; i < 20000; ++i) handoff.Put(i);
    handoff.Close();
  });
  const std::vector<int> taken = TakeAll(handoff);
  putter.join();
  ASSERT_EQ(taken.size(), 20000u);
  for (int i = 0; i < 20000; ++i) ASSERT_EQ(taken[i], i);
}

INSTANTIATE_TEST_SUITE_P(CapacityAndBatch, HandoffBatchTest,
                         testing::Values(std::pair<size_t, size_t>{3, 1},
                                         std::pair<size_t, size_t>{4, 3},
                                         std::pair<size_t, size_t>{8, 8}));

// A taker waiting for a batch still gets the items of a putter that closes
// before the batch is full.
TEST(HandoffTest, TheEndWakesATakerWaitingForABatch) {
  Handoff<int> handoff(8, 4);
  std::vector<int> taken;
  std::thread taker([&] { taken = TakeAll(handoff); });
  handoff.Put(1);
  handoff.Put(2);
  handoff.Close();
  taker.join();
  EXPECT_EQ(taken, (std::vector<int>{1, 2}));
}

// Workers that finish out of turn put each item at its own number; the
// taker still gets them in the order of the numbers.
TEST(HandoffTest, ItemsPutAtTheirNumbersByManyThreadsComeInNumberOrder) {
  constexpr int kWorkers = 4;
  constexpr int kItems = 8000;
  Handoff<int> handoff(8);
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      // Worker w has the numbers w, w + 4, ...: each waits for the others.
      for (int n = w; n < kItems; n += kWorkers) handoff.PutAt(n, n * 10);
    });
  }
  std::vector<int> taken;
  for (int i = 0; i < kItems; ++i) taken.push_back(*handoff.Take());
  for (std::thread& worker : workers) worker.join();
  handoff.Close();
  EXPECT_EQ(handoff.Take(), std::nullopt);
  for (int i = 0; i < kItems; ++i) ASSERT_EQ(taken[i], i * 10);
}

TEST(HandoffTest, APutterFailureComesAfterTheItemsBeforeItAndOnce) {
  Handoff<int> handoff(4);
  handoff.Put(1);
  handoff.Put(2);
  handoff.Close(Failure(err::kDeviceIo));
  EXPECT_EQ(handoff.Take(), 1);
  EXPECT_EQ(handoff.Take(), 2);
  EXPECT_EQ(ErrorOf([&] { handoff.Take(); }), err::kDeviceIo);
  EXPECT_EQ(handoff.Take(), std::nullopt);
}

// A failure of the producer's thread reaches the consumer's, which is where
// the run's one trap would catch it.
TEST(HandoffTest, AFailureOnThePuttersThreadIsThrownOnTheTakersThread) {
  Handoff<int> handoff(2);
  std::thread putter([&] {
    try {
      handoff.Put(5);
      throw Error(err::kDiskFull);
    } catch (...) {
      handoff.Close(std::current_exception());
    }
  });
  EXPECT_EQ(handoff.Take(), 5);
  EXPECT_EQ(ErrorOf([&] { handoff.Take(); }), err::kDiskFull);
  putter.join();
}

TEST(HandoffTest, ATakerFailureStopsThePutterWithItOnce) {
  Handoff<int> handoff(1);
  handoff.Put(1);
  std::thread taker([&] {
    EXPECT_EQ(handoff.Take(), 1);
    handoff.Cancel(Failure(err::kDeviceIo));
  });
  taker.join();
  EXPECT_EQ(ErrorOf([&] { handoff.Put(2); }), err::kDeviceIo);
  EXPECT_FALSE(handoff.Put(3));
  EXPECT_EQ(ErrorOf([&] { handoff.ThrowFailure(); }), 0);
  EXPECT_TRUE(handoff.cancelled());
}

TEST(HandoffTest, AFailureThatNoPutMetIsThrownByThrowFailureOnce) {
  Handoff<int> handoff(1);
  std::thread taker([&] { handoff.Cancel(Failure(err::kDiskFull)); });
  taker.join();
  EXPECT_EQ(ErrorOf([&] { handoff.ThrowFailure(); }), err::kDiskFull);
  EXPECT_EQ(ErrorOf([&] { handoff.ThrowFailure(); }), 0);
}

// Nothing waits for ever: a putter that has no room and a taker that has no
// item both wake when the hand-off is cancelled.
TEST(HandoffTest, CancellingWakesAPutterWaitingForRoom) {
  Handoff<int> handoff(1);
  handoff.Put(1);  // full
  bool put = true;
  std::thread putter([&] { put = handoff.Put(2); });
  handoff.Cancel();
  putter.join();
  EXPECT_FALSE(put);
  EXPECT_EQ(handoff.Take(), std::nullopt);
}

TEST(HandoffTest, CancellingWakesATakerWaitingForAnItem) {
  Handoff<int> handoff(1);
  std::optional<int> taken = 0;
  std::thread taker([&] { taken = handoff.Take(); });
  handoff.Cancel();
  taker.join();
  EXPECT_EQ(taken, std::nullopt);
}

// Items left when the hand-off is cancelled, or when it goes, are let go.
TEST(HandoffTest, ItemsLeftAreDropped) {
  const auto item = std::make_shared<int>(1);
  {
    Handoff<std::shared_ptr<int>> handoff(4);
    handoff.Put(item);
    handoff.Put(item);
    EXPECT_EQ(item.use_count(), 3);
    handoff.Cancel();
    EXPECT_EQ(item.use_count(), 1);
    EXPECT_FALSE(handoff.Put(item));
    EXPECT_EQ(item.use_count(), 1);
  }
  {
    Handoff<std::unique_ptr<int>> handoff(4);
    handoff.Put(std::make_unique<int>(2));
  }  // its item goes with it
}

}  // namespace
}  // namespace quarl
