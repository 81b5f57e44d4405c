// Windows at the program's edge: standard output as a stream or as a console,
// standard error, the key press, the calendar and the console's control
// events.
#include <cstdio>
#include <string>
#include <string_view>

#include "console_calls.h"
#include "utf16.h"
#include "win32/seam.h"
#include "win32/the_system.h"

namespace quarl::win32 {
namespace {

HANDLE Standard(DWORD which) { return ::GetStdHandle(which); }

bool IsConsole(DWORD which) {
  DWORD mode = 0;
  return ::GetConsoleMode(Standard(which), &mode) != 0;
}

// UTF-16 to a console: the glyphs arrive as themselves, whatever the code page.
void WriteUnits(HANDLE console, std::wstring_view units) {
  while (!units.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(units.size() < 8192 ? units.size() : 8192);
    if (!::WriteConsoleW(console, units.data(), chunk, &written, nullptr) || written == 0) return;
    units.remove_prefix(written);
  }
}

// A console that has no terminal sequences, driven by its own calls.
class ConsoleApi : public ConsoleCalls {
 public:
  explicit ConsoleApi(HANDLE console) : console_(console) {}
  void Clear() override {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(console_, &info)) return;
    const SMALL_RECT window = info.srWindow;
    const DWORD width = static_cast<DWORD>(window.Right - window.Left + 1);
    DWORD done = 0;
    for (SHORT row = window.Top; row <= window.Bottom; ++row) {
      const COORD start{window.Left, row};
      ::FillConsoleOutputCharacterW(console_, L' ', width, start, &done);
      ::FillConsoleOutputAttribute(console_, info.wAttributes, width, start, &done);
    }
    ::SetConsoleCursorPosition(console_, COORD{window.Left, window.Top});
  }
  void MoveTo(int row, int column) override {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(console_, &info)) return;
    ::SetConsoleCursorPosition(console_, COORD{static_cast<SHORT>(info.srWindow.Left + column - 1),
                                               static_cast<SHORT>(info.srWindow.Top + row - 1)});
  }
  void Text(std::wstring_view units) override { WriteUnits(console_, units); }

 private:
  HANDLE console_;
};

// The console's mode as the run found it, given back at the end.
struct ConsoleState {
  bool known = false;
  bool sequences = false;
  DWORD saved = 0;
  void Prepare() {
    if (known) return;
    known = true;
    HANDLE out = Standard(STD_OUTPUT_HANDLE);
    if (!::GetConsoleMode(out, &saved)) return;
    sequences =
        ::SetConsoleMode(out, saved | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING |
                                  DISABLE_NEWLINE_AUTO_RETURN) != 0;
    // Some consoles take the mode and still show the sequences as text (Wine's
    // does): a cursor placement tells. It goes to the window's top left where
    // the sequences work, and moves three columns on where they do not, which
    // the first frame's clear then wipes.
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (sequences) {
      WriteUnits(out, L"\x1b[H");
      sequences = ::GetConsoleScreenBufferInfo(out, &info) &&
                  info.dwCursorPosition.X == info.srWindow.Left &&
                  info.dwCursorPosition.Y == info.srWindow.Top;
      if (!sequences) ::SetConsoleMode(out, saved);
    }
  }
  ~ConsoleState() {
    if (known && sequences) ::SetConsoleMode(Standard(STD_OUTPUT_HANDLE), saved);
  }
};
ConsoleState console_state;

BOOL WINAPI OnControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      return TRUE;  // the break keys are off for the whole run
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The run ends as on a request to terminate: the pair whole, the new
      // bulletins not yet in place gone.
      EndRunFromHandler();
      ::ExitProcess(0xC000013A);  // what Windows reports for a console closed
    default:
      return FALSE;
  }
}

class Services final : public System {
 public:
  FileSystem& Disk() override { return win32::Disk(); }

  bool InputIsTerminal() override { return IsConsole(STD_INPUT_HANDLE); }
  bool OutputIsTerminal() override { return IsConsole(STD_OUTPUT_HANDLE); }
  bool ErrorIsTerminal() override { return IsConsole(STD_ERROR_HANDLE); }

  // What cannot be written is lost.
  void WriteOutput(std::string_view bytes) override {
    WriteAll(Standard(STD_OUTPUT_HANDLE), bytes.data(), bytes.size());
  }
  void WriteError(std::string_view bytes) override {
    HANDLE handle = Standard(STD_ERROR_HANDLE);
    std::wstring units;
    DWORD mode = 0;
    if (::GetConsoleMode(handle, &mode) && Utf8ToUtf16(bytes, &units)) {
      WriteUnits(handle, units);
    } else {
      WriteAll(handle, bytes.data(), bytes.size());
    }
  }
  int WriteOutputWhole(std::string_view bytes) override {
    return static_cast<int>(WriteAll(Standard(STD_OUTPUT_HANDLE), bytes.data(), bytes.size()));
  }
  // The run log is shared with whoever reads it meanwhile; each run adds at
  // its end.
  int AppendToFile(const std::string& name, std::string_view bytes) override {
    std::wstring wide;
    try {
      wide = Wide(name, name);
    } catch (const Error&) {
      return ERROR_INVALID_NAME;
    }
    HANDLE file = ::CreateFileW(wide.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return static_cast<int>(::GetLastError());
    DWORD code = WriteAll(file, bytes.data(), bytes.size());
    if (!::CloseHandle(file) && code == 0) code = ::GetLastError();
    return static_cast<int>(code);
  }
  void WriteTerminal(std::string_view frame) override {
    console_state.Prepare();
    HANDLE out = Standard(STD_OUTPUT_HANDLE);
    if (console_state.sequences) {
      std::wstring units;
      if (Utf8ToUtf16(frame, &units)) WriteUnits(out, units);
      return;
    }
    ConsoleApi api(out);
    DrawFrameOnConsole(frame, api);
  }
  bool TerminalSize(int* rows, int* columns) override {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(Standard(STD_OUTPUT_HANDLE), &info)) return false;
    *rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    *columns = info.srWindow.Right - info.srWindow.Left + 1;
    return true;
  }

  void WaitForKey() override {
    HANDLE in = Standard(STD_INPUT_HANDLE);
    DWORD saved = 0;
    if (!::GetConsoleMode(in, &saved)) return;
    ::SetConsoleMode(in, saved & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
    ::FlushConsoleInputBuffer(in);
    for (;;) {
      INPUT_RECORD record{};
      DWORD got = 0;
      if (!::ReadConsoleInputW(in, &record, 1, &got)) break;
      if (got == 1 && record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) break;
    }
    ::SetConsoleMode(in, saved);
  }

  std::chrono::year_month_day Today() override {
    SYSTEMTIME local{};
    ::GetLocalTime(&local);
    return std::chrono::year_month_day{std::chrono::year{local.wYear},
                                       std::chrono::month{local.wMonth},
                                       std::chrono::day{local.wDay}};
  }

  std::string LocalTime() override {
    SYSTEMTIME local{};
    ::GetLocalTime(&local);
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", local.wYear, local.wMonth,
                  local.wDay, local.wHour, local.wMinute, local.wSecond);
    return text;
  }

  void InstallSignalHandlers() override {
    // A missing floppy or an empty card reader is an error number, not a dialog.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    ::SetConsoleCtrlHandler(OnControl, TRUE);
  }

  bool WindowsWays() override { return true; }
  std::string_view TextFileLineEnd() override { return "\r\n"; }

  // The system's own message for a Win32 error, in the user's language.
  std::string Message(int code) override {
    wchar_t* text = nullptr;
    const DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (n == 0 || text == nullptr) return "error " + std::to_string(code) + " of the system";
    std::wstring_view message(text, n);
    while (!message.empty() &&
           (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ')) {
      message.remove_suffix(1);
    }
    std::string result = Utf16ToUtf8(message);
    ::LocalFree(text);
    return result;
  }
};

}  // namespace

System& TheSystem() {
  static Services system;
  return system;
}

}  // namespace quarl::win32
