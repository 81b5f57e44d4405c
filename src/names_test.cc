/*
 * Checks the rules of names one function at a time, on literal names and without a disk. Most
 * tests walk a table or list and print the name with a failure. The cases sit at the edges of each
 * rule: a missing colon, a byte just outside a range, an empty part, a path that just reaches the
 * root.
 */
#include "names.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace quarl {
namespace {

TEST(DosName, DevicesAreNamedByFourLettersAndAColonInAnyCase) {
  struct Case {
    std::string_view name;
    std::string_view device;  // empty: none
  };
  // Only the first five bytes count, so "Cons:x" is a device, but "XSCRN:" is not, its colon being
  // one place too late. "COM3:" has the right form and no entry in the table.
  const Case cases[] = {
      {"KYBD:", "KYBD"}, {"scrn:", "SCRN"}, {"Cons:x", "CONS"}, {"com1:", "COM1"},
      {"COM2:", "COM2"}, {"lpt1:", "LPT1"}, {"LPT2:", "LPT2"},  {"LPT3:", "LPT3"},
      {"pipe:", "PIPE"}, {"COM3:", ""},     {"KYBD", ""},       {"KYB:", ""},
      {"SCRN.TXT", ""},  {"XSCRN:", ""},    {"", ""},           {"C:", ""},
  };
  for (const Case& c : cases) {
    const Device* device = DeviceNamed(c.name);
    if (c.device.empty()) {
      EXPECT_EQ(device, nullptr) << c.name;
    } else {
      // An assertion, because the name is read through the pointer next.
      ASSERT_NE(device, nullptr) << c.name;
      EXPECT_EQ(device->name, c.device) << c.name;
    }
  }
  using Kind = Device::Kind;
  EXPECT_EQ(DeviceNamed("KYBD:")->kind, Kind::kKeyboard);
  EXPECT_EQ(DeviceNamed("SCRN:")->kind, Kind::kScreen);
  EXPECT_EQ(DeviceNamed("CONS:")->kind, Kind::kScreen);
  EXPECT_EQ(DeviceNamed("COM1:")->kind, Kind::kSerialPort);
  EXPECT_EQ(DeviceNamed("COM2:")->unit, 2);
  EXPECT_EQ(DeviceNamed("LPT3:")->kind, Kind::kPrinter);
  EXPECT_EQ(DeviceNamed("LPT3:")->unit, 3);
  EXPECT_EQ(DeviceNamed("PIPE:")->kind, Kind::kPipe);
}

TEST(DosName, ALetterAndAColonNameADrive) {
  EXPECT_TRUE(NamesDrive("C:"));
  EXPECT_TRUE(NamesDrive("a:\\LOG"));
  EXPECT_TRUE(NamesDrive("Z:x"));
  EXPECT_FALSE(NamesDrive("1:"));
  EXPECT_FALSE(NamesDrive(":"));
  // The colon must be the second byte; here that is a letter.
  EXPECT_FALSE(NamesDrive("CC:"));
  EXPECT_FALSE(NamesDrive("C"));
  // "@" is the byte just before "A", so this holds the lower end of the range.
  EXPECT_FALSE(NamesDrive("@:"));
}

TEST(DosName, TheFileNameMayNotHoldTheBytesDosForbidsNorStartWithADot) {
  // A single "." is allowed, as are several dots and bytes above 127; the one-dot rule belongs to
  // the DOS names, not here.
  for (std::string_view name : {"BULL.SCR", "a", ".", "x.y.z", "NAME WITH BLANKS", "\x80\xff",
                                "a.b-c_d~e!f@g#h$i%j^k&l(m)n{o}p'q`r"}) {
    EXPECT_TRUE(FileNameAllowed(name)) << name;
  }
  for (std::string_view name : {".SCR", "..", "..x", "a\"b", "a+b", "a,b", "a:b", "a;b", "a<b",
                                "a=b", "a>b", "a[b", "a]b", "a|b", "a*b", "a?b", "a\tb", "a\x1f"}) {
    EXPECT_FALSE(FileNameAllowed(name)) << name;
  }
  // The length is given because a plain literal would end at the zero byte and leave "a", which is
  // allowed.
  EXPECT_FALSE(FileNameAllowed(std::string("a\0b", 3)));
}

TEST(DosName, PathsSplitAtEverySlashAndBackslashesBecomeSlashes) {
  EXPECT_EQ(WithSlashes("A\\B/C\\"), "A/B/C/");
  EXPECT_EQ(SplitPath("LOG"), (std::vector<std::string>{"LOG"}));
  EXPECT_EQ(SplitPath("/a//b/"), (std::vector<std::string>{"", "a", "", "b", ""}));
  EXPECT_EQ(SplitPath(""), (std::vector<std::string>{""}));
  // Only the separator asked for splits, so "/" stays inside a part.
  EXPECT_EQ(SplitPath("\\a/b\\", '\\'), (std::vector<std::string>{"", "a/b", ""}));
}

TEST(DosName, ParentsMayNotClimbAboveTheRoot) {
  struct Case {
    std::string_view directory;
    std::string_view name;
    bool climbs;
  };
  // The directory's parts give the starting depth. From "/home/u", which is 2, "../../../x"
  // reaches -1 and climbs above the root, while "./../../x" stops at 0. Empty parts and "." leave
  // the depth alone.
  const Case cases[] = {
      {"", "..", true},
      {"", "a/..", false},
      {"", "a/../..", true},
      {"/home", "../x", false},
      {"/home", "../../x", true},
      {"/home/u", "./../../x", false},
      {"/home/u", "../../../x", true},
      {"", ".//./x", false},
      {"/a", "b/../../x", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClimbsAboveRoot(c.directory, SplitPath(c.name)), c.climbs)
        << c.directory << " " << c.name;
  }
}

}  // namespace
}  // namespace quarl
