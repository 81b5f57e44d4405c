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
  lanes_.reserve(kMostLanes);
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
  lanes_.push_back(&lane);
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

// The lane's block as far as it is filled goes on; the lane has none.
WriteBehind::Job WriteBehind::TakeBlock(Lane& lane) {
  const size_t used = kBlockSize - lane.left;
  const Job job{lane.sink, lane.room, lane.at - used, used};
  lane.room = -1;
  lane.at = nullptr;
  lane.left = 0;
  return job;
}

void WriteBehind::HandOn(Lane& lane) {
  if (failed_.load(std::memory_order_acquire)) ThrowFailure();
  if (!made_.Put(TakeBlock(lane))) ThrowFailure();
}

// The bytes fill the lane's block, and the blocks after it, which go on as
// they are full. A lane gets no room while the writing is stopped.
void WriteBehind::WriteOn(Lane& lane, std::string_view bytes) {
  if (ended_) ThrowFailure();
  while (!bytes.empty()) {
    if (lane.room < 0) {
      lane.room = TakeRoom();
      lane.at = rooms_[static_cast<size_t>(lane.room)].get();
      lane.left = kBlockSize;
    }
    const size_t n = std::min(bytes.size(), lane.left);
    std::memcpy(lane.at, bytes.data(), n);
    lane.at += n;
    lane.left -= n;
    bytes.remove_prefix(n);
    if (lane.left == 0) HandOn(lane);
  }
}

// The lanes' last blocks go in their order; the thread ends once it wrote
// them. Nothing here allocates.
void WriteBehind::End(std::span<Lane* const> lanes) noexcept {
  if (ended_) return;
  ended_ = true;
  for (Lane* lane : lanes) {
    if (lane->room < 0 || failed_.load(std::memory_order_acquire)) continue;
    made_.Put(TakeBlock(*lane));
  }
  made_.Close();
  if (thread_.joinable()) thread_.join();
  CloseLanes();
}

// No lane takes a byte more: each write goes to WriteOn, which refuses it.
void WriteBehind::CloseLanes() noexcept {
  for (Lane* lane : std::exchange(lanes_, {})) lane->left = 0;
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
  CloseLanes();
  made_.Cancel();
  free_.Cancel();
  if (thread_.joinable()) thread_.join();
}

}  // namespace quarl
