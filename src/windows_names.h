// Names as Windows takes them: drives, UNC shares, "\" and "/" alike, the
// system's own device names, and the program's DOS device names mapped to
// Windows devices. Pure rules on bytes, with no call to the system, so that
// they are tested on every build; the Windows disk asks the system only for
// what they leave to it (the look-up itself, which ignores case).
#pragma once

#include <string>
#include <string_view>

#include "names.h"

namespace quarl {

// A name as the Windows disk takes it, classified before the system is asked.
struct WindowsName {
  using Root = NameRoot;
  // What the system is asked to open: for a file the name with "\" as its
  // separator; for a device its Windows name ("CONIN$", "NUL", "COM1").
  std::string path;
  Root root = Root::kRelative;
  // A device is read and written in place: no temporary beside it, no
  // replacement, every write reaching it before the call returns.
  bool device = false;
  // How many directories a relative name climbs above the directory it starts
  // from at its deepest ("..\..\LOG": 2). A name with a root never climbs
  // above it: that is refused here.
  int climb = 0;
};

// Classifies `given` (a file name from the command line or built from one;
// trailing blanks are not part of it). Throws Error: 52 for an empty name, 68
// for "PIPE:", 64 for a forbidden byte or a leading "." in the file's own
// name, for ".." above a root and for a UNC name without server or share.
WindowsName ClassifyWindowsName(std::string_view given);

// The number of directories below its root of `directory`, a full name as
// the system gives it ("C:\BBS\FILES" 2, "\\SERVER\SHARE" 0): a relative name
// whose climb is greater than this, started there, climbs above the root.
int Depth(std::string_view directory);

// The Windows device that a component names ("NUL.TXT", "com3", "AUX ")
// when it is one of the system's reserved names; empty otherwise.
std::string ReservedDevice(std::string_view component);

}  // namespace quarl
