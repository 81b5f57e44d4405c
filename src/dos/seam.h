// What the files of the DOS seam share: the error for a refused call, the
// disk, the reading of an open handle, the bulletins' outputs, and their
// way back for a run that cannot go on. Only the files of dos/ include it.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "disk.h"
#include "dos_errors.h"

namespace quarl::dos {

// Throws the error for DOS's code, naming `shown`.
[[noreturn]] void Fail(int code, Operation operation, std::string_view shown);

// The disk (disk.cc).
FileSystem& Disk();
// Reading: a file or device already open (see source.cc); `owned`
// closes the handle at the end.
std::unique_ptr<ByteSource> MakeHandleSource(uint16_t handle, bool owned, bool device,
                                             std::string_view name);
// Writing: the output for a located bulletin (see output.cc).
std::unique_ptr<OutputFile> OpenOutput(const Location& where);

// Puts every bulletin back as it was before the run: those in place get
// their old file back, the others' temporaries go. For the end of a run
// that cannot go on (a fault of the processor).
void RestoreBulletins() noexcept;

}  // namespace quarl::dos
