#include "console.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "error.h"
#include "terminal_draw.h"

namespace quarl {

// ---------------------------------------------------------------------------
// The screen model

Screen::Screen() { Clear(); }

void Screen::Clear() {
  std::memset(cells_, ' ', sizeof cells_);
  row_ = 1;
  column_ = 1;
}

namespace {

// A place off the screen is the caller's mistake, on a stream as on the screen.
void CheckPlace(int row, int column) {
  if (row < 1 || row > Screen::kRows || column < 1 || column > Screen::kColumns)
    throw Error(err::kIllegalCall);
}

}  // namespace

void Screen::PlaceCursor(int row, int column) {
  CheckPlace(row, column);
  row_ = row;
  column_ = column;
}

void Screen::Put(unsigned char byte) {
  // Column 81 means the last byte filled the row; the wrap waits for the next one.
  if (column_ > kColumns) NextRow();
  cells_[row_ - 1][column_ - 1] = byte;
  ++column_;
}

void Screen::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    if (column_ > kColumns) NextRow();
    const size_t room = static_cast<size_t>(kColumns - column_ + 1);
    const size_t count = std::min(room, bytes.size());
    std::memcpy(&cells_[row_ - 1][column_ - 1], bytes.data(), count);
    column_ += static_cast<int>(count);
    bytes.remove_prefix(count);
  }
}

void Screen::WriteInRow(std::string_view bytes) {
  unsigned char* const cell = &cells_[row_ - 1][column_ - 1];
  const size_t size = bytes.size();
  if (size >= 16 && size <= 48) {
    // Stores of 16 bytes that may overlap, in place of a copy of any length:
    // a ProgressLine goes in this way for every line of the log.
    std::memcpy(cell, bytes.data(), 16);
    if (size > 32) std::memcpy(cell + 16, bytes.data() + 16, 16);
    std::memcpy(cell + size - 16, bytes.data() + size - 16, 16);
  } else {
    std::memcpy(cell, bytes.data(), size);
  }
  column_ += static_cast<int>(size);
}

void Screen::EndLine() { NextRow(); }

void Screen::NextRow() {
  column_ = 1;
  if (row_ < kRows) {
    ++row_;
    return;
  }
  std::memmove(cells_[0], cells_[1], sizeof cells_ - sizeof cells_[0]);
  std::memset(cells_[kRows - 1], ' ', sizeof cells_[0]);
}

std::string Screen::RowText(int row) const {
  return std::string(reinterpret_cast<const char*>(cells_[row - 1]), kColumns);
}

namespace {

constexpr int kProgressRow = 10;
constexpr int kProgressColumn = 25;

// The ProgressLine, kept as one text whose number part is rewritten in place:
// the scan redraws it for every line of the log, nearly always with the number
// one above the last. The text for that number is made ready once the last
// line has been used, so that the line is there at once when it is asked for.
class ProgressText {
  static constexpr std::string_view kLead = "  *  Processing line ";
  static constexpr std::string_view kTail = "*  ";
  static constexpr ptrdiff_t kField = 7;

 public:
  ProgressText() {
    std::memcpy(text_, kLead.data(), kLead.size());
    Format(1);
  }

  // Whether the text shows n already.
  bool ReadyFor(int64_t n) const { return n == ready_; }
  // The line for n, followed in memory by CR LF; valid until PrepareNext.
  std::string_view For(int64_t n) {
    if (n != ready_) Format(n);
    return {text_, size_};
  }
  // The line of the last For and its CR LF.
  std::string_view WithLineEnd() const { return {text_, size_ + 2}; }
  // Makes the line ready for the number one above the last For.
  void PrepareNext() {
    // Mostly only the last digit changes. (The one compare asks for a number
    // from 0 to one below the largest.)
    if (static_cast<uint64_t>(ready_) < INT64_MAX && text_[digits_end_ - 1] != '9') {
      ++text_[digits_end_ - 1];
      ++ready_;
      return;
    }
    PrepareNextByDigits();
  }

  // How many lines from the one the text shows on differ from it only in the
  // last digit: up to 10. None for a negative number.
  int64_t LinesByLastDigit() const {
    if (ready_ < 0) return 0;
    return std::min<int64_t>('9' - text_[digits_end_ - 1] + 1, INT64_MAX - ready_);
  }
  // Writes the lines for k numbers from the one the text shows on, k at most
  // LinesByLastDigit(), each with its CR LF, as fixed-size copies that may
  // reach kCopy bytes past the last line's start; returns the end of the
  // last. The text then shows the number after them.
  static constexpr size_t kCopy = 48;
  char* WriteRun(char* out, int64_t k) {
    const size_t size = size_ + 2;
#ifdef __SSE2__
    // The lines differ in one byte, so they are made in registers: one added
    // to that byte of the copy for each line.
    auto load = [](const char* from) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    };
    const char* const one = kOneAt.data() + (kCopy - (digits_end_ - 1));
    __m128i a = load(text_), b = load(text_ + 16), c = load(text_ + 32);
    const __m128i one_a = load(one), one_b = load(one + 16), one_c = load(one + 32);
    for (int64_t i = 0; i < k; ++i) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), a);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), b);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), c);
      out += size;
      a = _mm_add_epi8(a, one_a);
      b = _mm_add_epi8(b, one_b);
      c = _mm_add_epi8(c, one_c);
    }
#else
    for (int64_t i = 0; i < k; ++i) {
      std::memcpy(out, text_, kCopy);
      out[digits_end_ - 1] = static_cast<char>(out[digits_end_ - 1] + i);
      out += size;
    }
#endif
    // Then the text for the next number: a carry into the tens is made here,
    // as every tenth line needs it.
    char* const digit = text_ + digits_end_ - 1;
    const char last = static_cast<char>(*digit + (k - 1));
    if (last != '9') {
      *digit = static_cast<char>(last + 1);
      ready_ += k;
    } else if (digit[-1] >= '0' && digit[-1] < '9') {
      *digit = '0';
      ++digit[-1];
      ready_ += k;
    } else {
      *digit = last;
      ready_ += k - 1;
      PrepareNextByDigits();
    }
    return out;
  }

  // The longest line: the lead, a sign and 19 digits, and the tail.
  static constexpr size_t kLongest = kLead.size() + 1 + 19 + kTail.size();

 private:
  // A carry, a number that needs one more digit, or a negative number.
  [[gnu::noinline]] void PrepareNextByDigits() {
    if (ready_ == INT64_MAX) return;
    if (ready_ >= 0 && Increment()) {
      ++ready_;
    } else {
      Format(ready_ + 1);
    }
  }

  // Adds one to the digits, in place; false when that needs one more digit,
  // which may move the tail.
  bool Increment() {
    for (char* digit = text_ + digits_end_ - 1; digit > text_ + kLead.size(); --digit) {
      if (*digit != '9') {
        ++*digit;
        return true;
      }
      *digit = '0';
    }
    return false;
  }

  [[gnu::noinline]] void Format(int64_t n) {
    char* out = text_ + kLead.size();
    char* const number = out;
    if (n >= 0) *out++ = ' ';  // the sign position
    out = std::to_chars(out, text_ + sizeof text_, n).ptr;
    digits_end_ = static_cast<size_t>(out - text_);
    // The number and its blanks fill a field of 7; a longer number just makes
    // the line longer.
    for (ptrdiff_t length = out - number; length < kField; ++length) *out++ = ' ';
    std::memcpy(out, kTail.data(), kTail.size());
    out += kTail.size();
    size_ = static_cast<size_t>(out - text_);
    std::memcpy(out, "\r\n", 2);
    ready_ = n;
  }

  // A one at kOneAt[kCopy] amid zeros: from kOneAt + kCopy - i, the kCopy
  // bytes that add one to byte i of a copy.
  static constexpr std::array<char, 2 * kCopy> kOneAt = [] {
    std::array<char, 2 * kCopy> bytes{};
    bytes[kCopy] = 1;
    return bytes;
  }();

  int64_t ready_ = 0;      // the number the text shows
  size_t digits_end_ = 0;  // just after its last digit
  size_t size_ = 0;        // of the line without its CR LF
  // The longest line, its CR LF, and room for a copy of a fixed size.
  char text_[64] = {};
  static_assert(kLongest + 2 <= kCopy && kCopy <= sizeof text_);
};

// Redirected output: the console text as a plain stream of lines.
class StreamConsole final : public Console {
 public:
  explicit StreamConsole(ByteSink& out)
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

  // A stream has no cursor: clearing and placing write nothing.
  void ClearScreen() override {}
  void PlaceCursor(int row, int column) override { CheckPlace(row, column); }

  void ShowProgress(int64_t n) override { Progress(n); }
  void ShowProgressRun(int64_t first, int64_t count) override {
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

  void Finish() override { Flush(); }

 private:
  static constexpr size_t kBufferSize = 64 * 1024;
  // Behind the buffer: the fixed-size copy of a ProgressLine may reach there.
  static constexpr size_t kSlack = ProgressText::kCopy;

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
  [[gnu::noinline]] void ShowProgressByRules(int64_t n) {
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
  [[gnu::noinline]] void Flush() {
    if (fill_ == 0) return;
    out_.Write({buffer_.get(), fill_});
    fill_ = 0;
  }

  ByteSink& out_;
  std::unique_ptr<char[]> buffer_;
  size_t fill_ = 0;
  size_t column_ = 0;
  ProgressText progress_;
};

// A terminal: the screen model takes every byte at once, and frames of it are
// drawn at a bounded rate, so that a scan of millions of lines costs the
// terminal a few frames a second rather than one ProgressLine per line.
class TerminalConsole final : public Console {
 public:
  TerminalConsole(Terminal& terminal, Clock& clock) : painter_(terminal), clock_(clock) {}

  void Put(std::string_view bytes) override {
    screen_.Write(bytes);
    changed_ = true;
  }
  void EndLine() override {
    screen_.EndLine();
    changed_ = true;
    DrawWhenDue();
  }
  int column() const override { return screen_.column() - 1; }

  void ClearScreen() override {
    screen_.Clear();
    painter_.Clear();
    changed_ = false;  // the cleared terminal and the cleared model agree
  }
  void PlaceCursor(int row, int column) override {
    screen_.PlaceCursor(row, column);
    changed_ = true;
  }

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
    changed_ = true;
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
    changed_ = false;
    lines_since_frame_ = 0;
    lines_until_look_ = 0;
  }

  Screen screen_;
  FramePainter painter_;
  Clock& clock_;
  bool changed_ = false;
  int64_t last_frame_ = INT64_MIN / 2;  // the first change is drawn at once
  int64_t lines_since_frame_ = 0;
  int64_t lines_until_look_ = 0;
  ProgressText progress_;
};

constexpr std::string_view kRule =
    "==============================================================================";
static_assert(kRule.size() == 78);

void Line(Console& console, std::string_view text) {
  WriteText(console, text);
  EndLine(console);
}

void LabelledLine(Console& console, std::string_view label, std::string_view item) {
  // Two items: an item that does not fit beside its label starts the next row.
  WriteText(console, label);
  WriteText(console, item);
  EndLine(console);
}

}  // namespace

std::unique_ptr<Console> Console::ForStream(ByteSink& out) {
  return std::make_unique<StreamConsole>(out);
}

std::unique_ptr<Console> Console::ForTerminal(Terminal& terminal, Clock& clock) {
  return std::make_unique<TerminalConsole>(terminal, clock);
}

// ---------------------------------------------------------------------------
// The lines of a run

void ShowBanner(Console& console) { Line(console, "QUARL by Quillbrook"); }

void ShowRunInfo(Console& console, std::string_view bbs_name, std::string_view log_path,
                 std::string_view bulletin_base) {
  LabelledLine(console, "BBS NAME   : ", bbs_name);
  LabelledLine(console, "SCANNING   : ", log_path);
  std::string files;
  files.append(bulletin_base).append(".SCR and ").append(bulletin_base).append(".BBS");
  LabelledLine(console, "WRITING TO : ", files);
}

void ShowAllAreas(Console& console) { Line(console, "Including all file areas."); }

void ShowAreaLine(Console& console, std::string_view entry) {
  LabelledLine(console, "EXCLUDING AREA: ", entry);
}

// ---------------------------------------------------------------------------
// The error report

std::string_view ErrorText(int number) {
  switch (number) {
    case 52:
      return "Bad file name.";
    case 53:
      return "File not found.";
    case 57:
      return "Device I/O error.";
    case 64:
      return "Bad File Name.";  // the capitals are the message's own, not a slip
    case 68:
      return "Device unavailable.";
    case 71:
      return "Drive not ready.";
    default:
      return "An unexpected FATAL error has occurred.";
  }
}

namespace {

// The usage screen from its third line on, then the trailer.
void ShowUsageAfterErrorLine(Console& console) {
  EndLine(console);
  Line(console, "* Command Format:");
  Line(console, "QUARL <activity log> <bulletin>");
  EndLine(console);
  Line(console, "* Example:");
  Line(console, "QUARL D:\\WILDCAT!\\ACTIVITY.LOG C:\\BULLETINS\\BULL#1");
  EndLine(console);
  Line(console, "* NOTE:  Both .SCR and .BBS files are created, DO NOT include the suffix");
  Line(console, "in the bulletin file name!  QUARL.CFG FILE IS REQUIRED!  The first line");
  Line(console, "should be the BBS NAME.  Subsequent lines should be the file areas to be");
  Line(console, "EXCLUDED (both area letter and area description, each on separate lines.)");
  Line(console, "Master SySop (security level [1000]) transfers are excluded from list.");
  EndLine(console);
  Line(console, "*  Example file 'QUARL.CFG':");
  Line(console, "Brackenholmsby                 <-- up to 38 characters");
  Line(console, "[X]                            <-- include brackets!");
  Line(console, "ADULT                          <-- must be EXACTLY as in area description");
  Line(console, "[R]");
  Line(console, "Personal File Area");
  ShowTrailer(console);
}

}  // namespace

void ShowUsage(Console& console, int number, std::string_view error_text) {
  Line(console, kRule);
  WriteText(console, "* ERROR: ");
  WriteNumber(console, number);
  WriteText(console, std::string("-- ").append(error_text));
  EndLine(console);
  ShowUsageAfterErrorLine(console);
}

void ShowHelp(Console& console) {
  Line(console, kRule);
  ShowUsageAfterErrorLine(console);
}

void ShowTrailer(Console& console) {
  Line(console, kRule);
  Line(console,
       std::string("Written by Quillbrook ==> Brackenholmsby BBS ").append(kCreditContact));
}

}  // namespace quarl
