// Putting a bulletin in place on Windows, where a caller's node that has the
// old bulletin open keeps it from being replaced or removed until the node
// lets go: the step is tried again for a while before the run gives up.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace quarl {

// The time since the first attempt, and the waits between attempts; the
// Windows disk uses the system's clock, the tests a clock of their own.
class RetryClock {
 public:
  virtual ~RetryClock() = default;
  virtual std::chrono::milliseconds Elapsed() = 0;
  virtual void Pause(std::chrono::milliseconds time) = 0;
};

// Whether the Win32 error `code` of a rename, replacement or removal says
// that another process has the file open.
bool IsHeldOpen(std::uint32_t code);

struct RetryResult {
  std::uint32_t code = 0;  // 0: done; else the error of the last attempt
  bool held = false;       // the file was still held open when the time was up
};

// Makes `attempt` (which returns 0 or a Win32 error code) until it succeeds,
// fails for another reason, or has been refused as held open for `limit`.
RetryResult RetryWhileHeld(const std::function<std::uint32_t()>& attempt, RetryClock& clock,
                           std::chrono::milliseconds limit = std::chrono::seconds(5),
                           std::chrono::milliseconds pause = std::chrono::milliseconds(100));

}  // namespace quarl
