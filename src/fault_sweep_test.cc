// The run on a disk that fails where it is told: every operation of the file
// layer in turn, every allocation in turn, a request to terminate between
// the two bulletins being put in place. Whatever fails, the run reports it
// and leaves the old pair, or completes and leaves the new one, and never a
// temporary file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>

#include "channels.h"
#include "disk.h"
#include "error.h"
#include "line_reader.h"
#include "run.h"
#include "system_posix.h"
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
};

// The whole run in `dir`, in this process, with the console to a string.
// A failure that escapes the run is the status -1. With `fs_arms_allocations`
// the file system arms the failing allocation.
InProcessRun RunIn(const ScratchDir& dir, FileSystem& fs, bool fs_arms_allocations = false) {
  struct InDirectory {
    std::filesystem::path previous = std::filesystem::current_path();
    explicit InDirectory(const std::filesystem::path& dir) { std::filesystem::current_path(dir); }
    ~InDirectory() { std::filesystem::current_path(previous); }
  } in_directory(dir.path());
  StringSink out;
  out.data.reserve(1 << 20);  // the program's own console takes no memory to write
  std::unique_ptr<Console> console = Console::ForStream(out);
  RunEnvironment env{fs, *console, LocalDate(0), nullptr};
  int status = -1;
  const bool armed = allocations_until_failure.load() > 0 || fs_arms_allocations;
  try {
    status = RunSequence("ACTIVITY.LOG BULL", env);
  } catch (const std::bad_alloc&) {
  }
  const bool failed = armed && allocations_until_failure.exchange(0) == 0;
  return {status, out.data, failed};
}

// What every run must leave: the old pair after a failure that it reported,
// the new pair after a complete run, and no temporary either way.
void ExpectOldPairOrNew(const ScratchDir& dir, const InProcessRun& run, int number,
                        const std::string& text, const std::string& what) {
  EXPECT_EQ(ListDir(dir.path()), kBoardFiles) << what;
  EXPECT_EQ(testing_util::TemporariesIn(dir.path()), 0u) << what;
  if (run.status == 0) {
    EXPECT_EQ(ReadFile(dir / "BULL.SCR"), SampleFixture("BULLETIN.SCR.txt")) << what;
    EXPECT_EQ(ReadFile(dir / "BULL.BBS"), SampleFixture("BULLETIN.BBS.txt")) << what;
    return;
  }
  EXPECT_EQ(ReadFile(dir / "BULL.SCR"), kOldColour) << what;
  EXPECT_EQ(ReadFile(dir / "BULL.BBS"), kOldPlain) << what;
  const std::string line = "* ERROR:  " + std::to_string(number) + " -- " + text + "\r\n";
  if (run.status == 255) {  // a failure while the files were closed
    EXPECT_TRUE(run.console.ends_with("\r\n* ERROR:  57 -- Device I/O error.\r\n")) << what << "\n"
                                                                                    << run.console;
  } else {
    EXPECT_EQ(run.status, number) << what;
    EXPECT_NE(run.console.find(line), std::string::npos) << what << "\n" << run.console;
  }
}

struct SweepCase {
  const char* name;
  FaultyDisk::Fault fault;
  int number;
  const char* text;
};

void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.name; }

class FaultSweepTest : public testing::TestWithParam<SweepCase> {};

// Every operation of a run, in turn, fails.
TEST_P(FaultSweepTest, EveryRunLeavesTheOldPairOrTheNew) {
  const SweepCase& c = GetParam();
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
      EXPECT_EQ(run.status, 0) << what;
      ExpectOldPairOrNew(dir, run, c.number, c.text, what);
      break;
    }
    ASSERT_NE(run.status, 0) << what << ": a failure that was not reported";
    ExpectOldPairOrNew(dir, run, c.number, c.text, what);
    if (HasFailure()) break;
  }
  EXPECT_GT(failing, 100) << "the run was expected to have more operations";
}

INSTANTIATE_TEST_SUITE_P(Operations, FaultSweepTest,
                         testing::Values(SweepCase{"DeviceError", FaultyDisk::Fault::kDeviceError,
                                                   57, "Device I/O error."},
                                         SweepCase{"OutOfMemory", FaultyDisk::Fault::kOutOfMemory,
                                                   7, "An unexpected FATAL error has occurred."}),
                         [](const testing::TestParamInfo<SweepCase>& info) {
                           return info.param.name;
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
