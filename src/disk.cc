/*
 * Gathers a file's bytes into large raw writes, sends a device's on at once, and finds how a typed
 * name stands on the disk. In both outputs the raw write returns a code, which WriteFailed turns
 * into a throw. A later Write to a closed output throws before passing on any byte.
 */
#include "disk.h"

#include <algorithm>
#include <cstring>

#include "ascii.h"
#include "error.h"

namespace quarl {

BufferedOutput::BufferedOutput(std::string_view name)
    : name_(name), buffer_(std::make_unique<char[]>(kBufferSize)) {}

void BufferedOutput::Write(std::string_view bytes) {
  if (!Writable()) throw Error(err::kBadFileName, name_);  // dropped by an earlier failure
  if (bytes.size() <= kBufferSize - used_) {
    std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    return;
  }
  // Gathered bytes go first to keep the order: with 200000 held and 100000 coming, the 200000 are
  // written and the 100000 start the buffer.
  int code = WriteGathered();
  if (code == 0 && bytes.size() >= kBufferSize) {
    code = WriteRaw(bytes.data(), bytes.size());
  } else if (code == 0) {
    std::memcpy(buffer_.get(), bytes.data(), bytes.size());
    used_ = bytes.size();
  }
  if (code != 0) WriteFailed(code);
}

void DeviceOutput::Write(std::string_view bytes) {
  if (closed_) throw Error(err::kBadFileName, name_);  // closed by an earlier failure
  if (const int code = WriteRaw(bytes.data(), bytes.size()); code != 0) {
    Close();
    WriteFailed(code);
  }
}

int BufferedOutput::WriteGathered() noexcept {
  const int code = WriteRaw(buffer_.get(), used_);
  // Emptied on failure too, so the lost bytes are not written again.
  used_ = 0;
  return code;
}

std::string NameOnDiskBy(std::string_view shown, size_t prefix, bool for_output,
                         const std::function<std::optional<std::string>(
                             const std::string& directory, const std::string& part)>& found) {
  std::string name(shown.substr(0, prefix));
  bool there = true;
  for (size_t at = prefix; at <= shown.size();) {
    const size_t end = std::min(shown.find_first_of("\\/", at), shown.size());
    std::string part(shown.substr(at, end - at));
    const bool last = end == shown.size();
    if (there && !part.empty() && part != "." && part != "..") {
      const std::optional<std::string> real = found(name, part);
      there = real.has_value();
      if (there) part = *real;
    }
    // With "logs" found as "LOGS" and "new" missing, an output "logs/new/a.txt" becomes
    // "LOGS/new/A.TXT".
    if (!there && for_output && last) part = AsciiUpper(part);
    name += part;
    if (last) break;
    name += shown[end];
    at = end + 1;
  }
  return name;
}

}  // namespace quarl
