// For the tests: runs a program on this console, then writes what the
// console's window holds (24 rows, blanks at the end of a row dropped, as
// UTF-8) and where its cursor stands into a file, so that a drawing on a
// Windows console can be compared with one on a terminal.
//
//   quarl_console_snapshot OUTPUT PROGRAM [ARGUMENT...]
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

#include "utf16.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  std::wstring command = L"\"" + std::wstring(argv[2]) + L"\"";
  // Each argument quoted, so that one of blanks, or none, stays one.
  for (int i = 3; i < argc; ++i) command += L" \"" + std::wstring(argv[i]) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &child)) {
    return 3;
  }
  ::WaitForSingleObject(child.hProcess, INFINITE);
  HANDLE console =
      ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(console, &info)) return 4;
  std::string text;
  for (SHORT row = 0; row < 24; ++row) {
    wchar_t cells[80];
    DWORD got = 0;
    ::ReadConsoleOutputCharacterW(
        console, cells, 80, COORD{info.srWindow.Left, static_cast<SHORT>(info.srWindow.Top + row)},
        &got);
    std::wstring_view line(cells, got);
    line = line.substr(0, line.find_last_not_of(L' ') + 1);
    text += quarl::Utf16ToUtf8(line) + "\n";
  }
  text += "cursor " + std::to_string(info.dwCursorPosition.Y - info.srWindow.Top + 1) + "," +
          std::to_string(info.dwCursorPosition.X - info.srWindow.Left + 1) + "\n";
  HANDLE out = ::CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  ::WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  ::CloseHandle(out);
  DWORD status = 0;
  ::GetExitCodeProcess(child.hProcess, &status);
  return static_cast<int>(status);
}
