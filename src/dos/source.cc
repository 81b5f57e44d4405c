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

class Handle final : public HandleSource {
 public:
  Handle(uint16_t handle, bool owned, bool device, std::string_view name)
      : HandleSource(name), handle_(handle), owned_(owned), device_(device) {}
  // Release is called here because a base class destructor can no longer reach this override.
  ~Handle() override { Release(); }

 private:
  bool ReadOnce(char* buffer, size_t size, size_t* got, int* code) override {
    *code = dos::Read(handle_, buffer, size, got);
    return *code == 0;
  }
  int FailureNumber(int code) const override {
    // The same code can give two numbers: 6 has none of its own, so it becomes 57 on a device and
    // 75 on a disk file.
    return DosErrorNumber(code, device_ ? Operation::kDeviceTransfer : Operation::kDiskTransfer);
  }
  void Release() override {
    // Clearing owned_ makes a second Release harmless; otherwise it could close a number DOS has
    // since given to another file.
    if (owned_) dos::Close(handle_);
    owned_ = false;
  }

  uint16_t handle_;
  bool owned_;
  bool device_;
};

}  // namespace

std::unique_ptr<ByteSource> MakeHandleSource(uint16_t handle, bool owned, bool device,
                                             std::string_view name) {
  return std::make_unique<Handle>(handle, owned, device, name);
}

}  // namespace quarl::dos
