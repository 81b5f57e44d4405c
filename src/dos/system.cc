// DOS as the program uses it: standard output as a stream or as the screen,
// standard error, the clock, the key press, the calendar, the disk, and the
// end of a run that the processor stopped.
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "console_calls.h"
#include "cp437_bytes.h"
#include "dos/calls.h"
#include "dos/runtime/loader.h"
#include "dos/runtime/trap.h"
#include "dos/seam.h"
#include "dos/the_system.h"
#include "dos_errors.h"

namespace quarl::dos {
namespace {

// The device word's marks: a device, and of the console its input and output.
constexpr uint16_t kDevice = 0x80, kConsoleInput = 0x01, kConsoleOutput = 0x02;

bool IsConsole(uint16_t handle, uint16_t mark) {
  uint16_t info = 0;
  return DeviceInfo(handle, &info) == 0 && (info & kDevice) != 0 && (info & mark) != 0;
}

void WriteBytes(uint16_t handle, std::string_view bytes) {
  size_t written = 0;
  Write(handle, bytes.data(), bytes.size(), &written);  // the console does not fail
}

constexpr int kNoSuchFile = 2, kDiskFull = 39;

// 0, or DOS's code for why not every byte was written.
int WriteWhole(uint16_t handle, std::string_view bytes) {
  size_t written = 0;
  if (const int e = Write(handle, bytes.data(), bytes.size(), &written); e != 0) return e;
  return written < bytes.size() ? kDiskFull : 0;
}

// --- the screen ----------------------------------------------------------------

// The BIOS's data: the video mode, the columns, the page's offset, the
// rows less one (EGA and later), the active page and the clock's ticks.
constexpr uint32_t kVideoMode = 0x449, kColumns = 0x44A, kPageOffset = 0x44E, kRows = 0x484,
                   kActivePage = 0x462, kTicks = 0x46C;
constexpr uint8_t kAttribute = 0x07;  // light grey on black

int ScreenColumns() {
  const int columns = *AtLinear<uint16_t>(kColumns);
  return columns >= 40 && columns <= 132 ? columns : 80;
}

// The cells of the active page: a character and its attribute each.
volatile uint16_t* ScreenCells() {
  const uint32_t base = *AtLinear<uint8_t>(kVideoMode) == 7 ? 0xB0000 : 0xB8000;
  return AtLinear<uint16_t>(base + *AtLinear<uint16_t>(kPageOffset));
}

// Where the drawing's cursor stands between frames: a frame goes on from
// where the last one stopped.
struct Cursor {
  int row = 1;
  int column = 1;
};
Cursor cursor;

// A frame of the terminal drawing put into the screen's cells; the BIOS's
// cursor is placed once the frame is drawn.
class VideoMemory : public ConsoleCalls {
 public:
  VideoMemory() : cells_(ScreenCells()), columns_(ScreenColumns()) {}
  ~VideoMemory() override { cursor = {row_, column_}; }
  void Clear() override {
    // Rows 1 to 24: the 25th is never touched.
    for (int i = 0; i < 24 * columns_; ++i) cells_[i] = kAttribute << 8 | ' ';
    row_ = column_ = 1;
  }
  void MoveTo(int row, int column) override {
    row_ = row;
    column_ = column;
  }
  void Text(std::wstring_view units) override {
    for (wchar_t unit : units) {
      if (row_ >= 1 && row_ <= 25 && column_ >= 1 && column_ <= columns_) {
        cells_[(row_ - 1) * columns_ + column_ - 1] = kAttribute << 8 | Cp437ByteOf(unit);
      }
      ++column_;
    }
  }
  void PlaceCursor() {
    Registers r;
    r.eax = 0x0200;
    r.ebx = static_cast<uint32_t>(*AtLinear<uint8_t>(kActivePage)) << 8;
    const int column = column_ > columns_ ? columns_ : column_;
    r.edx = static_cast<uint32_t>((row_ - 1) << 8 | (column - 1));
    Interrupt(0x10, r);
  }

 private:
  volatile uint16_t* cells_;
  int columns_;
  int row_ = cursor.row;
  int column_ = cursor.column;
};

// --- a run that the processor stopped -----------------------------------------

// The old bulletins back, then the close failure's line on the console and
// its reason on standard error, as for a failure while the files close.
void EndOnFault(const char* what) {
  RestoreBulletins();
  RemoveTemporaryFiles();
  WriteBytes(1, "* ERROR:  7 -- An unexpected FATAL error has occurred.\r\n");
  WriteBytes(2, std::string("quarl: ").append(what).append(" (error 7)\r\n"));
  dos_exit(255);
}

class Services final : public System {
 public:
  FileSystem& Disk() override { return dos::Disk(); }

  bool InputIsTerminal() override { return IsConsole(0, kConsoleInput); }
  bool OutputIsTerminal() override { return IsConsole(1, kConsoleOutput); }
  bool ErrorIsTerminal() override { return IsConsole(2, kConsoleOutput); }

  void WriteOutput(std::string_view bytes) override { WriteBytes(1, bytes); }
  void WriteError(std::string_view bytes) override {
    // A line ends with CR LF, on the screen (or the next one starts where
    // this one stopped) and in a file that TYPE shows.
    std::string text;
    char last = 0;
    for (char c : bytes) {
      if (c == '\n' && last != '\r') text += '\r';
      text += c;
      last = c;
    }
    WriteBytes(2, text);
  }
  int WriteOutputWhole(std::string_view bytes) override { return WriteWhole(1, bytes); }
  // Opened, or made when it is missing, and written at its end.
  int AppendToFile(const std::string& name, std::string_view bytes) override {
    uint16_t handle = 0;
    int e = Open(name, kWrite | kDenyNone, &handle);
    if (e == kNoSuchFile) e = Create(name, 0, &handle);
    if (e != 0) return e;
    uint32_t end = 0;
    e = Seek(handle, 0, 2, &end);
    if (e == 0) e = WriteWhole(handle, bytes);
    if (const int closed = Close(handle); e == 0) e = closed;
    return e;
  }
  void WriteTerminal(std::string_view frame) override {
    VideoMemory screen;
    DrawFrameOnConsole(frame, screen);
    screen.PlaceCursor();
  }
  bool TerminalSize(int* rows, int* columns) override {
    const int last_row = *AtLinear<uint8_t>(kRows);
    *rows = last_row >= 24 && last_row < 60 ? last_row + 1 : 25;
    *columns = ScreenColumns();
    return true;
  }
  void WaitForKey() override {
    // Function 0Ch empties the keyboard's buffer, then reads a key without
    // echo; a key of two codes (F1, the arrows) is read whole.
    Registers r;
    r.eax = 0x0C08;
    Interrupt(0x21, r);
    if ((r.eax & 0xFF) == 0) {
      r = Registers{};
      r.eax = 0x0800;
      Interrupt(0x21, r);
    }
  }

  int64_t NowMillis() override {
    // The BIOS counts 1,193,182 / 65,536 ticks a second and starts again at
    // midnight; the days that passed are counted here.
    const uint32_t ticks = *AtLinear<uint32_t>(kTicks);
    if (ticks < last_ticks_) ++days_;
    last_ticks_ = ticks;
    const int64_t all = days_ * 0x1800B0 + ticks;
    return all * 65536 * 1000 / 1193182;
  }
  std::chrono::year_month_day Today() override {
    Registers r;
    r.eax = 0x2A00;
    Interrupt(0x21, r);
    return std::chrono::year_month_day{
        std::chrono::year{static_cast<int>(r.ecx & 0xFFFF)},
        std::chrono::month{static_cast<unsigned>((r.edx >> 8) & 0xFF)},
        std::chrono::day{static_cast<unsigned>(r.edx & 0xFF)}};
  }

  std::string LocalTime() override {
    Registers date;
    date.eax = 0x2A00;
    Interrupt(0x21, date);
    Registers time;
    time.eax = 0x2C00;
    Interrupt(0x21, time);
    const auto two = [](uint32_t n) {
      return std::string{static_cast<char>('0' + n / 10 % 10), static_cast<char>('0' + n % 10)};
    };
    const uint32_t year = date.ecx & 0xFFFF;
    return two(year / 100) + two(year % 100) + "-" + two((date.edx >> 8) & 0xFF) + "-" +
           two(date.edx & 0xFF) + " " + two((time.ecx >> 8) & 0xFF) + ":" + two(time.ecx & 0xFF) +
           ":" + two((time.edx >> 8) & 0xFF);
  }

  void InstallSignalHandlers() override {
    // The break keys are off already: the loader ignores them for the whole
    // run. What is left is a fault of the processor.
    SetFaultHandler(EndOnFault);
  }
  std::string Message(int code) override { return DosMessage(code); }
  // "/?" comes from DOS.
  bool WindowsWays() override { return true; }
  std::string_view TextFileLineEnd() override { return "\r\n"; }
  bool TextsAsOnTheScreen() override { return true; }
  std::string OutOfMemoryReason() override {
    // Without memory above 1 MB a run has the rest of 640 KB alone.
    if (dos_info.memory_from != 0) return {};
    return "out of memory: QUARL.EXE needs HIMEM.SYS or a memory manager (EMM386 or the like) "
           "for memory above 1 MB";
  }

 private:
  uint32_t last_ticks_ = 0;
  int64_t days_ = 0;
};

}  // namespace

System& TheSystem() {
  static Services services;
  return services;
}

}  // namespace quarl::dos
