#include "messages.h"

#include "print.h"

namespace quarl {

void RunMessages::Say(std::string_view line) {
  said_.emplace_back(line);
  if (screen_ == nullptr) {
    if (stream_ != nullptr) stream_->Write(line);
  } else if (trailer_shown_ && !after_screen_) {
    Show(line);
  } else {
    held_.emplace_back(line);
  }
}

void RunMessages::TrailerShown() {
  trailer_shown_ = true;
  after_screen_ = screen_ != nullptr && screen_->Clipped();
  if (after_screen_) return;
  for (const std::string& line : held_) Show(line);
  held_.clear();
}

void RunMessages::ScreenFinished() {
  if (!after_screen_ || held_.empty() || stream_ == nullptr) return;
  // The terminal's cursor stands on a row that shows the screen's text: the
  // lines begin below it.
  stream_->Write("\n");
  for (const std::string& line : held_) stream_->Write(line);
  held_.clear();
}

// Written like any console text where the cursor stands, then a line end.
void RunMessages::Show(std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  WriteText(*screen_, line);
  EndLine(*screen_);
}

}  // namespace quarl
