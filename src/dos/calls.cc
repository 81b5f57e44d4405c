#include "dos/calls.h"

#include <cstring>
#include <string>

#include "dos/runtime/loader.h"

namespace quarl::dos {

int ExtendedError() {
  Registers r;
  r.eax = 0x5900;
  r.ebx = 0;
  Interrupt(0x21, r);
  const int code = static_cast<int>(r.eax & 0xFFFF);
  return code == 0 ? 31 : code;  // a failure with no reason is DOS's "general failure"
}

namespace {

// The room of a name in the transfer buffer: DOS takes at most 128 bytes.
constexpr size_t kNameRoom = 256;

// Puts an ASCIIZ name at `offset` of the transfer buffer; false when it
// does not fit or holds a zero byte (DOS would end it there).
bool PutName(std::string_view path, size_t offset) {
  if (path.size() >= kNameRoom || path.find('\0') != std::string_view::npos) return false;
  std::memcpy(Transfer() + offset, path.data(), path.size());
  Transfer()[offset + path.size()] = '\0';
  return true;
}

constexpr int kBadName = 3;  // DOS's answer to a name it cannot take: path not found

// A call with a name at DS:DX; returns 0 or the error, the registers in `r`.
int NameCall(Registers& r, std::string_view path) {
  if (!PutName(path, 0)) return kBadName;
  r.ds = TransferSegment();
  r.edx = 0;
  Interrupt(0x21, r);
  return r.carry() ? ExtendedError() : 0;
}

int HandleCall(Registers& r) {
  Interrupt(0x21, r);
  return r.carry() ? ExtendedError() : 0;
}

// DOS's read (3Fh) or write (40h) of `size` bytes, a transfer buffer's worth
// at a time: into the buffer from `from` before a write, out of it into
// `into` after a read. A call that moves less than it was asked ends it: a
// device hands over what it has (a line of the keyboard), a full disk takes
// what fits.
int InChunks(uint32_t function, uint16_t handle, const char* from, char* into, size_t size,
             size_t* moved) {
  *moved = 0;
  while (size > 0) {
    const size_t chunk = size < TransferSize() ? size : TransferSize();
    if (from != nullptr) std::memcpy(Transfer(), from + *moved, chunk);
    Registers r;
    r.eax = function;
    r.ebx = handle;
    r.ecx = static_cast<uint32_t>(chunk);
    r.ds = TransferSegment();
    r.edx = 0;
    if (const int e = HandleCall(r); e != 0) return e;
    const size_t n = r.eax & 0xFFFF;
    if (into != nullptr) std::memcpy(into + *moved, Transfer(), n);
    size -= n;
    *moved += n;
    if (n < chunk) break;
  }
  return 0;
}

}  // namespace

int Open(std::string_view path, int mode, uint16_t* handle) {
  Registers r;
  r.eax = 0x3D00 | (mode & 0xFF);
  const int e = NameCall(r, path);
  if (e == 0) *handle = static_cast<uint16_t>(r.eax);
  return e;
}

int Create(std::string_view path, uint16_t attributes, uint16_t* handle) {
  Registers r;
  r.eax = 0x3C00;
  r.ecx = attributes;
  const int e = NameCall(r, path);
  if (e == 0) *handle = static_cast<uint16_t>(r.eax);
  return e;
}

int CreateNew(std::string_view path, uint16_t* handle) {
  Registers r;
  r.eax = 0x5B00;
  r.ecx = 0;
  const int e = NameCall(r, path);
  if (e == 0) *handle = static_cast<uint16_t>(r.eax);
  return e;
}

int CreateUnique(std::string_view directory, std::string* path, uint16_t* handle) {
  // DOS appends the new name to the directory, which needs 13 more bytes.
  if (directory.size() + 14 >= kNameRoom || !PutName(directory, 0)) return kBadName;
  std::memset(Transfer() + directory.size(), 0, 14);
  Registers r;
  r.eax = 0x5A00;
  r.ecx = 0;
  r.ds = TransferSegment();
  r.edx = 0;
  if (const int e = HandleCall(r); e != 0) return e;
  *handle = static_cast<uint16_t>(r.eax);
  path->assign(Transfer(), strnlen(Transfer(), kNameRoom));
  return 0;
}

int Close(uint16_t handle) {
  Registers r;
  r.eax = 0x3E00;
  r.ebx = handle;
  return HandleCall(r);
}

int Read(uint16_t handle, char* data, size_t size, size_t* got) {
  return InChunks(0x3F00, handle, nullptr, data, size, got);
}

int Write(uint16_t handle, const char* data, size_t size, size_t* written) {
  return InChunks(0x4000, handle, data, nullptr, size, written);
}

int Copy(uint16_t from, uint16_t to) {
  for (;;) {
    Registers r;
    r.eax = 0x3F00;
    r.ebx = from;
    r.ecx = static_cast<uint32_t>(TransferSize());
    r.ds = TransferSegment();
    r.edx = 0;
    if (const int e = HandleCall(r); e != 0) return e;
    const uint32_t got = r.eax & 0xFFFF;
    if (got == 0) return 0;
    r = Registers{};
    r.eax = 0x4000;
    r.ebx = to;
    r.ecx = got;
    r.ds = TransferSegment();
    r.edx = 0;
    if (const int e = HandleCall(r); e != 0) return e;
    if ((r.eax & 0xFFFF) < got) return 39;  // DOS's "insufficient disk space"
  }
}

int Seek(uint16_t handle, int32_t offset, int whence, uint32_t* position) {
  Registers r;
  r.eax = 0x4200 | (whence & 3);
  r.ebx = handle;
  r.ecx = static_cast<uint32_t>(offset) >> 16;
  r.edx = static_cast<uint32_t>(offset) & 0xFFFF;
  if (const int e = HandleCall(r); e != 0) return e;
  if (position != nullptr) *position = ((r.edx & 0xFFFF) << 16) | (r.eax & 0xFFFF);
  return 0;
}

int Commit(uint16_t handle) {
  Registers r;
  r.eax = 0x6800;
  r.ebx = handle;
  Interrupt(0x21, r);
  if (!r.carry()) return 0;
  if ((r.eax & 0xFFFF) != 1) return ExtendedError();
  // Before DOS 3.3: closing a duplicate writes the buffers out.
  r = Registers{};
  r.eax = 0x4500;
  r.ebx = handle;
  if (const int e = HandleCall(r); e != 0) return e;
  return Close(static_cast<uint16_t>(r.eax));
}

int Remove(std::string_view path) {
  Registers r;
  r.eax = 0x4100;
  return NameCall(r, path);
}

int Rename(std::string_view from, std::string_view to) {
  if (!PutName(to, kNameRoom)) return kBadName;
  Registers r;
  r.eax = 0x5600;
  r.es = TransferSegment();
  r.edi = kNameRoom;
  return NameCall(r, from);
}

int GetAttributes(std::string_view path, uint16_t* attributes) {
  Registers r;
  r.eax = 0x4300;
  const int e = NameCall(r, path);
  if (e == 0) *attributes = static_cast<uint16_t>(r.ecx);
  return e;
}

int SetAttributes(std::string_view path, uint16_t attributes) {
  Registers r;
  r.eax = 0x4301;
  r.ecx = attributes;
  return NameCall(r, path);
}

int DeviceInfo(uint16_t handle, uint16_t* info) {
  Registers r;
  r.eax = 0x4400;
  r.ebx = handle;
  const int e = HandleCall(r);
  if (e == 0) *info = static_cast<uint16_t>(r.edx);
  return e;
}

int Truename(std::string_view path, std::string* full) {
  if (!PutName(path, 0)) return kBadName;
  Registers r;
  r.eax = 0x6000;
  r.ds = TransferSegment();
  r.esi = 0;
  r.es = TransferSegment();
  r.edi = kNameRoom;
  if (const int e = HandleCall(r); e != 0) return e;
  full->assign(Transfer() + kNameRoom, strnlen(Transfer() + kNameRoom, 128));
  return 0;
}

}  // namespace quarl::dos
