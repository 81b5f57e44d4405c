// Reading a large file ahead on several threads. The file is taken as
// regions of one size, dealt out to the threads in turn; each thread reads
// its regions where they stand in the file, a little past their end, and
// makes of each a chunk that begins and ends where a line surely begins
// (found alike by both threads that read those bytes), whose lines it then
// plans. The reader takes the chunks in the order of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

#include "byte_io.h"
#include "handoff.h"
#include "line_plan.h"

namespace quarl {

// The reads of a file, made on the threads of a ChunkedReading, several at
// once.
class ChunkReads {
 public:
  virtual ~ChunkReads() = default;
  // Reads up to `size` bytes of the file from `offset` on into `buffer`;
  // 0 at its end. A read that fails throws Error.
  virtual size_t ReadAt(char* buffer, size_t size, uint64_t offset) = 0;
};

// How a file is read ahead: by `threads` threads, in regions of `chunk`
// bytes, each thread with `chunks` of them to fill in turn. No threads: not
// at all.
struct ChunkShape {
  int threads = 0;
  size_t chunk = size_t{1} << 18;
  int chunks = 2;
};

// The shape for a file of `file_size` bytes on a machine where the run may
// use `processors`: threads only where they pay.
ChunkShape ShapeOfChunks(uint64_t file_size, int processors);

class ChunkedReading {
 public:
  // The reading, once its threads run; none when not one thread can start,
  // or the rules of the lines are not told by the file's first bytes (or
  // those cannot be read). The file is then read as if there were no
  // threads.
  static std::unique_ptr<ChunkedReading> Start(ChunkReads& reads, BlockPlanner& planner,
                                               const ChunkShape& shape);
  // The threads stop and end; the chunks they made and the reader did not
  // take are dropped.
  ~ChunkedReading();
  ChunkedReading(const ChunkedReading&) = delete;
  ChunkedReading& operator=(const ChunkedReading&) = delete;

  // The next chunk in the order of the file, with its plan when it has one:
  // a chunk that begins and ends where a line surely begins (or the file
  // ends) is planned as a whole. The failure of a read is thrown once the
  // bytes before it were handed out, and at every call after that. Each
  // chunk stays as it is until the second call after the one that gave it,
  // as ByteSource::NextBlock says.
  SourceBlock NextBlock();

 private:
  ChunkedReading(ChunkReads& reads, BlockPlanner& planner, const ChunkShape& shape);
  struct Chunk {
    ReadRoom room;
    const char* data = nullptr;  // within the room
    size_t size = 0;
    bool planned = false;
    bool failed = false;  // a read failed right after its bytes
    LinePlan plan;
  };
  // A thread of the reading: the chunks it fills, those of them that are
  // free (the reader gives each chunk back to its own thread), and the
  // failure of its read, once there is one.
  struct Worker {
    explicit Worker(size_t chunks) : free(chunks) {}
    Handoff<int> free;
    std::exception_ptr failure;
    std::thread thread;
  };
  // In place of a chunk in the order of the file: the end, a failure with no
  // byte before it, a region that holds no chunk.
  static constexpr int kEnd = -1;
  static constexpr int kFailed = -2;
  static constexpr int kEmpty = -3;

  void Work(size_t me);
  int MakeChunk(uint64_t region, int slot, Worker& worker);
  size_t Fill(char* room, uint64_t region, Worker& worker);
  void Stop() noexcept;
  Worker& OwnerOf(int chunk) { return *workers_[static_cast<size_t>(chunk) / chunks_per_worker_]; }
  void Finish(std::exception_ptr failure) noexcept;

  ChunkReads& reads_;
  BlockPlanner& planner_;
  const size_t region_;  // bytes of a region
  const size_t margin_;  // read past its end, to find where a line begins
  const size_t chunks_per_worker_;
  std::vector<Chunk> chunks_;
  std::vector<std::unique_ptr<Worker>> workers_;
  size_t running_ = 0;  // of the workers, those whose thread runs
  Handoff<int> made_;   // chunks or what stands in their place, by region
  // The reader's side: the number of the next region, the chunks handed out
  // last (the older first), a failure due after the last one.
  uint64_t taken_ = 0;
  int held_[2] = {kEnd, kEnd};
  bool failure_due_ = false;
  bool ended_ = false;
  std::exception_ptr failure_;
};

// A PlainSource that reads a file ahead in chunks once its reader plans
// ahead, where Shape says so.
class ChunkingSource : public PlainSource, private ChunkReads {
 public:
  // A class made from this one stops the planning (StopPlanning) in its own
  // destructor, before what its reads need is gone.
  ~ChunkingSource() override;
  SourceBlock NextBlock() override;
  bool PlanAhead(BlockPlanner& planner) override;
  void StopPlanning() final;

 protected:
  // How this source is read ahead, asked once, before its first block; by
  // default not at all.
  virtual ChunkShape Shape() { return {}; }
  // Reads as ChunkReads::ReadAt says, for the threads of the reading ahead.
  virtual size_t ReadFrom(char* /*buffer*/, size_t /*size*/, uint64_t /*offset*/) { return 0; }

 private:
  size_t ReadAt(char* buffer, size_t size, uint64_t offset) final {
    return ReadFrom(buffer, size, offset);
  }
  std::unique_ptr<ChunkedReading> chunked_;
  bool asked_ = false;    // a block was asked for
  bool stopped_ = false;  // the planning ended: no more blocks
};

}  // namespace quarl
