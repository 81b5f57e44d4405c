// The program's view of bytes coming in and going out. Files, the terminal and
// in-memory buffers all sit behind these interfaces.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace quarl {

struct LinePlan;

// Bytes a source hands out whole: `size` bytes at `data`, in memory the
// source owns. Behind them stand a zero byte and the rest of 64 bytes that
// may be read, so that a search many bytes at a time stops there without
// a test of its own.
struct SourceBlock {
  const char* data;
  size_t size;                     // 0: the data has ended
  const LinePlan* plan = nullptr;  // its lines as found ahead (see ByteSource::PlanAhead)
};

// Memory that a file is read into, from the start of a page of memory. A
// file's bytes come from the system's pages whole, and where the copy into
// memory begins a little further into its page than the bytes it copies do
// into theirs, each store of the copy looks to the processor as if it were to
// the place a load right after it reads (the two agree in their place within
// a page), and every load waits for the store: such a copy took three times
// as long.
class ReadRoom {
 public:
  static constexpr size_t kPage = 4096;
  ReadRoom() = default;
  explicit ReadRoom(size_t size);
  char* get() const { return start_; }
  explicit operator bool() const { return start_ != nullptr; }

 private:
  std::unique_ptr<char[]> bytes_;
  char* start_ = nullptr;
};

// What a source that reads ahead on threads of its own asks of the reader
// that plans ahead: the rules of the lines, where lines surely begin, and
// the plans of the blocks between such places.
class BlockPlanner {
 public:
  virtual ~BlockPlanner() = default;
  // Learns the rules of the data's lines from its first `size` bytes (or all
  // of it); false when they do not tell, and then no block is planned.
  // Asked once, before any of the others.
  virtual bool LearnRules(const char* data, size_t size) = 0;
  // The first place in the `size` bytes at `data`, some bytes of the data,
  // where a line surely begins whatever came before them: right after a line
  // end that is one whatever came before it. `size` when there is none.
  // Asked on any thread.
  virtual size_t FirstLineStart(const char* data, size_t size) const = 0;
  // The plan of the `size` bytes at `data`, which begin where a line begins
  // and end where one begins (or where the data ends). Asked on any thread,
  // for several blocks at once.
  virtual void Plan(const char* data, size_t size, LinePlan& plan) const = 0;
};

class ByteSource {
 public:
  // Most bytes in a block, and the room each block takes with what stands
  // behind its data.
  static constexpr size_t kBlockSize = size_t{1} << 16;
  static constexpr size_t kPadding = 64;
  static constexpr size_t kBlockRoom = kBlockSize + kPadding;

  virtual ~ByteSource() = default;
  // The next bytes of the data, in order; an empty block at the end, and at
  // every call after it. A block stays as it is until the second call after
  // the one that gave it: its reader may keep it while it looks at the next
  // one, and must let it go then. A refused read throws Error.
  virtual SourceBlock NextBlock() = 0;
  // Before the first block: from here on the blocks are cut where `planner`
  // says and come with their plans, made on threads of the source's own,
  // where the data is large enough for that to pay and threads can be had;
  // else false, and the blocks come as before. The planner stays until
  // StopPlanning or the source's end.
  virtual bool PlanAhead(BlockPlanner& /*planner*/) { return false; }
  // The threads of PlanAhead end: the blocks they read and the reader did
  // not take are dropped, and after this the source gives no more.
  virtual void StopPlanning() {}
};

// The blocks of a source that only knows how to fill a buffer it is given:
// each read fills one of two buffers in turn.
class PlainSource : public ByteSource {
 public:
  SourceBlock NextBlock() override;

 protected:
  // Reads up to `size` bytes into `buffer`; returns 0 at the end of the data.
  // A refused read throws Error. Only NextBlock asks.
  virtual size_t Read(char* buffer, size_t size) = 0;

 private:
  ReadRoom buffers_[2];
  int next_ = 0;
  bool ended_ = false;
};

// A source of one handle of a system, read a call at a time. A read that the
// system refuses ends it: the handle goes, and that read and every one after
// it throw the same Error, with the system's code.
class HandleSource : public PlainSource {
 protected:
  explicit HandleSource(std::string_view name) : name_(name) {}

  // One read of the system: true with the bytes it gave in *got (0 at the
  // end of the data), or false with the system's code in *code.
  virtual bool ReadOnce(char* buffer, size_t size, size_t* got, int* code) = 0;
  // The program's number for a code of a refused read.
  virtual int FailureNumber(int code) const = 0;
  // Lets the handle go after a refused read; the destructor of the system's
  // source lets it go otherwise.
  virtual void Release() = 0;

 private:
  size_t Read(char* buffer, size_t size) final;

  std::string name_;
  int failure_ = 0;
  int code_ = 0;
};

// A block's zero byte and the bytes behind it, which only searches look at,
// set after `size` bytes were read into `room` (kBlockRoom bytes).
SourceBlock FinishBlock(char* room, size_t size);

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Passes every byte on or throws Error.
  virtual void Write(std::string_view bytes) = 0;
  // Where the three can be passed on at once, with nothing else to it than
  // a Write of each in turn would have (no failure, no write of their own),
  // does so and returns true; else false, and nothing is passed on.
  virtual bool WriteAtOnce(std::string_view /*a*/, std::string_view /*b*/, std::string_view /*c*/) {
    return false;
  }
};

// In-memory ends, for tests and for feeding the core without a disk.
class StringSource : public PlainSource {
 public:
  explicit StringSource(std::string data, size_t chunk = 1 << 16)
      : data_(std::move(data)), chunk_(chunk) {}

 protected:
  size_t Read(char* buffer, size_t size) override {
    size_t n = std::min({size, chunk_, data_.size() - pos_});
    data_.copy(buffer, n, pos_);
    pos_ += n;
    return n;
  }

 private:
  std::string data_;
  size_t chunk_;
  size_t pos_ = 0;
};

class StringSink : public ByteSink {
 public:
  void Write(std::string_view bytes) override { data.append(bytes); }
  std::string data;
};

}  // namespace quarl
