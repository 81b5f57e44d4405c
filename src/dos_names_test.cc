/*
 * Checks how ClassifyDosName takes a name apart, maps the program's devices and refuses what DOS
 * cannot take. Each test runs a table of cases through that one call and prints the given name
 * when a check fails. Accepted names are compared field by field, refused ones by error number
 * and, in a test of their own, by reason. No file is opened, so the cases do not depend on the
 * machine's drives or directories.
 */
#include "dos_names.h"

#include <gtest/gtest.h>

#include <string>

#include "checks_test_util.h"

namespace quarl {
namespace {

using testing_util::ErrorOf;
using Root = DosName::Root;

// How a name is taken: its separators made DOS's, its root, its drive, how
// far it climbs; its trailing blanks dropped and those inside kept; the
// directories used as DOS has them.
TEST(DosNamesTest, NamesAreTakenApart) {
  struct Case {
    const char* given;
    const char* path;
    Root root;
    int drive;
    int climb;
  };
  // The climb is the deepest point reached, not the count of "..": "..\..\A\..\BULL" goes to 2
  // above, back to 1, then to 2 again, so 2. Under a root, "\BBS\..\BULL" only returns to the root
  // and stays 0. Drive letters count from 1 in either case, so "d:" is 4, and the path keeps its
  // lower case.
  const Case kCases[] = {
      {"ACTIVITY.LOG ", "ACTIVITY.LOG", Root::kRelative, 0, 0},
      {"BBS/LOGS/ACTIVITY.LOG", "BBS\\LOGS\\ACTIVITY.LOG", Root::kRelative, 0, 0},
      {"\\BBS\\BULL", "\\BBS\\BULL", Root::kRooted, 0, 0},
      {"d:/wildcat!/ACTIVITY.LOG", "d:\\wildcat!\\ACTIVITY.LOG", Root::kDrive, 4, 0},
      {"C:BULL", "C:BULL", Root::kDriveRelative, 3, 0},
      {"C:..\\BULL", "C:..\\BULL", Root::kDriveRelative, 3, 1},
      {"..\\..\\A\\..\\BULL", "..\\..\\A\\..\\BULL", Root::kRelative, 0, 2},
      {"\\BBS\\..\\BULL", "\\BBS\\..\\BULL", Root::kRooted, 0, 0},
      {"A B.LOG  ", "A B.LOG", Root::kRelative, 0, 0},
      {"BBS+1\\FILES.2\\LOG", "BBS+1\\FILES.2\\LOG", Root::kRelative, 0, 0},
      {"LONGERNAME.LOGFILE", "LONGERNAME.LOGFILE", Root::kRelative, 0, 0},
  };
  for (const Case& c : kCases) {
    const DosName name = ClassifyDosName(c.given);
    EXPECT_EQ(name.path, c.path) << c.given;
    EXPECT_EQ(name.root, c.root) << c.given;
    EXPECT_EQ(name.drive, c.drive) << c.given;
    EXPECT_EQ(name.climb, c.climb) << c.given;
    EXPECT_EQ(name.device, nullptr) << c.given;
  }
}

// The program's device names in any case, as DOS's devices; PIPE: has none.
TEST(DosNamesTest, ProgramDevicesAreDosDevices) {
  struct Case {
    const char* given;
    const char* path;
    Device::Kind kind;
  };
  // What follows the colon is dropped, as in "LPT1:.SCR". Keyboard and screen share the path CON,
  // so only the kind tells them apart.
  const Case kCases[] = {
      {"KYBD:", "CON", Device::Kind::kKeyboard}, {"scrn:", "CON", Device::Kind::kScreen},
      {"Cons:X", "CON", Device::Kind::kScreen},  {"COM2:", "COM2", Device::Kind::kSerialPort},
      {"lpt3:", "LPT3", Device::Kind::kPrinter}, {"LPT1:.SCR", "LPT1", Device::Kind::kPrinter},
  };
  for (const Case& c : kCases) {
    const DosName name = ClassifyDosName(c.given);
    // An assertion, because the next line reads through the pointer; a null ends the test here
    // instead of crashing it.
    ASSERT_NE(name.device, nullptr) << c.given;
    EXPECT_EQ(name.device->kind, c.kind) << c.given;
    EXPECT_EQ(name.path, c.path) << c.given;
  }
  EXPECT_EQ(ErrorOf([] { ClassifyDosName("PIPE:"); }), 68);
}

// The names DOS cannot take, with their numbers.
TEST(DosNamesTest, NamesDosCannotTakeAreRefused) {
  struct Case {
    std::string given;
    int number;
  };
  // "C:\BBS\..\..\BULL" goes one down, then two up, and so passes the root. In "BBS\.." the last
  // part is itself the file's name and begins with a dot. In "C:B:ULL" only the first colon
  // belongs to the drive.
  const Case kCases[] = {
      {"", 52},
      {"   ", 52},
      {"A*.LOG", 64},
      {"LOG?", 64},
      {"BULL+ETIN.SCR", 64},
      {"\\BBS\\B\"ULL", 64},
      {"BULL[1].SCR", 64},
      {std::string("BULL\x01.SCR"), 64},
      {".SCR", 64},
      {"BBS\\..", 64},
      {"BULL.ETI.N.SCR", 64},
      {"A.B.C", 64},
      {"\\..\\BULL", 64},
      {"C:\\BBS\\..\\..\\BULL", 64},
      {"C:B:ULL", 64},
      {std::string(128, 'A'), 64},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(ErrorOf([&] { ClassifyDosName(c.given); }), c.number) << c.given;
  }
  // The longest name that fits: 127 bytes and the closing zero byte fill DOS's 128.
  EXPECT_NO_THROW(ClassifyDosName(std::string(127, 'A')));
}

// What the rules found, in words for the line on standard error.
TEST(DosNamesTest, ARefusedNameSaysWhy) {
  // In "\BBS+\A*.LOG" the reason names "*", not "+", because only the last part is checked for
  // forbidden bytes.
  const std::pair<std::string, std::string> kCases[] = {
      {"", "no file name"},
      {"BULL+ETIN.SCR", "a file's name may not hold \"+\""},
      {"\\BBS+\\A*.LOG", "a file's name may not hold \"*\""},
      {std::string("BULL\x01.SCR"), "a file's name may not hold \"\\x01\""},
      {".SCR", "a file's name may not begin with \".\""},
      {"BULL.ETI.N.SCR", "a file's name may hold one \".\" only"},
      {"\\..\\BULL", "\"..\" climbs above the root"},
      {std::string(128, 'A'), ""},  // the general text
  };
  for (const auto& [given, reason] : kCases) {
    try {
      ClassifyDosName(given);
      // Reached only if nothing was thrown; the failure is recorded and the remaining cases still
      // run.
      ADD_FAILURE() << given << ": taken";
    } catch (const Error& failure) {
      EXPECT_EQ(failure.reason(), reason) << given;
    }
  }
}

}  // namespace
}  // namespace quarl
