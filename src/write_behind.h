// The bulletins' bytes written on a thread of their own while the scan goes
// on. Each file's bytes gather in a large block of its own; a full block goes
// to the thread, which writes the blocks of every file in the order they
// were filled. The first write to fail ends the writing of every file: the
// blocks after it are dropped, and its failure is what the writers meet.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include "byte_io.h"
#include "error.h"
#include "handoff.h"

namespace quarl {

class WriteBehind {
 public:
  // Bytes of a block, as BufferedOutput writes them. Larger writes were
  // seen to cost Linux several times the system time for the same bytes;
  // blocks of half that size were written as fast, and keep the run of a log
  // of many callers within 8 MB.
  static constexpr size_t kBlockSize = size_t{1} << 17;
  // The most files written behind at once.
  static constexpr size_t kMostLanes = 256;

  // One file's bytes: where they gather until their block is full.
  struct Lane {
    ByteSink* sink = nullptr;
    int room = -1;       // the block being filled, if any
    char* at = nullptr;  // where its next byte goes, with `left` bytes of room
    size_t left = 0;
  };

  WriteBehind();
  // Drops what is not written yet (Stop).
  ~WriteBehind();
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // From here on the bytes of `lane` go to `sink` through here; starts the
  // thread with the first lane. False when no thread can be had: the bytes
  // are then the caller's to write. The lane stays until the writing ends
  // (Finish, Settle or Stop).
  bool Join(Lane& lane, ByteSink& sink);
  // Where the three fit where the lane's bytes go, copies them there and
  // returns true, as Write of each in turn would; else false.
  static bool WriteAtOnce(Lane& lane, std::string_view a, std::string_view b, std::string_view c) {
    const size_t size = a.size() + b.size() + c.size();
    if (size >= lane.left) return false;
    for (const std::string_view piece : {a, b, c}) {
      if (piece.empty()) continue;  // an empty view may point nowhere
      std::memcpy(lane.at, piece.data(), piece.size());
      lane.at += piece.size();
    }
    lane.left -= size;
    return true;
  }
  // Gathers `bytes` for the lane; a full block goes on to the thread. Throws
  // the failure of a write made before, once the writing has stopped for it.
  void Write(Lane& lane, std::string_view bytes) {
    // Most writes are a line or a part of one, which fits where it goes.
    if (bytes.size() < lane.left) {
      std::memcpy(lane.at, bytes.data(), bytes.size());
      lane.at += bytes.size();
      lane.left -= bytes.size();
      return;
    }
    WriteOn(lane, bytes);
  }
  // Hands on what the lanes gathered, in their order, waits until every
  // block is written and ends the thread. Throws the failure of a write;
  // after this, the lanes' bytes are the caller's to write again.
  void Finish(std::span<Lane* const> lanes);
  // As Finish, but returns the sink whose write failed (null when none did)
  // and its failure, instead of throwing it. Never throws.
  const ByteSink* Settle(std::span<Lane* const> lanes, std::optional<Error>& failure) noexcept;
  // Drops every block not written yet and ends the thread: after this, Write
  // throws the failure met, or error 52 (a file closed) when there was none.
  void Stop() noexcept;

 private:
  struct Job {
    ByteSink* sink;
    int room;
    const char* data;
    size_t size;
  };
  void Serve();
  void WriteOn(Lane& lane, std::string_view bytes);
  int TakeRoom();
  void HandOn(Lane& lane);
  Job TakeBlock(Lane& lane);
  [[noreturn]] void ThrowFailure() const;
  void End(std::span<Lane* const> lanes) noexcept;
  void CloseLanes() noexcept;

  std::vector<std::unique_ptr<char[]>> rooms_;
  std::vector<Lane*> lanes_;  // those joined, until the writing ends
  Handoff<int> free_;
  Handoff<Job> made_;
  std::thread thread_;
  bool started_ = false;
  bool ended_ = false;
  // The writer's failure, set before `failed_` and read after it is seen.
  std::atomic<bool> failed_ = false;
  std::optional<Error> failure_;
  std::exception_ptr other_failure_;  // what else a write threw
  const ByteSink* failed_sink_ = nullptr;
};

}  // namespace quarl
