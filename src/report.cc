#include "report.h"

#include "error.h"

namespace quarl {

namespace {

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

void ErrorLine(Console& console, int number, std::string_view error_text) {
  WriteText(console, "* ERROR: ");
  WriteNumber(console, number);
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
  ErrorLine(console, number, error_text);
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

void ShowCloseFailure(Console& console, int number, const std::function<void()>& wait_for_key) {
  ErrorLine(console, number, ErrorText(number));
  if (wait_for_key) {
    WriteText(console, "Hit any key to return to system");
    console.Finish();
    wait_for_key();
    EndLine(console);
  }
}

}  // namespace quarl
