// Reading a file or device of Windows in large reads. The system's cache
// reads a sequential file ahead by itself.
#include <memory>
#include <string>
#include <string_view>

#include "error.h"
#include "win32/seam.h"

namespace quarl::win32 {
namespace {

class Handle final : public HandleSource {
 public:
  Handle(HANDLE handle, bool device, std::string_view name)
      : HandleSource(name), handle_(handle), device_(device) {}
  ~Handle() override { CloseQuietly(handle_); }

 private:
  bool ReadOnce(char* buffer, size_t size, size_t* got, int* code) override {
    constexpr size_t kLargestRead = size_t{1} << 30;
    DWORD read = 0;
    if (::ReadFile(handle_, buffer, static_cast<DWORD>(size < kLargestRead ? size : kLargestRead),
                   &read, nullptr)) {
      *got = read;
      return true;
    }
    const DWORD error = ::GetLastError();
    // The writer of a pipe went away: that is its end.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return true;
    *code = static_cast<int>(error);
    return false;
  }
  int FailureNumber(int code) const override {
    return WindowsErrorNumber(static_cast<DWORD>(code),
                              device_ ? Operation::kDeviceTransfer : Operation::kDiskTransfer);
  }
  void Release() override {
    CloseQuietly(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

  HANDLE handle_;
  bool device_;
};

}  // namespace

std::unique_ptr<ByteSource> MakeHandleSource(HANDLE handle, bool device, std::string_view name) {
  return std::make_unique<Handle>(handle, device, name);
}

}  // namespace quarl::win32
