// Numbered text channels: the configuration file and the activity log are read
// through them, the two bulletins written.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "disk.h"
#include "error.h"
#include "line_reader.h"
#include "print.h"
#include "write_behind.h"

namespace quarl {

// Puts the files in place in their order as one step: when one of them
// fails, those already in place are taken back, the last first, and those
// after it are dropped, so that every target is as it was. Returns 0 or the
// error number of the failure.
// When `failed` is given, it is set to the index of the file that failed
// (the number of files when the hold could not commit them). Under `hold`,
// every file is staged first, and the hold commits them before the first is
// put in place.
int PutInPlace(std::span<OutputFile* const> files, size_t* failed = nullptr,
               ReplacementHold* hold = nullptr) noexcept;

class Channels {
 public:
  // `warn` says the warnings of the disk (an interrupted replacement completed).
  explicit Channels(FileSystem& fs, Warn warn = {});
  ~Channels();
  void OpenForInput(std::string_view name, int channel);
  void OpenForOutput(std::string_view name, int channel);
  void WriteBytes(int channel, std::string_view bytes);
  // The reader of an input channel and the PrintTarget of an output channel.
  LineReader& Reader(int channel);
  PrintTarget& Target(int channel);
  // Once the bulletins are open, before they are written: completes what a
  // run ended while it replaced them left unfinished. Throws Error.
  void CompleteInterrupted();
  // From here on the bytes for a device wait in a spool file on the disk,
  // not in memory, and the device gets none of them yet.
  void HoldDeviceOutput();
  // Passes what waited on to the devices, every write in the order it was
  // made, and writes devices in place again. Throws the first failure.
  void ReleaseDeviceOutput();
  // The files written on a thread of their own get the last of their bytes
  // and the thread ends; throws the failure of any of their writes. Called
  // once the bulletins are complete, so that a failure to write them is the
  // run's, as if each write had been made at once; after it, each channel
  // writes its own bytes again.
  void FinishWriting();
  // Closes every channel. After a complete run the bulletins are put in place,
  // the lower channel first; otherwise they are dropped and the old ones stay.
  // Returns 0 or the error number of a failure while closing; never throws.
  int CloseAllChannels(bool complete);
  // That failure, with the file it concerns and the system's reason.
  Error CloseFailure() const;

 private:
  struct Channel;
  class Spool;
  FileSystem& fs_;
  Warn warn_;
  std::unique_ptr<Spool> spool_;
  std::unique_ptr<WriteBehind> behind_;
  std::array<std::unique_ptr<Channel>, 256> channels_;
  // Channels closed by a failure stay alive: a caller may still hold their target.
  std::vector<std::unique_ptr<Channel>> retired_;
  int close_error_ = 0;
  const Channel* close_failed_ = nullptr;  // the channel whose file failed
  std::optional<Error>
      close_failure_;          // a failure that names its own: the hold's, or a write behind
  Channel& Open(int channel);  // the open channel of that number, else error 52
  void WriteBehindOf(Channel& channel);
  std::vector<WriteBehind::Lane*> Lanes();
  int SettleWritesBehind(bool complete) noexcept;
  int Commit(std::span<OutputFile* const> files, std::span<const Channel* const> open);
  void OpenFor(std::string_view name, int channel, bool output);
};

}  // namespace quarl
