#include "console.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "error.h"
#include "handoff.h"
#include "progress_line.h"
#include "simd.h"

namespace quarl {

namespace {

// The console text as a plain stream of lines, through a buffer.
class StreamText final : public PrintTarget {
 public:
  explicit StreamText(ByteSink& out)
      : out_(out), buffer_(std::make_unique<char[]>(kBufferSize + kSlack)) {}

  void Put(std::string_view bytes) override {
    Append(bytes);
    // Every byte takes a column here, control bytes too: the stream has no
    // screen that would show them otherwise.
    column_ += bytes.size();
  }
  void EndLine() override {
    Append("\r\n");
    column_ = 0;
  }
  int column() const override { return static_cast<int>(std::min<size_t>(column_, INT_MAX)); }
  int width() const override { return Screen::kColumns; }

  void Progress(int64_t n) {
    // At the start of a line the ProgressLine always fits, so it and its line
    // end are all there is to write. The copy has a fixed size, the largest a
    // line can be, and may reach into the room behind the buffer; only the
    // line's own bytes are kept.
    static_assert(ProgressText::kLongest <= Screen::kColumns);
    if (column_ != 0 || !progress_.ReadyFor(n) || fill_ + kSlack > kBufferSize) {
      return ProgressByRules(n);
    }
    const std::string_view line = progress_.WithLineEnd();
    std::memcpy(buffer_.get() + fill_, line.data(), kSlack);
    fill_ += line.size();
    progress_.PrepareNext();
  }

  void ProgressRun(int64_t first, int64_t count) {
    const int64_t end = first + count;
    for (int64_t n = first; n < end;) {
      // The lines up to the next carry, as far as the buffer and the run go.
      const int64_t same = progress_.LinesByLastDigit();
      if (column_ != 0 || !progress_.ReadyFor(n) || same == 0 || fill_ + kSlack > kBufferSize) {
        Progress(n++);
        continue;
      }
      const int64_t k = std::min(same, end - n);
      const size_t size = progress_.WithLineEnd().size();
      if (fill_ + static_cast<size_t>(k - 1) * size + kSlack > kBufferSize) {
        Progress(n++);  // near the end of the buffer, line by line
        continue;
      }
      char* const start = buffer_.get() + fill_;
      fill_ += static_cast<size_t>(progress_.WriteRun(start, k) - start);
      n += k;
    }
  }

  // A ProgressLine that is not written leaves the stream at the start of a
  // line, as one that is.
  void SkipProgress() { column_ = 0; }

  [[QUARL_NOINLINE]] void Flush() {
    if (fill_ == 0) return;
    out_.Write({buffer_.get(), fill_});
    fill_ = 0;
  }

 private:
  static constexpr size_t kBufferSize = 64 * 1024;
  // Behind the buffer: the fixed-size copy of a ProgressLine may reach there.
  static constexpr size_t kSlack = ProgressText::kCopy;

  // Placing the cursor leaves the stream's column as it was, so the width
  // rule may end the line before the ProgressLine; and a full buffer is
  // written out first.
  [[QUARL_NOINLINE]] void ProgressByRules(int64_t n) {
    WriteText(*this, progress_.For(n));
    EndLine();
    progress_.PrepareNext();
  }

  void Append(std::string_view bytes) {
    if (fill_ + bytes.size() > kBufferSize) {
      Flush();
      if (bytes.size() >= kBufferSize) {
        out_.Write(bytes);
        return;
      }
    }
    std::memcpy(buffer_.get() + fill_, bytes.data(), bytes.size());
    fill_ += bytes.size();
  }

  ByteSink& out_;
  std::unique_ptr<char[]> buffer_;
  size_t fill_ = 0;
  size_t column_ = 0;
  ProgressText progress_;
};

// Redirected output. The ProgressLines are most of what a run writes, some 33
// bytes for every line of the log, so long runs of them are written on a
// thread of their own while the scan reads on. That thread has the text
// while it lives; whatever else the console is asked first ends it, so the
// bytes come in the order they were shown. Its failure is thrown on to the
// scan, which then writes no more runs.
//
// Where the stream is thrown away the ProgressLines are not made: the runs
// are only counted, and a line shown after them starts a line, as it would.
class StreamConsole final : public Console {
 public:
  StreamConsole(ByteSink& out, bool discarded) : text_(out), discarded_(discarded) {}
  ~StreamConsole() override {
    if (!writer_.joinable()) return;
    runs_->Cancel();  // nothing left is read from the buffer
    writer_.join();
  }
  StreamConsole(const StreamConsole&) = delete;
  StreamConsole& operator=(const StreamConsole&) = delete;

  void Put(std::string_view bytes) override {
    Settle();
    text_.Put(bytes);
  }
  void EndLine() override {
    Settle();
    text_.EndLine();
  }
  int column() const override {
    const_cast<StreamConsole*>(this)->Settle();
    return text_.column();
  }

  // A stream has no cursor: clearing and placing write nothing.
  void ClearScreen() override {}
  void PlaceCursor(int row, int column) override { Screen::CheckPlace(row, column); }

  void ShowProgress(int64_t n) override {
    Settle();
    if (discarded_) return text_.SkipProgress();
    text_.Progress(n);
  }
  void Finish() override {
    Settle();
    text_.Flush();
  }

 protected:
  // The lines are owed until kLines of them go to the writer at once.
  void TakeProgressRun(int64_t first, int64_t count) override {
    if (count <= 0) return;
    if (discarded_) {  // from here on every run that follows is only counted
      skipped_ = true;
      owed_end_ = EndOfRun(first, count);
      owed_room_ = NumbersFrom(owed_end_);
      return;
    }
    if (first != owed_end_) {  // lines counted between them are not shown
      CloseRun();
      if (owed_.size == Runs::kMost) HandOver();
      open_first_ = owed_end_ = first;
    }
    owed_end_ = EndOfRun(owed_end_, count);
    if (OwedLines() >= Runs::kLines) {
      CloseRun();
      HandOver();
    }
    owed_room_ =
        std::min(static_cast<uint64_t>(Runs::kLines - OwedLines()), NumbersFrom(owed_end_));
  }

 private:
  struct Run {
    int64_t first;
    int64_t count;
  };
  // The runs handed to the writer at once, up to kLines lines: a hand-over
  // costs the scan a lock, and a wake-up of the writer costs both threads
  // more, while the lines take the writer a fraction of the time they took
  // the scan.
  struct Runs {
    static constexpr int kMost = 128;
    static constexpr int64_t kLines = 16384;
    Run runs[kMost];
    int size = 0;
    int64_t lines = 0;
  };
  // The unit of memory that processors pass between them.
  static constexpr size_t kCacheLine = 64;
  // Hand-overs the writer may have waiting, and how many it waits for once
  // it has written all.
  static constexpr size_t kQueueSize = 16;
  static constexpr size_t kWakeAt = 4;

  // The owed lines: the runs in owed_, then the open run from open_first_ to
  // owed_end_.
  int64_t OwedLines() const { return owed_.lines + (owed_end_ - open_first_); }
  void CloseRun() {
    if (open_first_ == owed_end_) return;
    owed_.runs[owed_.size++] = {open_first_, owed_end_ - open_first_};
    owed_.lines += owed_end_ - open_first_;
    open_first_ = owed_end_;
  }

  // Passes the owed runs to the writer, or writes them here when no thread
  // can be had.
  void HandOver() {
    if (owed_.size == 0) return;
    const Runs runs = std::exchange(owed_, Runs{});
    if (dropped_) return;
    if (!writer_.joinable() && !StartWriter()) return Write(runs);
    if (!runs_->Put(runs)) dropped_ = true;  // the writer failed: its failure was thrown
  }
  void Write(const Runs& runs) {
    for (int i = 0; i < runs.size; ++i) text_.ProgressRun(runs.runs[i].first, runs.runs[i].count);
  }

  bool StartWriter() {
    runs_.emplace(kQueueSize, kWakeAt);
    try {
      writer_ = std::thread([this] { WriteHandedOver(); });
      return true;
    } catch (const std::system_error&) {
      return false;  // without a thread of their own the runs are written here
    }
  }

  // The writer's failure is thrown on the scan's thread, as a copy of its
  // own: the writer's is gone with it.
  void WriteHandedOver() {
    try {
      while (const std::optional<Runs> runs = runs_->Take()) Write(*runs);
    } catch (const Error& failure) {
      runs_->Cancel(std::make_exception_ptr(failure));
    } catch (...) {
      runs_->Cancel(std::current_exception());
    }
  }

  // Before anything else is shown: the runs handed over are written and the
  // writer has ended, so that it lives only while the scan hands them over (a
  // signal sent to the run then finds only the run's own thread, wherever
  // that holds signals off); then the owed lines are written here.
  void Settle() {
    if (discarded_) {
      if (skipped_) text_.SkipProgress();
      skipped_ = false;
      owed_room_ = 0;  // the next run is taken, and marks the skip again
      return;
    }
    if (writer_.joinable()) {
      runs_->Close();
      writer_.join();
      if (runs_->cancelled()) dropped_ = true;
      runs_->ThrowFailure();
    }
    CloseRun();
    if (owed_.size == 0) return;
    const Runs runs = std::exchange(owed_, Runs{});
    if (!dropped_) Write(runs);
  }

  // The writer writes the text while the scan counts lines into owed_end_
  // and owed_: each on memory of its own, for memory that one processor
  // writes costs the other one a wait at every look.
  alignas(kCacheLine) StreamText text_;
  alignas(kCacheLine) Runs owed_;
  int64_t open_first_ = 0;
  bool dropped_ = false;  // after the writer's failure, runs are dropped
  const bool discarded_;
  bool skipped_ = false;  // ProgressLines were skipped since the last Settle
  std::optional<Handoff<Runs>> runs_;
  std::thread writer_;
};

// Everything shown goes nowhere; the column stays at the line's start.
class SilentConsole final : public Console {
 public:
  void Put(std::string_view) override {}
  void EndLine() override {}
  int column() const override { return 0; }
  void ClearScreen() override {}
  void PlaceCursor(int, int) override {}
  void ShowProgress(int64_t) override {}
  void Finish() override {}

 protected:
  void TakeProgressRun(int64_t, int64_t) override {}
};

}  // namespace

std::unique_ptr<Console> Console::Silent() { return std::make_unique<SilentConsole>(); }

std::unique_ptr<Console> Console::ForStream(ByteSink& out) {
  return std::make_unique<StreamConsole>(out, false);
}

std::unique_ptr<Console> Console::ForDiscardedStream(ByteSink& out) {
  return std::make_unique<StreamConsole>(out, true);
}

}  // namespace quarl
