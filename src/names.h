// The rules a name obeys before any disk is asked: the bytes a DOS file name
// may not hold, the devices' names, the drives that do not exist here, and the
// parts of a path. Pure functions of the name, so that they are tested
// without a disk.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quarl {

// A DOS device, named by its four letters and a colon in any case. Each
// system maps the kind (and unit) to a device of its own.
struct Device {
  enum class Kind { kKeyboard, kScreen, kSerialPort, kPrinter, kPipe };
  std::string_view name;  // upper case, without the colon
  Kind kind;
  int unit;  // of a serial port or a printer, from 1; else 0
};

// The device a name starts with ("KYBD:", "scrn:file" ...), else null.
const Device* DeviceNamed(std::string_view name);

// Whether the name starts with a drive ("C:"): there are none here.
bool NamesDrive(std::string_view name);

// The name with DOS's backslashes as the system's slashes.
std::string WithSlashes(std::string_view name);

// How a name as DOS and Windows write it begins, with "\" as its separator:
// with nothing ("LOG": from the current directory), a drive ("C:LOG": from
// that drive's current directory), a root ("\LOG": the current drive's), both
// ("C:\LOG"), or, on Windows alone, a share ("\\SERVER\SHARE\LOG").
enum class NameRoot { kRelative, kDriveRelative, kRooted, kDrive, kUnc };

// Whether a name of that beginning starts at a root, above which it may not
// climb.
bool FromRoot(NameRoot root);

// The name as DOS and Windows take it: trailing blanks are no part of it (the
// log's name always ends in one), and "/" is their "\". Throws Error 52 for a
// name of blanks alone. `*shown` is the name without those blanks.
std::string BackslashName(std::string_view given, std::string_view* shown);

// What follows the drive of `name` ("\" its separator), if it names one (then
// `*drive` is its number, 1 for A:; else 0), and how the name begins: with a
// drive, a root, both or neither.
std::string_view SplitDrive(std::string_view name, NameRoot* root, int* drive);

// The parts between the separators, empty ones included: "/a//b/" gives "",
// "a", "", "b", "".
std::vector<std::string> SplitPath(std::string_view name, char separator = '/');

// Whether the file's own name, the last part, may be used: none of the bytes
// DOS forbids there, and no leading dot (".SCR", ".."), which stands for a
// suffix or a parent where the name should be. The directories are used as
// the system has them.
bool FileNameAllowed(std::string_view last);
// Why not, in words for the sysop; empty when it may.
std::string FileNameFault(std::string_view last);
// The words for the other faults of a name that the rules find.
inline constexpr std::string_view kNoFileName = "no file name";
inline constexpr std::string_view kClimbsAboveRoot = "\"..\" climbs above the root";
inline constexpr std::string_view kOneDotOnly = "a file's name may hold one \".\" only";

// Whether the parts, followed from the directory (a path from "/", or empty
// for the root), climb above the root with "..".
bool ClimbsAboveRoot(std::string_view directory, const std::vector<std::string>& parts);

// How far the parts climb above where they start at their deepest, for the
// systems that resolve ".." themselves; a name from a root may not climb
// above it (64).
int ClimbOf(const std::vector<std::string>& parts, bool from_root, std::string_view shown);

}  // namespace quarl
