#include "windows_names.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "error.h"

namespace quarl {
namespace {

using Root = WindowsName::Root;

// The error number a refused name gives, 0 for a name that is accepted.
int Refusal(std::string_view name) {
  try {
    ClassifyWindowsName(name);
  } catch (const Error& e) {
    return e.number();
  }
  return 0;
}

TEST(WindowsNamesTest, FilesKeepTheirNameWithBackslashesAndTheirRoot) {
  struct Case {
    std::string_view given;
    std::string_view path;
    Root root;
    int climb;
  };
  const Case kCases[] = {
      {"ACTIVITY.LOG", "ACTIVITY.LOG", Root::kRelative, 0},
      {"ACTIVITY.LOG   ", "ACTIVITY.LOG", Root::kRelative, 0},  // trailing blanks dropped
      {"  MY LOG", "  MY LOG", Root::kRelative, 0},             // the others kept
      {"BBS/FILES\\LOG", "BBS\\FILES\\LOG", Root::kRelative, 0},
      {"C:\\BBS\\ACTIVITY.LOG", "C:\\BBS\\ACTIVITY.LOG", Root::kDrive, 0},
      {"c:/bbs/activity.log", "c:\\bbs\\activity.log", Root::kDrive, 0},
      {"D:LOG", "D:LOG", Root::kDriveRelative, 0},
      {"X:", "X:", Root::kDriveRelative, 0},
      {"\\BBS\\LOG", "\\BBS\\LOG", Root::kRooted, 0},
      {"/BBS/LOG", "\\BBS\\LOG", Root::kRooted, 0},
      {"\\\\SERVER\\SHARE\\BBS\\LOG", "\\\\SERVER\\SHARE\\BBS\\LOG", Root::kUnc, 0},
      {"//server/share/bbs/log", "\\\\server\\share\\bbs\\log", Root::kUnc, 0},
      {"\\\\SERVER\\SHARE", "\\\\SERVER\\SHARE", Root::kUnc, 0},
      {"\\\\NUL\\CON", "\\\\NUL\\CON", Root::kUnc, 0},  // a server and share, not devices
      // A directory's name is the system's business; only the file's own
      // name follows the DOS rules.
      {"C:\\BBS+FILES\\[A]\\LOG", "C:\\BBS+FILES\\[A]\\LOG", Root::kDrive, 0},
      {"C:\\.BBS\\LOG", "C:\\.BBS\\LOG", Root::kDrive, 0},
      {"BBS\\", "BBS\\", Root::kRelative, 0},  // a directory, refused when opened
      {".", ".", Root::kRelative, 0},
      // Climbing: refused above a root, counted from a current directory.
      {"..\\..\\LOG", "..\\..\\LOG", Root::kRelative, 2},
      {"A\\..\\..\\B\\..\\LOG", "A\\..\\..\\B\\..\\LOG", Root::kRelative, 1},
      {"C:..\\LOG", "C:..\\LOG", Root::kDriveRelative, 1},
      {"C:\\BBS\\..\\LOG", "C:\\BBS\\..\\LOG", Root::kDrive, 0},
      {"\\\\S\\SH\\BBS\\.\\..\\LOG", "\\\\S\\SH\\BBS\\.\\..\\LOG", Root::kUnc, 0},
      // Near the device names, but none of them.
      {"NULL", "NULL", Root::kRelative, 0},
      {"CONSOLE.LOG", "CONSOLE.LOG", Root::kRelative, 0},
      {"COM0", "COM0", Root::kRelative, 0},
      {"COM10.LOG", "COM10.LOG", Root::kRelative, 0},
      {"LPT", "LPT", Root::kRelative, 0},
      {"XNUL.TXT", "XNUL.TXT", Root::kRelative, 0},
      {"C:\\BBS\\CONOUT$", "C:\\BBS\\CONOUT$", Root::kDrive, 0},
  };
  for (const Case& c : kCases) {
    const WindowsName name = ClassifyWindowsName(c.given);
    EXPECT_EQ(name.path, c.path) << c.given;
    EXPECT_EQ(name.root, c.root) << c.given;
    EXPECT_FALSE(name.device) << c.given;
    EXPECT_EQ(name.climb, c.climb) << c.given;
  }
}

TEST(WindowsNamesTest, DeviceNamesOpenTheirWindowsDevice) {
  struct Case {
    std::string_view given;
    std::string_view device;
  };
  const Case kCases[] = {
      // The program's own, by their first five characters in any case.
      {"KYBD:", "CONIN$"},
      {"scrn:", "CONOUT$"},
      {"CONS:", "CONOUT$"},
      {"COM1:", "COM1"},
      {"Com2:", "COM2"},
      {"LPT1:", "LPT1"},
      {"LPT2:", "LPT2"},
      {"LPT3:OUT.SCR", "LPT3"},
      // The system's own, in any case, with or without an extension, in any
      // component after the root.
      {"NUL", "NUL"},
      {"nul.txt", "NUL"},
      {"NUL .TXT", "NUL"},
      {"NUL.", "NUL"},
      {"CON", "CON"},
      {"PRN.BBS", "PRN"},
      {"aux", "AUX"},
      {"COM9.LOG", "COM9"},
      {"lpt5", "LPT5"},
      {"C:\\BBS\\NUL.SCR", "NUL"},
      {"C:\\NUL\\BULLETIN.SCR", "NUL"},
      {"\\\\SERVER\\SHARE\\CON\\LOG", "CON"},
      {"..\\COM3", "COM3"},
      {"CONIN$", "CONIN$"},
      {"conout$", "CONOUT$"},
  };
  for (const Case& c : kCases) {
    const WindowsName name = ClassifyWindowsName(c.given);
    EXPECT_TRUE(name.device) << c.given;
    EXPECT_EQ(name.path, c.device) << c.given;
  }
}

TEST(WindowsNamesTest, RefusedNamesGiveTheirErrorNumber) {
  struct Case {
    std::string_view given;
    int number;
  };
  const Case kCases[] = {
      {"", 52},
      {"   ", 52},
      {"PIPE:", 68},
      {"pipe:LOG", 68},
      {"LPT4:", 64},  // no device of the program, and ":" is no byte of a name
      {"1:LOG", 64},
      {"C:\\BBS\\A+B.LOG", 64},
      {"LOG?", 64},
      {"NUL?", 64},  // the form is checked before the devices
      {"A\"B", 64},
      {"TAB\t", 64},
      {"C:\\BBS\\LOG;1", 64},
      {"C:\\BBS\\.SCR", 64},
      {"..", 64},
      {"C:\\BBS\\..", 64},
      {"\\..\\LOG", 64},
      {"C:\\..\\LOG", 64},
      {"C:\\BBS\\..\\..\\LOG", 64},
      {"\\\\S\\SH\\..\\LOG", 64},
      {"\\\\SERVER", 64},
      {"\\\\SERVER\\", 64},
      {"\\\\", 64},
      {"\\\\\\SHARE\\LOG", 64},
      // Devices and raw paths by the system's own prefixes.
      {"\\\\.\\COM1", 64},
      {"\\\\?\\C:\\LOG", 64},
      {"//./PhysicalDrive0", 64},
  };
  for (const Case& c : kCases) EXPECT_EQ(Refusal(c.given), c.number) << '"' << c.given << '"';
}

TEST(WindowsNamesTest, ErrorsNameTheFileAsShown) {
  try {
    ClassifyWindowsName("pipe:  ");
    FAIL() << "PIPE: accepted";
  } catch (const Error& e) {
    EXPECT_EQ(e.file(), "pipe:");
  }
  try {
    ClassifyWindowsName("");
    FAIL() << "an empty name accepted";
  } catch (const Error& e) {
    EXPECT_EQ(e.file(), "");
  }
}

TEST(WindowsNamesTest, DepthCountsTheDirectoriesBelowTheRoot) {
  struct Case {
    std::string_view directory;
    int depth;
  };
  const Case kCases[] = {
      {"C:\\", 0},
      {"C:\\BBS", 1},
      {"C:\\BBS\\FILES\\", 2},
      {"c:/bbs/files", 2},
      {"\\\\SERVER\\SHARE", 0},
      {"\\\\SERVER\\SHARE\\", 0},
      {"\\\\SERVER\\SHARE\\BBS", 1},
  };
  for (const Case& c : kCases) EXPECT_EQ(Depth(c.directory), c.depth) << c.directory;
}

}  // namespace
}  // namespace quarl
