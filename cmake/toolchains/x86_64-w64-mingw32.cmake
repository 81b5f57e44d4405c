# Cross build for Windows x64 with Debian's mingw-w64 (g++-mingw-w64-x86-64-posix:
# the posix-threads compiler, whose std::thread and std::mutex work); tests run
# under Wine (Debian's wine and wine64).
#
# libgcc, libstdc++ and winpthreads are linked statically, so quarl.exe needs
# no DLL beside it: only the system's own (KERNEL32.dll, msvcrt.dll).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
# Debian's wine starts its 64-bit loader (wine64) for a 64-bit program when the
# 32-bit one is not installed.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)

# Libraries and packages (GoogleTest among them) come from the target's tree
# and from the prefixes named in CMAKE_FIND_ROOT_PATH, never from the host.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
