// The replacement's rules with a disk and a clock of the tests' own: Wine
// cannot make a node hold a bulletin open on cue, nor does its timing of a
// sharing violation follow Windows'.
#include "replacement.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include "error.h"

namespace quarl {
namespace {

using std::chrono::milliseconds;

constexpr std::uint32_t kSharing = 32;
constexpr std::uint32_t kDiskFull = 112;

class FakeClock : public RetryClock {
 public:
  milliseconds Elapsed() override { return now; }
  void Pause(milliseconds time) override { now += time; }
  milliseconds now{0};
};

// Files by name with their contents. A name in `held_until` is open in a
// node until that moment: it can be neither replaced, moved over nor removed.
class FakeDisk : public ReplaceCalls {
 public:
  explicit FakeDisk(FakeClock& clock) : clock_(clock) {}
  std::uint32_t Replace(const std::wstring& target, const std::wstring& replacement,
                        const std::wstring& backup) override {
    ++replaces;
    if (Held(target)) return kSharing;
    if (fail_replace != 0) return fail_replace;
    if (!files.contains(target) || !files.contains(replacement)) return 2;
    files[backup] = files[target];
    if (strand_once) {  // the old file moved aside, the new one not moved in
      strand_once = false;
      files.erase(target);
      return Replacement::kMoveReplacement2;
    }
    files[target] = files[replacement];
    files.erase(replacement);
    return 0;
  }
  std::uint32_t Move(const std::wstring& from, const std::wstring& to) override {
    if (Held(to) || Held(from)) return kSharing;
    if (!files.contains(from)) return 2;
    files[to] = files[from];
    files.erase(from);
    return 0;
  }
  std::uint32_t Remove(const std::wstring& name) override {
    if (Held(name)) return kSharing;
    return files.erase(name) == 1 ? 0 : 2;
  }
  bool Held(const std::wstring& name) const {
    auto it = held_until.find(name);
    return it != held_until.end() && clock_.now < it->second;
  }

  std::map<std::wstring, std::string> files;
  std::map<std::wstring, milliseconds> held_until;
  std::uint32_t fail_replace = 0;
  bool strand_once = false;
  int replaces = 0;

 private:
  FakeClock& clock_;
};

struct Board {
  FakeClock clock;
  FakeDisk disk{clock};
  Board() {
    disk.files = {
        {L"B.SCR", "old scr"}, {L"B.BBS", "old bbs"}, {L"t1", "new scr"}, {L"t2", "new bbs"}};
  }
  Replacement Scr() { return Replacement(disk, clock, L"B.SCR", L"t1", L"k1", true); }
  Replacement Bbs() { return Replacement(disk, clock, L"B.BBS", L"t2", L"k2", true); }
  std::map<std::wstring, std::string> Old() const {
    return {{L"B.SCR", "old scr"}, {L"B.BBS", "old bbs"}, {L"t1", "new scr"}, {L"t2", "new bbs"}};
  }
};

TEST(WindowsReplacementTest, TheNewPairTakesThePlaceOfTheOld) {
  Board board;
  Replacement scr = board.Scr(), bbs = board.Bbs();
  std::uint32_t code = 1;
  ASSERT_EQ(scr.PutInPlace(&code), 0);
  ASSERT_EQ(bbs.PutInPlace(&code), 0);
  EXPECT_EQ(code, 0u);
  scr.Release();
  bbs.Release();
  const std::map<std::wstring, std::string> expected = {{L"B.SCR", "new scr"},
                                                        {L"B.BBS", "new bbs"}};
  EXPECT_EQ(board.disk.files, expected);
}

TEST(WindowsReplacementTest, ANewBulletinIsMovedInAndTakenBackByRemovingIt) {
  Board board;
  board.disk.files = {{L"t1", "new"}};
  Replacement fresh(board.disk, board.clock, L"B.SCR", L"t1", L"k1", false);
  std::uint32_t code = 0;
  ASSERT_EQ(fresh.PutInPlace(&code), 0);
  EXPECT_EQ(board.disk.files, (std::map<std::wstring, std::string>{{L"B.SCR", "new"}}));
  fresh.TakeBack();
  EXPECT_TRUE(board.disk.files.empty());
}

TEST(WindowsReplacementTest, ABulletinHeldOpenIsWaitedForUpToFiveSeconds) {
  struct Case {
    milliseconds held;
    int number;  // 0: replaced
  };
  for (const Case c : {Case{milliseconds(2000), 0}, Case{milliseconds(4950), 0},
                       Case{milliseconds(5001), err::kPermissionDenied},
                       Case{milliseconds(60000), err::kPermissionDenied}}) {
    Board board;
    board.disk.held_until[L"B.SCR"] = c.held;
    Replacement scr = board.Scr();
    std::uint32_t code = 0;
    EXPECT_EQ(scr.PutInPlace(&code), c.number) << c.held.count();
    if (c.number == 0) {
      EXPECT_EQ(board.disk.files[L"B.SCR"], "new scr");
      EXPECT_GE(board.clock.now, c.held);
    } else {
      EXPECT_EQ(code, kSharing);
      EXPECT_EQ(board.disk.files, board.Old()) << "the old bulletin and the new file both stay";
      EXPECT_EQ(board.clock.now, milliseconds(5000));
    }
  }
}

TEST(WindowsReplacementTest, OtherFailuresGoThroughTheErrorTableAtOnce) {
  Board board;
  board.disk.fail_replace = kDiskFull;
  Replacement scr = board.Scr();
  std::uint32_t code = 0;
  EXPECT_EQ(scr.PutInPlace(&code), err::kDiskFull);
  EXPECT_EQ(code, kDiskFull);
  EXPECT_EQ(board.disk.replaces, 1);
  EXPECT_EQ(board.disk.files, board.Old());
}

TEST(WindowsReplacementTest, AnOldFileLeftAtTheBackupNameGoesBackFirst) {
  Board board;
  board.disk.strand_once = true;
  Replacement scr = board.Scr();
  std::uint32_t code = 0;
  ASSERT_EQ(scr.PutInPlace(&code), 0);
  EXPECT_EQ(board.disk.replaces, 2);
  scr.TakeBack();
  EXPECT_EQ(board.disk.files[L"B.SCR"], "old scr");
}

// The .BBS cannot follow the .SCR: the old .SCR goes back, even when a node
// has already opened the new one for a while, longer than the replacement's
// own wait.
TEST(WindowsReplacementTest, WhenTheSecondFailsTheFirstIsTakenBack) {
  for (milliseconds reader : {milliseconds(0), milliseconds(8000)}) {
    Board board;
    board.disk.held_until[L"B.BBS"] = milliseconds(600000);
    Replacement scr = board.Scr(), bbs = board.Bbs();
    std::uint32_t code = 0;
    ASSERT_EQ(scr.PutInPlace(&code), 0);
    board.disk.held_until[L"B.SCR"] = board.clock.now + reader;
    EXPECT_EQ(bbs.PutInPlace(&code), err::kPermissionDenied);
    scr.TakeBack();
    bbs.TakeBack();  // never put in place: nothing to do
    EXPECT_EQ(board.disk.files[L"B.SCR"], "old scr") << reader.count();
    EXPECT_EQ(board.disk.files[L"B.BBS"], "old bbs");
    EXPECT_FALSE(board.disk.files.contains(L"k1"));
  }
}

}  // namespace
}  // namespace quarl
