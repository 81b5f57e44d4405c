// DOS as the program reaches it from protected mode, through its loader
// (loader.asm): software interrupts run in real mode with the registers
// given, data for DOS goes through a transfer buffer below 1 MB, and every
// other byte of memory is reached at its linear address. Only the files of
// dos/ include it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarl::dos {

// The registers of a call in real mode, as the loader loads and stores them.
struct Registers {
  uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0, esi = 0, edi = 0, ebp = 0;
  uint16_t ds = 0, es = 0;
  uint16_t flags = 0, unused = 0;
  bool carry() const { return (flags & 1) != 0; }
  bool zero() const { return (flags & 0x40) != 0; }
};

// What the loader found at the start.
struct StartInfo {
  uint32_t base_linear;  // the linear address of the program's offset 0
  uint16_t base_segment, unused1;
  uint16_t psp, unused2;                          // the program segment prefix
  uint16_t transfer_segment, unused3;             // the transfer buffer, at offset 0 of it
  uint32_t conventional_start, conventional_end;  // the heap below 1 MB
  uint32_t xms_start, xms_end;  // memory above 1 MB (XMS, VCPI pages); both 0 without
  uint32_t memory_from;         // what gave it: kFromXms, kFromVcpi
  uint32_t vcpi;                // 1: protected mode through a VCPI server
};
constexpr uint32_t kFromXms = 1, kFromVcpi = 2;

}  // namespace quarl::dos

extern "C" {
extern quarl::dos::StartInfo dos_info;
extern char __xfer[];
extern char __xfer_size[];  // its address is the size
void dos_int(int vector, quarl::dos::Registers* registers);
[[noreturn]] void dos_exit(int status);
}

namespace quarl::dos {

// The software interrupt in real mode; the registers come back as the call
// left them.
inline void Interrupt(int vector, Registers& r) { dos_int(vector, &r); }

// An int 21h call; returns the registers as DOS left them.
inline Registers Call(Registers r) {
  Interrupt(0x21, r);
  return r;
}

// The transfer buffer: its bytes here, its segment for DOS (offset 0).
inline char* Transfer() { return __xfer; }
inline size_t TransferSize() { return reinterpret_cast<size_t>(__xfer_size); }
inline uint16_t TransferSegment() { return dos_info.transfer_segment; }

// A byte of memory by its linear address (video memory, the BIOS's data).
template <typename T>
inline volatile T* AtLinear(uint32_t address) {
  return reinterpret_cast<volatile T*>(address - dos_info.base_linear);
}

// DOS's error code for the last failed call (int 21h function 59h).
int ExtendedError();

// Closes and removes the files that tmpfile made (a device's bytes held
// while the log is scanned), for the end of a run that cannot go on.
void RemoveTemporaryFiles() noexcept;

}  // namespace quarl::dos
