// Faults of the processor on DOS (see trap.cc): the instructions of a
// later processor carried out, and the program's own faults ended.
#pragma once

namespace quarl::dos {

// Called once for a fault, or an end the C++ runtime cannot go on from
// (abort), with a short text that says what happened; the program then
// ends with status 255 if the handler has not ended it.
using FaultHandler = void (*)(const char* what);
void SetFaultHandler(FaultHandler handler);

// Ends the program after such an end: the handler, then status 255.
[[noreturn]] void Fatal(const char* what);

// How many instructions were carried out for the processor so far.
extern unsigned long emulated_instructions;

}  // namespace quarl::dos

extern "C" [[noreturn]] void quarl_dos_fatal(const char* what);
