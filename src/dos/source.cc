// Reading a file or device of DOS in large reads, through the transfer
// buffer.
#include <memory>
#include <string>
#include <string_view>

#include "byte_io.h"
#include "dos/calls.h"
#include "dos/seam.h"
#include "error.h"

namespace quarl::dos {
namespace {

class HandleSource : public PlainSource {
 public:
  HandleSource(uint16_t handle, bool owned, bool device, std::string_view name)
      : handle_(handle), owned_(owned), device_(device), name_(name) {}
  ~HandleSource() override { CloseHandle(); }

 protected:
  size_t Read(char* buffer, size_t size) override {
    if (failure_ != 0) throw Error(failure_, name_, code_);
    size_t got = 0;
    code_ = dos::Read(handle_, buffer, size, &got);
    if (code_ == 0) return got;
    failure_ =
        DosErrorNumber(code_, device_ ? Operation::kDeviceTransfer : Operation::kDiskTransfer);
    CloseHandle();
    throw Error(failure_, name_, code_);
  }

 private:
  void CloseHandle() {
    if (owned_) dos::Close(handle_);
    owned_ = false;
  }

  uint16_t handle_;
  bool owned_;
  bool device_;
  std::string name_;
  int failure_ = 0;
  int code_ = 0;
};

}  // namespace

std::unique_ptr<ByteSource> MakeHandleSource(uint16_t handle, bool owned, bool device,
                                             std::string_view name) {
  return std::make_unique<HandleSource>(handle, owned, device, name);
}

}  // namespace quarl::dos
