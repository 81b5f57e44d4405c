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
#include "posix_common.h"

namespace quarl::posix {
namespace {

// Reads a file. A plain file is read ahead: the reads the reader announces
// are made by a helper thread, in turn, while the reader works on the blocks
// before them, so that copying out of the system's cache costs the scan no
// time.
class FileSource : public ByteSource {
 public:
  FileSource(int fd, bool owned, bool device, bool ahead, std::string_view name)
      : fd_(fd), owned_(owned), device_(device), ahead_(ahead), name_(name) {}
  ~FileSource() override {
    StopHelper();
    if (owned_) CloseQuietly(fd_);
  }

  // Every read, made ahead or not, ends here: its result is taken with no lock
  // held, and a failure stops the helper, closes the file and is raised.
  size_t Read(char* buffer, size_t size) override {
    if (failure_ != 0) throw Error(failure_, name_, failure_errno_);  // the file failed before
    if (fd_ < 0) throw Error(err::kBadFileName, name_);
    ssize_t n;
    int error = 0;
    if (!TakeAnnounced(buffer, size, &n, &error)) n = ReadOnce(buffer, size, &error);
    if (n >= 0) return static_cast<size_t>(n);
    failure_ = TransferError(error, device_);
    failure_errno_ = error;
    StopHelper();
    announced_ = made_ = 0;
    if (owned_) CloseQuietly(fd_);
    fd_ = -1;
    throw Error(failure_, name_, error);
  }

  void CancelReadsAhead() noexcept override {
    StopHelper();
    announced_ = made_ = 0;
  }

  void ReadAhead(char* buffer, size_t size) override {
    if (!ahead_ || fd_ < 0) return;
    if (!helper_.joinable() && !StartHelper()) return;
    bool idle;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (announced_ == kMostReadsAhead) return;
      idle = made_ == announced_;
      queue_[(first_ + announced_) % kMostReadsAhead] = {buffer, size, 0, 0};
      ++announced_;
    }
    if (idle) wake_.notify_one();
  }

 private:
  struct Request {
    char* buffer;
    size_t size;
    ssize_t result;
    int error;
  };

  // When the read asked for is the next one announced, waits until the helper
  // has made it and gives its result.
  bool TakeAnnounced(char* buffer, size_t size, ssize_t* n, int* error) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (announced_ == 0 || queue_[first_].buffer != buffer || queue_[first_].size != size) {
      return false;
    }
    done_.wait(lock, [this] { return made_ > 0; });
    *n = queue_[first_].result;
    *error = queue_[first_].error;
    first_ = (first_ + 1) % kMostReadsAhead;
    --announced_;
    --made_;
    return true;
  }

  ssize_t ReadOnce(char* buffer, size_t size, int* error) const {
    ssize_t n;
    while ((n = ::read(fd_, buffer, size)) < 0 && errno == EINTR) {
    }
    *error = n < 0 ? errno : 0;
    return n;
  }

  // The helper takes no signal: they all go to the run's own thread. Without a
  // helper the reads are simply made when asked for.
  bool StartHelper() {
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
      helper_ = std::thread([this] { Serve(); });
    } catch (const std::exception&) {  // no thread to be had: reading on without
      ahead_ = false;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return ahead_;
  }

  // Lets the helper finish the read it makes, if any, and end. Reads after
  // this are made when asked for.
  void StopHelper() noexcept {
    ahead_ = false;
    if (!helper_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    helper_.join();
  }

  void Serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || made_ < announced_; });
      if (stopping_) return;
      Request& request = queue_[(first_ + made_) % kMostReadsAhead];
      // After a failed read the place in the file is not known: the reads
      // after it fail the same way, unmade.
      int error = helper_error_;
      ssize_t n = -1;
      if (error == 0) {
        lock.unlock();
        n = ReadOnce(request.buffer, request.size, &error);
        lock.lock();
        if (n < 0) helper_error_ = error;
      }
      request.result = n;
      request.error = error;
      ++made_;
      done_.notify_one();
    }
  }

  int fd_;
  bool owned_;
  bool device_;
  bool ahead_;  // a plain file: reads may be made ahead
  std::string name_;
  std::thread helper_;
  std::mutex mutex_;
  std::condition_variable wake_;  // a read is announced, or the source goes
  std::condition_variable done_;  // a read is made
  // The reads announced and not yet taken by Read, from queue_[first_] on;
  // the first made_ of them are made.
  Request queue_[kMostReadsAhead] = {};
  int first_ = 0;
  int announced_ = 0;
  int made_ = 0;
  bool stopping_ = false;
  int helper_error_ = 0;   // the errno of the helper's failed read
  int failure_ = 0;        // the error number of the read that failed
  int failure_errno_ = 0;  // and the system's
};

}  // namespace

std::unique_ptr<ByteSource> MakeFileSource(int fd, bool owned, bool device, bool ahead,
                                           std::string_view name) {
  return std::make_unique<FileSource>(fd, owned, device, ahead, name);
}

}  // namespace quarl::posix
