/*
 * Checks which of two sinks a line reaches, and when. The tests stand in for the run: they give
 * lines to Say before and after TrailerShown, then compare the standard error sink with what the
 * console drew. The three settings are no console, a console over a plain stream, and a console on
 * a small terminal, where ScreenFinished writes what is still held.
 */
#include "messages.h"

#include <gtest/gtest.h>

#include <memory>

namespace quarl {
namespace {

TEST(RunMessagesTest, WithoutAScreenEachLineGoesToStandardErrorAtOnce) {
  StringSink error;
  RunMessages messages(&error, nullptr);
  messages.Say("quarl: warning: first\n");
  EXPECT_EQ(error.data, "quarl: warning: first\n");
  messages.Say("quarl: second\n");
  // Without a console nothing has been held, so this call finds no line to show and the null
  // console is not used. The third line goes straight to the stream as before.
  messages.TrailerShown();
  messages.Say("quarl: third\n");
  EXPECT_EQ(error.data, "quarl: warning: first\nquarl: second\nquarl: third\n");
  RunMessages nowhere(nullptr, nullptr);
  nowhere.Say("lost\n");  // no standard error: nothing, and no failure
}

TEST(RunMessagesTest, OnTheScreenTheyAreHeldUntilTheTrailerAndShownBelowIt) {
  StringSink error, screen;
  std::unique_ptr<Console> console = Console::ForStream(screen);
  RunMessages messages(&error, console.get());
  messages.Say("quarl: warning: QUARL.CFG: line 2 is blank and leaves out every transfer\n");
  messages.Say("quarl: warning: QUARL.CFG: line 5 is blank and leaves out every transfer\n");
  WriteText(*console, "the trailer");
  EndLine(*console);
  console->Finish();
  // Both warnings are still held: Say draws on the console only once TrailerShown has run.
  EXPECT_EQ(screen.data, "the trailer\r\n");
  messages.TrailerShown();
  messages.Say("quarl: QUARL.CFG: No such file or directory (error 53)\n");
  console->Finish();
  EXPECT_EQ(screen.data,
            "the trailer\r\n"
            "quarl: warning: QUARL.CFG: line 2 is blank and leaves out every transfer\r\n"
            "quarl: warning: QUARL.CFG: line 5 is blank and leaves out every transfer\r\n"
            "quarl: QUARL.CFG: No such file or directory (error 53)\r\n");
  EXPECT_EQ(error.data, "");  // the screen is standard error's, so nothing is said twice
}

// A screen larger than its terminal would hide the lines below the trailer:
// they are written after the last frame, from a line of their own.
TEST(RunMessagesTest, ForATerminalSmallerThanTheScreenTheyFollowTheLastFrame) {
  class Small : public Terminal {
   public:
    void Write(std::string_view bytes) override { shown.append(bytes); }
    // The size makes the screen count as clipped, which TrailerShown asks once and remembers.
    void Size(int* rows, int* columns) override {
      *rows = 20;
      *columns = 60;
    }
    std::string shown;
  } terminal;
  class Still : public Clock {
   public:
    // The first reading is 1000 and each later one a second more, so time passes without a wait.
    int64_t NowMillis() override { return now += 1000; }
    int64_t now = 0;
  } clock;
  StringSink error;
  std::unique_ptr<Console> console = Console::ForTerminal(terminal, clock);
  console->ClearScreen();
  RunMessages messages(&error, console.get());
  messages.Say("quarl: warning: QUARL.CFG: line 2 is blank and leaves out every transfer\n");
  WriteText(*console, "the trailer");
  EndLine(*console);
  messages.TrailerShown();
  // Held behind the first line, although the trailer is shown, because the clipped screen was
  // noted one call earlier.
  messages.Say("quarl: LOG: No such file or directory (error 53)\n");
  console->Finish();
  EXPECT_EQ(error.data, "");
  const std::string frames = terminal.shown;
  messages.ScreenFinished();
  EXPECT_EQ(terminal.shown, frames);  // the screen is as it was
  EXPECT_EQ(error.data,
            "\nquarl: warning: QUARL.CFG: line 2 is blank and leaves out every transfer\n"
            "quarl: LOG: No such file or directory (error 53)\n");
  const std::string once = error.data;
  // The first call emptied the held lines, so this one returns before it writes even the leading
  // line end.
  messages.ScreenFinished();  // once only
  EXPECT_EQ(error.data, once);
}

}  // namespace
}  // namespace quarl
