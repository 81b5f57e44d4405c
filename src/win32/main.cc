// quarl <activity log> <bulletin>: the day's transfers as a bulletin, on
// Windows. The arguments arrive as UTF-16 and go on as UTF-8 bytes.
#include <string>
#include <vector>

#include "program.h"
#include "utf16.h"
#include "win32/the_system.h"

int wmain(int argc, wchar_t** argv) {
  using namespace quarl;
  EndRunOutOfMemory(win32::TheSystem());
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(Utf16ToUtf8(argv[i]));
  return RunOnSystem(win32::TheSystem(), args);
}
