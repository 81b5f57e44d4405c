// The disk as the channels see it: names checked and looked up, files opened
// for reading, and bulletins written beside their targets and put in place
// only when the whole run succeeded.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "byte_io.h"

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

// Held while the bulletins are put in place (see OutputFile::Hold); let go
// when it goes.
class ReplacementHold {
 public:
  virtual ~ReplacementHold() = default;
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
  // Taken before the bulletins are put in place: keeps other runs from
  // putting theirs in place beside this one meanwhile, and holds off the
  // signals that end the run until it goes. Null where nothing needs holding.
  virtual std::unique_ptr<ReplacementHold> Hold() noexcept { return nullptr; }
  // Whether its bytes may gather in large blocks before they come, and come
  // from another thread: so for a file that writes in large blocks anyway,
  // never for a device, which is written at once.
  virtual bool TakesBlocks() const noexcept { return false; }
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

// The disk, as the channels use it: each system has its own, and tests put
// one of theirs in its place.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Checks and resolves a name for reading or for writing; throws Error.
  virtual Location Locate(std::string_view name, bool for_output) = 0;
  virtual std::unique_ptr<ByteSource> OpenInput(const Location& where) = 0;
  virtual std::unique_ptr<OutputFile> OpenOutput(const Location& where) = 0;
};

}  // namespace quarl
