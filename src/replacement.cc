#include "replacement.h"

#include <chrono>

#include "error.h"
#include "windows_errors.h"

namespace quarl {
namespace {

// The clock as seen from now: each retry has its own time limit.
class SinceNow : public RetryClock {
 public:
  explicit SinceNow(RetryClock& clock) : clock_(clock), start_(clock.Elapsed()) {}
  std::chrono::milliseconds Elapsed() override { return clock_.Elapsed() - start_; }
  void Pause(std::chrono::milliseconds time) override { clock_.Pause(time); }

 private:
  RetryClock& clock_;
  std::chrono::milliseconds start_;
};

}  // namespace

int Replacement::PutInPlace(std::uint32_t* code) {
  SinceNow clock(clock_);
  const RetryResult result = RetryWhileHeld(
      [this]() -> std::uint32_t {
        if (!exists_) return calls_.Move(replacement_, target_);
        const std::uint32_t e = calls_.Replace(target_, replacement_, backup_);
        if (e != kMoveReplacement2) return e;
        // The old file was moved aside and the new one could not follow: the
        // old one goes back before anything else, and the step is tried again.
        const std::uint32_t back = calls_.Move(backup_, target_);
        return back == 0 ? kSharingViolation : back;
      },
      clock);
  *code = result.code;
  if (result.code == 0) {
    in_place_ = true;
    return 0;
  }
  if (result.held) return err::kPermissionDenied;
  return WindowsErrorNumber(result.code, Operation::kDiskTransfer);
}

void Replacement::TakeBack() noexcept {
  if (!in_place_) return;
  in_place_ = false;
  try {
    SinceNow clock(clock_);
    RetryWhileHeld(
        [this]() -> std::uint32_t {
          return exists_ ? calls_.Move(backup_, target_) : calls_.Remove(target_);
        },
        clock, std::chrono::seconds(30));
  } catch (...) {
    // Nothing more can be done for the pair without memory.
  }
}

void Replacement::Release() noexcept {
  if (!in_place_) return;
  in_place_ = false;
  if (exists_) calls_.Remove(backup_);
}

}  // namespace quarl
