#include "write_behind.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

namespace quarl {

// A lane holds a block while it fills; one more is in flight, which keeps
// the thread writing while the lanes fill theirs.
WriteBehind::WriteBehind() : free_(kMostLanes + 1), made_(kMostLanes + 1) {
  rooms_.reserve(kMostLanes + 1);
}

WriteBehind::~WriteBehind() { Stop(); }

bool WriteBehind::Join(Lane& lane, ByteSink& sink) {
  if (ended_ || rooms_.size() >= kMostLanes + 1) return false;
  const size_t rooms = started_ ? 1 : 2;
  for (size_t i = 0; i < rooms; ++i) {
    rooms_.push_back(std::make_unique_for_overwrite<char[]>(kBlockSize));
  }
  if (!started_) {
    try {
      thread_ = std::thread([this] { Serve(); });
    } catch (const std::system_error&) {
      rooms_.clear();
      ended_ = true;
      return false;  // the caller writes its bytes itself
    }
    started_ = true;
  }
  for (size_t i = rooms_.size() - rooms; i < rooms_.size(); ++i) free_.Put(static_cast<int>(i));
  lane = Lane{&sink};
  return true;
}

// The thread writes each block in turn, and none after a write failed.
void WriteBehind::Serve() {
  while (const std::optional<Job> job = made_.Take()) {
    if (!failed_.load(std::memory_order_relaxed)) {
      try {
        job->sink->Write({job->data, job->size});
      } catch (const Error& failure) {
        failure_.emplace(failure);
      } catch (...) {
        other_failure_ = std::current_exception();
      }
      if (failure_ || other_failure_) {
        failed_sink_ = job->sink;
        failed_.store(true, std::memory_order_release);
      }
    }
    if (!free_.Put(job->room)) return;
  }
}

void WriteBehind::ThrowFailure() const {
  if (other_failure_) std::rethrow_exception(other_failure_);
  if (failure_) throw *failure_;
  throw Error(err::kBadFileName);
}

int WriteBehind::TakeRoom() {
  const std::optional<int> room = free_.Take();
  if (!room) ThrowFailure();  // stopped
  return *room;
}

void WriteBehind::HandOn(Lane& lane) {
  if (failed_.load(std::memory_order_acquire)) ThrowFailure();
  const Job job{lane.sink, lane.room, rooms_[static_cast<size_t>(lane.room)].get(), lane.used};
  lane.room = -1;
  lane.used = 0;
  if (!made_.Put(job)) ThrowFailure();
}

void WriteBehind::Write(Lane& lane, std::string_view bytes) {
  if (ended_) ThrowFailure();
  while (!bytes.empty()) {
    if (lane.room < 0) lane.room = TakeRoom();
    const size_t n = std::min(bytes.size(), kBlockSize - lane.used);
    std::memcpy(rooms_[static_cast<size_t>(lane.room)].get() + lane.used, bytes.data(), n);
    lane.used += n;
    bytes.remove_prefix(n);
    if (lane.used == kBlockSize) HandOn(lane);
  }
}

// The lanes' last blocks go in their order; the thread ends once it wrote
// them. Nothing here allocates.
void WriteBehind::End(std::span<Lane* const> lanes) noexcept {
  if (ended_) return;
  ended_ = true;
  for (Lane* lane : lanes) {
    if (lane->room < 0 || lane->used == 0 || failed_.load(std::memory_order_acquire)) continue;
    const Job job{lane->sink, lane->room, rooms_[static_cast<size_t>(lane->room)].get(),
                  lane->used};
    lane->room = -1;
    lane->used = 0;
    made_.Put(job);
  }
  made_.Close();
  if (thread_.joinable()) thread_.join();
}

void WriteBehind::Finish(std::span<Lane* const> lanes) {
  End(lanes);
  if (failed_.load(std::memory_order_acquire)) ThrowFailure();
}

const ByteSink* WriteBehind::Settle(std::span<Lane* const> lanes,
                                    std::optional<Error>& failure) noexcept {
  End(lanes);
  if (!failed_.load(std::memory_order_acquire)) return nullptr;
  failure = failure_ ? *failure_ : Error(err::kOutOfMemory);
  return failed_sink_;
}

void WriteBehind::Stop() noexcept {
  ended_ = true;
  made_.Cancel();
  free_.Cancel();
  if (thread_.joinable()) thread_.join();
}

}  // namespace quarl
