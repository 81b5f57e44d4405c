#include "console.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "progress_line.h"
#include "simd.h"
#include "terminal_draw.h"

namespace quarl {

namespace {

// Where one thread sleeps until the other moves a counter on. The standard
// library's own wait on an atomic may miss the wake-up where the system has
// no futex (mingw-w64's looks at the counter, then sleeps on a condition
// variable that the waking side does not lock), and a run's two threads then
// sleep for ever; here the sleeper looks under the lock that the waking side
// takes before it wakes it.
class WakeUp {
 public:
  // Returns once the counter holds something else than `seen`.
  void Wait(const std::atomic<uint32_t>& counter, uint32_t seen) {
    sleepers_.fetch_add(1, std::memory_order_seq_cst);
    {
      std::unique_lock<std::mutex> lock(mutex_);
      while (counter.load(std::memory_order_seq_cst) == seen) moved_.wait(lock);
    }
    sleepers_.fetch_sub(1, std::memory_order_seq_cst);
  }
  // After a counter was moved on; costs a load while no one sleeps.
  void Wake() {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (sleepers_.load(std::memory_order_seq_cst) == 0) return;
    { std::lock_guard<std::mutex> lock(mutex_); }
    moved_.notify_all();
  }

 private:
  std::atomic<int> sleepers_{0};
  std::mutex mutex_;
  std::condition_variable moved_;
};

// Redirected output: the console text as a plain stream of lines.
//
// There the ProgressLines are most of what a run writes, some 33 bytes for
// every line of the log, so the runs of them that the scan hands over are
// made and written on a thread of their own while the scan reads on. The
// scan only queues a run; everything else the console is asked first waits
// until the queued runs are written, and the thread has ended, so the bytes
// come in the order they were shown. The buffer, the column and the progress text belong to that
// thread while runs are queued, and come back once it has written them all;
// the queue's counters hand them over. A failure of the sink on that thread
// is carried back and thrown by the next thing the console is asked; the
// thread then writes no more.
class StreamConsole final : public Console {
 public:
  explicit StreamConsole(ByteSink& out)
      : out_(out), buffer_(std::make_unique<char[]>(kBufferSize + kSlack)) {}
  ~StreamConsole() override { EndWriter(); }
  StreamConsole(const StreamConsole&) = delete;
  StreamConsole& operator=(const StreamConsole&) = delete;

  void Put(std::string_view bytes) override {
    WaitForRuns();
    Append(bytes);
    // Every byte takes a column here, control bytes too: the stream has no
    // screen that would show them otherwise.
    column_ += bytes.size();
  }
  void EndLine() override {
    WaitForRuns();
    Append("\r\n");
    column_ = 0;
  }
  int column() const override {
    const_cast<StreamConsole*>(this)->WaitForRuns();
    return static_cast<int>(std::min<size_t>(column_, INT_MAX));
  }

  // A stream has no cursor: clearing and placing write nothing.
  void ClearScreen() override {}
  void PlaceCursor(int row, int column) override { Screen::CheckPlace(row, column); }

  void ShowProgress(int64_t n) override {
    WaitForRuns();
    Progress(n);
  }
  void ShowProgressRun(int64_t first, int64_t count) override {
    if (count <= 0) return;
    if (!writer_.joinable() && !StartWriter()) return WriteProgressRun(first, count);
    Queue({first, count});
    TakeFailure();
  }

  void Finish() override {
    WaitForRuns();
    Flush();
  }

 private:
  static constexpr size_t kBufferSize = 64 * 1024;
  // Behind the buffer: the fixed-size copy of a ProgressLine may reach there.
  static constexpr size_t kSlack = ProgressText::kCopy;

  struct Run {
    int64_t first;
    int64_t count;  // kStop ends the writer
  };
  static constexpr int64_t kStop = -1;
  static constexpr uint32_t kQueueSize = 64;
  // Turns of the writer's wait for the next run before it sleeps: a scan
  // hands over a run for each block it reads, faster than a sleep and a
  // wake-up would take, and a writer that is awake costs the scan nothing.
  static constexpr int kSpins = 20000;

  bool StartWriter() {
    try {
      writer_ = std::thread([this] { WriteQueuedRuns(); });
      return true;
    } catch (const std::system_error&) {
      return false;  // without a thread of their own the runs are written here
    }
  }

  void Queue(Run run) {
    const uint32_t queued = queued_.load(std::memory_order_relaxed);
    for (uint32_t done; queued - (done = done_.load(std::memory_order_acquire)) == kQueueSize;) {
      wake_up_.Wait(done_, done);
    }
    queue_[queued % kQueueSize] = run;
    queued_.store(queued + 1, std::memory_order_release);
    wake_up_.Wake();
  }

  // On the writer's thread the console is the writer's, and waits for no one.
  void WaitForRuns() {
    if (writer_of_this_thread == this) return;
    EndWriter();
    TakeFailure();
  }
  // Once the runs are written the writer ends, so that it lives only while
  // the scan hands them over: a signal sent to the run then finds only the
  // run's own thread, wherever that holds signals off.
  void EndWriter() {
    if (!writer_.joinable()) return;
    Queue({0, kStop});
    writer_.join();
  }
  // The writer's failure is thrown once; the writer writes no more runs.
  void TakeFailure() {
    if (failure_thrown_ || !failure_.load(std::memory_order_acquire)) return;
    failure_thrown_ = true;
    std::rethrow_exception(failure_exception_);
  }

  void WriteQueuedRuns() {
    writer_of_this_thread = this;
    uint32_t done = done_.load(std::memory_order_relaxed);
    for (;;) {
      uint32_t queued = queued_.load(std::memory_order_acquire);
      for (int spin = 0; queued == done && spin < kSpins; ++spin) {
        std::this_thread::yield();
        queued = queued_.load(std::memory_order_acquire);
      }
      if (queued == done) {
        wake_up_.Wait(queued_, done);
        continue;
      }
      const Run run = queue_[done % kQueueSize];
      if (run.count == kStop) {
        done_.store(++done, std::memory_order_release);
        return;
      }
      // After a failure the runs are only taken, so that no one waits for
      // them; the failure is thrown to the one who shows them.
      if (!failure_.load(std::memory_order_relaxed)) {
        try {
          WriteProgressRun(run.first, run.count);
        } catch (...) {
          failure_exception_ = std::current_exception();
          failure_.store(true, std::memory_order_release);
        }
      }
      done_.store(++done, std::memory_order_release);
      wake_up_.Wake();
    }
  }

  void WriteProgressRun(int64_t first, int64_t count) {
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

  void Progress(int64_t n) {
    // At the start of a line the ProgressLine always fits, so it and its line
    // end are all there is to write. The copy has a fixed size, the largest a
    // line can be, and may reach into the room behind the buffer; only the
    // line's own bytes are kept.
    static_assert(ProgressText::kLongest <= Screen::kColumns);
    if (column_ != 0 || !progress_.ReadyFor(n) || fill_ + kSlack > kBufferSize) {
      return ShowProgressByRules(n);
    }
    const std::string_view line = progress_.WithLineEnd();
    std::memcpy(buffer_.get() + fill_, line.data(), kSlack);
    fill_ += line.size();
    progress_.PrepareNext();
  }

  // Placing the cursor leaves the stream's column as it was, so the width rule
  // may end the line before the ProgressLine; and a full buffer is written out
  // first.
  [[QUARL_NOINLINE]] void ShowProgressByRules(int64_t n) {
    PlaceCursor(kProgressRow, kProgressColumn);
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
  [[QUARL_NOINLINE]] void Flush() {
    if (fill_ == 0) return;
    out_.Write({buffer_.get(), fill_});
    fill_ = 0;
  }

  ByteSink& out_;
  std::unique_ptr<char[]> buffer_;
  size_t fill_ = 0;
  size_t column_ = 0;
  ProgressText progress_;
  // The runs handed to the writer, and how many it has written (both count
  // on past the queue's size and wrap around).
  Run queue_[kQueueSize] = {};
  std::atomic<uint32_t> queued_{0};
  std::atomic<uint32_t> done_{0};
  WakeUp wake_up_;  // for either counter
  std::atomic<bool> failure_{false};
  std::exception_ptr failure_exception_;  // the writer's, once failure_ is set
  bool failure_thrown_ = false;
  std::thread writer_;
  static thread_local const StreamConsole* writer_of_this_thread;
};

thread_local const StreamConsole* StreamConsole::writer_of_this_thread = nullptr;

// A terminal: the screen model takes every byte at once, and frames of it are
// drawn at a bounded rate, so that a scan of millions of lines costs the
// terminal a few frames a second rather than one ProgressLine per line.
class TerminalConsole final : public Console {
 public:
  TerminalConsole(Terminal& terminal, Clock& clock) : painter_(terminal), clock_(clock) {}

  void Put(std::string_view bytes) override { screen_.Write(bytes); }
  void EndLine() override {
    screen_.EndLine();
    DrawWhenDue();
  }
  int column() const override { return screen_.column() - 1; }

  void ClearScreen() override {
    screen_.Clear();
    painter_.Clear();
  }
  void PlaceCursor(int row, int column) override { screen_.PlaceCursor(row, column); }

  void ShowProgress(int64_t n) override {
    // From column 25 every ProgressLine fits in its row, so the width rule
    // never ends the line before it and the model takes it as it is.
    static_assert(kProgressColumn - 1 + ProgressText::kLongest <= Screen::kColumns);
    screen_.PlaceCursor(kProgressRow, kProgressColumn);
    screen_.WriteInRow(progress_.For(n));
    progress_.PrepareNext();
    EndLine();
  }
  void ShowProgressRun(int64_t first, int64_t count) override {
    // Each ProgressLine of the run overwrites the one before in the same
    // place, and nothing is drawn in between but frames that fall due: the
    // model ends as the last one leaves it, and a frame is looked for once.
    if (count <= 0) return;
    screen_.PlaceCursor(kProgressRow, kProgressColumn);
    screen_.WriteInRow(progress_.For(first + count - 1));
    progress_.PrepareNext();
    screen_.EndLine();
    lines_since_frame_ += count - 1;
    lines_until_look_ = std::max<int64_t>(0, lines_until_look_ - (count - 1));
    DrawWhenDue();
  }

  void Finish() override { Draw(); }

 private:
  // About 30 frames a second at most.
  static constexpr int64_t kFrameMillis = 33;
  // Lines shown between two looks at the clock while no frame is due, at
  // most: a look costs more than a ProgressLine, and a few hundred lines take
  // a fraction of a millisecond.
  static constexpr int kLinesPerLook = 256;

  // Every frame shows the whole model, so whatever is drawn after a run of
  // ProgressLines also shows the last of them. The first line after a frame
  // looks at the clock at once; after that the looks grow apart, up to one
  // every kLinesPerLook lines, but never further apart than all the lines
  // since the frame, so that lines that come slowly are still drawn soon.
  void DrawWhenDue() {
    ++lines_since_frame_;
    if (lines_until_look_ > 0) {
      --lines_until_look_;
      return;
    }
    if (clock_.NowMillis() - last_frame_ >= kFrameMillis) {
      Draw();
    } else {
      lines_until_look_ = std::min<int64_t>(lines_since_frame_, kLinesPerLook);
    }
  }
  void Draw() {
    painter_.Draw(screen_);
    last_frame_ = clock_.NowMillis();
    lines_since_frame_ = 0;
    lines_until_look_ = 0;
  }

  Screen screen_;
  FramePainter painter_;
  Clock& clock_;
  int64_t last_frame_ = INT64_MIN / 2;  // the first change is drawn at once
  int64_t lines_since_frame_ = 0;
  int64_t lines_until_look_ = 0;
  ProgressText progress_;
};

}  // namespace

std::unique_ptr<Console> Console::ForStream(ByteSink& out) {
  return std::make_unique<StreamConsole>(out);
}

std::unique_ptr<Console> Console::ForTerminal(Terminal& terminal, Clock& clock) {
  return std::make_unique<TerminalConsole>(terminal, clock);
}

}  // namespace quarl
