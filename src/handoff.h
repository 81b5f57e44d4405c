// Items passed from the threads that make them to the threads that use them,
// through a bounded queue in which a thread that has to wait sleeps.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace quarl {

// A bounded queue of numbered items, taken in the order of their numbers
// whatever the order they were put in: Put numbers them in the order of its
// calls, and PutAt lets threads that finish out of turn (workers on the chunks
// of one file) put each at its own number. A putter sleeps while its number
// is `capacity` or more ahead of the next one to be taken, a taker while that
// one is missing; once asleep, each waits for `batch` of them (room, or items
// from the next one on, or the end), so that the faster side wakes seldom. A
// putter that waits on the taker for something else must first have put a
// batch, or closed. Either side may stop both (Cancel) and hand the other a
// failure, which is thrown once, on the other's thread.
template <class T>
class Handoff {
 public:
  explicit Handoff(size_t capacity, size_t batch = 1)
      : slots_(capacity == 0 ? 1 : capacity), batch_(std::clamp<size_t>(batch, 1, slots_.size())) {}
  Handoff(const Handoff&) = delete;
  Handoff& operator=(const Handoff&) = delete;

  // --- the putting side

  // Puts the item with the next number, waiting for room. False when the
  // hand-off was cancelled; its failure, if it has one, is thrown instead
  // the first time.
  bool Put(T item) {
    std::unique_lock<std::mutex> lock(mutex_);
    return PutLocked(lock, next_number_++, std::move(item));
  }
  // The same for the item of number `number`, which no other item has: it
  // waits until every number before it is within reach of the taker.
  bool PutAt(uint64_t number, T item) {
    std::unique_lock<std::mutex> lock(mutex_);
    return PutLocked(lock, number, std::move(item));
  }
  // No item comes after those put, which every putter has finished putting:
  // the taker gets them all and then `failure` (the putters' own, to be
  // thrown on the taker's thread), or the end.
  void Close(std::exception_ptr failure = nullptr) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
      if (failure && !failure_) failure_ = std::move(failure);
    }
    can_take_.notify_all();
  }

  // --- the taking side

  // The item of the next number, waiting until it is there. None at the end
  // (closed, and every item taken) and once the hand-off is cancelled; a
  // failure handed over is thrown in place of the end, once.
  std::optional<T> Take() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!Next().has_value()) {
      ++takers_waiting_;
      can_take_.wait(lock, [this] { return cancelled_ || closed_ || Ready(batch_); });
      --takers_waiting_;
    }
    if (!cancelled_ && Next().has_value()) {
      std::optional<T> item = std::exchange(Next(), std::nullopt);
      ++taken_;
      const bool room = taken_ >= wake_putters_at_;
      if (room) wake_putters_at_ = kNever;
      lock.unlock();
      if (room) can_put_.notify_all();
      return item;
    }
    ThrowFailureLocked(lock);
    return std::nullopt;
  }

  // --- either side

  // Stops both sides now: the items not taken are dropped, a thread waiting
  // on either side wakes, and from here on Put gives false and Take none.
  // `failure` is thrown once by the next Put, Take or ThrowFailure.
  void Cancel(std::exception_ptr failure = nullptr) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      cancelled_ = true;
      if (failure && !failure_) failure_ = std::move(failure);
      for (std::optional<T>& slot : slots_) slot.reset();
    }
    can_put_.notify_all();
    can_take_.notify_all();
  }
  bool cancelled() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cancelled_;
  }
  // Throws the failure handed over, if one is and it was not thrown yet: for
  // a thread that has joined the other and will neither put nor take again.
  void ThrowFailure() {
    std::unique_lock<std::mutex> lock(mutex_);
    ThrowFailureLocked(lock);
  }

 private:
  bool PutLocked(std::unique_lock<std::mutex>& lock, uint64_t number, T item) {
    // A putter that has to wait waits until there is room for a batch from
    // its number on; the taker wakes the putters at the first such number.
    while (!cancelled_ && number - taken_ >= slots_.size()) {
      wake_putters_at_ = std::min(wake_putters_at_, number - (slots_.size() - batch_));
      can_put_.wait(lock);
    }
    if (cancelled_) {
      ThrowFailureLocked(lock);
      return false;
    }
    slots_[number % slots_.size()] = std::move(item);
    // A taker waits only for a batch from the item of the next number on.
    const bool wanted = takers_waiting_ > 0 && number - taken_ < batch_ && Ready(batch_);
    lock.unlock();
    if (wanted) can_take_.notify_all();
    return true;
  }
  std::optional<T>& Next() { return slots_[taken_ % slots_.size()]; }
  // Whether the items of the `count` numbers from the next one on are there.
  bool Ready(size_t count) const {
    for (uint64_t number = taken_; number < taken_ + count; ++number) {
      if (!slots_[number % slots_.size()].has_value()) return false;
    }
    return true;
  }
  void ThrowFailureLocked(std::unique_lock<std::mutex>& lock) {
    if (!failure_) return;
    std::exception_ptr failure = std::exchange(failure_, nullptr);
    lock.unlock();
    std::rethrow_exception(failure);
  }

  mutable std::mutex mutex_;
  std::condition_variable can_put_;
  std::condition_variable can_take_;
  std::vector<std::optional<T>> slots_;  // the item of number n at n % capacity
  const size_t batch_;
  uint64_t next_number_ = 0;  // Put's next
  uint64_t taken_ = 0;        // the number of the next item to be taken
  static constexpr uint64_t kNever = ~uint64_t{0};
  uint64_t wake_putters_at_ = kNever;  // the taken_ at which a waiting putter has room
  int takers_waiting_ = 0;
  bool closed_ = false;
  bool cancelled_ = false;
  std::exception_ptr failure_;  // not thrown yet
};

}  // namespace quarl
