// The C library's file calls as the tests want them: the test binary defines
// them itself (shim_test_util.cc), so that every call the program makes from
// the tests' own process passes through here on its way to the real one.
// A test can take away what poorer file systems lack (the exchange of two
// names, second names, files without a name, locks), each refused with the
// error number Linux gives for it there, and can make the calls of the
// process's main thread fail one at a time (the read-ahead helper's reads
// are left alone, so that the count is the same from run to run).
#pragma once

#include <cstdint>
#include <string>

namespace quarl::testing_util::shim {

// Whether the test program has the shim: a program linked statically (the
// cross builds) cannot hand the calls on to the library, and has none; the
// calls below then do nothing, and the tests that need them are skipped.
bool Available();
#define NEEDS_SHIM()                                                                  \
  do {                                                                                \
    if (!::quarl::testing_util::shim::Available()) {                                  \
      GTEST_SKIP() << "the test program is linked statically: it has no shim of the " \
                      "library's calls";                                              \
    }                                                                                 \
  } while (false)

enum Feature : unsigned {
  kExchange = 1,  // renameat2 with RENAME_EXCHANGE: EINVAL
  kLinks = 2,     // link, linkat: EPERM, as on FAT
  kNameless = 4,  // O_TMPFILE: EOPNOTSUPP
  kLock = 8,      // flock: ENOLCK, as on NFS without a lock daemon
};
constexpr unsigned kPoorFileSystem = kExchange | kLinks | kNameless;

// The features taken away (0: none), until the next call.
void TakeAway(unsigned features);

// Which of the main thread's calls fail, and how.
struct Plan {
  int64_t fail_at = 0;         // the first call to fail, counting from 1; 0: none
  int error = 0;               // the errno it fails with
  const char* only = nullptr;  // only calls whose name begins with this are counted
  const char* path = nullptr;  // only calls naming a path that contains this are counted
  int times = 1;               // so many calls fail from `fail_at` on...
  int every = 0;               // ...or, where this is given, every `every`th from it on
  bool exact = false;          // the path is the whole path, not a part of it
};
// From now on, the main thread's calls are counted and fail by `plan`.
void Arm(const Plan& plan);
void Arm(int64_t fail_at, int error);
// After Arm: the calls of a second plan fail too, counted on their own.
void ArmAlso(const Plan& plan);
// Before the `nth` call named `call` whose path (the new name, for a rename)
// is exactly `path`, in any thread, `action` is done (it may end the
// process); `call` empty: any rename. Until Disarm.
void Before(const char* call, const char* path, int nth, void (*action)());
// Stops counting and failing; returns how many calls were counted.
int64_t Disarm();
// The call that was made to fail, with its path where it names one; empty
// when none was.
std::string Failed();

}  // namespace quarl::testing_util::shim
