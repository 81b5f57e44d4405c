// The rules a name obeys before any disk is asked: the bytes a DOS file name
// may not hold, the devices' names, the drives that do not exist here, and the
// parts of a path. Pure functions of the name, so that they are tested
// without a disk.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quarl::dos_name {

// A DOS device, named by its four letters and a colon in any case.
struct Device {
  std::string_view name;  // upper case, without the colon
  int descriptor;         // 0 or 1: standard input or output; else -1
  const char* path;       // the unit on this machine; null when it has none
};

// The device a name starts with ("KYBD:", "scrn:file" ...), else null.
const Device* DeviceNamed(std::string_view name);

// Whether the name starts with a drive ("C:"): there are none here.
bool NamesDrive(std::string_view name);

// The name with DOS's backslashes as the system's slashes.
std::string WithSlashes(std::string_view name);

// The parts between the slashes, empty ones included: "/a//b/" gives "", "a",
// "", "b", "".
std::vector<std::string> SplitPath(std::string_view name);

// Whether the file's own name, the last part, may be used: none of the bytes
// DOS forbids there, and no leading dot (".SCR", ".."), which stands for a
// suffix or a parent where the name should be. The directories are used as
// the system has them.
bool FileNameAllowed(std::string_view last);

// Whether the parts, followed from the directory (a path from "/", or empty
// for the root), climb above the root with "..".
bool ClimbsAboveRoot(std::string_view directory, const std::vector<std::string>& parts);

// The directory of a path ("." for none) and its last part.
std::string DirectoryOf(const std::string& path);
std::string BaseOf(const std::string& path);

}  // namespace quarl::dos_name
