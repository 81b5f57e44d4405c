// What the run shows on the console as text: the banner and the lines that
// name the board, the files and the areas; the error report with its usage
// screen; the trailer; and the line for a failure while the files close.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "console.h"

namespace quarl {

void ShowBanner(Console& console);
// The board, the log, and the bulletin files the run writes, joined by " and ".
void ShowRunInfo(Console& console, std::string_view bbs_name, std::string_view log_path,
                 std::span<const std::string> bulletin_files);
void ShowAllAreas(Console& console);
void ShowAreaLine(Console& console, std::string_view entry);

// The text shown after an error number on the error line.
std::string_view ErrorText(int number);
// The 21 lines of the usage screen with its error line, then the trailer.
void ShowUsage(Console& console, int number, std::string_view error_text);
// The usage screen without its error line, then the trailer: what was asked for.
void ShowHelp(Console& console);
// The closing rule and the credit line, which ends with the maker's contact.
void ShowTrailer(Console& console);
inline constexpr std::string_view kCreditContact = "<quillbrook@brackenholmsby.example>";

// The one console line for a failure while the files are closed, when the
// error report is over and cannot be shown again; then, where there is a
// key to wait for, the prompt for it.
void ShowCloseFailure(Console& console, int number, const std::function<void()>& wait_for_key);

}  // namespace quarl
