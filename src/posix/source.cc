// Reading a file of the real disk, with the read-ahead of plain files.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "chunked_source.h"
#include "error.h"
#include "handoff.h"
#include "posix/processors_linux.h"
#include "posix/seam.h"

namespace quarl::posix {
namespace {

// Reads a file into a ring of blocks it owns and hands out in turn. A plain
// file is read ahead once a whole block has come (a shorter file is at its
// end): a helper thread fills the blocks the reader is not holding while the
// reader works on those before them, so that copying out of the system's
// cache costs the scan no time. Every other file, and every file while no
// helper runs, is read when a block is asked for, in the asking thread. Only
// one thread reads the descriptor at any time: the helper from when it starts
// until it is stopped, the asking thread before and after.
// A large plain file whose reader plans ahead is read in chunks instead, by
// the threads of a ChunkedReading, in turn.
class FileSource : public ByteSource, private ChunkReads {
 public:
  FileSource(int fd, bool owned, bool device, bool ahead, std::string_view name)
      : fd_(fd), owned_(owned), device_(device), ahead_(ahead), name_(name) {}
  ~FileSource() override {
    chunked_.reset();
    StopHelper();
    if (owned_ && fd_ >= 0) CloseQuietly(fd_);
  }

  SourceBlock NextBlock() override {
    asked_ = true;
    if (chunked_) return chunked_->NextBlock();
    if (failure_ != 0) throw Error(failure_, name_, failure_errno_);  // the file failed before
    if (ended_) return End();
    if (fd_ < 0) throw Error(err::kBadFileName, name_);
    if (helper_.joinable()) return TakeMade();
    char* const room = Room(next_);
    int error = 0;
    const ssize_t n = ReadOnce(room, kBlockSize, &error);
    if (n < 0) Fail(error);
    if (n == 0) return End();
    next_ = (next_ + 1) % 2;
    // On one processor a helper would only take turns with the reader on it.
    if (static_cast<size_t>(n) == kBlockSize && ahead_) {
      if (UsableProcessors() > 1) {
        StartReadingAhead();
      } else {
        ahead_ = false;
      }
    }
    return FinishBlock(room, static_cast<size_t>(n));
  }

 private:
  // Blocks in the ring once the file is read ahead: the one the reader reads,
  // the one before it, which it may still hold, and those the helper fills.
  static constexpr int kBlocks = 16;
  // The helper, once it has filled every free block, is woken again only
  // when so many are free, so that it is woken seldom.
  static constexpr int kWakeAt = 12;

  // A block the helper read: its place in the ring, and what the read gave.
  struct Made {
    int block;
    ssize_t size;  // 0 at the end of the file, -1 when the read failed
    int error;
  };

  char* Room(int block) {
    ReadRoom& room = rooms_[block];
    // Only the bytes behind the data are ever cleared.
    if (!room) room = ReadRoom(kBlockRoom);
    return room.get();
  }

  SourceBlock End() {
    ended_ = true;
    StopHelper();
    static constexpr char kNoBytes[kPadding] = {};
    return {kNoBytes, 0};
  }

  // A read that failed, made ahead or not: the helper stops, the file is
  // closed, and this call and every later one raise the error.
  [[noreturn]] void Fail(int error) {
    const Error failure = ReadFailure(error);
    failure_ = failure.number();
    failure_errno_ = error;
    StopHelper();
    if (owned_) CloseQuietly(fd_);
    fd_ = -1;
    throw failure;
  }
  // What a read that failed with the system's `error` is.
  Error ReadFailure(int error) const { return Error(TransferError(error, device_), name_, error); }

  ssize_t ReadOnce(char* buffer, size_t size, int* error) const {
    ssize_t n;
    while ((n = ::read(fd_, buffer, size)) < 0 && errno == EINTR) {
    }
    *error = n < 0 ? errno : 0;
    return n;
  }

  // Before the first block, on a plain file large enough for it, with
  // processors to spare. The threads take no signal, as the helper.
  bool PlanAhead(BlockPlanner& planner) override {
    if (asked_ || !ahead_ || device_ || fd_ < 0 || chunked_) return false;
    struct stat st;
    if (::fstat(fd_, &st) != 0) return false;
    const ChunkShape shape = ShapeOfChunks(static_cast<uint64_t>(st.st_size), UsableProcessors());
    if (shape.threads == 0) return false;
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    struct Restore {
      const sigset_t& mask;
      ~Restore() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
    } restore{before};
    chunked_ = ChunkedReading::Start(*this, planner, shape);
    if (chunked_) ahead_ = false;
    return chunked_ != nullptr;
  }
  void StopPlanning() override {
    if (!chunked_) return;
    chunked_.reset();
    ended_ = true;
  }
  // A read of the chunked reading, on one of its threads, where it stands
  // in the file. Its failure is thrown on to the reader, as Fail's is; the
  // file stays open until the threads have ended.
  size_t ReadAt(char* buffer, size_t size, uint64_t offset) override {
    ssize_t n;
    while ((n = ::pread(fd_, buffer, size, static_cast<off_t>(offset))) < 0 && errno == EINTR) {
    }
    if (n < 0) throw ReadFailure(errno);
    return static_cast<size_t>(n);
  }

  // Until now two blocks served in turn; the one just read is the reader's,
  // the other the one before. The helper gets the others of the ring.
  void StartReadingAhead() {
    ahead_ = false;        // whether it starts or not, it is tried once
    held_[0] = next_;      // the one before
    held_[1] = 1 - next_;  // the one just read
    free_.emplace(kBlocks, kWakeAt);
    made_.emplace(kBlocks);
    for (int block = 0; block < kBlocks; ++block) Room(block);
    for (int block = 2; block < kBlocks; ++block) free_->Put(block);
    // The helper takes no signal: they all go to the run's own thread.
    // Without a helper the blocks are simply read when asked for.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
      helper_ = std::thread([this] { Serve(); });
    } catch (const std::exception&) {  // no thread to be had: reading on without
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }

  // Gives the block handed out two calls ago back to the helper, and waits
  // for the next block it made.
  SourceBlock TakeMade() {
    free_->Put(held_[0]);
    held_[0] = held_[1];
    const std::optional<Made> made = made_->Take();
    if (!made || made->size == 0) return End();
    held_[1] = made->block;
    if (made->size < 0) Fail(made->error);
    return {rooms_[made->block].get(), static_cast<size_t>(made->size)};
  }

  // Fills the blocks given back, in turn, until the end of the file or a
  // failed read: after a failure the place in the file is not known. Then it
  // waits to be stopped, so that it lives exactly as long as the reading.
  void Serve() {
    while (const std::optional<int> block = free_->Take()) {
      char* const room = rooms_[*block].get();
      int error = 0;
      const ssize_t n = ReadOnce(room, kBlockSize, &error);
      if (n >= 0) FinishBlock(room, static_cast<size_t>(n));
      if (!made_->Put({*block, n, error})) return;
      if (n <= 0) break;
    }
    while (free_->Take()) {
    }
  }

  // Lets the helper finish the read it makes, if any, and end. The blocks it
  // made and the reader did not take are dropped: after this the source reads
  // nothing more.
  void StopHelper() noexcept {
    if (!helper_.joinable()) return;
    free_->Cancel();
    made_->Cancel();
    helper_.join();
  }

  int fd_;
  bool owned_;
  bool device_;
  bool ahead_;  // a plain file not yet read ahead
  std::string name_;
  bool asked_ = false;  // a block was asked for
  std::unique_ptr<ChunkedReading> chunked_;
  ReadRoom rooms_[kBlocks];
  int next_ = 0;  // of the two blocks read in turn, the one to be read next
  bool ended_ = false;
  int failure_ = 0;        // the error number of the read that failed
  int failure_errno_ = 0;  // and the system's

  // Once the helper runs: the blocks it may fill go to it through free_, and
  // those it filled come back through made_, in the order of the file. The
  // reader holds the last two it handed out.
  std::optional<Handoff<int>> free_;
  std::optional<Handoff<Made>> made_;
  int held_[2] = {};
  std::thread helper_;
};

}  // namespace

std::unique_ptr<ByteSource> MakeFileSource(int fd, bool owned, bool device, bool ahead,
                                           std::string_view name) {
  return std::make_unique<FileSource>(fd, owned, device, ahead, name);
}

}  // namespace quarl::posix
