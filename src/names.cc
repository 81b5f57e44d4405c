#include "names.h"

#include <iterator>

#include "ascii.h"

namespace quarl::dos_name {

namespace {

constexpr Device kDevices[] = {
    {"KYBD", 0, nullptr},       {"SCRN", 1, nullptr},       {"CONS", 1, nullptr},
    {"COM1", -1, "/dev/ttyS0"}, {"COM2", -1, "/dev/ttyS1"}, {"LPT1", -1, "/dev/lp0"},
    {"LPT2", -1, "/dev/lp1"},   {"LPT3", -1, "/dev/lp2"},   {"PIPE", -1, nullptr},
};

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

std::vector<std::string> SplitPath(std::string_view name) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= name.size()) {
    size_t slash = name.find('/', start);
    if (slash == std::string_view::npos) slash = name.size();
    parts.emplace_back(name.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

bool FileNameAllowed(std::string_view last) {
  for (unsigned char c : last) {
    if (IsForbidden(c)) return false;
  }
  return !(last.size() > 1 && last[0] == '.');
}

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

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace quarl::dos_name
