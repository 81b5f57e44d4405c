// Reading a file or device of Windows in large reads. The system's cache
// reads a sequential file ahead by itself.
#include <memory>
#include <string>
#include <string_view>

#include "error.h"
#include "win32/seam.h"

namespace quarl::win32 {
namespace {

class HandleSource : public PlainSource {
 public:
  HandleSource(HANDLE handle, bool device, std::string_view name)
      : handle_(handle), device_(device), name_(name) {}
  ~HandleSource() override { CloseQuietly(handle_); }

 protected:
  size_t Read(char* buffer, size_t size) override {
    if (failure_ != 0) throw Error(failure_, name_, static_cast<int>(code_));
    constexpr size_t kLargestRead = size_t{1} << 30;
    DWORD got = 0;
    if (::ReadFile(handle_, buffer, static_cast<DWORD>(size < kLargestRead ? size : kLargestRead),
                   &got, nullptr)) {
      return got;
    }
    code_ = ::GetLastError();
    // The writer of a pipe went away: that is its end.
    if (code_ == ERROR_BROKEN_PIPE || code_ == ERROR_HANDLE_EOF) return 0;
    failure_ =
        WindowsErrorNumber(code_, device_ ? Operation::kDeviceTransfer : Operation::kDiskTransfer);
    CloseQuietly(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    throw Error(failure_, name_, static_cast<int>(code_));
  }

 private:
  HANDLE handle_;
  bool device_;
  std::string name_;
  int failure_ = 0;
  DWORD code_ = 0;
};

}  // namespace

std::unique_ptr<ByteSource> MakeHandleSource(HANDLE handle, bool device, std::string_view name) {
  return std::make_unique<HandleSource>(handle, device, name);
}

}  // namespace quarl::win32
