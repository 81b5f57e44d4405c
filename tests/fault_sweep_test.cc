// The run on a disk that fails where it is told: every operation of the file
// layer in turn, every allocation in turn, a request to terminate between
// the two bulletins being put in place. Whatever fails, the run reports it
// and leaves the old pair, or completes and leaves the new one, and never a
// temporary file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>

#include "channels.h"
#include "disk.h"
#include "error.h"
#include "line_reader.h"
#include "posix/the_system.h"
#include "run.h"
#include "shim_test_util.h"
#include "test_util.h"

// Allocations fail on demand: when the countdown is armed, the allocation
// that brings it to zero throws.
namespace {
std::atomic<int64_t> allocations_until_failure{0};
}  // namespace

namespace {
void* Allocate(std::size_t size) noexcept {
  if (allocations_until_failure.load(std::memory_order_relaxed) > 0 &&
      allocations_until_failure.fetch_sub(1) == 1) {
    return nullptr;
  }
  return std::malloc(size == 0 ? 1 : size);
}
}  // namespace

void* operator new(std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
// The memory came from malloc above, whatever the compiler takes it for.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace quarl {
namespace {

namespace shim = testing_util::shim;
using testing_util::ListDir;
using testing_util::LocalDate;
using testing_util::ReadFile;
using testing_util::SampleFixture;
using testing_util::SampleLog;
using testing_util::ScratchDir;
using testing_util::WriteFile;

const std::string kOldColour = "yesterday's colour bulletin\r\n";
const std::string kOldPlain = "yesterday's plain bulletin\r\n";
const std::vector<std::string> kBoardFiles = {"ACTIVITY.LOG", "BULL.BBS", "BULL.SCR", "QUARL.CFG"};

// A disk that passes everything on to the real one and counts its
// operations: finding a name, opening, each read and write, each flush and
// each commit. The one numbered `fail_at` fails instead, before it is passed
// on: by an error 57, or for want of memory where it may throw.
class FaultyDisk : public FileSystem {
 public:
  enum class Fault { kDeviceError, kOutOfMemory };
  FaultyDisk(int64_t fail_at, Fault fault) : fail_at_(fail_at), fault_(fault) {}

  Location Locate(std::string_view name, bool for_output) override {
    Count();
    return real_.Locate(name, for_output);
  }
  std::unique_ptr<ByteSource> OpenInput(const Location& where) override {
    Count();
    return std::make_unique<Source>(*this, real_.OpenInput(where));
  }
  std::unique_ptr<OutputFile> OpenOutput(const Location& where) override {
    Count();
    return std::make_unique<Output>(*this, real_.OpenOutput(where));
  }

  int64_t operations() const { return operations_; }
  // From the first operation on, allocation number `count` fails.
  void FailAllocation(int64_t count) { allocations_ = count; }
  // Called before each commit with its number, 1 for the first.
  std::function<void(int)> before_commit;

 private:
  // Throws when this operation is the one to fail.
  void Count() {
    if (allocations_ > 0) {  // the run's first look at a file: the trap is set
      allocations_until_failure = allocations_;
      allocations_ = 0;
    }
    if (!Fails()) return;
    if (fault_ == Fault::kOutOfMemory) throw std::bad_alloc();
    throw Error(err::kDeviceIo);
  }
  bool Fails() { return ++operations_ == fail_at_; }

  class Source : public ByteSource {
   public:
    Source(FaultyDisk& disk, std::unique_ptr<ByteSource> real)
        : disk_(disk), real_(std::move(real)) {}
    SourceBlock NextBlock() override {
      disk_.Count();
      return real_->NextBlock();
    }

   private:
    FaultyDisk& disk_;
    std::unique_ptr<ByteSource> real_;
  };

  class Output : public OutputFile {
   public:
    Output(FaultyDisk& disk, std::unique_ptr<OutputFile> real)
        : disk_(disk), real_(std::move(real)) {}
    void Write(std::string_view bytes) override {
      disk_.Count();
      real_->Write(bytes);
    }
    int Flush() noexcept override {
      if (!disk_.Fails()) return real_->Flush();
      real_->Discard();
      return err::kDeviceIo;
    }
    int Stage() noexcept override {
      if (!disk_.Fails()) return real_->Stage();
      real_->Discard();
      return err::kDeviceIo;
    }
    int Commit() override {
      if (disk_.before_commit) disk_.before_commit(++disk_.commits_);
      if (!disk_.Fails()) return real_->Commit();
      real_->Discard();
      return err::kDeviceIo;
    }
    void TakeBack() noexcept override { real_->TakeBack(); }
    void Release() noexcept override { real_->Release(); }
    void Discard() noexcept override { real_->Discard(); }
    std::unique_ptr<ReplacementHold> Hold(std::span<OutputFile* const> files, const Warn& warn,
                                          std::optional<Error>* failure) noexcept override {
      if (disk_.Fails()) {
        *failure = Error(err::kDeviceIo);
        return nullptr;
      }
      Reals reals(files);
      return real_->Hold(reals.files(), warn, failure);
    }
    void CompleteInterrupted(std::span<OutputFile* const> files, const Warn& warn) override {
      disk_.Count();
      Reals reals(files);
      real_->CompleteInterrupted(reals.files(), warn);
    }

   private:
    // The files of the real disk behind this disk's own, in no new memory.
    struct Reals {
      explicit Reals(std::span<OutputFile* const> of) : count(of.size()) {
        for (size_t i = 0; i < count; ++i) real[i] = static_cast<Output*>(of[i])->real_.get();
      }
      std::span<OutputFile* const> files() const { return {real.data(), count}; }
      std::array<OutputFile*, 256> real;
      size_t count;
    };

    FaultyDisk& disk_;
    std::unique_ptr<OutputFile> real_;
  };

  FileSystem& real_ = posix::TheSystem().Disk();
  int64_t fail_at_;
  Fault fault_;
  int64_t operations_ = 0;
  int commits_ = 0;
  int64_t allocations_ = 0;
};

// The sample board with yesterday's bulletins, and a log long enough that
// blocks of it are read ahead.
void LayBoard(const ScratchDir& dir) {
  testing_util::LaySampleBoard(dir.path());
  std::string log = SampleLog();
  while (log.size() < 5 * LineReader::kBlockSize) log += "15.11 Node 1 waiting for caller\r\n";
  WriteFile(dir / "ACTIVITY.LOG", log);
  WriteFile(dir / "BULL.SCR", kOldColour);
  WriteFile(dir / "BULL.BBS", kOldPlain);
}

struct InProcessRun {
  int status;
  std::string console;
  bool allocation_failed = false;  // the allocation that was to fail, failed
  std::string error = {};          // what went to standard error
  int64_t calls = 0;               // the system calls the shim counted
};

// The whole run in `dir`, in this process, with the console and standard
// error to strings. A failure that escapes the run is the status -1. With
// `fs_arms_allocations` the file system arms the failing allocation. `arm`
// arms the shim for the run alone.
InProcessRun RunIn(const ScratchDir& dir, FileSystem& fs, bool fs_arms_allocations = false,
                   const std::function<void()>& arm = {}) {
  struct InDirectory {
    std::filesystem::path previous = std::filesystem::current_path();
    explicit InDirectory(const std::filesystem::path& dir) { std::filesystem::current_path(dir); }
    ~InDirectory() { std::filesystem::current_path(previous); }
  } in_directory(dir.path());
  StringSink out;
  out.data.reserve(1 << 20);  // the program's own console takes no memory to write
  StringSink error;
  error.data.reserve(1 << 12);
  std::unique_ptr<Console> console = Console::ForStream(out);
  RunEnvironment env{fs, *console, LocalDate(0), nullptr};
  env.error_stream = &error;
  int status = -1;
  const bool armed = allocations_until_failure.load() > 0 || fs_arms_allocations;
  if (arm) arm();
  try {
    status = RunSequence("ACTIVITY.LOG BULL", env);
  } catch (const std::bad_alloc&) {
  }
  const int64_t calls = arm ? shim::Disarm() : 0;
  const bool failed = armed && allocations_until_failure.exchange(0) == 0;
  return {status, out.data, failed, error.data, calls};
}

// A close failure a sweep allows: its number and text.
struct Ending {
  int close_number = 0;
  std::string close_text = {};
};
const Ending kDeviceError{57, "Device I/O error."};
const Ending kLockRefused{67, "An unexpected FATAL error has occurred."};

// What every run must leave: the old pair after a failure that it reported,
// on the console and in one line on standard error, the new pair after a
// complete run, and no temporary and no trace either way. `number` 0: the
// failure's own number, whatever it is; `closes` empty: any close failure.
void ExpectOldPairOrNew(const ScratchDir& dir, const InProcessRun& run, int number,
                        const std::string& text, const std::string& what,
                        const std::vector<Ending>& closes = {kDeviceError}) {
  EXPECT_EQ(ListDir(dir.path()), kBoardFiles) << what;
  EXPECT_EQ(testing_util::TemporariesIn(dir.path()), 0u) << what;
  if (run.status == 0) {
    EXPECT_EQ(ReadFile(dir / "BULL.SCR"), SampleFixture("BULLETIN.SCR.txt")) << what;
    EXPECT_EQ(ReadFile(dir / "BULL.BBS"), SampleFixture("BULLETIN.BBS.txt")) << what;
    EXPECT_EQ(run.error, "") << what;
    return;
  }
  EXPECT_EQ(ReadFile(dir / "BULL.SCR"), kOldColour) << what;
  EXPECT_EQ(ReadFile(dir / "BULL.BBS"), kOldPlain) << what;
  int shown = run.status;
  if (run.status == 255) {  // a failure while the files were closed: the console's last line
    const std::string lead = "\r\n* ERROR:  ";
    const size_t at = run.console.rfind(lead);
    ASSERT_NE(at, std::string::npos) << what << "\n" << run.console;
    const std::string close = run.console.substr(at + lead.size());
    shown = std::atoi(close.c_str());
    const bool allowed =
        closes.empty() || std::any_of(closes.begin(), closes.end(), [&](const Ending& e) {
          return close == std::to_string(e.close_number) + " -- " + e.close_text + "\r\n";
        });
    EXPECT_TRUE(allowed) << what << "\n" << run.console;
  } else if (number != 0) {
    const std::string line = "* ERROR:  " + std::to_string(number) + " -- " + text + "\r\n";
    EXPECT_EQ(run.status, number) << what;
    EXPECT_NE(run.console.find(line), std::string::npos) << what << "\n" << run.console;
  } else {
    EXPECT_NE(run.console.find("\r\n* ERROR:  " + std::to_string(run.status) + " -- "),
              std::string::npos)
        << what << "\n"
        << run.console;
  }
  EXPECT_TRUE(run.error.starts_with("quarl: ")) << what << ": " << run.error;
  EXPECT_TRUE(run.error.ends_with(" (error " + std::to_string(shown) + ")\n"))
      << what << ": " << run.error;
  EXPECT_EQ(std::count(run.error.begin(), run.error.end(), '\n'), 1) << what << ": " << run.error;
}

// The disk's features taken away for a sweep: none, one of them (the
// exchange, second names, files without a name), those FAT lacks (all
// three), or the lock.
struct Poorer {
  const char* name;
  unsigned taken_away;
};
constexpr Poorer kWhole{"", 0};
constexpr Poorer kWithoutExchange{"WithoutExchange", shim::kExchange};
constexpr Poorer kWithoutLinks{"WithoutLinks", shim::kLinks};
constexpr Poorer kWithoutNamelessFiles{"WithoutNamelessFiles", shim::kNameless};
constexpr Poorer kPoorFileSystem{"OnAPoorFileSystem", shim::kPoorFileSystem};
constexpr Poorer kWithoutLocks{"WithoutLocks", shim::kLock};

// Where there is no lock, no pair is put in place: every run whose own steps
// went well ends with the close failure of its refusal, 67.
bool Locks(const Poorer& poorer) { return (poorer.taken_away & shim::kLock) == 0; }

// Takes the features away while it lives.
struct FeaturesTakenAway {
  explicit FeaturesTakenAway(unsigned features) { shim::TakeAway(features); }
  ~FeaturesTakenAway() { shim::TakeAway(0); }
};

struct SweepCase {
  const char* name;
  FaultyDisk::Fault fault;
  int number;
  const char* text;
  Poorer poorer = kWhole;
};

void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.name << c.poorer.name; }

class FaultSweepTest : public testing::TestWithParam<SweepCase> {};

// Every operation of a run, in turn, fails.
TEST_P(FaultSweepTest, EveryRunLeavesTheOldPairOrTheNew) {
  const SweepCase& c = GetParam();
  if (c.poorer.taken_away != 0) NEEDS_SHIM();
  const FeaturesTakenAway poorer(c.poorer.taken_away);
  std::vector<Ending> closes = {kDeviceError};
  if (!Locks(c.poorer)) closes.push_back(kLockRefused);
  ScratchDir dir;
  LayBoard(dir);
  int64_t failing = 1;
  for (;; ++failing) {
    WriteFile(dir / "BULL.SCR", kOldColour);
    WriteFile(dir / "BULL.BBS", kOldPlain);
    FaultyDisk disk(failing, c.fault);
    const InProcessRun run = RunIn(dir, disk);
    const std::string what = "operation " + std::to_string(failing);
    if (disk.operations() < failing) {  // nothing failed: a complete run
      EXPECT_EQ(run.status, Locks(c.poorer) ? 0 : 255) << what;
      ExpectOldPairOrNew(dir, run, c.number, c.text, what, closes);
      break;
    }
    ASSERT_NE(run.status, 0) << what << ": a failure that was not reported";
    ExpectOldPairOrNew(dir, run, c.number, c.text, what, closes);
    if (HasFailure()) break;
  }
  std::printf("%s%s: %lld runs, each with one operation failing, then one complete\n", c.name,
              c.poorer.name, static_cast<long long>(failing - 1));
  EXPECT_GT(failing, 100) << "the run was expected to have more operations";
}

INSTANTIATE_TEST_SUITE_P(Operations, FaultSweepTest,
                         testing::Values(SweepCase{"DeviceError", FaultyDisk::Fault::kDeviceError,
                                                   57, "Device I/O error."},
                                         SweepCase{"OutOfMemory", FaultyDisk::Fault::kOutOfMemory,
                                                   7, "An unexpected FATAL error has occurred."},
                                         SweepCase{"DeviceError", FaultyDisk::Fault::kDeviceError,
                                                   57, "Device I/O error.", kPoorFileSystem},
                                         SweepCase{"OutOfMemory", FaultyDisk::Fault::kOutOfMemory,
                                                   7, "An unexpected FATAL error has occurred.",
                                                   kPoorFileSystem},
                                         SweepCase{"DeviceError", FaultyDisk::Fault::kDeviceError,
                                                   57, "Device I/O error.", kWithoutExchange},
                                         SweepCase{"DeviceError", FaultyDisk::Fault::kDeviceError,
                                                   57, "Device I/O error.", kWithoutLinks},
                                         SweepCase{"DeviceError", FaultyDisk::Fault::kDeviceError,
                                                   57, "Device I/O error.", kWithoutNamelessFiles},
                                         SweepCase{"DeviceError", FaultyDisk::Fault::kDeviceError,
                                                   57, "Device I/O error.", kWithoutLocks}),
                         [](const testing::TestParamInfo<SweepCase>& info) {
                           return std::string(info.param.name) + info.param.poorer.name;
                         });

// ---------------------------------------------------------------------------
// Every system call of a run's own thread, in turn, fails: an open, a read, a
// write, a flush, a rename, a link, a removal, the lock. The run reports the
// failure and leaves the old pair, or completes and leaves the new one; a
// removal that fails may leave a trace, which the next run removes.

struct CallSweepCase {
  const char* name;
  int error;
  Poorer poorer;
};

void PrintTo(const CallSweepCase& c, std::ostream* os) { *os << c.name << c.poorer.name; }

class SystemCallSweepTest : public testing::TestWithParam<CallSweepCase> {};

TEST_P(SystemCallSweepTest, EveryRunLeavesTheOldPairOrTheNew) {
  NEEDS_SHIM();
  const CallSweepCase& c = GetParam();
  const FeaturesTakenAway poorer(c.poorer.taken_away);
  FileSystem& disk = posix::TheSystem().Disk();
  ScratchDir dir;
  LayBoard(dir);
  int64_t failing = 1;
  int failed_runs = 0, complete_runs = 0, cleaned = 0;
  for (;; ++failing) {
    WriteFile(dir / "BULL.SCR", kOldColour);
    WriteFile(dir / "BULL.BBS", kOldPlain);
    const InProcessRun run = RunIn(dir, disk, false, [&] { shim::Arm(failing, c.error); });
    const std::string failed = shim::Failed();
    const std::string what = "call " + std::to_string(failing) + " (" + failed + ")";
    const bool last = run.calls < failing;
    if (!last) {
      ASSERT_FALSE(failed.empty()) << what;
    }
    const bool removal = failed.starts_with("unlinkat");
    if (removal && ListDir(dir.path()) != kBoardFiles) {
      // Left behind by the removal that failed: a trace, which the next run
      // removes, or a temporary of this process, which a run of another
      // removes once this one is gone (here: the test).
      ++cleaned;
      EXPECT_EQ(ReadFile(dir / "BULL.SCR"),
                run.status == 0 ? SampleFixture("BULLETIN.SCR.txt") : kOldColour)
          << what;
      // A trace (not a temporary) left by a complete run is named in its
      // warning; the next run says that it removed it.
      const std::vector<std::string> left = ListDir(dir.path());
      const bool trace = std::any_of(left.begin(), left.end(), [](const std::string& name) {
        return name.starts_with(".quarl-") && !name.ends_with(".tmp");
      });
      if (trace && run.status == 0) {
        EXPECT_NE(run.error.find(" could not be removed; the next run on them removes it\n"),
                  std::string::npos)
            << what << ": " << run.error;
      }
      InProcessRun next = RunIn(dir, disk);
      if (trace) {
        const std::string removed =
            "quarl: warning: BULL.SCR and BULL.BBS: removed what a run that was ended left "
            "beside them\n";
        EXPECT_TRUE(next.error.starts_with(removed)) << what << ": " << next.error;
        if (next.error.starts_with(removed)) next.error.erase(0, removed.size());
      }
      for (const std::string& name : ListDir(dir.path())) {
        if (name.starts_with(testing_util::TemporaryPrefix(::getpid()))) {
          std::filesystem::remove(dir / name);
        }
      }
      EXPECT_EQ(next.status, Locks(c.poorer) ? 0 : 255) << what;
      ExpectOldPairOrNew(dir, next, 0, "", what + ", then a run without it", {});
    } else {
      ExpectOldPairOrNew(dir, run, 0, "", what, {});
    }
    if (!Locks(c.poorer) && last) {
      EXPECT_EQ(run.status, 255) << what;
    }
    (run.status == 0 ? complete_runs : failed_runs) += 1;
    if (last || HasFailure()) break;
  }
  std::printf(
      "%s%s: %lld runs with one system call failing (%d reported the failure with the "
      "old pair, %d complete with the new pair, %d left a trace the next run removed)\n",
      c.name, c.poorer.name, static_cast<long long>(failing), failed_runs, complete_runs, cleaned);
  EXPECT_GT(failing, 50) << "the run was expected to make more calls";
}

INSTANTIATE_TEST_SUITE_P(Calls, SystemCallSweepTest,
                         testing::Values(CallSweepCase{"InputOutputError", EIO, kWhole},
                                         CallSweepCase{"InputOutputError", EIO, kWithoutExchange},
                                         CallSweepCase{"InputOutputError", EIO, kWithoutLinks},
                                         CallSweepCase{"InputOutputError", EIO,
                                                       kWithoutNamelessFiles},
                                         CallSweepCase{"InputOutputError", EIO, kPoorFileSystem},
                                         CallSweepCase{"InputOutputError", EIO, kWithoutLocks},
                                         CallSweepCase{"DiskFull", ENOSPC, kWhole},
                                         CallSweepCase{"DiskFull", ENOSPC, kPoorFileSystem}),
                         [](const testing::TestParamInfo<CallSweepCase>& info) {
                           return std::string(info.param.name) + info.param.poorer.name;
                         });

// Every allocation of a run from the first look at a file on, in turn, fails.
TEST(AllocationSweepTest, EveryRunLeavesTheOldPairOrTheNew) {
  ScratchDir dir;
  LayBoard(dir);
  int64_t failing = 1;
  for (;; ++failing) {
    WriteFile(dir / "BULL.SCR", kOldColour);
    WriteFile(dir / "BULL.BBS", kOldPlain);
    InProcessRun run;
    {
      FaultyDisk disk(0, FaultyDisk::Fault::kOutOfMemory);
      disk.FailAllocation(failing);
      run = RunIn(dir, disk, true);
    }
    const bool failed = run.allocation_failed;
    const std::string what = "allocation " + std::to_string(failing);
    ASSERT_NE(run.status, -1) << what << ": the failure escaped the run";
    if (!failed) {
      EXPECT_EQ(run.status, 0) << what;
      ExpectOldPairOrNew(dir, run, 7, "", what);
      break;
    }
    // A failure the run made good (reading on without a helper) may still
    // complete it.
    ExpectOldPairOrNew(dir, run, 7, "An unexpected FATAL error has occurred.", what);
    if (HasFailure()) break;
  }
  EXPECT_GT(failing, 100) << "the run was expected to make more allocations";
}

// ---------------------------------------------------------------------------
// Putting files in place as one step: a commit that fails leaves its own
// target as it was; those before it are taken back, the last first, those
// after it dropped; when all are in place, every old file goes.

class RecordingFile : public OutputFile {
 public:
  RecordingFile(std::string name, bool fails, std::vector<std::string>& events)
      : name_(std::move(name)), fails_(fails), events_(events) {}
  void Write(std::string_view) override {}
  int Commit() override {
    events_.push_back("commit " + name_);
    return fails_ ? err::kDeviceIo : 0;
  }
  void TakeBack() noexcept override { events_.push_back("take back " + name_); }
  void Release() noexcept override { events_.push_back("release " + name_); }
  void Discard() noexcept override { events_.push_back("discard " + name_); }

 private:
  std::string name_;
  bool fails_;
  std::vector<std::string>& events_;
};

struct PutCase {
  const char* name;
  int failing;  // the file whose commit fails, 0 the first; -1 none
  int result;
  std::vector<std::string> events;
};

void PrintTo(const PutCase& c, std::ostream* os) { *os << c.name; }

class PutInPlaceTest : public testing::TestWithParam<PutCase> {};

TEST_P(PutInPlaceTest, TakesBackOrReleasesTogether) {
  const PutCase& c = GetParam();
  std::vector<std::string> events;
  RecordingFile a("A", c.failing == 0, events), b("B", c.failing == 1, events),
      third("C", c.failing == 2, events);
  OutputFile* files[] = {&a, &b, &third};
  EXPECT_EQ(PutInPlace(files), c.result);
  EXPECT_EQ(events, c.events);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PutInPlaceTest,
    testing::Values(
        PutCase{"All",
                -1,
                0,
                {"commit A", "commit B", "commit C", "release A", "release B", "release C"}},
        PutCase{"FirstFails", 0, err::kDeviceIo, {"commit A", "discard B", "discard C"}},
        PutCase{
            "SecondFails", 1, err::kDeviceIo, {"commit A", "commit B", "take back A", "discard C"}},
        PutCase{"LastFails",
                2,
                err::kDeviceIo,
                {"commit A", "commit B", "commit C", "take back B", "take back A"}}),
    [](const testing::TestParamInfo<PutCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// A request to terminate, or a hang-up, that arrives between the two
// bulletins being put in place takes effect once both are: the run ends by
// the signal with the new pair in place and no temporary left.

class SignalBetweenTheRenamesTest : public testing::TestWithParam<int> {};

TEST_P(SignalBetweenTheRenamesTest, TakesEffectAfterThePair) {
  ScratchDir dir;
  LayBoard(dir);
  EXPECT_EXIT(
      {
        posix::TheSystem().InstallSignalHandlers();
        FaultyDisk disk(0, FaultyDisk::Fault::kDeviceError);
        disk.before_commit = [](int commit) {
          if (commit == 2) ::kill(::getpid(), GetParam());
        };
        RunIn(dir, disk);
        std::_Exit(0);
      },
      testing::KilledBySignal(GetParam()), "");
  EXPECT_EQ(ListDir(dir.path()), kBoardFiles);
  EXPECT_EQ(ReadFile(dir / "BULL.SCR"), SampleFixture("BULLETIN.SCR.txt"));
  EXPECT_EQ(ReadFile(dir / "BULL.BBS"), SampleFixture("BULLETIN.BBS.txt"));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalBetweenTheRenamesTest, testing::Values(SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) {
                           return info.param == SIGTERM ? "Terminate" : "HangUp";
                         });

// ---------------------------------------------------------------------------
// The look-up without regard to case meets a failure of the system that is
// not a missing entry: the open's error, not "file not found".

// Looks `name` up with no handle free, so that an open fails with EMFILE, and
// gives the error number. The handles are given back before the error is
// looked at (the sanitizers need some to check it).
int LocateWithoutAHandle(const std::string& name) {
  return testing_util::ErrorOf([&] {
    struct NoHandleFree {
      struct rlimit before {};
      int spare = ::dup(0);  // the lowest free handle
      NoHandleFree() {
        ::getrlimit(RLIMIT_NOFILE, &before);
        struct rlimit none = before;
        none.rlim_cur = static_cast<rlim_t>(spare);
        ::setrlimit(RLIMIT_NOFILE, &none);
      }
      ~NoHandleFree() {
        ::setrlimit(RLIMIT_NOFILE, &before);
        ::close(spare);
      }
    } no_handle_free;
    posix::TheSystem().Disk().Locate(name, false);
  });
}

TEST(LookUpFaultTest, NoHandleLeftIsErrorSixtySeven) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers need a free handle to check the error raised; the traced run "
                  "of LookUpWithoutAHandleIsErrorSixtySeven covers this build";
#endif
  ScratchDir dir;
  WriteFile(dir / "ACTIVITY.LOG", "");
  // Found only by the look-up without regard to case.
  EXPECT_EQ(LocateWithoutAHandle((dir / "activity.log").string()), err::kTooManyFiles);
}

}  // namespace
}  // namespace quarl
