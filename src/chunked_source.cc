#include "chunked_source.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <utility>

#include "error.h"

namespace quarl {

namespace {

// The block at the end of the data: nothing, and behind it the zero bytes.
constexpr char kNoBytes[ByteSource::kPadding] = {};

// Files smaller than this are read as they always were: their scan takes
// less time than the threads would take to start.
constexpr uint64_t kChunkedFrom = uint64_t{16} << 20;
// More threads than this only wait for the reader.
constexpr int kMostThreads = 4;
// Bytes read past the end of a region to find where a line begins: a line
// longer than this that crosses the end leaves both chunks without a plan.
constexpr size_t kMargin = size_t{16} << 10;
// The file's first bytes, which tell the rules of its lines.
constexpr size_t kFirstBytes = size_t{64} << 10;

}  // namespace

ChunkShape ShapeOfChunks(uint64_t file_size, int processors) {
  ChunkShape shape;
  if (file_size < kChunkedFrom || processors < 2) return shape;
  shape.threads = std::min(processors - 1, kMostThreads);
  return shape;
}

ChunkedReading::ChunkedReading(ChunkReads& reads, BlockPlanner& planner, const ChunkShape& shape)
    : reads_(reads),
      planner_(planner),
      region_(std::clamp<size_t>(shape.chunk, 1, size_t{1} << 30)),
      margin_(std::min(kMargin, region_)),
      // With one thread the reader holds two of its chunks while it fills
      // the next.
      chunks_per_worker_(std::max<size_t>(shape.threads == 1 ? 3 : 2,
                                          static_cast<size_t>(std::max(shape.chunks, 0)))),
      chunks_(chunks_per_worker_ * static_cast<size_t>(std::max(shape.threads, 0))),
      made_(chunks_.size() + static_cast<size_t>(std::max(shape.threads, 0)) + 2) {
  for (Chunk& chunk : chunks_) {
    chunk.room = ReadRoom(region_ + margin_ + ByteSource::kPadding);
  }
  for (int i = 0; i < shape.threads; ++i) {
    workers_.push_back(std::make_unique<Worker>(chunks_per_worker_));
  }
}

// The rules come from the file's first bytes, read here. The threads that
// start take part: the chunks are dealt out to them once it is known how many
// they are, before any of them reads.
std::unique_ptr<ChunkedReading> ChunkedReading::Start(ChunkReads& reads, BlockPlanner& planner,
                                                      const ChunkShape& shape) {
  if (shape.threads <= 0) return nullptr;
  std::unique_ptr<ChunkedReading> reading(new ChunkedReading(reads, planner, shape));
  char* const room = reading->chunks_[0].room.get();
  try {
    const size_t first = std::min(kFirstBytes, reading->region_ + reading->margin_);
    if (!planner.LearnRules(room, reads.ReadAt(room, first, 0))) return nullptr;
  } catch (const Error&) {
    return nullptr;  // the reading without threads meets the failure itself
  }
  for (size_t i = 0; i < reading->workers_.size(); ++i) {
    try {
      reading->workers_[i]->thread = std::thread([r = reading.get(), i] { r->Work(i); });
    } catch (const std::system_error&) {
      break;  // as many as could be had
    }
    ++reading->running_;
  }
  if (reading->running_ == 0) return nullptr;
  const size_t dealt = reading->running_ * reading->chunks_per_worker_;
  for (size_t chunk = 0; chunk < dealt; ++chunk) {
    reading->OwnerOf(static_cast<int>(chunk)).free.Put(static_cast<int>(chunk));
  }
  return reading;
}

ChunkedReading::~ChunkedReading() { Stop(); }

void ChunkedReading::Stop() noexcept {
  for (const std::unique_ptr<Worker>& worker : workers_) worker->free.Cancel();
  made_.Cancel();
  for (const std::unique_ptr<Worker>& worker : workers_) {
    if (worker->thread.joinable()) worker->thread.join();
  }
}

// Each thread makes the chunks of its regions, one region in every
// `running_` from its own number on, until the file ends or a read fails.
// A failure other than a read's (there is none but running out of memory)
// stops the reading, and the reader gets it at once.
void ChunkedReading::Work(size_t me) {
  Worker& worker = *workers_[me];
  try {
    for (uint64_t region = me;; region += running_) {
      const std::optional<int> slot = worker.free.Take();
      if (!slot) return;
      const int item = MakeChunk(region, *slot, worker);
      if (item < 0) worker.free.Put(*slot);
      if (!made_.PutAt(region, item)) return;
      if (item == kEnd || item == kFailed ||
          (item >= 0 && chunks_[static_cast<size_t>(item)].failed)) {
        return;
      }
    }
  } catch (...) {
    made_.Cancel(std::current_exception());
  }
}

// The bytes of the region and of the margin after it, as far as the file
// goes; a read that fails ends them, and the failure is the worker's.
size_t ChunkedReading::Fill(char* room, uint64_t region, Worker& worker) {
  const size_t want = region_ + margin_;
  size_t got = 0;
  try {
    while (got < want) {
      const size_t n = reads_.ReadAt(room + got, want - got, region * region_ + got);
      if (n == 0) break;
      got += n;
    }
  } catch (...) {
    worker.failure = std::current_exception();
  }
  return got;
}

// The chunk of a region begins where a line surely begins in its first bytes
// (the file's first chunk at its start) and ends where one begins in the
// margin, as the next region's chunk begins; without such a place, at the
// region's start or end, and then it has no plan. A region that the file
// ends in ends the file's last chunk. Returns the chunk, or what stands in
// its place.
int ChunkedReading::MakeChunk(uint64_t region, int slot, Worker& worker) {
  Chunk& chunk = chunks_[static_cast<size_t>(slot)];
  char* const room = chunk.room.get();
  const size_t n = Fill(room, region, worker);
  const bool failed = worker.failure != nullptr;
  if (n == 0) return failed ? kFailed : kEnd;
  size_t begin = 0;
  bool planned = region == 0;
  if (region != 0) {
    const size_t first = std::min(n, margin_);
    begin = planner_.FirstLineStart(room, first);
    planned = begin < first;
    if (!planned) begin = 0;
  }
  size_t end = n;
  if (failed) {
    planned = false;
  } else if (n > region_) {
    const size_t rest = std::min(n - region_, margin_);
    const size_t at = planner_.FirstLineStart(room + region_, rest);
    end = region_ + (at < rest ? at : 0);
    planned = planned && at < rest;
  }
  if (end <= begin) return failed ? kFailed : kEmpty;
  chunk.data = room + begin;
  chunk.size = end - begin;
  chunk.failed = failed;
  FinishBlock(room + begin, chunk.size);
  chunk.planned = planned;
  if (planned) {
    try {
      planner_.Plan(chunk.data, chunk.size, chunk.plan);
    } catch (const std::exception&) {
      chunk.planned = false;  // the reader reads it without a plan
    }
  }
  return slot;
}

// The end, or a failure: the threads end, and this call and every one after
// it give the end or throw the failure.
void ChunkedReading::Finish(std::exception_ptr failure) noexcept {
  ended_ = true;
  Stop();
  failure_ = std::move(failure);
}

SourceBlock ChunkedReading::NextBlock() {
  if (!ended_ && failure_due_) Finish(workers_[(taken_ - 1) % running_]->failure);
  if (ended_) {
    if (failure_) std::rethrow_exception(failure_);
    return {kNoBytes, 0};
  }
  int item = kEnd;
  uint64_t region = 0;
  try {
    if (held_[0] >= 0) OwnerOf(held_[0]).free.Put(held_[0]);
    held_[0] = std::exchange(held_[1], kEnd);
    do {
      const std::optional<int> taken = made_.Take();
      item = taken ? *taken : kEnd;
      region = taken_++;
    } while (item == kEmpty);
  } catch (...) {
    Finish(std::current_exception());  // a thread's own failure
    throw;
  }
  if (item < 0) {
    Finish(item == kFailed ? workers_[region % running_]->failure : nullptr);
    return NextBlock();
  }
  held_[1] = item;
  const Chunk& chunk = chunks_[static_cast<size_t>(item)];
  failure_due_ = chunk.failed;
  return {chunk.data, chunk.size, chunk.planned ? &chunk.plan : nullptr};
}

// ---------------------------------------------------------------------------

ChunkingSource::~ChunkingSource() { StopPlanning(); }

SourceBlock ChunkingSource::NextBlock() {
  asked_ = true;
  if (chunked_) return chunked_->NextBlock();
  if (stopped_) return {kNoBytes, 0};
  return PlainSource::NextBlock();
}

bool ChunkingSource::PlanAhead(BlockPlanner& planner) {
  if (asked_ || chunked_ || stopped_) return false;
  chunked_ = ChunkedReading::Start(*this, planner, Shape());
  return chunked_ != nullptr;
}

void ChunkingSource::StopPlanning() {
  if (!chunked_) return;
  chunked_.reset();
  stopped_ = true;
}

}  // namespace quarl
