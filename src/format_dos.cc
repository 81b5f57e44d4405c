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
  char* at;
  size_t room;  // bytes that may still be written, the final zero included
  size_t count = 0;
  void Put(char c) {
    // One byte stays back for the final zero, so a size of 0 or 1 stores no character here, while
    // the count below still grows.
    if (room > 1) {
      *at++ = c;
      --room;
    }
    ++count;
  }
  void Repeat(char c, int n) {
    for (; n > 0; --n) Put(c);
  }
};

struct Spec {
  bool left = false, zeros = false;
  // A precision of -1 means none was given, which differs from 0: that cuts a string to nothing.
  int width = 0, precision = -1;
  int size = 0;  // 0 int, 1 long, 2 long long, -1 short, -2 char
};

// Numbers and strings both end up here to be padded to the width; text longer than the width is
// never cut. With "-" the padding is spaces on the right, and the "0" flag then has no effect.
void Padded(Output& out, const Spec& spec, const char* text, size_t n, bool number) {
  const int pad = spec.width > static_cast<int>(n) ? spec.width - static_cast<int>(n) : 0;
  if (!spec.left) {
    // Zeros go after the sign.
    if (number && spec.zeros && n > 0 && text[0] == '-') {
      // The padding was worked out with the sign counted. For "%06d" and -42, n is 3 and pad is 3,
      // so the sign, three zeros and "42" give "-00042".
      out.Put('-');
      ++text;
      --n;
    }
    out.Repeat(number && spec.zeros ? '0' : ' ', pad);
  }
  for (size_t i = 0; i < n; ++i) out.Put(text[i]);
  if (spec.left) out.Repeat(' ', pad);
}

void Number(Output& out, const Spec& spec, unsigned long long value, bool negative, int base,
            bool upper) {
  char digits[24];
  int n = 0;
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  // The digits come out lowest first and are turned round below. The test stands at the end so
  // that a value of 0 still yields one digit.
  do {
    digits[n++] = set[value % base];
    value /= base;
  } while (value != 0);
  char text[25];
  size_t length = 0;
  if (negative) text[length++] = '-';
  while (n > 0) text[length++] = digits[--n];
  Padded(out, spec, text, length, true);
}

// Reads flags, width, precision and length letters, and returns a pointer to the conversion
// letter. The argument list comes by reference because a "*" takes an int from it, ahead of the
// value to convert.
const char* ReadSpec(const char* f, Spec& spec, va_list& args) {
  // A leading 0 is taken here as a flag, so "%08d" leaves 8 for the width. The flags "+", space
  // and "#" are skipped without effect.
  for (;; ++f) {
    if (*f == '-') {
      spec.left = true;
    } else if (*f == '0') {
      spec.zeros = true;
    } else if (*f != '+' && *f != ' ' && *f != '#') {
      break;
    }
  }
  if (*f == '*') {
    spec.width = va_arg(args, int);
    ++f;
  }
  while (*f >= '0' && *f <= '9') spec.width = spec.width * 10 + (*f++ - '0');
  if (*f == '.') {
    // A dot with no digits after it counts as precision 0.
    spec.precision = 0;
    if (*++f == '*') {
      spec.precision = va_arg(args, int);
      ++f;
    }
    while (*f >= '0' && *f <= '9') spec.precision = spec.precision * 10 + (*f++ - '0');
  }
  for (;; ++f) {
    if (*f == 'l') {
      ++spec.size;
    } else if (*f == 'h') {
      --spec.size;
    } else if (*f == 'z' || *f == 't') {
      spec.size = 1;
    } else if (*f == 'j') {
      spec.size = 2;
    } else {
      return f;
    }
  }
}

void Convert(Output& out, char c, const Spec& spec, va_list& args) {
  if (c == 'd' || c == 'i') {
    // The type fetched must match the one passed. A short or char arrives promoted to int, so it
    // is fetched as int and narrowed afterwards: 300 under "%hhd" prints 44.
    long long v = spec.size >= 2   ? va_arg(args, long long)
                  : spec.size == 1 ? va_arg(args, long)
                                   : va_arg(args, int);
    if (spec.size == -1) v = static_cast<short>(v);
    if (spec.size <= -2) v = static_cast<signed char>(v);
    // Negating in unsigned arithmetic also holds for the lowest long long, whose magnitude has no
    // signed counterpart.
    const unsigned long long magnitude = v < 0 ? 0ull - static_cast<unsigned long long>(v) : v;
    Number(out, spec, magnitude, v < 0, 10, false);
  } else if (c == 'u' || c == 'x' || c == 'X' || c == 'p') {
    unsigned long long v = c == 'p'         ? reinterpret_cast<uintptr_t>(va_arg(args, void*))
                           : spec.size >= 2 ? va_arg(args, unsigned long long)
                           : spec.size == 1 ? va_arg(args, unsigned long)
                                            : va_arg(args, unsigned);
    if (spec.size == -1) v = static_cast<unsigned short>(v);
    if (spec.size <= -2) v = static_cast<unsigned char>(v);
    Number(out, spec, v, false, c == 'u' ? 10 : 16, c == 'X');
  } else if (c == 'c') {
    const char byte = static_cast<char>(va_arg(args, int));
    Padded(out, spec, &byte, 1, false);
  } else if (c == 's') {
    const char* s = va_arg(args, const char*);
    if (s == nullptr) s = "(null)";
    size_t n = 0;
    while (s[n] != '\0' && (spec.precision < 0 || n < static_cast<size_t>(spec.precision))) ++n;
    Padded(out, spec, s, n, false);
  } else {
    // "%%" ends here and prints one percent sign. Any other letter not handled above prints itself
    // and takes no argument.
    out.Put(c);
  }
}

}  // namespace

extern "C" {

int vsnprintf(char* buffer, size_t size, const char* format, va_list args) {
  Output out{buffer, size};
  va_list copy;
  // Working on a copy leaves the caller's list unread and gives the helpers a true va_list to take
  // by reference.
  va_copy(copy, args);
  for (const char* f = format; *f != '\0'; ++f) {
    if (*f != '%') {
      out.Put(*f);
      continue;
    }
    Spec spec;
    f = ReadSpec(f + 1, spec, copy);
    // A format that ends inside a conversion stops here, before the loop's increment would step
    // past its final zero.
    if (*f == '\0') break;
    Convert(out, *f, spec, copy);
  }
  va_end(copy);
  if (size > 0) *out.at = '\0';
  // The result is the full length, even if the text was cut: "hello" into 4 bytes stores "hel" and
  // returns 5.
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
  // With this size the room never runs out, so the caller's buffer must hold the whole text and
  // its zero.
  return vsnprintf(buffer, SIZE_MAX, format, args);
}

int sprintf(char* buffer, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(buffer, SIZE_MAX, format, args);
  va_end(args);
  return n;
}

// The texts are literals, cast only to fit the signature; callers must not write to them.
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

// No translation takes place: the caller gets its own pointer back.
char* gettext(const char* text) { return const_cast<char*>(text); }
char* dgettext(const char*, const char* text) { return const_cast<char*>(text); }

}  // extern "C"
