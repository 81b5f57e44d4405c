// The runtime of the DOS build, run under DOS by scripts/test-dos: what the
// C++ code relies on beyond the portable modules' own tests. Each check
// prints a line; the exit status is the number of checks that failed.
//
//   RUNTIME.EXE        the checks
//   RUNTIME.EXE fault  a bulletin put in place, then a division by zero: the
//                      run's fault handler must put the old bulletin back,
//                      show the close failure and end with status 255
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "disk.h"
#include "dos/calls.h"
#include "dos/runtime/loader.h"
#include "dos/runtime/trap.h"
#include "dos/the_system.h"

namespace {

int failures = 0;

void Say(const std::string& text) {
  size_t written = 0;
  quarl::dos::Write(1, text.data(), text.size(), &written);
}

void Check(bool ok, const char* what) {
  Say(std::string(ok ? "ok      " : "FAILED  ") + what + "\r\n");
  if (!ok) ++failures;
}

// Set by a static object's constructor, before main.
int constructed = 0;
struct Constructed {
  Constructed() { constructed = 42; }
} constructed_object;

thread_local int per_thread = 7;

struct Counted {
  explicit Counted(int* count) : count(count) {}
  ~Counted() { ++*count; }
  int* count;
};

void ThrowThrough(int depth, int* destroyed) {
  Counted counted(destroyed);
  if (depth == 0) throw std::runtime_error("from the bottom");
  ThrowThrough(depth - 1, destroyed);
}

void Exceptions() {
  int destroyed = 0;
  std::string what;
  try {
    ThrowThrough(5, &destroyed);
  } catch (const std::exception& e) {
    what = e.what();
  }
  Check(what == "from the bottom" && destroyed == 6, "a throw unwinds six frames, each destroyed");
  int caught = 0;
  try {
    try {
      throw 17;
    } catch (int n) {
      caught = n;
      throw;
    }
  } catch (int n) {
    caught += n;
  }
  Check(caught == 34, "a rethrow reaches the outer handler");
  bool bad_alloc = false;
  try {
    std::vector<char> huge;
    huge.reserve(size_t{1} << 30);
  } catch (const std::bad_alloc&) {
    bad_alloc = true;
  }
  Check(bad_alloc, "an allocation beyond memory throws bad_alloc");
  bool refused = false;
  try {
    std::thread thread([] {});
    thread.join();
  } catch (const std::system_error&) {
    refused = true;
  }
  Check(refused, "a thread cannot start: std::system_error");
  // With one thread a mutex is always free, and a notice reaches no one.
  std::mutex mutex;
  std::condition_variable changed;
  bool locked = false;
  {
    std::unique_lock<std::mutex> lock(mutex);
    locked = lock.owns_lock();
    changed.notify_all();
  }
  changed.notify_one();
  Check(locked && mutex.try_lock(), "a mutex taken, a condition variable notified");
  mutex.unlock();
}

// Every block the heap has, taken and given back, is one block again; each
// holds its own bytes (no two pages of memory above 1 MB mapped alike).
void Heap() {
  constexpr size_t kBlock = 64 * 1024;
  std::vector<void*> blocks;
  blocks.reserve(4096);
  while (blocks.size() < blocks.capacity()) {
    void* p = std::malloc(kBlock);
    if (p == nullptr) break;
    std::memset(p, static_cast<int>(blocks.size() * 7 + 1), kBlock);
    blocks.push_back(p);
  }
  const size_t count = blocks.size();
  bool own = true;
  for (size_t i = 0; i < count; ++i) {
    const auto* bytes = static_cast<const unsigned char*>(blocks[i]);
    const auto fill = static_cast<unsigned char>(i * 7 + 1);
    for (size_t at = 0; at < kBlock; at += 4096) own = own && bytes[at] == fill;
    own = own && bytes[kBlock - 1] == fill;
  }
  Check(own, "every block of the heap keeps its own bytes");
  const uint32_t conventional = dos_info.conventional_end - dos_info.conventional_start;
  if (dos_info.xms_end > dos_info.xms_start) {
    Check(count * kBlock > conventional, "the heap reaches the memory above 1 MB");
  }
  Say("memory above 1 MB: " + std::to_string((dos_info.xms_end - dos_info.xms_start) / 1024) +
      " KB" + ((dos_info.memory_from & quarl::dos::kFromXms) ? ", from XMS" : "") +
      ((dos_info.memory_from & quarl::dos::kFromVcpi) ? ", from the VCPI server" : "") + "\r\n");
  for (void* p : blocks) std::free(p);
  void* whole = std::malloc((count / 2) * kBlock);
  Check(count >= 4 && whole != nullptr, "freed neighbours merge into one block");
  std::free(whole);
  struct alignas(256) Wide {
    char bytes[256];
  };
  auto aligned = std::make_unique<Wide>();
  Check(reinterpret_cast<uintptr_t>(aligned.get()) % 256 == 0, "new of an over-aligned type");
}

void Library() {
  std::vector<std::string> words;
  for (int i = 0; i < 2000; ++i) words.push_back(std::to_string((i * 7919) % 2000));
  std::sort(words.begin(), words.end());
  Check(words.front() == "0" && words.back() == "999", "strings sorted");
  char text[64];
  std::snprintf(text, sizeof text, "%02d-%02d-%02d|%5s|%-3s|%x|%lld|%u", 3, 5, 26, "ab", "c",
                0xBEEFu, -1234567890123ll, 4000000000u);
  Check(std::string(text) == "03-05-26|   ab|c  |beef|-1234567890123|4000000000", "snprintf");
  // Overlapping moves, one each way; the count is read at run time so that
  // the loader's memmove does them.
  char digits[] = "0123456789";
  volatile size_t seven = 7;
  std::memmove(digits + 2, digits, seven);
  Check(std::string(digits) == "0101234569", "memmove onto its own source's end");
  std::memmove(digits, digits + 3, seven);
  Check(std::string(digits) == "1234569569", "memmove onto its own source's start");
  Check(constructed == 42, "static constructors ran before main");
  Check(per_thread == 7, "a thread_local has its first value");
  per_thread = 9;
  Check(per_thread == 9, "a thread_local keeps what it is given");
}

// CMOVcc, which the C++ runtime holds and a 386 lacks, as the trap carries
// it out: taken and not, from a register and from memory, 32 and 16 bits.
void ConditionalMoves() {
  unsigned taken = 1, not_taken = 1, from_memory = 1, word = 0x11112222;
  const unsigned source = 0x33334444;
  // cmp equal values: ZF set. cmove eax, ecx (0F 44 C1).
  __asm__ volatile("cmpl %%ecx, %%ecx\n .byte 0x0f, 0x44, 0xc1" : "+a"(taken) : "c"(2u) : "cc");
  // cmovne eax, ecx after the same compare: not taken.
  __asm__ volatile("cmpl %%ecx, %%ecx\n .byte 0x0f, 0x45, 0xc1" : "+a"(not_taken) : "c"(2u) : "cc");
  // cmove eax, [ebx] (0F 44 03).
  __asm__ volatile("cmpl %%ecx, %%ecx\n .byte 0x0f, 0x44, 0x03"
                   : "+a"(from_memory)
                   : "b"(&source), "c"(0u)
                   : "cc", "memory");
  // cmove ax, cx (66 0F 44 C1): the upper half stays.
  __asm__ volatile("cmpl %%ecx, %%ecx\n .byte 0x66, 0x0f, 0x44, 0xc1"
                   : "+a"(word)
                   : "c"(0x5555AAAAu)
                   : "cc");
  Check(taken == 2 && not_taken == 1, "cmov from a register, taken and not");
  Check(from_memory == 0x33334444, "cmov from memory");
  Check(word == 0x1111AAAA, "cmov of 16 bits");
}

// The 486's XADD and CMPXCHG, which the runtime's reference counts use and a
// 386 lacks: the values and the flags they leave.
void Exchanges() {
  unsigned counter = 10, added = 5;
  // lock xadd [ebx], eax (F0 0F C1 03)
  __asm__ volatile(".byte 0xf0, 0x0f, 0xc1, 0x03" : "+a"(added) : "b"(&counter) : "cc", "memory");
  Check(added == 10 && counter == 15, "xadd: the old value back, the sum in place");
  unsigned char byte = 10;
  unsigned high = 0x0500;
  // xadd [ebx], ah (0F C0 23)
  __asm__ volatile(".byte 0x0f, 0xc0, 0x23" : "+a"(high) : "b"(&byte) : "cc", "memory");
  Check(high == 0x0A00 && byte == 15, "xadd of a byte register's high half");
  unsigned slot = 10, expected = 10;
  unsigned char equal = 0;
  // lock cmpxchg [ebx], ecx (F0 0F B1 0B), then sete dl
  __asm__ volatile(".byte 0xf0, 0x0f, 0xb1, 0x0b\n sete %%dl"
                   : "+a"(expected), "=d"(equal)
                   : "b"(&slot), "c"(99u)
                   : "cc", "memory");
  Check(slot == 99 && expected == 10 && equal == 1, "cmpxchg that matches: the new value in");
  expected = 7;
  __asm__ volatile(".byte 0xf0, 0x0f, 0xb1, 0x0b\n sete %%dl"
                   : "+a"(expected), "=d"(equal)
                   : "b"(&slot), "c"(5u)
                   : "cc", "memory");
  Check(slot == 99 && expected == 99 && equal == 0, "cmpxchg that does not: the old value out");
}

// The BIOS clock moves while the program computes without calling DOS:
// the timer's interrupts reach the BIOS from protected mode.
void Clock() {
  const volatile uint32_t* ticks = quarl::dos::AtLinear<uint32_t>(0x46C);
  const uint32_t start = *ticks;
  volatile uint32_t spin = 0;
  for (uint32_t i = 0; i < 400000000 && *ticks == start; ++i) spin = spin + 1;
  Check(*ticks != start, "the clock moves while the program computes");
}

// Each DOS call is a round trip to real (or virtual 8086) mode and back:
// many of them in a row give DOS's answers unchanged, and the interrupts
// are let in again after each.
void RoundTrips() {
  quarl::dos::Registers first;
  first.eax = 0x3000;
  quarl::dos::Interrupt(0x21, first);
  bool same = true, interrupts = true;
  for (int i = 0; i < 20000; ++i) {
    quarl::dos::Registers r;
    r.eax = 0x3000;
    r.esi = static_cast<uint32_t>(i);
    quarl::dos::Interrupt(0x21, r);
    same = same && (r.eax & 0xFFFF) == (first.eax & 0xFFFF) && r.esi == static_cast<uint32_t>(i);
    uint32_t flags;
    __asm__ volatile("pushfl\n popl %0" : "=r"(flags));
    interrupts = interrupts && (flags & 0x200) != 0;
  }
  Check(same && (first.eax & 0xFF) >= 2, "20,000 DOS calls in a row, each answered alike");
  Check(interrupts, "the interrupts are on again after each DOS call");
}

int Fault() {
  using namespace quarl;
  FileSystem& disk = dos::TheSystem().Disk();
  const Location where = disk.Locate("FAULT.SCR", true);
  std::unique_ptr<OutputFile> file = disk.OpenOutput(where);
  file->Write("new\r\n");
  if (file->Commit() != 0) return 1;
  dos::TheSystem().InstallSignalHandlers();
  volatile int zero = 0;
  return 100 / zero;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "fault") == 0) return Fault();
  Say(std::string("protected mode: ") +
      (dos_info.vcpi ? "through the VCPI server" : "by the program's own switch") + "\r\n");
  Exceptions();
  Heap();
  RoundTrips();
  Library();
  ConditionalMoves();
  Exchanges();
  Clock();
  // Not a check: how often the processor lacked an instruction.
  Say("instructions carried out for the processor: " +
      std::to_string(quarl::dos::emulated_instructions) + "\r\n");
  return failures;
}
