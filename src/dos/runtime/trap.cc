// Faults of the processor on DOS. The C++ runtime linked in was built for a
// later processor than the 386 the program runs on: it holds CMOVcc, the
// 486's CMPXCHG and XADD, and hint instructions that later processors take
// as no-ops (ENDBR32, RDSSPD, the long NOPs). On a processor that lacks one
// it meets an invalid-opcode fault here and is carried out as those
// processors would: with the interrupts off, so as one step. Any other fault is the program's own:
// it goes to the handler the run installed, which reports it as a failure while the files close,
// and the program ends.
#include "dos/runtime/trap.h"

#include <cstdint>
#include <cstring>

#include "dos/runtime/loader.h"

extern "C" char __tls_tp[];

namespace quarl::dos {
namespace {

// What the loader's interrupt stub leaves on the stack, lowest first.
struct Frame {
  uint32_t gs, fs, es, ds;
  uint32_t edi, esi, ebp, esp, ebx, edx, ecx, eax;  // as pushad leaves them
  uint32_t vector;
  uint32_t rest[4];  // eip, cs, eflags; a fault with an error code has it first
};

constexpr int kInvalidOpcode = 6;
FaultHandler fault_handler = nullptr;
bool in_fatal = false;

// The register that an encoding's number names (eax, ecx, edx, ebx, esp,
// ebp, esi, edi).
uint32_t* Register(Frame& f, int number) {
  uint32_t* const registers[8] = {&f.eax, &f.ecx, &f.edx, &f.ebx, &f.esp, &f.ebp, &f.esi, &f.edi};
  return registers[number & 7];
}

uint32_t RegisterValue(Frame& f, int number) {
  // The stack pointer as the faulting code had it: before the processor's
  // three words and the stub's vector.
  if ((number & 7) == 4) return f.esp + 16;
  return *Register(f, number);
}

// A ModR/M operand with 32-bit addressing, from `p` (the ModR/M byte on).
struct Operand {
  int reg = 0;           // the ModR/M reg field
  int rm_register = -1;  // the register operand, or -1 for memory
  uint32_t address = 0;  // the memory operand's offset
  const uint8_t* end = nullptr;
};

Operand Decode(Frame& f, const uint8_t* p, uint32_t segment_base) {
  Operand o;
  const int mod = p[0] >> 6, rm = p[0] & 7;
  o.reg = (p[0] >> 3) & 7;
  ++p;
  if (mod == 3) {
    o.rm_register = rm;
    o.end = p;
    return o;
  }
  uint32_t address = 0;
  if (rm == 4) {
    const int scale = p[0] >> 6, index = (p[0] >> 3) & 7, base = p[0] & 7;
    ++p;
    if (index != 4) address += RegisterValue(f, index) << scale;
    if (base == 5 && mod == 0) {
      uint32_t disp;
      std::memcpy(&disp, p, 4);
      address += disp;
      p += 4;
    } else {
      address += RegisterValue(f, base);
    }
  } else if (rm == 5 && mod == 0) {
    std::memcpy(&address, p, 4);
    p += 4;
  } else {
    address = RegisterValue(f, rm);
  }
  if (mod == 1) {
    address += static_cast<uint32_t>(static_cast<int8_t>(p[0]));
    ++p;
  } else if (mod == 2) {
    uint32_t disp;
    std::memcpy(&disp, p, 4);
    address += disp;
    p += 4;
  }
  o.address = address + segment_base;
  o.end = p;
  return o;
}

bool Condition(int code, uint32_t flags) {
  const bool cf = flags & 1, pf = flags & 4, zf = flags & 0x40, sf = flags & 0x80,
             of = flags & 0x800;
  bool holds = false;
  switch (code >> 1) {
    case 0:
      holds = of;
      break;
    case 1:
      holds = cf;
      break;
    case 2:
      holds = zf;
      break;
    case 3:
      holds = cf || zf;
      break;
    case 4:
      holds = sf;
      break;
    case 5:
      holds = pf;
      break;
    case 6:
      holds = sf != of;
      break;
    case 7:
      holds = zf || sf != of;
      break;
  }
  return (code & 1) ? !holds : holds;
}

// An operand of 1, 2 or 4 bytes: a register of the frame (AL to BH for one
// byte) or memory.
struct Place {
  uint32_t* whole = nullptr;  // the register that holds it
  int shift = 0;              // AH to BH: its second byte
  void* memory = nullptr;
  int size = 4;

  uint32_t Mask() const { return size == 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1; }
  uint32_t Get() const {
    uint32_t value = 0;
    if (memory != nullptr) {
      std::memcpy(&value, memory, static_cast<size_t>(size));
      return value;
    }
    return (*whole >> shift) & Mask();
  }
  void Set(uint32_t value) const {
    if (memory != nullptr) {
      std::memcpy(memory, &value, static_cast<size_t>(size));
      return;
    }
    *whole = (*whole & ~(Mask() << shift)) | ((value & Mask()) << shift);
  }
};

Place RegisterPlace(Frame& f, int number, int size) {
  Place place;
  place.size = size;
  place.whole = Register(f, size == 1 ? number & 3 : number);
  if (size == 1 && number >= 4) place.shift = 8;
  return place;
}

Place OperandPlace(Frame& f, const Operand& o, int size) {
  if (o.rm_register >= 0) return RegisterPlace(f, o.rm_register, size);
  Place place;
  place.size = size;
  place.memory = reinterpret_cast<void*>(o.address);
  return place;
}

// The flags that an addition (or a subtraction) of `size` bytes leaves.
uint32_t ArithmeticFlags(uint32_t a, uint32_t b, uint32_t result, int size, bool subtract) {
  const uint32_t sign = 1u << (8 * size - 1);
  const uint32_t mask = size == 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1;
  a &= mask;
  b &= mask;
  result &= mask;
  uint32_t flags = 0;
  if (subtract ? a < b : result < a) flags |= 0x001;  // CF
  uint8_t low = static_cast<uint8_t>(result);
  low ^= low >> 4;
  low ^= low >> 2;
  low ^= low >> 1;
  if ((low & 1) == 0) flags |= 0x004;                  // PF: an even count of ones
  if (((a ^ b ^ result) & 0x10) != 0) flags |= 0x010;  // AF
  if (result == 0) flags |= 0x040;                     // ZF
  if ((result & sign) != 0) flags |= 0x080;            // SF
  const uint32_t overflow = subtract ? (a ^ b) & (a ^ result) : ~(a ^ b) & (a ^ result);
  if ((overflow & sign) != 0) flags |= 0x800;  // OF
  return flags;
}

void SetArithmeticFlags(Frame& f, uint32_t flags) {
  uint32_t& eflags = f.rest[2];
  eflags = (eflags & ~0x8D5u) | flags;
}

// A hint of no effect (ENDBR32, which begins every function of the runtime,
// RDSSPD, the long NOPs): overwritten with NOPs that a 386 has, so that
// each one faults once.
void Hint(uint8_t* start, uint8_t* end) {
  if (end - start == 4) {
    static const uint8_t kLea[4] = {0x8D, 0x74, 0x26, 0x00};  // lea esi, [esi + 0]
    std::memcpy(start, kLea, 4);
  } else {
    std::memset(start, 0x90, static_cast<size_t>(end - start));
  }
}

// The instruction after 0F at `p`: CMOVcc, CMPXCHG and XADD (486), or a
// hint; false for any other.
bool Carry(Frame& f, const uint8_t* p, bool operand16, uint32_t segment_base) {
  const uint8_t op = p[0];
  const int size = (op == 0xB0 || op == 0xC0) ? 1 : operand16 ? 2 : 4;
  const Operand o = Decode(f, p + 1, segment_base);
  uint32_t& eip = f.rest[0];
  if (op >= 0x18 && op <= 0x1F) {
    Hint(reinterpret_cast<uint8_t*>(eip), const_cast<uint8_t*>(o.end));
  } else if ((op & 0xF0) == 0x40) {  // CMOVcc r, r/m
    if (Condition(op & 15, f.rest[2])) {
      RegisterPlace(f, o.reg, size).Set(OperandPlace(f, o, size).Get());
    }
  } else if (op == 0xB0 || op == 0xB1) {  // CMPXCHG r/m, r
    const Place target = OperandPlace(f, o, size), accumulator = RegisterPlace(f, 0, size);
    const uint32_t old = target.Get(), expected = accumulator.Get();
    SetArithmeticFlags(f, ArithmeticFlags(expected, old, expected - old, size, true));
    if (old == expected) {
      target.Set(RegisterPlace(f, o.reg, size).Get());
    } else {
      accumulator.Set(old);
    }
  } else if (op == 0xC0 || op == 0xC1) {  // XADD r/m, r
    const Place target = OperandPlace(f, o, size), source = RegisterPlace(f, o.reg, size);
    const uint32_t old = target.Get(), addend = source.Get();
    SetArithmeticFlags(f, ArithmeticFlags(old, addend, old + addend, size, false));
    source.Set(old);
    target.Set(old + addend);
  } else {
    return false;
  }
  eip = reinterpret_cast<uint32_t>(o.end);
  return true;
}

// Carries out the instruction at the fault's address, if it is one of those
// the runtime may hold; false for any other.
bool Emulate(Frame& f) {
  const auto* p = reinterpret_cast<const uint8_t*>(f.rest[0]);
  bool operand16 = false;
  uint32_t segment_base = 0;
  for (;; ++p) {
    if (*p == 0x66) {
      operand16 = true;
    } else if (*p == 0x65) {
      segment_base = reinterpret_cast<uint32_t>(__tls_tp);  // %gs: the thread pointer
    } else if (*p != 0xF0 && *p != 0xF3 && *p != 0xF2 && *p != 0x2E && *p != 0x36 && *p != 0x3E &&
               *p != 0x26 && *p != 0x64) {
      break;
    }
  }
  return p[0] == 0x0F && Carry(f, p + 1, operand16, segment_base);
}

void WriteStandardError(const char* text) {
  const size_t n = std::strlen(text) < TransferSize() ? std::strlen(text) : TransferSize();
  std::memcpy(Transfer(), text, n);
  Registers r;
  r.eax = 0x4000;
  r.ebx = 2;
  r.ecx = n;
  r.ds = TransferSegment();
  Interrupt(0x21, r);
}

}  // namespace

void SetFaultHandler(FaultHandler handler) { fault_handler = handler; }

unsigned long emulated_instructions = 0;

[[noreturn]] void Fatal(const char* what) {
  if (!in_fatal) {
    in_fatal = true;
    if (fault_handler != nullptr) fault_handler(what);
    WriteStandardError("quarl: ");
    WriteStandardError(what);
    WriteStandardError("\r\n");
  }
  dos_exit(255);
}

}  // namespace quarl::dos

// Called by the loader's stub with the frame it built.
extern "C" void quarl_dos_trap(void* stack) {
  using namespace quarl::dos;
  Frame* frame = static_cast<Frame*>(stack);
  if (frame->vector == kInvalidOpcode && !in_fatal && Emulate(*frame)) {
    ++emulated_instructions;
    return;
  }
  static const char kHex[] = "0123456789ABCDEF";
  char what[] = "processor fault 00 at 00000000";
  what[16] = kHex[(frame->vector >> 4) & 15];
  what[17] = kHex[frame->vector & 15];
  // Faults 8, 10 to 14 and 17 push an error code before the address.
  const uint32_t v = frame->vector;
  const bool coded = v == 8 || (v >= 10 && v <= 14) || v == 17;
  const uint32_t eip = frame->rest[coded ? 1 : 0];
  for (int i = 0; i < 8; ++i) what[22 + i] = kHex[(eip >> (28 - 4 * i)) & 15];
  Fatal(what);
}

extern "C" void quarl_dos_fatal(const char* what) { quarl::dos::Fatal(what); }
