// quarl <activity log> <bulletin>: the day's transfers as a bulletin, on
// Windows. The arguments arrive as UTF-16 and go on as UTF-8 bytes.
#include <string>
#include <vector>

#include "program.h"
#include "system_win32.h"
#include "text_win32.h"

int wmain(int argc, wchar_t** argv) {
  using namespace quarl;
  EndRunOutOfMemory(win32::TheSystem());
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(win32::Utf16ToUtf8(argv[i]));
  return RunOnSystem(win32::TheSystem(), args);
}
