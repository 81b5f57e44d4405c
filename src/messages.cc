#include "messages.h"

#include "print.h"

namespace quarl {

void RunMessages::Say(std::string_view line) {
  if (screen_ == nullptr) {
    if (stream_ != nullptr) stream_->Write(line);
  } else if (trailer_shown_) {
    Show(line);
  } else {
    held_.emplace_back(line);
  }
}

void RunMessages::TrailerShown() {
  trailer_shown_ = true;
  for (const std::string& line : held_) Show(line);
  held_.clear();
}

// Written like any console text where the cursor stands, then a line end.
void RunMessages::Show(std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  WriteText(*screen_, line);
  EndLine(*screen_);
}

}  // namespace quarl
