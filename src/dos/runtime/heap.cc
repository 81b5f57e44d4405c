// The C library's heap on DOS: the memory the loader found (the rest of
// DOS's block below 1 MB, and the XMS block) as a list of free blocks in
// address order. A block is taken first fit and split; a block given back is
// merged with the free blocks beside it. There is one thread, and the
// interrupts that come in while the heap is at work never touch it.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "dos/runtime/loader.h"

namespace {

// Every block starts with its header and is a multiple of 16 bytes, so the
// bytes after the header are aligned as malloc promises.
struct Block {
  size_t size;    // the whole block, header included
  Block* next;    // the next free block in address order; null at the end
  size_t tag;     // kInUse or kAligned while the block is given out
  size_t offset;  // kAligned: how far the aligned bytes lie from their block
};
constexpr size_t kHeader = 16;
static_assert(sizeof(Block) == kHeader);
constexpr size_t kInUse = 0x55534544;    // "USED"
constexpr size_t kAligned = 0x414c4947;  // "ALIG"
constexpr size_t kSmallest = 32;

Block* free_list = nullptr;

uintptr_t RoundUp(uintptr_t n, uintptr_t to) { return (n + to - 1) & ~(to - 1); }

// Gives a region of memory to the heap.
void AddRegion(uint32_t start, uint32_t end) {
  const uintptr_t first = RoundUp(start, 16);
  if (end <= first || end - first < kSmallest * 4) return;
  auto* block = reinterpret_cast<Block*>(first);
  block->size = (end - first) & ~uintptr_t{15};
  block->next = nullptr;
  Block** at = &free_list;
  while (*at != nullptr && *at < block) at = &(*at)->next;
  block->next = *at;
  *at = block;
}

void* Take(size_t bytes) {
  if (bytes > (size_t{1} << 30)) return nullptr;
  const size_t need = RoundUp(bytes + kHeader, 16);
  for (Block** at = &free_list; *at != nullptr; at = &(*at)->next) {
    Block* block = *at;
    if (block->size < need) continue;
    if (block->size - need >= kSmallest) {
      auto* rest = reinterpret_cast<Block*>(reinterpret_cast<char*>(block) + need);
      rest->size = block->size - need;
      rest->next = block->next;
      *at = rest;
      block->size = need;
    } else {
      *at = block->next;
    }
    block->tag = kInUse;
    return reinterpret_cast<char*>(block) + kHeader;
  }
  return nullptr;
}

Block* HeaderOf(void* p) { return reinterpret_cast<Block*>(static_cast<char*>(p) - kHeader); }

void Give(Block* block) {
  block->tag = 0;
  Block* before = nullptr;
  Block** at = &free_list;
  while (*at != nullptr && *at < block) {
    before = *at;
    at = &(*at)->next;
  }
  block->next = *at;
  *at = block;
  char* end = reinterpret_cast<char*>(block) + block->size;
  if (block->next != nullptr && end == reinterpret_cast<char*>(block->next)) {
    block->size += block->next->size;
    block->next = block->next->next;
  }
  if (before != nullptr &&
      reinterpret_cast<char*>(before) + before->size == reinterpret_cast<char*>(block)) {
    before->size += block->size;
    before->next = block->next;
  }
}

}  // namespace

namespace quarl::dos {

void StartHeap() {
  AddRegion(dos_info.conventional_start, dos_info.conventional_end);
  AddRegion(dos_info.xms_start, dos_info.xms_end);
}

}  // namespace quarl::dos

extern "C" {

void* malloc(size_t bytes) {
  void* p = Take(bytes == 0 ? 1 : bytes);
  if (p == nullptr) errno = ENOMEM;
  return p;
}

void free(void* p) {
  if (p == nullptr) return;
  Block* block = HeaderOf(p);
  if (block->tag == kAligned) block = HeaderOf(static_cast<char*>(p) - block->offset);
  if (block->tag != kInUse) std::abort();  // not a block of this heap: a fault of the program
  Give(block);
}

void* calloc(size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  void* p = malloc(count * size);
  if (p != nullptr) std::memset(p, 0, count * size);
  return p;
}

void* realloc(void* p, size_t bytes) {
  if (p == nullptr) return malloc(bytes);
  Block* block = HeaderOf(p);
  const size_t have = block->tag == kAligned ? 0 : block->size - kHeader;
  if (bytes <= have) return p;
  void* q = malloc(bytes);
  if (q == nullptr) return nullptr;
  std::memcpy(q, p, have);
  free(p);
  return q;
}

void* aligned_alloc(size_t alignment, size_t bytes) {
  if (alignment <= 16) return malloc(bytes);
  if ((alignment & (alignment - 1)) != 0 || bytes > (size_t{1} << 30)) return nullptr;
  char* p = static_cast<char*>(malloc(bytes + alignment + kHeader));
  if (p == nullptr) return nullptr;
  char* q = reinterpret_cast<char*>(RoundUp(reinterpret_cast<uintptr_t>(p) + kHeader, alignment));
  Block* mark = HeaderOf(q);
  mark->tag = kAligned;
  mark->offset = static_cast<size_t>(q - p);
  return q;
}

int posix_memalign(void** out, size_t alignment, size_t bytes) {
  void* p = aligned_alloc(alignment, bytes);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}

void* memalign(size_t alignment, size_t bytes) { return aligned_alloc(alignment, bytes); }

}  // extern "C"

// The global new and delete over this heap, in place of the runtime's,
// whose code needs the trap for a 386 at every allocation.
namespace {

void* New(size_t bytes) {
  for (;;) {
    if (void* p = malloc(bytes == 0 ? 1 : bytes)) return p;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void* NewAligned(size_t bytes, std::align_val_t alignment) {
  for (;;) {
    if (void* p = aligned_alloc(static_cast<size_t>(alignment), bytes == 0 ? 1 : bytes)) return p;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

}  // namespace

void* operator new(size_t bytes) { return New(bytes); }
void* operator new[](size_t bytes) { return New(bytes); }
void* operator new(size_t bytes, const std::nothrow_t&) noexcept {
  return malloc(bytes ? bytes : 1);
}
void* operator new[](size_t bytes, const std::nothrow_t&) noexcept {
  return malloc(bytes ? bytes : 1);
}
void* operator new(size_t bytes, std::align_val_t alignment) {
  return NewAligned(bytes, alignment);
}
void* operator new[](size_t bytes, std::align_val_t alignment) {
  return NewAligned(bytes, alignment);
}
void* operator new(size_t bytes, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return aligned_alloc(static_cast<size_t>(alignment), bytes ? bytes : 1);
}
void* operator new[](size_t bytes, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return aligned_alloc(static_cast<size_t>(alignment), bytes ? bytes : 1);
}
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { free(p); }
void operator delete(void* p, std::align_val_t) noexcept { free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { free(p); }
