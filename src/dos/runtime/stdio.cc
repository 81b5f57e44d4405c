// The C library's files on DOS, as far as the program uses them: the
// temporary file of tmpfile (in the directory that TEMP or TMP names, else
// the current one; removed when it is closed), and standard output and
// standard error. Reads and writes go straight to DOS: the program writes
// in large pieces.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "dos/calls.h"
#include "dos/runtime/loader.h"

namespace {

struct DosFile {
  uint16_t handle;
  bool failed = false;
  bool ended = false;
  std::string remove_at_close;
};

DosFile standard_output{1, false, false, {}};
DosFile standard_error{2, false, false, {}};

DosFile* Of(FILE* file) { return reinterpret_cast<DosFile*>(file); }

// The files of tmpfile while they are open, for RemoveTemporaryFiles.
DosFile* temporaries[4] = {};

// errno for a DOS error code.
int Errno(int code) {
  switch (code) {
    case 2:
    case 3:
      return ENOENT;
    case 4:
      return EMFILE;
    case 5:
      return EACCES;
    case 8:
      return ENOMEM;
    default:
      return EIO;
  }
}

std::string TemporaryDirectory() {
  for (const char* name : {"TEMP", "TMP"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    std::string directory = value;
    if (directory.back() != '\\' && directory.back() != '/') directory += '\\';
    return directory;
  }
  return "";
}

}  // namespace

extern "C" {

FILE* stdout = reinterpret_cast<FILE*>(&standard_output);
FILE* stderr = reinterpret_cast<FILE*>(&standard_error);

FILE* tmpfile() {
  DosFile* file = new (std::nothrow) DosFile{0, false, false, {}};
  if (file == nullptr) return nullptr;
  int e = 0;
  try {
    e = quarl::dos::CreateUnique(TemporaryDirectory(), &file->remove_at_close, &file->handle);
    if (e != 0) e = quarl::dos::CreateUnique("", &file->remove_at_close, &file->handle);
  } catch (const std::bad_alloc&) {
    e = 8;
  }
  if (e != 0) {
    delete file;
    errno = Errno(e);
    return nullptr;
  }
  for (DosFile*& slot : temporaries) {
    if (slot == nullptr) {
      slot = file;
      break;
    }
  }
  return reinterpret_cast<FILE*>(file);
}

size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
  DosFile* file = Of(stream);
  if (size == 0 || count == 0) return 0;
  size_t written = 0;
  const int e =
      quarl::dos::Write(file->handle, static_cast<const char*>(data), size * count, &written);
  if (e != 0 || written < size * count) {
    file->failed = true;
    errno = e != 0 ? Errno(e) : ENOSPC;
  }
  return written / size;
}

size_t fread(void* data, size_t size, size_t count, FILE* stream) {
  DosFile* file = Of(stream);
  if (size == 0 || count == 0) return 0;
  size_t got = 0;
  if (const int e = quarl::dos::Read(file->handle, static_cast<char*>(data), size * count, &got);
      e != 0) {
    file->failed = true;
    errno = Errno(e);
  } else if (got < size * count) {
    file->ended = true;
  }
  return got / size;
}

int fseek(FILE* stream, long offset, int whence) {
  DosFile* file = Of(stream);
  if (const int e = quarl::dos::Seek(file->handle, offset, whence, nullptr); e != 0) {
    errno = Errno(e);
    return -1;
  }
  file->ended = false;
  return 0;
}

int fflush(FILE*) { return 0; }
int ferror(FILE* stream) { return Of(stream)->failed ? 1 : 0; }
int feof(FILE* stream) { return Of(stream)->ended ? 1 : 0; }

int fclose(FILE* stream) {
  DosFile* file = Of(stream);
  const int e = quarl::dos::Close(file->handle);
  if (!file->remove_at_close.empty()) quarl::dos::Remove(file->remove_at_close);
  for (DosFile*& slot : temporaries) {
    if (slot == file) slot = nullptr;
  }
  if (file != &standard_output && file != &standard_error) delete file;
  return e == 0 ? 0 : EOF;
}

int fputs(const char* text, FILE* stream) {
  const size_t n = std::strlen(text);
  return fwrite(text, 1, n, stream) == n ? 0 : EOF;
}

int fputc(int c, FILE* stream) {
  const char byte = static_cast<char>(c);
  return fwrite(&byte, 1, 1, stream) == 1 ? c : EOF;
}

// The environment that DOS gave the program: NAME=VALUE strings, each ended
// by a zero byte, the last by two.
char* getenv(const char* name) {
  using namespace quarl::dos;
  const uint16_t segment = *AtLinear<uint16_t>(static_cast<uint32_t>(dos_info.psp) * 16 + 0x2C);
  if (segment == 0) return nullptr;
  char* p = const_cast<char*>(AtLinear<char>(static_cast<uint32_t>(segment) * 16));
  const size_t length = std::strlen(name);
  for (int guard = 0; *p != '\0' && guard < 32768; ++guard) {
    if (std::strncmp(p, name, length) == 0 && p[length] == '=') return p + length + 1;
    p += std::strlen(p) + 1;
  }
  return nullptr;
}

}  // extern "C"

namespace quarl::dos {

void RemoveTemporaryFiles() noexcept {
  for (DosFile*& slot : temporaries) {
    if (slot == nullptr) continue;
    Close(slot->handle);
    Remove(slot->remove_at_close);
    slot = nullptr;
  }
}

}  // namespace quarl::dos
