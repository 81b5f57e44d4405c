// The few pieces of a C library that the program and the C++ runtime
// (Debian's 32-bit libstdc++, libsupc++ and libgcc, linked in) ask of DOS:
// errno, the exit handlers, the thread calls that fail (there are no
// threads) and the unwinder's look-up of the unwind tables. The byte
// strings are in strings.cc.
#include <dlfcn.h>

#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "dos/runtime/loader.h"
#include "dos/runtime/trap.h"

extern "C" {
extern char __eh_frame_hdr_start[];
extern char __text_start[];
extern char __file_end[];

// --- errno -----------------------------------------------------------------

int errno_value = 0;
int* __errno_location() { return &errno_value; }

// --- exit handlers ---------------------------------------------------------

void* __dso_handle = nullptr;
char __libc_single_threaded = 1;

struct ExitHandler {
  void (*function)(void*);
  void* argument;
};
constexpr int kExitHandlers = 64;
ExitHandler exit_handlers[kExitHandlers];
int exit_handler_count = 0;

int __cxa_atexit(void (*function)(void*), void* argument, void*) {
  if (exit_handler_count == kExitHandlers) return -1;
  exit_handlers[exit_handler_count++] = {function, argument};
  return 0;
}

int atexit(void (*function)()) {
  return __cxa_atexit(reinterpret_cast<void (*)(void*)>(function), nullptr, nullptr);
}

void exit(int status) {
  while (exit_handler_count > 0) {
    const ExitHandler& handler = exit_handlers[--exit_handler_count];
    handler.function(handler.argument);
  }
  dos_exit(status);
}

void _exit(int status) { dos_exit(status); }

// What cannot go on: the program's own fault, reported as one.
void abort() { quarl_dos_fatal("abort"); }
void __stack_chk_fail() { quarl_dos_fatal("stack smashed"); }
void __cxa_pure_virtual() { quarl_dos_fatal("pure virtual function called"); }
void __cxa_deleted_virtual() { quarl_dos_fatal("deleted virtual function called"); }

// --- threads: none ---------------------------------------------------------

int pthread_create(void*, const void*, void* (*)(void*), void*) { return EAGAIN; }
int pthread_join(unsigned long, void**) { return EINVAL; }
int pthread_detach(unsigned long) { return EINVAL; }
int pthread_mutex_lock(void*) { return 0; }
int pthread_mutex_unlock(void*) { return 0; }
int pthread_mutex_trylock(void*) { return 0; }
int pthread_once(int* control, void (*function)()) {
  if (*control == 0) {
    *control = 1;
    function();
  }
  return 0;
}
// A condition variable has no other thread to wait for: a wait would never
// end, so the program ends as on a fault of its own instead of hanging.
int pthread_cond_signal(void*) { return 0; }
int pthread_cond_broadcast(void*) { return 0; }
int pthread_cond_destroy(void*) { return 0; }
int pthread_cond_wait(void*, void*) { quarl_dos_fatal("a wait for a thread that cannot exist"); }
int sched_yield() { return 0; }
// The futex calls of std::atomic's wait and notify: no other thread waits.
long syscall(long, ...) { return 0; }

// --- the unwinder's look-up ------------------------------------------------

int _dl_find_object(void* address, dl_find_object* result) {
  if (address < static_cast<void*>(__text_start) || address >= static_cast<void*>(__file_end)) {
    return -1;
  }
  std::memset(result, 0, sizeof *result);
  result->dlfo_map_start = __text_start;
  result->dlfo_map_end = __file_end;
  result->dlfo_eh_frame = __eh_frame_hdr_start;
  return 0;
}

}  // extern "C"

// An exception that nothing catches, or a throw from a destructor that
// unwinding runs: the end of the program, reported as a fault. This takes
// the place of the runtime's own handler, which would print the exception's
// name through a C library of its own.
namespace __cxxabiv1 {
extern std::terminate_handler __terminate_handler;
std::terminate_handler __terminate_handler = [] { quarl_dos_fatal("terminate"); };
}  // namespace __cxxabiv1
