// Reading a file of the real disk, with the read-ahead of plain files.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "error.h"
#include "posix.h"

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
class FileSource : public ByteSource {
 public:
  FileSource(int fd, bool owned, bool device, bool ahead, std::string_view name)
      : fd_(fd), owned_(owned), device_(device), ahead_(ahead), name_(name) {}
  ~FileSource() override {
    StopHelper();
    if (owned_ && fd_ >= 0) CloseQuietly(fd_);
  }

  SourceBlock NextBlock() override {
    if (failure_ != 0) throw Error(failure_, name_, failure_errno_);  // the file failed before
    if (ended_) return End();
    if (fd_ < 0) throw Error(err::kBadFileName, name_);
    if (helper_.joinable()) return TakeMade();
    char* const room = Room(next_);
    int error = 0;
    const ssize_t n = ReadOnce(room, &error);
    if (n < 0) Fail(error);
    if (n == 0) return End();
    next_ = (next_ + 1) % blocks_;
    if (static_cast<size_t>(n) == kBlockSize && ahead_) StartReadingAhead();
    return FinishBlock(room, static_cast<size_t>(n));
  }

 private:
  // Blocks in the ring once the file is read ahead: the one the reader reads,
  // the one before it, which it may still hold, and those the helper fills.
  static constexpr int kBlocks = 8;
  static constexpr int kMostAhead = kBlocks - 2;
  // The helper, once it has filled every free block, is woken again only
  // when so few are left, so that it is woken seldom.
  static constexpr int kAheadLow = 2;

  char* Room(int block) {
    std::unique_ptr<char[]>& room = rooms_[block];
    // Only the bytes behind the data are ever cleared.
    if (!room) room = std::make_unique_for_overwrite<char[]>(kBlockRoom);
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
    failure_ = TransferError(error, device_);
    failure_errno_ = error;
    StopHelper();
    if (owned_) CloseQuietly(fd_);
    fd_ = -1;
    throw Error(failure_, name_, error);
  }

  ssize_t ReadOnce(char* buffer, int* error) const {
    ssize_t n;
    while ((n = ::read(fd_, buffer, kBlockSize)) < 0 && errno == EINTR) {
    }
    *error = n < 0 ? errno : 0;
    return n;
  }

  // Until now two blocks served in turn; the one just read is the reader's,
  // the other the one before. The ring grows behind them, so that they keep
  // their places in it.
  void StartReadingAhead() {
    if (next_ == 1) std::swap(rooms_[0], rooms_[1]);  // block 1 is the reader's
    for (int i = 0; i < kBlocks; ++i) Room(i);
    next_ = 2;
    blocks_ = kBlocks;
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
    ahead_ = false;  // whether it started or not, it is tried once
  }

  // Waits until the helper has made the next block and takes it; that frees
  // the block given two calls ago for the helper.
  SourceBlock TakeMade() {
    const int block = next_;
    ssize_t n;
    int error;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      made_cv_.wait(lock, [this] { return made_ > 0; });
      n = sizes_[block];
      error = errors_[block];
      next_ = (next_ + 1) % kBlocks;
      --made_;
      if (!wanted_ && made_ <= kAheadLow) {
        wanted_ = true;
        wake_.notify_one();
      }
    }
    if (n < 0) Fail(error);
    if (n == 0) return End();
    return {rooms_[block].get(), static_cast<size_t>(n)};
  }

  // Fills the blocks after those made, up to the one the reader may still
  // hold, in turn, until the end of the file or a failed read: after a
  // failure the place in the file is not known.
  void Serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || (wanted_ && !finished_); });
      if (stopping_) return;
      const int block = (next_ + made_) % kBlocks;
      char* const room = rooms_[block].get();
      lock.unlock();
      int error = 0;
      const ssize_t n = ReadOnce(room, &error);
      if (n >= 0) FinishBlock(room, static_cast<size_t>(n));
      lock.lock();
      sizes_[block] = n;
      errors_[block] = error;
      finished_ = n <= 0;
      if (++made_ == kMostAhead) wanted_ = false;
      made_cv_.notify_one();
    }
  }

  // Lets the helper finish the read it makes, if any, and end. The blocks it
  // made and the reader did not take are dropped: after this the source reads
  // nothing more.
  void StopHelper() noexcept {
    if (!helper_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    helper_.join();
  }

  int fd_;
  bool owned_;
  bool device_;
  bool ahead_;  // a plain file not yet read ahead
  std::string name_;
  std::unique_ptr<char[]> rooms_[kBlocks];
  int blocks_ = 2;  // in the ring
  int next_ = 0;    // the block to be handed out next
  bool ended_ = false;
  int failure_ = 0;        // the error number of the read that failed
  int failure_errno_ = 0;  // and the system's

  // Shared with the helper, under the mutex: from rooms_[next_] on, made_
  // blocks are read (their results in sizes_ and errors_). The reader holds
  // the two before next_; the helper may fill the others.
  std::thread helper_;
  std::mutex mutex_;
  std::condition_variable wake_;     // the helper is wanted, or the source goes
  std::condition_variable made_cv_;  // a block is made
  int made_ = 0;
  bool wanted_ = true;     // the helper fills blocks, rather than waiting
  bool finished_ = false;  // the helper met the end of the file or a failure
  bool stopping_ = false;
  ssize_t sizes_[kBlocks] = {};
  int errors_[kBlocks] = {};
};

}  // namespace

std::unique_ptr<ByteSource> MakeFileSource(int fd, bool owned, bool device, bool ahead,
                                           std::string_view name) {
  return std::make_unique<FileSource>(fd, owned, device, ahead, name);
}

}  // namespace quarl::posix
