/*
 * Sorts a name by how it begins (device, drive or root), rewrites its separators and judges its
 * parts. SplitDrive looks for "\" alone, so a name goes through BackslashName first if it may hold
 * "/". The parts from SplitPath feed the two climbing checks, which both keep a running depth.
 * Faults are returned, except that a blank name and a climb above the root in ClimbOf throw Error.
 */
#include "names.h"

#include <algorithm>
#include <iterator>

#include "ascii.h"
#include "error.h"

namespace quarl {

namespace {

using Kind = Device::Kind;

// The names must be four upper-case letters, since DeviceNamed compares four upper-cased
// characters with them. It returns pointers into this table, which stay valid for the whole run.
constexpr Device kDevices[] = {
    {"KYBD", Kind::kKeyboard, 0},   {"SCRN", Kind::kScreen, 0},     {"CONS", Kind::kScreen, 0},
    {"COM1", Kind::kSerialPort, 1}, {"COM2", Kind::kSerialPort, 2}, {"LPT1", Kind::kPrinter, 1},
    {"LPT2", Kind::kPrinter, 2},    {"LPT3", Kind::kPrinter, 3},    {"PIPE", Kind::kPipe, 0},
};

// Takes an unsigned char because a signed one would make the bytes from 0x80 up negative, and so
// forbidden as below 32.
bool IsForbidden(unsigned char c) {
  return c < 32 ||
         std::string_view("\"+,:;<=>[]|*?").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

const Device* DeviceNamed(std::string_view name) {
  if (name.size() < 5 || name[4] != ':') return nullptr;
  const std::string device = AsciiUpper(name.substr(0, 4));
  for (const Device& entry : kDevices) {
    if (device == entry.name) return &entry;
  }
  return nullptr;
}

bool NamesDrive(std::string_view name) {
  if (name.size() < 2 || name[1] != ':') return false;
  const unsigned char first = static_cast<unsigned char>(name[0]);
  return (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
}

std::string WithSlashes(std::string_view name) {
  std::string path(name);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

bool FromRoot(NameRoot root) {
  return root == NameRoot::kDrive || root == NameRoot::kRooted || root == NameRoot::kUnc;
}

// `*shown` points into `given`, whose bytes must outlive it; the result is a copy. Blanks in front
// or within stay: " A/B  " gives " A\B".
std::string BackslashName(std::string_view given, std::string_view* shown) {
  *shown = given.substr(0, given.find_last_not_of(' ') + 1);  // npos + 1 == 0
  if (shown->empty()) throw Error(err::kBadFileName, {}, 0, kNoFileName);
  std::string name(*shown);
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

std::string_view SplitDrive(std::string_view name, NameRoot* root, int* drive) {
  *drive = 0;
  // NamesDrive lets only letters through, so clearing bit 0x20 upper-cases: 'c' (0x63) becomes 'C'
  // (0x43), drive 3. The root is looked for after the drive is dropped: "C:\LOG" leaves "\LOG",
  // "C:LOG" leaves "LOG".
  if (NamesDrive(name)) {
    *drive = (name[0] & ~0x20) - 'A' + 1;
    name.remove_prefix(2);
    *root = name.starts_with('\\') ? NameRoot::kDrive : NameRoot::kDriveRelative;
    return name;
  }
  *root = name.starts_with('\\') ? NameRoot::kRooted : NameRoot::kRelative;
  return name;
}

std::vector<std::string> SplitPath(std::string_view name, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  // "<=" lets a last empty part through: for "a/" the second round starts at 2, the size, and adds
  // "". An empty name gives one empty part.
  while (start <= name.size()) {
    size_t end = name.find(separator, start);
    if (end == std::string_view::npos) end = name.size();
    parts.emplace_back(name.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool FileNameAllowed(std::string_view last) { return FileNameFault(last).empty(); }

std::string FileNameFault(std::string_view last) {
  for (const unsigned char c : last) {
    if (!IsForbidden(c)) continue;
    std::string shown(1, static_cast<char>(c));
    if (c < 32) {
      constexpr char kHex[] = "0123456789ABCDEF";
      // A control byte is spelled out, so that the message stays readable: 0x1F shows as \x1F.
      shown = {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
    }
    return "a file's name may not hold \"" + shown + "\"";
  }
  if (last.size() > 1 && last[0] == '.') return "a file's name may not begin with \".\"";
  return {};
}

// Each non-empty part of `directory` counts as one level, so it must hold no "." or ".." itself.
// From "/a/b" two ".." reach depth 0 and a third answers true, whatever follows.
bool ClimbsAboveRoot(std::string_view directory, const std::vector<std::string>& parts) {
  int depth = 0;
  for (const std::string& part : SplitPath(directory)) depth += !part.empty();
  for (const std::string& part : parts) {
    if (part == "..") {
      if (--depth < 0) return true;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
  }
  return false;
}

// Keeps the lowest depth, not the last: "..", "a", "..", ".." goes through -1, 0, -1, -2 and gives
// 2. From a root the first step below 0 throws, so a result there is 0.
int ClimbOf(const std::vector<std::string>& parts, bool from_root, std::string_view shown) {
  int depth = 0;
  int climb = 0;
  for (const std::string& part : parts) {
    if (part == "..") {
      --depth;
      if (depth < 0 && from_root) throw Error(err::kBadFileNameForm, shown, 0, kClimbsAboveRoot);
      climb = std::max(climb, -depth);
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
  }
  return climb;
}

}  // namespace quarl
