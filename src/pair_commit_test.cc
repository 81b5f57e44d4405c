// The commit of a pair over a disk in memory: a run stopped at every call
// it makes, or with every call failing in turn, then the next run; and
// names planted beside the pair that no run of ours made.
#include "pair_commit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace quarl {
namespace {

// Stands for the failure a disabled call reports. It must differ from kNotHere (-1) and kNotOurs
// (-2), which have meanings of their own, and from the 2 this disk returns for a missing name.
constexpr int kEio = 5;

// One entry of a directory in memory.
struct Node {
  // Anything but kFile is reported as Kind::kOther and cannot be opened, whatever `ours` says.
  enum Kind { kFile, kDirectory, kLink, kFifo } kind = kFile;
  // False makes even a plain file untrusted: LookAt gives kOther, and Digest and Read give
  // kNotOurs.
  bool ours = true;
  std::string bytes;
};

// Each operation passes through Call, which numbers it and decides whether it fails, before it
// changes anything. So a stop at call n leaves exactly the effects of the calls before n, and a
// failed call has no partial effect. Exchange and Link return kNotHere uncounted when their
// feature is off, so the numbering differs from one feature set to another.
class MemoryDisk : public PairDisk {
 public:
  enum Features { kExchange = 1, kLinks = 2 };
  // The pair's directories; the new bytes of each file, waiting unnamed.
  std::vector<std::map<std::string, Node>> dirs;
  // Indexed by the file's place in the pair, so the order must match the PairFile vector handed to
  // PairCommit.
  std::vector<std::pair<size_t, std::string>> unnamed;  // directory, bytes
  unsigned features = kExchange | kLinks;
  std::string run = "dead-1";
  // Ended treats a run as over unless it is listed here, so "dead-1" is over as soon as another
  // run asks about it.
  std::set<std::string> live = {"live-1"};
  // The call that stops the run (all after it do nothing) or fails, 1 the
  // first; 0 none. Named failures: the call's name and the name it is on.
  int64_t stop_at = 0, fail_at = 0;
  // The name is matched as a substring, and an entry is used up by the first call it fails; a
  // retry of the same call then succeeds.
  std::vector<std::pair<std::string, std::string>> fail_named;
  // Goes on counting after a stop and across runs on the same disk, so a test that needs one run's
  // total must read it before the next run starts.
  int64_t calls = 0;
  std::set<std::string> planted;  // names no call but a look or a read may touch
  std::vector<std::string> touched;

  std::string_view Run() const override { return run; }
  bool Ended(std::string_view r) override { return !live.contains(std::string(r)); }
  // Lists entries of any kind, in the map's sorted order. A failed call leaves `names` as it was.
  int List(size_t d, std::vector<std::string>* names) override {
    if (const int code = Call("list", ""); code != 0) return code;
    names->clear();
    for (const auto& [name, node] : dirs[d]) names->push_back(name);
    return 0;
  }
  Look LookAt(size_t d, const std::string& name) override {
    Look look;
    if ((look.code = Call("look", name)) != 0) return look;
    const auto it = dirs[d].find(name);
    // A missing name is a successful look: code 0 with the default kMissing. A non-zero code means
    // that nothing is known about the name.
    if (it == dirs[d].end()) return look;
    const bool own = it->second.kind == Node::kFile && it->second.ours;
    look.kind = own ? Kind::kOwnFile : Kind::kOther;
    look.length = it->second.bytes.size();
    return look;
  }
  int Digest(size_t d, const std::string& name, Checksum* sum) override {
    const Node* node = nullptr;
    if (const int code = Open(d, name, &node); code != 0) return code;
    // Adds to whatever the sum already holds, so the caller must pass a fresh Checksum to get the
    // file's own.
    sum->Add(node->bytes);
    return 0;
  }
  int Read(size_t d, const std::string& name, size_t most, std::string* bytes) override {
    const Node* node = nullptr;
    if (const int code = Open(d, name, &node); code != 0) return code;
    *bytes = node->bytes.substr(0, most);
    return 0;
  }
  int Stage(size_t file, const std::string& name) override {
    // The call is charged before the directory changes; were it after, a "failed" stage would
    // still leave its trace name behind.
    if (const int code = Touch("stage", name); code != 0) return code;
    dirs[unnamed[file].first][name] = Node{Node::kFile, true, unnamed[file].second};
    return 0;
  }
  int Create(size_t d, const std::string& name, std::string_view bytes) override {
    if (const int code = Touch("create", name); code != 0) return code;
    dirs[d][name] = Node{Node::kFile, true, std::string(bytes)};
    return 0;
  }
  int Exchange(size_t d, const std::string& a, const std::string& b) override {
    // Tested before Touch, so a missing feature uses up no call number and no injected failure.
    if ((features & kExchange) == 0) return kNotHere;
    // The failure is looked up under `b`, while both names are checked against the planted ones.
    if (const int code = Touch("exchange", b, a); code != 0) return code;
    auto& dir = dirs[d];
    // Needed before the swap, since operator[] would create an empty file under a missing name.
    if (!dir.contains(a) || !dir.contains(b)) return 2;
    std::swap(dir[a], dir[b]);
    return 0;
  }
  int Rename(size_t d, const std::string& from, const std::string& to) override {
    if (const int code = Touch("rename", to, from); code != 0) return code;
    auto& dir = dirs[d];
    if (!dir.contains(from)) return 2;
    // Replaces whatever stood under `to`, as a POSIX rename does for a plain file.
    dir[to] = dir[from];
    dir.erase(from);
    return 0;
  }
  int Link(size_t d, const std::string& from, const std::string& to) override {
    if ((features & kLinks) == 0) return kNotHere;
    // A second name can be modelled as a second node, because no operation here edits a node's
    // bytes in place: Stage and Create assign a new node to one name, and the other name keeps the
    // old bytes.
    return CopyLike("link", d, from, to);
  }
  int Copy(size_t d, const std::string& from, const std::string& to) override {
    return CopyLike("copy", d, from, to);
  }
  int Remove(size_t d, const std::string& name) override {
    if (const int code = Touch("remove", name); code != 0) return code;
    // Removing a name that is not there succeeds, since erase then does nothing.
    dirs[d].erase(name);
    return 0;
  }
  // Changes take hold at once in memory, so a sync only adds a point at which the run can stop or
  // fail.
  int Sync(size_t) override { return Call("sync", ""); }

 private:
  // Order matters: the count goes up first, so calls are numbered from 1 and 0 can mean "none" for
  // stop_at and fail_at.
  int Call(const std::string& what, const std::string& name) {
    ++calls;
    // With >= the run stays dead: for stop_at 4, calls 1 to 3 take effect and call 4 and all later
    // ones do nothing. The == for fail_at below fails one call and lets the run carry on to clean
    // up.
    if (stop_at != 0 && calls >= stop_at) return kEio;  // the run is gone
    if (calls == fail_at) return kEio;
    for (auto it = fail_named.begin(); it != fail_named.end(); ++it) {
      if (it->first == what && name.find(it->second) != std::string::npos) {
        // Erasing invalidates the iterator, which is harmless because the loop is left at once.
        fail_named.erase(it);
        return kEio;
      }
    }
    return 0;
  }
  int Touch(const std::string& what, const std::string& name, const std::string& other = "") {
    // Noted before Call, so even an attempt that then fails counts as touching a planted name.
    if (planted.contains(name) || planted.contains(other)) touched.push_back(what + " " + name);
    return Call(what, name);
  }
  // Gives 2 for a missing name and kNotOurs for one that is not a trusted plain file. The node
  // pointer stays valid until that entry is erased, as std::map does not move its elements.
  int Open(size_t d, const std::string& name, const Node** node) {
    if (const int code = Call("open", name); code != 0) return code;
    const auto it = dirs[d].find(name);
    if (it == dirs[d].end()) return 2;
    if (it->second.kind != Node::kFile || !it->second.ours) return kNotOurs;
    *node = &it->second;
    return 0;
  }
  int CopyLike(const char* what, size_t d, const std::string& from, const std::string& to) {
    if (const int code = Touch(what, to, from); code != 0) return code;
    auto& dir = dirs[d];
    if (!dir.contains(from)) return 2;
    dir[to] = dir[from];
    return 0;
  }
};

// The four texts differ in length as well as content: the colour file grows from 12 bytes to 20,
// the plain one shrinks from 16 to 11. ViewOf relies on their being distinct.
const std::string kOldScr = "old colour\r\n", kOldBbs = "old plain text\r\n";
const std::string kNewScr = "new colour, longer\r\n", kNewBbs = "new plain\r\n";

// Lengths and checksums are known up front here, so the tests pass them to the constructor and
// have no need of SetNew.
std::vector<PairFile> Pair(const std::string& scr, const std::string& bbs) {
  Checksum a, b;
  a.Add(scr);
  b.Add(bbs);
  return {{0, "BULL.SCR", a.length(), a.value()}, {0, "BULL.BBS", b.length(), b.value()}};
}

// `failure` is that of the first step that failed; the warnings are those of recovery and commit
// together, in order.
struct Result {
  PairFailure failure;
  std::vector<std::string> warnings;
};

// One run: recovery, then the commit of `scr` and `bbs`.
Result RunOn(MemoryDisk& disk, const std::string& scr, const std::string& bbs) {
  Result result;
  const Warn warn = [&](std::string_view line) { result.warnings.emplace_back(line); };
  // Same order as Pair: file 0 is the colour file, file 1 the plain one.
  disk.unnamed = {{0, scr}, {0, bbs}};
  PairCommit commit(disk, Pair(scr, bbs), "BULL.SCR and BULL.BBS");
  result.failure = commit.Recover(warn);
  // Prepare and Put each need the step before them to have succeeded, so the first failure ends
  // the run and is the one returned.
  if (result.failure.code == 0) result.failure = commit.Prepare();
  if (result.failure.code == 0) result.failure = commit.Put(warn);
  return result;
}

std::string At(const MemoryDisk& disk, const std::string& name) {
  const auto it = disk.dirs[0].find(name);
  // A marker rather than an empty string, so that a missing file is not taken for an empty one.
  return it == disk.dirs[0].end() ? "(none)" : it->second.bytes;
}

// The directory's names but the pair and those planted.
std::vector<std::string> Litter(const MemoryDisk& disk) {
  std::vector<std::string> left;
  for (const auto& [name, node] : disk.dirs[0]) {
    if (name != "BULL.SCR" && name != "BULL.BBS" && !disk.planted.contains(name)) {
      left.push_back(name);
    }
  }
  return left;
}

// The boards a run may meet: both old files, neither, or the first alone.
struct Board {
  const char* name;
  bool scr, bbs;
};
// The first row, with both old files, is also the board that the tests outside the table use.
constexpr Board kBoards[] = {
    {"BothOld", true, true}, {"NoneOld", false, false}, {"ColourAlone", true, false}};
struct Features {
  const char* name;
  unsigned features;
};
// Each row takes a call away, which forces the commit onto its next way of keeping the old file:
// exchange, then a second name, then a copy. The first row has both features.
constexpr Features kFeatures[] = {{"Exchange", MemoryDisk::kExchange | MemoryDisk::kLinks},
                                  {"LinksAlone", MemoryDisk::kLinks},
                                  {"Neither", 0}};

void Lay(MemoryDisk& disk, const Board& board, unsigned features) {
  // Empties the directory, so anything a test plants must go in after this call. The call counter
  // and injected failures are not reset.
  disk.dirs.assign(1, {});
  if (board.scr) disk.dirs[0]["BULL.SCR"] = Node{Node::kFile, true, kOldScr};
  if (board.bbs) disk.dirs[0]["BULL.BBS"] = Node{Node::kFile, true, kOldBbs};
  disk.features = features;
}

enum class View { kOld, kNew, kMixed };
// Compares whole contents. A file the board did not have must be absent for the old view: on
// ColourAlone that is the old BULL.SCR and no BULL.BBS. One new file beside one old one is kMixed.
View ViewOf(const MemoryDisk& disk, const Board& board) {
  const std::string scr = At(disk, "BULL.SCR"), bbs = At(disk, "BULL.BBS");
  if (scr == (board.scr ? kOldScr : "(none)") && bbs == (board.bbs ? kOldBbs : "(none)")) {
    return View::kOld;
  }
  return scr == kNewScr && bbs == kNewBbs ? View::kNew : View::kMixed;
}

// The next run's recovery, then its own commit of a third pair.
// Returns whether the run before left traces.
bool ExpectNextRunSettles(MemoryDisk& disk, const Board& board, bool said_old,
                          const std::string& what) {
  // The injected faults belonged to the run before; left set, they would strike this one too.
  disk.stop_at = disk.fail_at = 0;
  disk.fail_named.clear();
  // A fresh run part, so that the traces of "dead-1" belong to another run, one that Ended reports
  // as over.
  disk.run = "dead-2";
  // Must be read before Recover, which clears the traces away.
  const bool traces = !Litter(disk).empty();
  std::vector<std::string> warnings;
  const Warn warn = [&](std::string_view line) { warnings.emplace_back(line); };
  disk.unnamed = {{0, "third colour"}, {0, "third plain"}};
  PairCommit next(disk, Pair("third colour", "third plain"), "BULL.SCR and BULL.BBS");
  EXPECT_EQ(next.Recover(warn).code, 0) << what;
  // Judged between Recover and Put, the one moment when the result of recovery can be seen; Put
  // then replaces both files.
  const View view = ViewOf(disk, board);
  EXPECT_NE(view, View::kMixed) << what;
  if (said_old) {
    EXPECT_EQ(view, View::kOld) << what << ": completed what was reported undone";
  }
  EXPECT_EQ(Litter(disk), std::vector<std::string>{}) << what;
  // One warning where there were traces, none where there were none. Counted before Put, which
  // appends to the same list.
  EXPECT_EQ(warnings.size(), traces ? 1u : 0u) << what << (warnings.empty() ? "" : warnings[0]);
  EXPECT_EQ(next.Prepare().code, 0) << what;
  EXPECT_EQ(next.Put(warn).code, 0) << what;
  EXPECT_EQ(At(disk, "BULL.SCR"), "third colour") << what;
  EXPECT_EQ(At(disk, "BULL.BBS"), "third plain") << what;
  EXPECT_EQ(Litter(disk), std::vector<std::string>{}) << what;
  return traces;
}

TEST(PairCommitTableTest, EveryStopAndEveryFailureEndsInTheOldPairOrTheNew) {
  int runs = 0, stops = 0, failures = 0, both = 0, settled = 0;
  for (const Features& f : kFeatures) {
    for (const Board& board : kBoards) {
      MemoryDisk whole;
      Lay(whole, board, f.features);
      const Result complete = RunOn(whole, kNewScr, kNewBbs);
      // Fatal, because the number of calls this undisturbed run made is the bound of the loops
      // below.
      ASSERT_EQ(complete.failure.code, 0);
      EXPECT_EQ(ViewOf(whole, board), View::kNew);
      EXPECT_TRUE(Litter(whole).empty());
      EXPECT_TRUE(complete.warnings.empty());
      ++runs;
      for (const bool stop : {true, false}) {
        for (int64_t n = 1; n <= whole.calls; ++n) {
          const std::string what = std::string(f.name) + " " + board.name +
                                   (stop ? " stopped at call " : " failing call ") +
                                   std::to_string(n);
          MemoryDisk disk;
          Lay(disk, board, f.features);
          (stop ? disk.stop_at : disk.fail_at) = n;
          const Result r = RunOn(disk, kNewScr, kNewBbs);
          bool said_old = false;
          // A stopped run has no one left to report to, so its result is ignored and only the
          // state the next run finds is judged.
          if (!stop) {
            const View view = ViewOf(disk, board);
            const bool clean = Litter(disk).empty();
            if (r.failure.code == 0) {
              EXPECT_EQ(view, View::kNew) << what;
              // A completed run may leave a trace behind, but not silently.
              EXPECT_TRUE(clean || !r.warnings.empty()) << what;
            } else {
              // A failure without a warning amounts to saying that the old pair is back, so the
              // next run must not go forward to the new one.
              said_old = r.warnings.empty();
              EXPECT_TRUE((view == View::kOld && clean) || !r.warnings.empty()) << what;
            }
          }
          // Includes the calls made while undoing the failure. Taken now because the next run adds
          // to the same counter. If call 10 fails and 25 were made, the inner loop stops the run
          // at calls 11 to 25.
          const int64_t made = disk.calls;
          settled += ExpectNextRunSettles(disk, board, said_old, what);
          ++runs;
          ++(stop ? stops : failures);
          // Stopped while it took the failure back, at each call in turn.
          for (int64_t m = n + 1; !stop && m <= made; ++m) {
            MemoryDisk undoing;
            Lay(undoing, board, f.features);
            undoing.fail_at = n;
            undoing.stop_at = m;
            RunOn(undoing, kNewScr, kNewBbs);
            // Nothing was reported by a run that was stopped, so either whole pair is acceptable
            // here.
            settled += ExpectNextRunSettles(undoing, board, false,
                                            what + ", stopped at call " + std::to_string(m));
            ++runs;
            ++both;
          }
          // Ends at the first broken case; otherwise one fault could be repeated for a great many
          // call numbers.
          if (HasFailure()) return;
        }
      }
    }
  }
  std::printf(
      "%d runs: %d stopped at a call, %d with a call failing, %d with a call failing and "
      "stopped at a later one, each then the next run (%d settled what was left, with a "
      "warning)\n",
      runs, stops, failures, both, settled);
}

// A name planted beside the pair: never opened, renamed or removed, and
// named in one warning when it has the form of this pair's trace.
struct Plant {
  const char* name;
  std::map<std::string, Node> nodes;
  bool warned;
};

// GoogleTest finds this by its name and argument type, and prints the case's name instead of the
// raw bytes of the struct.
void PrintTo(const Plant& p, std::ostream* os) { *os << p.name; }

class PlantTest : public testing::TestWithParam<Plant> {};

TEST_P(PlantTest, IsLeftAloneAndTheRunCompletes) {
  for (const Features& f : kFeatures) {
    MemoryDisk disk;
    Lay(disk, kBoards[0], f.features);
    for (const auto& [name, node] : GetParam().nodes) {
      disk.dirs[0][name] = node;
      // Marks the name for Touch to watch and for Litter to skip.
      disk.planted.insert(name);
    }
    const Result r = RunOn(disk, kNewScr, kNewBbs);
    EXPECT_EQ(r.failure.code, 0) << f.name;
    EXPECT_EQ(ViewOf(disk, kBoards[0]), View::kNew) << f.name;
    EXPECT_EQ(Litter(disk), std::vector<std::string>{}) << f.name;
    // Holds if no changing call was even attempted with a planted name on either side.
    EXPECT_EQ(disk.touched, std::vector<std::string>{}) << f.name;
    for (const auto& [name, node] : GetParam().nodes) {
      // Fatal, since operator[] on the next line would create the missing entry.
      ASSERT_TRUE(disk.dirs[0].contains(name)) << f.name << " " << name;
      EXPECT_EQ(disk.dirs[0][name].bytes, node.bytes) << name;
    }
    // Fatal, since the loop below reads warnings[0]. That one warning has to name all the planted
    // files of the case.
    ASSERT_EQ(r.warnings.size(), GetParam().warned ? 1u : 0u) << f.name;
    for (const auto& [name, node] : GetParam().nodes) {
      if (GetParam().warned) {
        EXPECT_NE(r.warnings[0].find(name), std::string::npos) << name;
      }
    }
  }
}

const Node kOthers{Node::kFile, false, "another user's"};
// `ours` is true here, so it is the kind alone that must keep the run away.
const Node kDirectory{Node::kDirectory, true, ""};
// The bytes stand for the link's target text, which nothing here follows.
const Node kLink{Node::kLink, false, "/root/secret"};
const Node kFifo{Node::kFifo, false, ""};
// The disk trusts this one, so the commit must hold back for another reason: no valid record,
// another pair's name, a live run or a malformed name.
const Node kOwn{Node::kFile, true, "a file of ours"};

std::string Forged() {
  PairCommit::Entry scr{{0, "BULL.SCR", 3, 1}, 5};
  PairCommit::Entry bbs{{0, "BULL.BBS", 3, 1}, 5};
  std::string record = PairCommit::Record("dead-9", std::vector{scr, bbs});
  // Swaps the last two digits and keeps the size, so the text still looks like a record up to its
  // checksum.
  return record.substr(0, record.size() - 3) + "00\n";  // the checksum no longer holds
}

// The record is whole and its checksum holds, but it is planted under this pair's trace name. Only
// comparing the files it names can show that it belongs elsewhere.
std::string OtherPair() {
  PairCommit::Entry scr{{0, "OTHER.SCR", 3, 1}, 5};
  PairCommit::Entry bbs{{0, "OTHER.BBS", 3, 1}, 5};
  return PairCommit::Record("dead-9", std::vector{scr, bbs});
}

// A warning is due when a name has the form of this pair's trace but cannot be proved to be one.
// Own files of a live run pass in silence, while a link under such a name is warned about even
// though the run is live. Names with an unknown role ("junk") or an empty run part are not traces
// at all. The case names become test names, so they must be letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Plants, PlantTest,
    testing::Values(
        Plant{"AnotherUsersLinkAndDirectory",
              {{".quarl-dead-9.old.BULL.SCR", kLink}, {".quarl-dead-9.old.BULL.BBS", kDirectory}},
              true},
        Plant{"AnotherUsersFile", {{".quarl-dead-9.new.BULL.SCR", kOthers}}, true},
        Plant{"AFifo", {{".quarl-dead-9.old.BULL.SCR", kFifo}}, true},
        Plant{"OwnFilesWithoutARecord",
              {{".quarl-dead-9.new.BULL.SCR", kOwn}, {".quarl-dead-9.commit.BULL.SCR", kOwn}},
              true},
        Plant{"ARecordWhoseChecksumFails",
              {{".quarl-dead-9.pair.BULL.SCR", Node{Node::kFile, true, Forged()}},
               {".quarl-dead-9.old.BULL.SCR", kOwn}},
              true},
        Plant{"TheRecordOfAnotherPair",
              {{".quarl-dead-9.pair.BULL.SCR", Node{Node::kFile, true, OtherPair()}},
               {".quarl-dead-9.old.BULL.SCR", kOwn}},
              true},
        Plant{"AnotherPairsTraces",
              {{".quarl-dead-9.old.OTHER.SCR", kOwn}, {".quarl-dead-9.pair.OTHER.SCR", kOwn}},
              false},
        Plant{"ALiveRunsTraces",
              {{".quarl-live-1.new.BULL.SCR", kOwn}, {".quarl-live-1.pair.BULL.SCR", kOwn}},
              false},
        Plant{"ALinkNamedForALiveRun", {{".quarl-live-1.old.BULL.SCR", kLink}}, true},
        Plant{"NamesOfNoTrace",
              {{".quarl-dead-9.junk.BULL.SCR", kOwn}, {".quarl-.old.BULL.SCR", kOwn}},
              false}),
    [](const testing::TestParamInfo<Plant>& info) { return info.param.name; });

// The first exchange fails, and so does the removal of the mark (a file
// system turned read-only): the run reports the old pair, and what it left
// leads the next run back, never forward.
TEST(PairCommitRowTest, AFailureThatCannotTakeTheMarkBackLeadsBack) {
  for (const bool record_too : {false, true}) {
    MemoryDisk disk;
    Lay(disk, kBoards[0], kFeatures[0].features);
    // The exchange fails with kEio, not kNotHere, so it is a real failure to undo and not a cue to
    // try a rename. Each entry strikes once.
    disk.fail_named = {{"exchange", "BULL.SCR"}, {"remove", ".commit."}};
    if (record_too) disk.fail_named.push_back({"remove", ".pair."});
    const Result r = RunOn(disk, kNewScr, kNewBbs);
    EXPECT_EQ(r.failure.code, kEio);
    EXPECT_EQ(ViewOf(disk, kBoards[0]), View::kOld);
    // Silence is the claim that the old pair is back, which is why the next run is checked with
    // said_old true.
    EXPECT_EQ(r.warnings, std::vector<std::string>{});
    ExpectNextRunSettles(disk, kBoards[0], true, record_too ? "record too" : "mark");
  }
}

// The first removal once the pair is in place fails: the run is complete
// and says what it left; the next run removes it with a warning.
TEST(PairCommitRowTest, ATraceThatStaysIsNamedAndTheNextRunRemovesIt) {
  for (const Features& f : kFeatures) {
    MemoryDisk disk;
    Lay(disk, kBoards[0], f.features);
    // The leading dot keeps the target itself from matching, as well as the second file's traces.
    // The record and the mark do match, being named after the first file.
    disk.fail_named = {{"remove", ".BULL.SCR"}};
    const Result r = RunOn(disk, kNewScr, kNewBbs);
    EXPECT_EQ(r.failure.code, 0) << f.name;
    EXPECT_EQ(ViewOf(disk, kBoards[0]), View::kNew) << f.name;
    ASSERT_EQ(r.warnings.size(), 1u) << f.name;
    const std::vector<std::string> left = Litter(disk);
    // Which trace stays depends on the feature set, so any name still in the directory will do,
    // provided that the warning gives it.
    EXPECT_TRUE(std::any_of(left.begin(), left.end(), [&](const std::string& name) {
      return r.warnings[0].find(name + " could not be removed") != std::string::npos;
    })) << r.warnings[0];
    EXPECT_NE(r.warnings[0].find("the next run on them removes it"), std::string::npos);
    ExpectNextRunSettles(disk, kBoards[0], false, f.name);
  }
}

TEST(PairCommitRecordTest, ReadsBackWhatItWrites) {
  // Awkward values on purpose: a name with a space, a name with a line break, an empty new file, a
  // second directory, and -1 for no old file.
  const std::vector<PairCommit::Entry> entries = {{{0, "BULL SCR", 10, 0xabc}, -1},
                                                  {{1, "x\ny", 0, 7}, 12}};
  const std::string text = PairCommit::Record("r-1", entries);
  // The fields are directory, new length, checksum in 16 hex digits, old length or "-", then the
  // name's length and the name. The length is what lets a name hold a line break: "x\ny" is
  // written after a 3. The checksum line is cut off before comparing.
  EXPECT_EQ(text.substr(0, text.find("sum ")),
            "quarl pair r-1\nfile 0 10 0000000000000abc - 8 BULL SCR\n"
            "file 1 0 0000000000000007 12 3 x\ny\n");
  std::string run;
  std::vector<PairCommit::Entry> read;
  ASSERT_TRUE(PairCommit::ParseRecord(text, &run, &read));
  EXPECT_EQ(run, "r-1");
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[1].file.target, "x\ny");
  EXPECT_EQ(read[1].old_length, 12);
  EXPECT_EQ(read[0].old_length, -1);
  // Runs from the empty text to the record without its last character; a record cut short anywhere
  // must be refused.
  for (size_t cut = 0; cut < text.size(); ++cut) {
    EXPECT_FALSE(PairCommit::ParseRecord(text.substr(0, cut), &run, &read)) << cut;
  }
  EXPECT_EQ(PairCommit::TraceName("r-1", PairCommit::Role::kNew, "BULL.SCR"),
            ".quarl-r-1.new.BULL.SCR");
  // A 129-letter target is not spelled out: "#" and 16 characters take its place, giving 19 + 16 =
  // 35 characters instead of 18 + 129 = 147.
  EXPECT_EQ(PairCommit::TraceName("r-1", PairCommit::Role::kCommit, std::string(129, 'A')).size(),
            std::string(".quarl-r-1.commit.#").size() + 16);
}

}  // namespace
}  // namespace quarl
