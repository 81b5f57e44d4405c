// The file calls of DOS (int 21h) as the program uses them: names and data
// go through the transfer buffer; each call returns 0 or DOS's extended
// error code for its failure (2 file not found, 3 path not found, 5 access
// denied, ...), which also tells a failing drive (21 not ready, 19 write
// protected) that the critical-error handler let fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quarl::dos {

// Access modes of Open; kDenyNone lets the board read a file while it is
// open here.
constexpr int kRead = 0, kWrite = 1, kDenyNone = 0x40;
// File attributes.
constexpr uint16_t kReadOnly = 0x01, kHidden = 0x02, kSystem = 0x04, kDirectory = 0x10,
                   kArchive = 0x20;

int Open(std::string_view path, int mode, uint16_t* handle);
// Creates or truncates.
int Create(std::string_view path, uint16_t attributes, uint16_t* handle);
// Creates a file that must not exist yet (80: it does).
int CreateNew(std::string_view path, uint16_t* handle);
// Creates a file of a new name in the directory ("" for the current one,
// else ending in "\"); `path` gets its whole name.
int CreateUnique(std::string_view directory, std::string* path, uint16_t* handle);
int Close(uint16_t handle);
// Reads up to `size` bytes; `got` is 0 at the end of the data.
int Read(uint16_t handle, char* data, size_t size, size_t* got);
// Writes the bytes; `written` counts those DOS took (fewer: the disk is full).
int Write(uint16_t handle, const char* data, size_t size, size_t* written);
// Copies what is left of `from` to `to` through the transfer buffer; a
// write that DOS takes only in part found the disk full (39).
int Copy(uint16_t from, uint16_t to);
// whence: 0 from the start, 1 from here, 2 from the end.
int Seek(uint16_t handle, int32_t offset, int whence, uint32_t* position);
// Writes DOS's buffers of the file to the disk (DOS 3.3 and later; earlier
// ones are asked to close a duplicate of the handle).
int Commit(uint16_t handle);
int Remove(std::string_view path);
int Rename(std::string_view from, std::string_view to);
int GetAttributes(std::string_view path, uint16_t* attributes);
int SetAttributes(std::string_view path, uint16_t attributes);
// The device word of a handle (int 21h 4400h): bit 7 set for a device,
// then bit 0 standard input, bit 1 standard output, bit 2 NUL.
int DeviceInfo(uint16_t handle, uint16_t* info);
// The name as DOS resolves it: drive, root, upper case, "." and ".."
// taken out, each part cut to 8.3; a device's name as DOS knows it.
int Truename(std::string_view path, std::string* full);

}  // namespace quarl::dos
