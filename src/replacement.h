// Putting a written bulletin in place of the old one on Windows, and taking
// it back when the other bulletin of the pair could not follow. The steps go
// through ReplaceCalls, so that the rules are tested with a disk of the
// tests' own: a node holding a file open cannot be made to happen on cue.
#pragma once

#include <cstdint>
#include <string>

#include "retry.h"

namespace quarl {

// The system's steps; each returns 0 or a Win32 error code. Names are UTF-16.
class ReplaceCalls {
 public:
  virtual ~ReplaceCalls() = default;
  // `replacement` takes the place of `target` in one rename, the old file
  // kept as `backup` (a second name, or a copy).
  virtual std::uint32_t Replace(const std::wstring& target, const std::wstring& replacement,
                                const std::wstring& backup) = 0;
  // MoveFileExW with MOVEFILE_REPLACE_EXISTING and MOVEFILE_WRITE_THROUGH.
  virtual std::uint32_t Move(const std::wstring& from, const std::wstring& to) = 0;
  virtual std::uint32_t Remove(const std::wstring& name) = 0;
};

// One bulletin's replacement. A node that has the old file open is waited for
// up to five seconds, then the run fails with 70 and the old file stays.
class Replacement {
 public:
  Replacement(ReplaceCalls& calls, RetryClock& clock, std::wstring target, std::wstring replacement,
              std::wstring backup, bool target_exists)
      : calls_(calls),
        clock_(clock),
        target_(std::move(target)),
        replacement_(std::move(replacement)),
        backup_(std::move(backup)),
        exists_(target_exists) {}

  // Returns 0, or the error number with the target as it was and the
  // replacement still under its own name; `code` gets the Win32 error.
  int PutInPlace(std::uint32_t* code);
  // After PutInPlace: the old file back in place, or the new one gone where
  // there was none. A node may already read the new file, so this is tried
  // for longer than the replacement: a split pair is worse than a late run.
  void TakeBack() noexcept;
  // After PutInPlace, once the pair is whole: the old file goes.
  void Release() noexcept;

  static constexpr std::uint32_t kSharingViolation = 32;
  static constexpr std::uint32_t kMoveReplacement2 = 1177;  // the old file is at the backup name

 private:
  ReplaceCalls& calls_;
  RetryClock& clock_;
  std::wstring target_;
  std::wstring replacement_;
  std::wstring backup_;
  bool exists_;
  bool in_place_ = false;
};

}  // namespace quarl
