// What a run says on standard error beside its console: a warning as it
// meets the cause, and the line for a failure at its end. Where standard
// error is the screen the console draws on, the lines are held and shown on
// the console below the trailer, so that they do not break the screen; where
// that screen is larger than the terminal, whose last rows would not show
// them, they are written after the last frame instead, where the terminal
// scrolls.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "byte_io.h"
#include "console.h"

namespace quarl {

class RunMessages {
 public:
  // `stream` is standard error, or none; `screen` the console when standard
  // output and standard error are both terminals, else none.
  RunMessages(ByteSink* stream, Console* screen) : stream_(stream), screen_(screen) {}

  // One line, ending in LF.
  void Say(std::string_view line);
  // The trailer is on the screen: the lines held go below it, in the order
  // said, and every later line follows at once.
  void TrailerShown();
  // The console has drawn its last: lines held for a terminal too small for
  // the screen go below it.
  void ScreenFinished();
  // Every line said so far, shown or held, in order.
  const std::vector<std::string>& said() const { return said_; }

 private:
  void Show(std::string_view line);

  ByteSink* stream_;
  Console* screen_;
  bool trailer_shown_ = false;
  bool after_screen_ = false;  // the lines wait for the last frame
  std::vector<std::string> held_;
  std::vector<std::string> said_;
};

}  // namespace quarl
