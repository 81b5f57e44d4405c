// Names as DOS takes them: a drive, "\" and "/" alike, and the program's own
// device names mapped to DOS's devices; and the rules of DOS's names that the
// program checks before DOS is asked. DOS itself resolves the rest (its
// drives and current directories, its device names, the cut to 8.3, upper
// case). Pure rules on bytes, so that they are tested on every build.
#pragma once

#include <string>
#include <string_view>

#include "names.h"

namespace quarl {

struct DosName {
  using Root = NameRoot;  // never kUnc: DOS has no shares
  // What DOS is asked to open: for a file the name with "\" as its
  // separator; for one of the program's device names DOS's own ("CON",
  // "COM1", "LPT2").
  std::string path;
  Root root = Root::kRelative;
  int drive = 0;  // the drive a name gives, 1 for A:; 0 for none
  // How many directories a relative name climbs above the directory it
  // starts from at its deepest ("..\..\LOG": 2); a name with a root never
  // climbs above it: that is refused here.
  int climb = 0;
  // KYBD:, SCRN: and their kin; null for any other name, which DOS may
  // still find to be one of its devices.
  const Device* device = nullptr;
};

// Classifies `given` (trailing blanks are not part of it). Throws Error: 52
// for an empty name, 68 for PIPE:, 64 for a file's own name that holds a
// byte DOS forbids, begins with a dot or has a second dot, for ".." above a
// root and for a name too long for DOS (128 bytes and more).
DosName ClassifyDosName(std::string_view given);

}  // namespace quarl
