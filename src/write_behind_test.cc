#include "write_behind.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "error.h"

namespace quarl {
namespace {

constexpr size_t kBlock = WriteBehind::kBlockSize;

// A file that keeps its writes, and fails the writes from its `fail_at`th on;
// it is written on the thread and looked at after it ended.
class Kept final : public ByteSink {
 public:
  explicit Kept(std::string name, int fail_at = 0) : name_(std::move(name)), fail_at_(fail_at) {}
  void Write(std::string_view bytes) override {
    if (fail_at_ != 0 && ++tried_ >= fail_at_) throw Error(err::kDiskFull, name_);
    sizes.push_back(bytes.size());
    bytes_.append(bytes);
  }
  const std::string& bytes() const { return bytes_; }
  std::vector<size_t> sizes;

 private:
  std::string name_;
  int fail_at_;
  int tried_ = 0;
  std::string bytes_;
};

// Bytes that differ from block to block, so that a block out of its place
// shows.
std::string Pattern(size_t size, char first) {
  std::string bytes(size, ' ');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(first + (i / 1000) % 26);
  return bytes;
}

int NumberOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const Error& failure) {
    return failure.number();
  }
  return 0;
}

TEST(WriteBehindTest, EachFileGetsItsBytesInBlocksAndTheRestAtTheEnd) {
  Kept a("A"), b("B");
  WriteBehind behind;
  WriteBehind::Lane lane_a, lane_b;
  ASSERT_TRUE(behind.Join(lane_a, a));
  ASSERT_TRUE(behind.Join(lane_b, b));
  const std::string bytes_a = Pattern(2 * kBlock + 10, 'a');
  const std::string bytes_b = Pattern(kBlock - 1, 'A');
  // Small writes and large ones, taking turns between the files.
  for (size_t at = 0; at < bytes_a.size(); at += 777) {
    behind.Write(lane_a, std::string_view(bytes_a).substr(at, 777));
    if (at < bytes_b.size()) behind.Write(lane_b, std::string_view(bytes_b).substr(at, 777));
  }
  WriteBehind::Lane* lanes[] = {&lane_a, &lane_b};
  behind.Finish(lanes);
  EXPECT_EQ(a.bytes(), bytes_a);
  EXPECT_EQ(b.bytes(), bytes_b);
  EXPECT_EQ(a.sizes, (std::vector<size_t>{kBlock, kBlock, 10}));
  EXPECT_EQ(b.sizes, (std::vector<size_t>{kBlock - 1}));
}

TEST(WriteBehindTest, AWriteLargerThanABlockIsCutIntoBlocks) {
  Kept a("A");
  WriteBehind behind;
  WriteBehind::Lane lane;
  ASSERT_TRUE(behind.Join(lane, a));
  const std::string bytes = Pattern(5 * kBlock + 3, 'a');
  behind.Write(lane, bytes);
  WriteBehind::Lane* lanes[] = {&lane};
  behind.Finish(lanes);
  EXPECT_EQ(a.bytes(), bytes);
  EXPECT_EQ(a.sizes.size(), 6u);
}

// The first write to fail, in the order the blocks were filled, stops the
// writing of every file; its failure is the one met, by every later write
// and by the end.
TEST(WriteBehindTest, TheFirstFailureStopsEveryFile) {
  Kept a("A", 2), b("B");
  WriteBehind behind;
  WriteBehind::Lane lane_a, lane_b;
  ASSERT_TRUE(behind.Join(lane_a, a));
  ASSERT_TRUE(behind.Join(lane_b, b));
  const std::string block(kBlock, 'x');
  behind.Write(lane_a, block);  // written
  behind.Write(lane_a, block);  // fails
  std::string failed_file;
  int number = 0;
  try {
    for (int i = 0; i < 1000; ++i) behind.Write(lane_b, block);
  } catch (const Error& failure) {
    number = failure.number();
    failed_file = failure.file();
  }
  EXPECT_EQ(number, err::kDiskFull);
  EXPECT_EQ(failed_file, "A");
  // B's blocks filled after A's failed one are not written.
  WriteBehind::Lane* lanes[] = {&lane_a, &lane_b};
  EXPECT_EQ(NumberOf([&] { behind.Finish(lanes); }), err::kDiskFull);
  EXPECT_EQ(a.sizes.size(), 1u);
  EXPECT_TRUE(b.sizes.empty());
  EXPECT_EQ(NumberOf([&] { behind.Write(lane_b, "y"); }), err::kDiskFull);
}

TEST(WriteBehindTest, SettleTellsTheFileThatFailedWithoutThrowing) {
  Kept a("A"), b("B", 1);
  WriteBehind behind;
  WriteBehind::Lane lane_a, lane_b;
  ASSERT_TRUE(behind.Join(lane_a, a));
  ASSERT_TRUE(behind.Join(lane_b, b));
  behind.Write(lane_a, "first");
  behind.Write(lane_b, "second");
  WriteBehind::Lane* lanes[] = {&lane_a, &lane_b};
  std::optional<Error> failure;
  EXPECT_EQ(behind.Settle(lanes, failure), &b);
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->number(), err::kDiskFull);
  EXPECT_EQ(failure->file(), "B");
  EXPECT_EQ(a.bytes(), "first");  // its last block came before B's
}

TEST(WriteBehindTest, SettleWithoutAFailureTellsNone) {
  Kept a("A");
  WriteBehind behind;
  WriteBehind::Lane lane;
  ASSERT_TRUE(behind.Join(lane, a));
  behind.Write(lane, "all");
  WriteBehind::Lane* lanes[] = {&lane};
  std::optional<Error> failure;
  EXPECT_EQ(behind.Settle(lanes, failure), nullptr);
  EXPECT_FALSE(failure.has_value());
  EXPECT_EQ(a.bytes(), "all");
}

TEST(WriteBehindTest, StopDropsWhatIsNotWrittenAndRefusesMore) {
  Kept a("A");
  {
    WriteBehind behind;
    WriteBehind::Lane lane;
    ASSERT_TRUE(behind.Join(lane, a));
    behind.Write(lane, "never written");
    behind.Stop();
    EXPECT_EQ(NumberOf([&] { behind.Write(lane, "x"); }), err::kBadFileName);
  }
  EXPECT_EQ(a.bytes(), "");
}

}  // namespace
}  // namespace quarl
