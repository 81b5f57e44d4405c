// The C library's formatting on DOS: snprintf and its kin for the
// conversions the program and the C++ runtime use (d i u x X c s p %, with
// the flags "-" and "0", a width, a precision for strings and the length
// letters), and strerror's texts for the errno values a run can meet.
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Writes into the buffer as far as it goes, counting every byte.
struct Output {
  // The next byte to write. Put moves it only when it stores a byte, so it ends up where vsnprintf
  // sets the final zero.
  char* at;
  size_t room;  // bytes that may still be written, the final zero included
  size_t count = 0;
  void Put(char c) {
    // The last byte stays free for the final zero. With a size of 4, "hello" stores "hel" and
    // still counts 5; with a size of 0 nothing is stored.
    if (room > 1) {
      *at++ = c;
      --room;
    }
    ++count;
  }
  // Zero or a negative n writes nothing.
  void Repeat(char c, int n) {
    for (; n > 0; --n) Put(c);
  }
};

struct Conversion {
  bool left = false, zeros = false;
  // A precision of -1 means that none was given, as 0 is a valid one.
  int width = 0, precision = -1;
  int size = 0;  // 0 int, 1 long, 2 long long, -1 short, -2 char
};

// Writes n bytes of text, filled up to the width. Only with `number` set may zeros do the filling;
// strings and characters get blanks.
void Padded(Output& out, const Conversion& conversion, const char* text, size_t n, bool number) {
  const int pad =
      conversion.width > static_cast<int>(n) ? conversion.width - static_cast<int>(n) : 0;
  if (!conversion.left) {
    // Zeros go after the sign.
    if (number && conversion.zeros && n > 0 && text[0] == '-') {
      out.Put('-');
      ++text;
      --n;
    }
    // The pad was worked out with the sign included: "%06d" of -42 has n = 3 and pad = 3, so "-",
    // "000" and "42" make six bytes.
    out.Repeat(number && conversion.zeros ? '0' : ' ', pad);
  }
  for (size_t i = 0; i < n; ++i) out.Put(text[i]);
  if (conversion.left) out.Repeat(' ', pad);
}

// Takes the magnitude and the sign apart. The digits come out lowest first and are turned round
// into text. A 64-bit value has at most 20 decimal digits, so both arrays suffice.
void Number(Output& out, const Conversion& conversion, unsigned long long value, bool negative,
            int base, bool upper) {
  char digits[24];
  int n = 0;
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  // The body runs once even for zero, which gives "0".
  do {
    digits[n++] = set[value % base];
    value /= base;
  } while (value != 0);
  char text[25];
  size_t length = 0;
  if (negative) text[length++] = '-';
  while (n > 0) text[length++] = digits[--n];
  Padded(out, conversion, text, length, true);
}

// Fills in the conversion from the byte after the % and returns the address of its letter, or of
// the format's final zero if it ends early. The argument list comes by reference, so that a "*"
// taken here moves it on for Convert.
const char* ReadConversion(const char* f, Conversion& conversion, va_list& args) {
  for (;; ++f) {
    if (*f == '-') {
      conversion.left = true;
    } else if (*f == '0') {
      conversion.zeros = true;
    } else if (*f != '+' && *f != ' ' && *f != '#') {
      break;
    }
  }
  if (*f == '*') {
    conversion.width = va_arg(args, int);
    ++f;
  }
  while (*f >= '0' && *f <= '9') conversion.width = conversion.width * 10 + (*f++ - '0');
  if (*f == '.') {
    // A point with no digits after it means 0, so "%.s" writes nothing.
    conversion.precision = 0;
    if (*++f == '*') {
      conversion.precision = va_arg(args, int);
      ++f;
    }
    while (*f >= '0' && *f <= '9') conversion.precision = conversion.precision * 10 + (*f++ - '0');
  }
  // The letters add up: "ll" gives 2, "hh" gives -2.
  for (;; ++f) {
    if (*f == 'l') {
      ++conversion.size;
    } else if (*f == 'h') {
      --conversion.size;
    } else if (*f == 'z' || *f == 't') {
      conversion.size = 1;
    } else if (*f == 'j') {
      conversion.size = 2;
    } else {
      return f;
    }
  }
}

void Convert(Output& out, char c, const Conversion& conversion, va_list& args) {
  if (c == 'd' || c == 'i') {
    // The type read must be the one passed, or the arguments after it are misread. A short or a
    // char arrives as an int and is narrowed below: 300 under "%hhd" becomes 44.
    long long v = conversion.size >= 2   ? va_arg(args, long long)
                  : conversion.size == 1 ? va_arg(args, long)
                                         : va_arg(args, int);
    if (conversion.size == -1) v = static_cast<short>(v);
    if (conversion.size <= -2) v = static_cast<signed char>(v);
    // Negated as unsigned, since the lowest long long has no positive counterpart.
    const unsigned long long magnitude = v < 0 ? 0ull - static_cast<unsigned long long>(v) : v;
    Number(out, conversion, magnitude, v < 0, 10, false);
  } else if (c == 'u' || c == 'x' || c == 'X' || c == 'p') {
    unsigned long long v = c == 'p'               ? reinterpret_cast<uintptr_t>(va_arg(args, void*))
                           : conversion.size >= 2 ? va_arg(args, unsigned long long)
                           : conversion.size == 1 ? va_arg(args, unsigned long)
                                                  : va_arg(args, unsigned);
    if (conversion.size == -1) v = static_cast<unsigned short>(v);
    if (conversion.size <= -2) v = static_cast<unsigned char>(v);
    Number(out, conversion, v, false, c == 'u' ? 10 : 16, c == 'X');
  } else if (c == 'c') {
    const char byte = static_cast<char>(va_arg(args, int));
    Padded(out, conversion, &byte, 1, false);
  } else if (c == 's') {
    const char* s = va_arg(args, const char*);
    if (s == nullptr) s = "(null)";
    size_t n = 0;
    while (s[n] != '\0' &&
           (conversion.precision < 0 || n < static_cast<size_t>(conversion.precision)))
      ++n;
    Padded(out, conversion, s, n, false);
  } else {
    // This writes the % of "%%"; an unknown letter also stands for itself and takes no argument.
    out.Put(c);
  }
}

}  // namespace

extern "C" {

int vsnprintf(char* buffer, size_t size, const char* format, va_list args) {
  Output out{buffer, size};
  va_list copy;
  // A va_list parameter may have decayed to a pointer, which would not bind to the va_list& of the
  // helpers; the copy does.
  va_copy(copy, args);
  for (const char* f = format; *f != '\0'; ++f) {
    if (*f != '%') {
      out.Put(*f);
      continue;
    }
    Conversion conversion;
    f = ReadConversion(f + 1, conversion, copy);
    // The format ended within a conversion: going on would step past its final zero.
    if (*f == '\0') break;
    Convert(out, *f, conversion, copy);
  }
  va_end(copy);
  if (size > 0) *out.at = '\0';
  // The length of the whole text, even if cut: a result of `size` or more tells the caller so.
  return static_cast<int>(out.count);
}

int snprintf(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(buffer, size, format, args);
  va_end(args);
  return n;
}

int vsprintf(char* buffer, const char* format, va_list args) {
  return vsnprintf(buffer, SIZE_MAX, format, args);
}

int sprintf(char* buffer, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(buffer, SIZE_MAX, format, args);
  va_end(args);
  return n;
}

// The texts are literals, so the caller must not write to them or free them.
char* strerror(int e) {
  switch (e) {
    case 0:
      return const_cast<char*>("Success");
    case ENOENT:
      return const_cast<char*>("No such file or directory");
    case EIO:
      return const_cast<char*>("Input/output error");
    case EBADF:
      return const_cast<char*>("Bad file descriptor");
    case EAGAIN:
      return const_cast<char*>("Resource temporarily unavailable");
    case ENOMEM:
      return const_cast<char*>("Cannot allocate memory");
    case EACCES:
      return const_cast<char*>("Permission denied");
    case EEXIST:
      return const_cast<char*>("File exists");
    case EINVAL:
      return const_cast<char*>("Invalid argument");
    case EMFILE:
      return const_cast<char*>("Too many open files");
    case ENOSPC:
      return const_cast<char*>("No space left on device");
    case ENOSYS:
      return const_cast<char*>("Function not implemented");
    default:
      return const_cast<char*>("Unknown error");
  }
}

char* gettext(const char* text) { return const_cast<char*>(text); }
char* dgettext(const char*, const char* text) { return const_cast<char*>(text); }

}  // extern "C"
