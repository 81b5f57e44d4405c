// The disk as the channels see it: names checked and looked up, files opened
// for reading, and bulletins written beside their targets and put in place
// only when the whole run succeeded.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "byte_io.h"
#include "error.h"

namespace quarl {

// A name as the console shows it and the errors name it: trailing blanks are
// not part of it.
inline std::string_view ShownName(std::string_view name) {
  return name.substr(0, name.find_last_not_of(' ') + 1);  // npos + 1 == 0
}

// A name that passed the checks and the look-up.
struct Location {
  // The program's own standard input or output (KYBD:, SCRN:), which are
  // used as they are rather than opened by a path.
  enum class Stream { kNone, kStandardInput, kStandardOutput };
  std::string path;  // what the system is asked to open
  // Tells one file from every other, however it is named (the system's own
  // number for an existing file); for a new file, its full name.
  std::string identity;
  bool exists = false;
  bool device = false;  // a character device: read and written raw
  Stream stream = Stream::kNone;
  std::string name = {};  // as the console shows it, for the errors (ShownName)
  // Keeps an existing file found by the look-up from going while the
  // location lives, so that no other file can take over its identity: a run
  // beside this one may replace the bulletins meanwhile, and the system soon
  // gives a freed number to another file.
  std::shared_ptr<const void> hold = {};
};

// Says one warning line, "quarl: warning: ...\n", on standard error.
using Warn = std::function<void(std::string_view line)>;

class OutputFile;

// Held while the bulletins are put in place (see OutputFile::Hold); let go
// when it goes. Between Begin and Finish or Abandon the replacement is
// committed: a run ended in that time (by SIGKILL or a power cut) leaves
// traces from which the next run puts the new files in place; before Begin,
// and after Abandon, those traces lead back to the old ones.
class ReplacementHold {
 public:
  virtual ~ReplacementHold() = default;
  // Once every file has its new name beside its target (Stage): from here on
  // the new files are to be put in place. Returns 0 or the error number, and
  // then nothing is committed.
  virtual int Begin() noexcept { return 0; }
  // The replacement failed: from here on the old files are to be put back,
  // which TakeBack then does.
  virtual void Abandon() noexcept {}
  // Every file is in place and released.
  virtual void Finish() noexcept {}
  // The failure of Begin, for the line on standard error.
  virtual Error failure() const { return Error(0); }
  // Whether the hold puts its files in place itself, every step of it
  // (Place), instead of their own Stage, Commit, TakeBack and Release.
  virtual bool Places() const noexcept { return false; }
  // Puts the files it holds in place, or leaves the old ones. Returns 0 or
  // the error number, with the index among `files` of the file it
  // concerns in `failed` (the count: the hold's own, see failure()).
  virtual int Place(std::span<OutputFile* const> files, size_t* failed) noexcept {
    (void)files, (void)failed;
    return 0;
  }
};

// A bulletin being written. The bytes go to a temporary file (or straight to a
// device) until Commit puts them in place.
class OutputFile : public ByteSink {
 public:
  // Writes what is buffered and flushes it to the disk without putting it in
  // place, so that every bulletin can be made safe before any is replaced.
  // Returns 0 or the error number of the failure; never throws. Commit does
  // this itself when it was not done.
  virtual int Flush() noexcept { return 0; }
  // Under the hold, before the first file is put in place: gives the new file
  // the name under which it waits beside its target. Returns 0 or the error
  // number of the failure; never throws.
  virtual int Stage() noexcept { return 0; }
  // Writes what is buffered, flushes it to the disk and puts it in place of
  // the target. Returns 0 or the error number of the failure, which leaves
  // the target as it was; never throws. The old file is kept until Release,
  // so that TakeBack can still put it back.
  virtual int Commit() = 0;
  // The errno of the failure that Flush or Commit returned, 0 when the
  // system gave none.
  virtual int system_error() const noexcept { return 0; }
  // After Commit: puts the old file back in place (or removes the new one
  // where there was none before).
  virtual void TakeBack() noexcept {}
  // After Commit, once every bulletin is in place: the old file goes.
  virtual void Release() noexcept {}
  // Drops the temporary file; the target stays as it was.
  virtual void Discard() noexcept = 0;
  // Taken before `files` (this one among them) are put in place: keeps other
  // runs from putting theirs in place beside this one meanwhile, holds off
  // the signals that end the run until it goes, and first completes what a
  // run ended while it replaced the same files left unfinished, which `warn`
  // then says. Null where nothing needs holding; null with `failure` set
  // where the hold cannot be had, and then nothing may be put in place.
  virtual std::unique_ptr<ReplacementHold> Hold(std::span<OutputFile* const> files,
                                                const Warn& warn,
                                                std::optional<Error>* failure) noexcept {
    (void)files, (void)warn, (void)failure;
    return nullptr;
  }
  // Before the files are written: what a run ended while it replaced the same
  // files left unfinished is completed, under the same hold, and `warn` says
  // so. Throws Error when the hold cannot be had.
  virtual void CompleteInterrupted(std::span<OutputFile* const> files, const Warn& warn) {
    (void)files, (void)warn;
  }
  // Whether its bytes may gather in large blocks before they come, and come
  // from another thread: so for a file that writes in large blocks anyway,
  // never for a device, which is written at once.
  virtual bool TakesBlocks() const noexcept { return false; }
};

// An output written in place, on a device: every write goes on through the
// system's raw write before it returns; a failed write closes it, and the
// system turns the failure into the error it throws.
class DeviceOutput : public OutputFile {
 public:
  void Write(std::string_view bytes) final;
  int Commit() final {
    Close();
    return 0;
  }
  void Discard() noexcept final { Close(); }

 protected:
  // `name` as the console shows it, for the errors.
  explicit DeviceOutput(std::string_view name) : name_(name) {}
  const std::string& name() const { return name_; }
  // Each system's destructor closes it.
  void Close() noexcept {
    if (!closed_) CloseRaw();
    closed_ = true;
  }
  // Writes every byte; returns 0 or the system's code for the failure.
  virtual int WriteRaw(const char* data, size_t size) noexcept = 0;
  virtual void CloseRaw() noexcept = 0;
  // Throws the error for the system's `code`.
  [[noreturn]] virtual void WriteFailed(int code) = 0;

 private:
  std::string name_;
  bool closed_ = false;
};

// An output whose bytes gather in a large buffer and go on in large writes
// through the system's raw write, whose failure the system turns into the
// error it throws.
class BufferedOutput : public OutputFile {
 public:
  static constexpr size_t kBufferSize = size_t{1} << 18;
  void Write(std::string_view bytes) final;
  bool TakesBlocks() const noexcept final { return true; }

 protected:
  // `name` as the console shows it, for the errors.
  explicit BufferedOutput(std::string_view name);
  const std::string& name() const { return name_; }
  // False once a failure or the commit has closed the file.
  virtual bool Writable() const noexcept = 0;
  // Writes every byte; returns 0 or the system's code for the failure.
  virtual int WriteRaw(const char* data, size_t size) noexcept = 0;
  // After a failed write, whose bytes are lost: drops the file and throws
  // the error for the system's `code`.
  [[noreturn]] virtual void WriteFailed(int code) = 0;
  // Writes what is gathered; returns 0 or the raw write's code.
  int WriteGathered() noexcept;

 private:
  std::string name_;
  std::unique_ptr<char[]> buffer_;
  size_t used_ = 0;
};

// The walk of FileSystem::NameOnDisk over `shown`, a name whose first
// `prefix` bytes (a root, a drive, a share) stay as typed: `found(directory,
// part)` gives a part as the system has it, `directory` being the name up to
// it with its separator ("" for none), or nothing when it is not there. From
// the first part not there on, the parts stay as typed, but for a bulletin's
// own name, which is created in upper case. "." and ".." stay as they are;
// "\\" and "/" both separate parts and stay as typed.
std::string NameOnDiskBy(std::string_view shown, size_t prefix, bool for_output,
                         const std::function<std::optional<std::string>(
                             const std::string& directory, const std::string& part)>& found);

// The disk, as the channels use it: each system has its own, and tests put
// one of theirs in its place.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Checks and resolves a name for reading or for writing; throws Error.
  virtual Location Locate(std::string_view name, bool for_output) = 0;
  virtual std::unique_ptr<ByteSource> OpenInput(const Location& where) = 0;
  virtual std::unique_ptr<OutputFile> OpenOutput(const Location& where) = 0;
  // The name as it stands on the disk, for the lines that tell the sysop of
  // a file: each part of `typed` that exists as the look-up finds it, the
  // rest as typed, and a bulletin not there yet by the name it is created
  // with. By default, the name as typed.
  virtual std::string NameOnDisk(std::string_view typed, bool for_output) {
    (void)for_output;
    return std::string(ShownName(typed));
  }
};

// The real disk of a system, which supplies its calls; a name reaches its
// look-up and its name on the disk as shown (ShownName), the form its errors
// name.
class SystemDisk final : public FileSystem {
 public:
  using Locator = Location (*)(const std::string& shown, bool for_output);
  using InputOpener = std::unique_ptr<ByteSource> (*)(const Location& where);
  using OutputOpener = std::unique_ptr<OutputFile> (*)(const Location& where);
  using NameFinder = std::string (*)(std::string shown, bool for_output);

  SystemDisk(Locator locate, InputOpener open_input, OutputOpener open_output,
             NameFinder name_on_disk)
      : locate_(locate),
        open_input_(open_input),
        open_output_(open_output),
        name_on_disk_(name_on_disk) {}
  Location Locate(std::string_view name, bool for_output) override {
    return locate_(std::string(ShownName(name)), for_output);
  }
  std::unique_ptr<ByteSource> OpenInput(const Location& where) override {
    return open_input_(where);
  }
  std::unique_ptr<OutputFile> OpenOutput(const Location& where) override {
    return open_output_(where);
  }
  std::string NameOnDisk(std::string_view typed, bool for_output) override {
    return name_on_disk_(std::string(ShownName(typed)), for_output);
  }

 private:
  Locator locate_;
  InputOpener open_input_;
  OutputOpener open_output_;
  NameFinder name_on_disk_;
};

}  // namespace quarl
