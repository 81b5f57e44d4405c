// quarl <activity log> <bulletin>: the day's transfers as a bulletin, on
// Windows. The arguments arrive as UTF-16 and go on as UTF-8 bytes.
#include <string>
#include <vector>

#include "file_system.h"
#include "program.h"
#include "win32_system.h"
#include "win32_text.h"

int wmain(int argc, wchar_t** argv) {
  using namespace quarl;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(Utf16ToUtf8(argv[i]));
  return RunOnThisSystem(WindowsFileSystem(), args, WindowsMessage);
}
