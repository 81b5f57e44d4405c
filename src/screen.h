// The 25 x 80 text screen as a model in memory, and the two things of the
// system it is shown through: the terminal and a clock for the redraw rate.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quarl {

// The screen: rows 1 to 24 are the text area that clearing blanks and that
// scrolls; row 25 is never touched. The cursor column runs to 81, the state
// right after a byte went into column 80.
class Screen {
 public:
  static constexpr int kRows = 24;
  static constexpr int kColumns = 80;
  // A place off the screen is the caller's mistake, on a stream as on the
  // screen: an illegal call.
  static void CheckPlace(int row, int column);

  Screen();
  void Clear();
  void PlaceCursor(int row, int column);
  void Put(unsigned char byte);
  void Write(std::string_view bytes);  // Put for each byte, a row at a time
  // Write for bytes that fit in the rest of the cursor's row.
  void WriteInRow(std::string_view bytes);
  void EndLine();
  int row() const { return row_; }
  int column() const { return column_; }
  unsigned char At(int row, int column) const { return cells_[row - 1][column - 1]; }
  std::string RowText(int row) const;  // the row's 80 bytes

 private:
  void NextRow();
  unsigned char cells_[kRows][kColumns];
  int row_ = 1;
  int column_ = 1;
};

// Standard output when it is a terminal.
class Terminal {
 public:
  virtual ~Terminal() = default;
  virtual void Write(std::string_view bytes) = 0;
  virtual void Size(int* rows, int* columns) = 0;
};

// A monotonic clock in milliseconds, for the redraw rate.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t NowMillis() = 0;
};

}  // namespace quarl
