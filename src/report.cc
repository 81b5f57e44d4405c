/*
 * Turns the events and failures of a run into text along two paths. The Show functions and
 * WaitForKeyPrompt write to a Console row by row through the small helpers Line, LabelledLine and
 * ErrorLine, while the functions of the last section return finished strings and touch no console.
 * An error number reaches the screen through ErrorText or with a text the caller brings, and
 * ShowUsage ends by drawing the trailer itself. Nothing is kept between calls, so the order of the
 * rows on the screen is the order in which the caller makes the calls.
 */
#include "report.h"

#include "error.h"

namespace quarl {

namespace {

// ShowUsage opens with this rule and ShowTrailer closes with it, so one constant keeps both the
// same width. The assertion below stops the build if an edit changes its length.
constexpr std::string_view kRule =
    "==============================================================================";
static_assert(kRule.size() == 78);

void Line(Console& console, std::string_view text) {
  WriteText(console, text);
  EndLine(console);
}

// Label and item must stay two separate writes; joined into one string they would be a single item
// and could no longer part at the row's end.
void LabelledLine(Console& console, std::string_view label, std::string_view item) {
  // Two items: an item that does not fit beside its label starts the next row.
  WriteText(console, label);
  WriteText(console, item);
  EndLine(console);
}

void ErrorLine(Console& console, int number, std::string_view error_text) {
  WriteText(console, "* ERROR: ");
  WriteNumber(console, number);
  // Dashes and text are joined first, so that they go out as one item after the number.
  WriteText(console, std::string("-- ").append(error_text));
  EndLine(console);
}

}  // namespace

// ---------------------------------------------------------------------------
// The lines of a run

void ShowBanner(Console& console) { Line(console, "QUARL by Quillbrook"); }

void ShowRunInfo(Console& console, std::string_view bbs_name, std::string_view log_path,
                 std::span<const std::string> bulletin_files) {
  LabelledLine(console, "BBS NAME   : ", bbs_name);
  LabelledLine(console, "SCANNING   : ", log_path);
  std::string files;
  // The separator goes in before a name once something has been collected: "A.SCR" and "A.BBS"
  // give "A.SCR and A.BBS", one name stands alone, and an empty list leaves only the label.
  for (const std::string& file : bulletin_files) {
    if (!files.empty()) files.append(" and ");
    files.append(file);
  }
  LabelledLine(console, "WRITING TO : ", files);
}

void ShowAllAreas(Console& console) { Line(console, "Including all file areas."); }

void ShowAreaLine(Console& console, std::string_view entry) {
  LabelledLine(console, "EXCLUDING AREA: ", entry);
}

// ---------------------------------------------------------------------------
// The error report

std::string_view ErrorText(int number) {
  // The views point to string literals, so a caller may keep them. Numbers without a case of their
  // own, zero and negative ones included, get the general text, so there is always something to
  // show.
  switch (number) {
    case err::kBadFileName:
      return "Bad file name.";
    case err::kFileNotFound:
      return "File not found.";
    case err::kDeviceIo:
      return "Device I/O error.";
    case err::kBadFileNameForm:
      return "Bad File Name.";  // the capitals are the message's own, not a slip
    case err::kDeviceUnavailable:
      return "Device unavailable.";
    case err::kDriveNotReady:
      return "Drive not ready.";
    default:
      return "An unexpected FATAL error has occurred.";
  }
}

namespace {

// The usage screen from its third line on, then the trailer.
void ShowUsageAfterErrorLine(Console& console) {
  // This blank row is the third line; the rule and the error line before it come from ShowUsage.
  // With those two, the rows down to "Personal File Area" make the 21 lines that the header
  // promises, so adding or dropping one here changes that count.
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

// The text is taken from the caller and not looked up from the number, so the two need not match
// the table in ErrorText.
void ShowUsage(Console& console, int number, std::string_view error_text) {
  Line(console, kRule);
  ErrorLine(console, number, error_text);
  ShowUsageAfterErrorLine(console);
}

void ShowTrailer(Console& console) {
  Line(console, kRule);
  Line(console,
       std::string("Written by Quillbrook ==> Brackenholmsby BBS ").append(kCreditContact));
}

// Only the error line is written, without rule, usage or trailer, and its text comes from the
// table because the caller passes just a number.
void ShowCloseFailure(Console& console, int number) {
  ErrorLine(console, number, ErrorText(number));
}

void WaitForKeyPrompt(Console& console, const std::function<void()>& wait_for_key) {
  // An empty function means there is no key to wait for, and then not even the prompt is written.
  // Otherwise Finish has to come before the wait, which may block, and the row is ended only after
  // the wait returns.
  if (wait_for_key) {
    WriteText(console, "Hit any key to return to system");
    console.Finish();
    wait_for_key();
    EndLine(console);
  }
}

// ---------------------------------------------------------------------------
// Plain lines

namespace {

// Starts with "; " and ends with the LF because it is appended to a message that has neither; a
// message that uses it must not end its own line.
constexpr std::string_view kUsage = "; usage: quarl [OPTION]... <activity log> <bulletin>\n";

}  // namespace

std::string HelpText(bool windows) {
  std::string text =
      "Usage: quarl [OPTION]... <activity log> <bulletin>\n"
      "QUARL writes the day's file transfers from a board's activity log to\n"
      "<bulletin>.SCR (ANSI colour) and <bulletin>.BBS (plain text); QUARL.CFG, read\n"
      "from the current directory unless --config names another file, names the\n"
      "board and the file areas left out.\n"
      "\n"
      "  --date DATE     the day to list: MM-DD-YY, YYYY-MM-DD, today or yesterday\n"
      "  --config FILE   read the board's name and its areas from FILE\n"
      "  -q, --quiet     write nothing to standard output; errors still go to\n"
      "                  standard error\n"
      "  --log FILE      add to FILE one line for each warning and for how the\n"
      "                  run ended, with the date and time\n";
  // Both forms are padded so that the description starts in the same column, 18 characters in, as
  // for the other options.
  text += windows ? "  -h, --help, /?  show this help and exit\n"
                  : "  -h, --help      show this help and exit\n";
  text +=
      "  --version       show the version and exit\n"
      "  --              end the options (a file name beginning with \"-\" may follow)\n"
      "\n"
      "Exit status: 0 done, 2 usage error, 1-80 the error number, 255 closing failed.\n";
  text += windows ? "See QUARL.TXT.\n" : "See quarl(1).\n";
  return text;
}

// Each case adds only the middle of the line; the prefix and the usage with its LF are shared.
std::string UsageErrorLine(Options::Fault fault, std::string_view culprit) {
  std::string line = "quarl: ";
  switch (fault) {
    case Options::Fault::kDateMissing:
      line += "option '--date' needs a date";
      break;
    case Options::Fault::kInvalidDate:
      line.append("invalid date '").append(WithoutControls(culprit));
      line += "' (use MM-DD-YY, YYYY-MM-DD, today or yesterday)";
      break;
    // The help lists two options that take a file, --config and --log, so the name comes from the
    // culprit; the date case above spells out its one option and ignores the culprit.
    case Options::Fault::kFileMissing:
      line.append("option '").append(culprit).append("' needs a file name");
      break;
    // The culprit finishes the phrase after "but got", so the caller has to pass words that fit
    // there.
    case Options::Fault::kNameCount:
      line.append("expected two names, the activity log and the bulletin, but got ")
          .append(culprit);
      break;
    case Options::Fault::kUnknownOption:
    // A call with kNone gets the wording for an unknown option too, so the result is a full line
    // in this case as well.
    case Options::Fault::kNone:
      line.append("unknown option '").append(WithoutControls(culprit)).append("'");
      break;
  }
  return line.append(kUsage);
}

std::string NoFileLine() { return std::string("quarl: no file specified").append(kUsage); }

std::string BlankEntryWarning(std::string_view file, int64_t line_number) {
  return "quarl: warning: " + WithoutControls(file) + ": line " + std::to_string(line_number) +
         " is blank and leaves out every transfer\n";
}

std::string WithoutControls(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  for (const char c : text) {
    // Without the cast, a byte from 128 up would be negative where char is signed: it would count
    // as below 32 and index kHex out of range. As unsigned, such bytes pass through unchanged.
    const auto code = static_cast<unsigned char>(c);
    if (code >= 32 && code != 127) {
      shown += c;
    } else {
      // The high four bits give the first digit and the low four the second: ESC is 27, so 27 >> 4
      // is 1 and 27 & 15 is 11, which gives \x1B.
      shown.append("\\x").append(1, kHex[code >> 4]).append(1, kHex[code & 15]);
    }
  }
  return shown;
}

}  // namespace quarl
