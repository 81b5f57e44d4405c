// Writing a bulletin on DOS: in place on a device, else into a new file
// beside the target, QUARLnnn.TMP, that takes the target's name only when
// the run succeeded. DOS can neither replace a file by a rename nor link
// one, so the old bulletin is first copied to a second such file: when the
// other bulletin of the pair cannot follow, the copy goes back under the
// old name. DOS runs one program at a time, so nothing else replaces the
// bulletins meanwhile.
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "dos/calls.h"
#include "dos/runtime/loader.h"
#include "dos/seam.h"
#include "error.h"

namespace quarl::dos {
namespace {

constexpr int kDiskFull = 39, kWriteFault = 29, kFileExists = 80;

// Writes every byte; returns 0 or DOS's code. A write that stores fewer
// bytes than asked found the disk full.
int WriteAll(uint16_t handle, const char* data, size_t size) {
  size_t written = 0;
  if (const int e = Write(handle, data, size, &written); e != 0) return e;
  return written < size ? kDiskFull : 0;
}

// A device is written in place, every write passed on before it returns.
class Device final : public DeviceOutput {
 public:
  Device(uint16_t handle, bool owned, std::string_view name)
      : DeviceOutput(name), handle_(handle), owned_(owned) {}
  ~Device() override { Close(); }

 private:
  int WriteRaw(const char* data, size_t size) noexcept override {
    size_t written = 0;
    const int e = dos::Write(handle_, data, size, &written);
    return e == 0 && written < size ? kWriteFault : e;  // the device took less
  }
  void CloseRaw() noexcept override {
    if (owned_) dos::Close(handle_);
  }
  [[noreturn]] void WriteFailed(int code) override {
    Fail(code, Operation::kDeviceTransfer, name());
  }
  uint16_t handle_;
  bool owned_;
};

// A new file QUARLnnn.TMP in the directory: its handle, its whole name in
// `path`; 0 or DOS's code.
int CreateTemporary(const std::string& directory, std::string* path, uint16_t* handle) {
  int e = kFileExists;
  for (int n = 0; n < 1000 && e == kFileExists; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "QUARL%03d.TMP", n);
    *path = directory + name;
    e = CreateNew(*path, handle);
  }
  return e;
}

class ReplacingOutput;
// The bulletins being written, for RestoreBulletins.
ReplacingOutput* live_outputs[8] = {};

// A disk file: the bytes go through the buffer into the new file, which
// Commit puts in place of the target.
class ReplacingOutput final : public BufferedOutput {
 public:
  ReplacingOutput(uint16_t handle, std::string target, std::string directory, std::string temporary,
                  bool exists, uint16_t attributes, std::string_view name)
      : BufferedOutput(name),
        handle_(handle),
        target_(std::move(target)),
        directory_(std::move(directory)),
        temporary_(std::move(temporary)),
        exists_(exists),
        attributes_(attributes) {
    for (ReplacingOutput*& slot : live_outputs) {
      if (slot == nullptr) {
        slot = this;
        break;
      }
    }
  }
  ~ReplacingOutput() override {
    Discard();
    for (ReplacingOutput*& slot : live_outputs) {
      if (slot == this) slot = nullptr;
    }
  }

  int Flush() noexcept override {
    if (state_ == State::kFlushed) return 0;
    if (state_ != State::kWriting) return err::kBadFileName;
    int e = WriteGathered();
    if (e == 0) e = dos::Commit(handle_);
    const int closed = Close(handle_);
    open_ = false;
    if (e == 0) e = closed;
    // The target's hidden and system marks go over to the new file.
    if (e == 0 && (attributes_ & (kHidden | kSystem)) != 0) {
      e = SetAttributes(temporary_, attributes_ & (kHidden | kSystem | kArchive));
    }
    if (e != 0) return Failed(e);
    state_ = State::kFlushed;
    return 0;
  }

  int Commit() override {
    if (const int number = Flush(); number != 0) return number;
    if (exists_) {
      if (const int e = CopyTarget(); e != 0) return Failed(e);
    }
    // From here the old bulletin is in its copy until Release.
    state_ = State::kReplacing;
    if (exists_) {
      if (const int e = Remove(target_); e != 0) {
        state_ = State::kFlushed;  // the old one is still in place
        return Failed(e);
      }
    }
    if (const int e = Rename(temporary_, target_); e != 0) {
      PutOldBack();
      code_ = e;
      return DosErrorNumber(e, Operation::kDiskTransfer);
    }
    state_ = State::kInPlace;
    return 0;
  }

  void TakeBack() noexcept override {
    if (state_ == State::kInPlace) PutOldBack();
  }

  void Release() noexcept override {
    if (state_ != State::kInPlace) return;
    if (exists_) Remove(backup_);
    state_ = State::kDone;
  }

  void Discard() noexcept override {
    if (state_ == State::kReplacing || state_ == State::kInPlace || state_ == State::kDone) return;
    if (open_) Close(handle_);
    open_ = false;
    Remove(temporary_);
    if (!backup_.empty()) Remove(backup_);
    state_ = State::kDone;
  }

  int system_error() const noexcept override { return code_; }

  // For RestoreBulletins, at any step.
  void Restore() noexcept {
    if (state_ == State::kReplacing || state_ == State::kInPlace) {
      PutOldBack();
    } else {
      Discard();
    }
  }

 protected:
  bool Writable() const noexcept override { return state_ == State::kWriting && open_; }
  int WriteRaw(const char* data, size_t size) noexcept override {
    return WriteAll(handle_, data, size);
  }
  [[noreturn]] void WriteFailed(int code) override {
    Discard();
    Fail(code, Operation::kDiskTransfer, name());
  }

 private:
  enum class State { kWriting, kFlushed, kReplacing, kInPlace, kDone };

  int Failed(int code) noexcept {
    Discard();
    code_ = code;
    return DosErrorNumber(code, Operation::kDiskTransfer);
  }

  // Whatever step the replacement reached: the old bulletin back from its
  // copy (or none where there was none), and the new one gone.
  void PutOldBack() noexcept {
    state_ = State::kDone;
    Remove(target_);
    if (exists_ && Rename(backup_, target_) != 0) return;  // the copy stays, under its name
    Remove(temporary_);
  }

  // The old bulletin copied byte for byte to a temporary of its own.
  int CopyTarget() noexcept {
    uint16_t from = 0, to = 0;
    if (const int e = Open(target_, kRead, &from); e != 0) return e;
    int e = CreateTemporary(directory_, &backup_, &to);
    if (e != 0) {
      backup_.clear();
      Close(from);
      return e;
    }
    e = Copy(from, to);
    if (e == 0) e = dos::Commit(to);
    Close(from);
    if (const int closed = Close(to); e == 0) e = closed;
    return e;
  }

  uint16_t handle_;
  bool open_ = true;
  std::string target_;
  std::string directory_;
  std::string temporary_;
  std::string backup_;  // the old bulletin's copy, once made
  bool exists_;
  uint16_t attributes_;
  int code_ = 0;
  State state_ = State::kWriting;
};

}  // namespace

std::unique_ptr<OutputFile> OpenOutput(const Location& where) {
  if (where.stream == Location::Stream::kStandardOutput) {
    return std::make_unique<Device>(1, false, where.name);
  }
  uint16_t handle = 0;
  if (where.device) {
    if (const int e = Open(where.path, kWrite, &handle); e != 0) {
      Fail(e, Operation::kOutputOpen, where.name);
    }
    return std::make_unique<Device>(handle, true, where.name);
  }
  const size_t slash = where.path.find_last_of("\\:");
  const std::string directory = where.path.substr(0, slash + 1);
  uint16_t attributes = kArchive;
  if (where.exists) GetAttributes(where.path, &attributes);
  std::string temporary;
  if (const int e = CreateTemporary(directory, &temporary, &handle); e != 0) {
    Fail(e, Operation::kOutputOpen, where.name);
  }
  try {
    return std::make_unique<ReplacingOutput>(handle, where.path, directory, temporary, where.exists,
                                             attributes, where.name);
  } catch (...) {
    Close(handle);
    Remove(temporary);
    throw;
  }
}

void RestoreBulletins() noexcept {
  // The later one first, as a failed commit takes them back.
  for (size_t i = std::size(live_outputs); i-- > 0;) {
    if (live_outputs[i] != nullptr) live_outputs[i]->Restore();
  }
}

}  // namespace quarl::dos
