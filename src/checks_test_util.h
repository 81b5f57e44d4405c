// The helpers of the tests that need no system: the error number a body
// raised, and bytes spelt for naming the cases of a table. test_util.h adds
// files, directories and runs of the built program.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "error.h"

namespace quarl::testing_util {

// Runs `body` and gives the error number it raised, or 0 when it raised none.
template <typename Body>
int ErrorOf(Body&& body) {
  try {
    body();
  } catch (const Error& e) {
    return e.number();
  }
  return 0;
}

// Bytes as a C string literal spells them, for naming the cases of a table:
// a quote or backslash escaped, other printable ASCII as it is, every other
// byte as \xHH.
inline std::string Escaped(std::string_view bytes) {
  std::string text = "\"";
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      text += '\\';
      text += c;
    } else if (byte >= 0x20 && byte < 0x7f) {
      text += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      text += hex;
    }
  }
  return text + "\"";
}

}  // namespace quarl::testing_util
