// Putting a pair of bulletins in place as one step, whatever ends the run:
// every step decided here, over the few calls each system gives
// (PairDisk). The protocol, for the run R on the files F1..Fn of a pair
// (each in one of the pair's directories; home is the first file's):
//  1. the record ".quarl-R.pair.F1" is made in home, whole and on the disk
//     before it has that name: for each file its target's name, its
//     directory, the new bytes' length and checksum, and the old file's
//     length (or that there was none); a checksum of the record ends it;
//  2. each new file gets its trace name ".quarl-R.new.Fi" beside its
//     target, and the directories are synced;
//  3. the commit mark ".quarl-R.commit.F1" is made in home (it names the
//     record's checksum): from here on the new pair is meant;
//  4. each target in turn takes its new file, by an exchange of the two
//     names (the trace's name then holds the old file), else by a rename
//     once the old file has a second name or a copy ".quarl-R.old.Fi";
//     its directory is synced;
//  5. the old files go, then the mark, then the record.
// A failure in 4 first takes the mark away (or, where it cannot go, the
// record, which makes the mark mean nothing), then puts the old files back,
// then removes the rest, the record last.
//
// What holds at every instant, so that a run ended anywhere (SIGKILL, a
// power cut) leaves the old pair, the new pair, or traces that the next
// run, under the same lock and before anything else, turns into one of
// them with a warning:
//  - no target changes unless the record is whole and the mark made, or
//    the run is putting back the old files it replaced;
//  - while a target holds its new file, the old one is kept under a trace
//    name, or there was none (the record says which);
//  - the mark stays only while every file's new bytes are at its target or
//    under its trace name, so the next run can always go forward with it;
//  - without the mark, a record leads back: each target holding its new
//    bytes gets its old file again.
// The next run trusts only what it can prove it wrote: a name of this form
// counts only when it is a plain file of the run's own user (PairDisk
// judges whose), of a run that has surely ended, of this pair (the record
// names the same files), with a record whose checksum holds, and a file is
// taken for the new or the old one by its length and checksum, never by a
// number the file system gives it (FAT gives new ones after a remount).
// Any other name is left alone, and named once in a warning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "disk.h"

namespace quarl {

// A running checksum of bytes (64-bit FNV-1a), which tells a file's new
// bytes from its old ones.
class Checksum {
 public:
  void Add(std::string_view bytes) noexcept {
    for (const char c : bytes) value_ = (value_ ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    length_ += bytes.size();
  }
  uint64_t value() const noexcept { return value_; }
  uint64_t length() const noexcept { return length_; }

 private:
  uint64_t value_ = 14695981039346656037ull;
  uint64_t length_ = 0;
};

// The calls of one system that the commit is made of. Each returns 0 or
// the system's own code for the failure (kNotHere: the system or the file
// system has no such call). Directories are numbered among the pair's.
class PairDisk {
 public:
  static constexpr int kNotHere = -1;
  // What stands under a name: nothing, a plain file that the run may trust
  // (its own user's, root's, or the owner its new file was given), or
  // anything else (a directory, a link, a FIFO, another user's file).
  enum class Kind { kMissing, kOwnFile, kOther };
  struct Look {
    int code = 0;  // of the look itself
    Kind kind = Kind::kMissing;
    uint64_t length = 0;
  };
  virtual ~PairDisk() = default;
  // This run's part of the names ("R"): letters, digits and "-" only.
  virtual std::string_view Run() const = 0;
  // Whether the run of that part is surely over (a run of another host, or
  // one this run cannot judge, is not).
  virtual bool Ended(std::string_view run) = 0;
  // The names in a directory.
  virtual int List(size_t directory, std::vector<std::string>* names) = 0;
  virtual Look LookAt(size_t directory, const std::string& name) = 0;
  // The length and checksum of a plain file that the run may trust, opened
  // so that nothing else is (no link followed, no wait for a FIFO's writer):
  // kNotOurs for anything else.
  static constexpr int kNotOurs = -2;
  virtual int Digest(size_t directory, const std::string& name, Checksum* sum) = 0;
  // The bytes of such a file, at most `most` of them.
  virtual int Read(size_t directory, const std::string& name, size_t most, std::string* bytes) = 0;
  // Gives the new bytes of the pair's `file`th file the name.
  virtual int Stage(size_t file, const std::string& name) = 0;
  // A new file of that name holding `bytes`, whole and on the disk before
  // it has the name.
  virtual int Create(size_t directory, const std::string& name, std::string_view bytes) = 0;
  virtual int Exchange(size_t directory, const std::string& a, const std::string& b) = 0;
  virtual int Rename(size_t directory, const std::string& from, const std::string& to) = 0;
  virtual int Link(size_t directory, const std::string& from, const std::string& to) = 0;
  // A copy of a plain file, with its rights, on the disk before it has its name.
  virtual int Copy(size_t directory, const std::string& from, const std::string& to) = 0;
  virtual int Remove(size_t directory, const std::string& name) = 0;
  virtual int Sync(size_t directory) = 0;
};

// One file of the pair.
struct PairFile {
  size_t directory = 0;  // among the pair's; the first file's is 0
  std::string target;    // its name there
  uint64_t length = 0;   // of the new bytes
  uint64_t sum = 0;      // their checksum
};

// Where a commit or a recovery stopped for a failure: the code, and the
// file it concerns (the pair's size: the record or the mark, in the first
// file's directory).
struct PairFailure {
  int code = 0;
  size_t file = 0;
};

class PairCommit {
 public:
  // `names`: the pair as the warnings name it ("BULL.SCR and BULL.BBS").
  // Takes the memory it needs here: Put takes none.
  PairCommit(PairDisk& disk, std::vector<PairFile> files, std::string names);

  // Under the lock, before anything else: what runs that were ended left
  // on this pair is turned into the old pair or the new one, and `warn`
  // says so; names that are not such traces are left alone and named.
  PairFailure Recover(const Warn& warn);
  // The new bytes of the `file`th file, once they are all written.
  void SetNew(size_t file, uint64_t length, uint64_t sum) noexcept;
  // After Recover: looks at the targets and writes down the record, in the
  // room the constructor took for it.
  PairFailure Prepare();
  // Puts the new files in place. Where it fails (code not 0), the old pair
  // is in place again, or `warn` has said what was left and what the next
  // run does with it. A complete commit that could not remove a trace says
  // so too.
  PairFailure Put(const Warn& warn) noexcept;

  // The trace names, for the tests.
  enum class Role { kNew, kOld, kPair, kCommit };
  static std::string TraceName(std::string_view run, Role role, std::string_view target);
  // What a record holds: the run, and each file with its old length (-1:
  // there was none).
  struct Entry {
    PairFile file;
    int64_t old_length = -1;
  };
  static std::string Record(std::string_view run, std::span<const Entry> entries);
  // False for any text that is not a whole record.
  static bool ParseRecord(std::string_view text, std::string* run, std::vector<Entry>* entries);
  static std::string Mark(std::string_view run, std::string_view record);
  static void WriteRecord(std::string_view run, std::span<const Entry> entries, std::string* text);
  static void WriteMark(std::string_view run, std::string_view record, std::string* text);

 private:
  // How a file was put in place, which tells how to take it back.
  enum class How { kWaiting, kExchanged, kRenamed, kFresh };
  struct Placed {
    How how = How::kWaiting;
    bool staged = false;
    bool old_kept = false;  // under the old trace name
  };
  PairFailure Replace(size_t file) noexcept;
  PairFailure Undo(PairFailure failure, const Warn& warn) noexcept;
  // Removes this run's traces once the pair is whole or back: false where
  // one stays (which `warn` names).
  bool Clear(const Warn& warn) noexcept;
  void SyncAll() noexcept;
  // Says what the run left: "LEAD NAME WHAT; THEN".
  void Left(std::string_view lead, std::string_view name, std::string_view what,
            std::string_view then, const Warn& warn) noexcept;

  PairDisk& disk_;
  std::vector<Entry> entries_;
  std::vector<Placed> placed_;
  std::string names_;
  std::vector<std::string> new_, old_;  // this run's trace names, file by file
  std::string record_name_, mark_name_, record_, mark_;
  size_t directory_count_ = 0;
};

}  // namespace quarl
