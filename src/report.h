// What the run shows on the console as text: the banner and the lines that
// name the board, the files and the areas; the error report with its usage
// screen; the trailer; and the line for a failure while the files close.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "console.h"
#include "options.h"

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
// The closing rule and the credit line, which ends with the maker's contact.
void ShowTrailer(Console& console);
inline constexpr std::string_view kCreditContact = "<quillbrook@brackenholmsby.example>";

// The one console line for a failure while the files are closed, when the
// error report is over and cannot be shown again.
void ShowCloseFailure(Console& console, int number);
// The prompt for a key, and the wait for it, where there is a key to wait for.
void WaitForKeyPrompt(Console& console, const std::function<void()>& wait_for_key);

// ---------------------------------------------------------------------------
// What goes to standard output and standard error as plain lines

// The help that --help writes to standard output: LF line ends, at most 80
// columns, no control sequence. It points to the manual: on Windows the text
// file QUARL.TXT, elsewhere quarl(1); and it names "/?" on Windows.
std::string HelpText(bool windows);
// The line on standard error for options that make no run, with its LF.
std::string UsageErrorLine(Options::Fault fault, std::string_view culprit);
// The line on standard error for the empty command line, with its LF.
std::string NoFileLine();
// The warning for line `line_number` of the configuration `file` (the board
// name is line 1, and the file is named as WithoutControls shows it),
// which is blank and so leaves out every transfer, with its LF.
std::string BlankEntryWarning(std::string_view file, int64_t line_number);
// `text` with each byte below 32, and 127, written as \xHH: one line with
// no control code.
std::string WithoutControls(std::string_view text);

}  // namespace quarl
