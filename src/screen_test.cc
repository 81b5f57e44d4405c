/*
 * Checks the screen model on its own: where each byte lands, when a full row wraps, when the text
 * area of 24 rows by 80 columns scrolls, and what clearing and placing the cursor change. Each
 * test makes its own Screen, writes to it mostly through PutText or FillRows, then reads back rows
 * and cursor, both counted from 1. The tests share no state, so they can run in any order.
 */
#include "screen.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "checks_test_util.h"
#include "console_test_util.h"

namespace quarl {
namespace {

using console_expected::ScreenRow;
using testing_util::ErrorOf;

// ---------------------------------------------------------------------------
// The screen model on its own

void PutText(Screen& screen, const std::string& text) {
  // The cast keeps bytes from 128 up from turning negative where char is signed.
  for (char c : text) screen.Put(static_cast<unsigned char>(c));
}

TEST(ScreenTest, StartsBlankWithTheCursorHome) {
  Screen screen;
  EXPECT_EQ(screen.row(), 1);
  EXPECT_EQ(screen.column(), 1);
  for (int row = 1; row <= 24; ++row) EXPECT_EQ(screen.RowText(row), std::string(80, ' '));
}

TEST(ScreenTest, ALineOfEightyIsFollowedDirectlyByTheNext) {
  Screen screen;
  PutText(screen, std::string(80, 'a'));
  EXPECT_EQ(screen.row(), 1);
  EXPECT_EQ(screen.column(), 81);  // waiting after column 80, not yet wrapped
  // The line end takes up the pending wrap: had column 81 already become row 2, this would leave
  // row 2 blank and put "b" on row 3.
  screen.EndLine();
  EXPECT_EQ(screen.row(), 2);
  EXPECT_EQ(screen.column(), 1);
  PutText(screen, "b");
  EXPECT_EQ(screen.RowText(1), std::string(80, 'a'));
  EXPECT_EQ(screen.RowText(2), ScreenRow("b"));
  EXPECT_EQ(screen.RowText(3), std::string(80, ' '));
}

TEST(ScreenTest, AByteAfterColumnEightyGoesToTheNextRow) {
  Screen screen;
  PutText(screen, std::string(80, 'a') + "bc");
  EXPECT_EQ(screen.RowText(1), std::string(80, 'a'));
  EXPECT_EQ(screen.RowText(2), ScreenRow("bc"));
  EXPECT_EQ(screen.row(), 2);
  EXPECT_EQ(screen.column(), 3);
}

// Rows 1 to 24 hold "row 1" ... "row 24".
void FillRows(Screen& screen) {
  for (int row = 1; row <= 24; ++row) {
    PutText(screen, "row " + std::to_string(row));
    // No line end after row 24, which would scroll "row 1" away; the cursor stays behind the text,
    // at column 7.
    if (row < 24) screen.EndLine();
  }
}

TEST(ScreenTest, ALineEndOnRowTwentyFourScrollsTheTextArea) {
  Screen screen;
  FillRows(screen);
  EXPECT_EQ(screen.row(), 24);
  screen.EndLine();
  EXPECT_EQ(screen.row(), 24);
  EXPECT_EQ(screen.column(), 1);
  for (int row = 1; row <= 23; ++row)
    EXPECT_EQ(screen.RowText(row), ScreenRow("row " + std::to_string(row + 1)));
  EXPECT_EQ(screen.RowText(24), std::string(80, ' '));
}

TEST(ScreenTest, WrappingOnRowTwentyFourScrollsToo) {
  Screen screen;
  FillRows(screen);
  // The 74 dots fill columns 7 to 80, so "z" is the first byte that has to wrap.
  PutText(screen, std::string(80 - 6, '.') + "z");  // "row 24" has 6 bytes
  EXPECT_EQ(screen.RowText(1), ScreenRow("row 2"));
  EXPECT_EQ(screen.RowText(23), "row 24" + std::string(74, '.'));
  EXPECT_EQ(screen.RowText(24), ScreenRow("z"));
  EXPECT_EQ(screen.row(), 24);
  EXPECT_EQ(screen.column(), 2);
}

TEST(ScreenTest, WritingATextIsWritingEachOfItsBytes) {
  std::string text;
  // The pattern repeats after 90 bytes, not 80, so neighbouring full rows differ and a row put in
  // the wrong place shows.
  for (int i = 0; i < 300; ++i) text += static_cast<char>('!' + i % 90);
  Screen by_byte;
  Screen at_once;
  for (Screen* screen : {&by_byte, &at_once}) {
    FillRows(*screen);
    screen->PlaceCursor(22, 70);
  }
  PutText(by_byte, text);
  at_once.Write(text);
  for (int row = 1; row <= 24; ++row) EXPECT_EQ(at_once.RowText(row), by_byte.RowText(row));
  EXPECT_EQ(at_once.row(), by_byte.row());
  EXPECT_EQ(at_once.column(), by_byte.column());
  // 11 + 80 + 80 + 80 + 49 bytes from row 22, column 70: two rows scrolled away
  EXPECT_EQ(at_once.RowText(1), ScreenRow("row 3"));
  // The first four rows take 11 + 3 * 80 = 251 bytes; the 49 left end in column 49, with the
  // cursor at 50.
  EXPECT_EQ(at_once.RowText(24), ScreenRow(text.substr(251)));
  EXPECT_EQ(at_once.row(), 24);
  EXPECT_EQ(at_once.column(), 50);
}

TEST(ScreenTest, ClearBlanksEveryRowAndHomesTheCursor) {
  Screen screen;
  FillRows(screen);
  screen.Clear();
  EXPECT_EQ(screen.row(), 1);
  EXPECT_EQ(screen.column(), 1);
  for (int row = 1; row <= 24; ++row) EXPECT_EQ(screen.RowText(row), std::string(80, ' '));
}

TEST(ScreenTest, TextAfterPlacingTheCursorReplacesOnlyTheCellsItCovers) {
  Screen screen;
  FillRows(screen);
  screen.PlaceCursor(10, 3);
  EXPECT_EQ(screen.row(), 10);
  EXPECT_EQ(screen.column(), 3);
  PutText(screen, "XY");
  // Columns 3 and 4 of "row 10" were "w" and the blank.
  EXPECT_EQ(screen.RowText(10), ScreenRow("roXY10"));
  EXPECT_EQ(screen.RowText(9), ScreenRow("row 9"));
  EXPECT_EQ(screen.At(10, 4), 'Y');
}

TEST(ScreenTest, APlaceOffTheScreenIsAnIllegalCall) {
  Screen screen;
  for (auto [row, column] : {std::pair{0, 1}, {25, 1}, {1, 0}, {1, 81}, {-1, 5}})
    EXPECT_EQ(ErrorOf([&] { screen.PlaceCursor(row, column); }), 5) << row << "," << column;
  // The refused calls must not have moved the cursor.
  EXPECT_EQ(screen.row(), 1);
  EXPECT_EQ(screen.column(), 1);
}

}  // namespace
}  // namespace quarl
