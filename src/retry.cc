#include "retry.h"

#include <algorithm>

#ifdef _WIN32
#include <windows.h>
#endif

namespace quarl {

namespace {

// As numbers, like the error table, so that every build has the same rules.
constexpr std::uint32_t kAccessDenied = 5;  // a rename over a file opened without delete sharing
constexpr std::uint32_t kSharingViolation = 32;
constexpr std::uint32_t kLockViolation = 33;
constexpr std::uint32_t kUnableToRemoveReplaced = 1175;   // ReplaceFileW: the old file is in use
constexpr std::uint32_t kUnableToMoveReplacement = 1176;  // ReplaceFileW: nothing was changed

#ifdef _WIN32
static_assert(ERROR_ACCESS_DENIED == kAccessDenied);
static_assert(ERROR_SHARING_VIOLATION == kSharingViolation);
static_assert(ERROR_LOCK_VIOLATION == kLockViolation);
static_assert(ERROR_UNABLE_TO_REMOVE_REPLACED == kUnableToRemoveReplaced);
static_assert(ERROR_UNABLE_TO_MOVE_REPLACEMENT == kUnableToMoveReplacement);
#endif

}  // namespace

bool IsHeldOpen(std::uint32_t code) {
  // ReplaceFileW's third failure (the old file moved aside, the new one not
  // moved in) is not among them: that state needs undoing, not repeating.
  return code == kAccessDenied || code == kSharingViolation || code == kLockViolation ||
         code == kUnableToRemoveReplaced || code == kUnableToMoveReplacement;
}

RetryResult RetryWhileHeld(const std::function<std::uint32_t()>& attempt, RetryClock& clock,
                           std::chrono::milliseconds limit, std::chrono::milliseconds pause) {
  for (;;) {
    const std::uint32_t code = attempt();
    if (code == 0 || !IsHeldOpen(code)) return {code, false};
    const std::chrono::milliseconds elapsed = clock.Elapsed();
    if (elapsed >= limit) return {code, true};
    clock.Pause(std::min(pause, limit - elapsed));
  }
}

}  // namespace quarl
