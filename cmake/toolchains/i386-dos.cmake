# Cross build for MS-DOS on a 386 or later, with Debian's clang, lld and nasm:
# the program runs in 32-bit protected mode under a loader of its own
# (src/dos/runtime/loader.asm), with Debian's 32-bit libstdc++, libsupc++ and
# libgcc (lib32stdc++-12-dev, lib32gcc-12-dev) linked in for the C++ runtime
# and a small C library of its own (src/dos/runtime/); the C and C++ headers
# are the host's glibc and libstdc++ ones. cmake/dos.cmake builds QUARL.EXE.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(QUARL_DOS ON)

find_program(QUARL_CLANG NAMES clang++ clang++-14 REQUIRED)
set(CMAKE_CXX_COMPILER ${QUARL_CLANG})
set(CMAKE_CXX_COMPILER_TARGET i386-unknown-none)
set(CMAKE_ASM_NASM_OBJECT_FORMAT elf32)

# No program of the host can be linked the target's way: the compiler is
# checked by building a library.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(QUARL_DOS_GCC_VERSION 12)
set(QUARL_DOS_RUNTIME /usr/lib/gcc/x86_64-linux-gnu/${QUARL_DOS_GCC_VERSION}/32)
# The program's own code runs on a 386; _GNU_SOURCE, as g++ sets it on Linux,
# makes glibc's headers declare what libstdc++'s headers use.
set(CMAKE_CXX_FLAGS_INIT
    "-march=i386 -ffreestanding -fno-pic -ffunction-sections -fdata-sections -D_GNU_SOURCE")
set(CMAKE_CXX_FLAGS_RELEASE_INIT "-Os")
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES
    /usr/include/c++/${QUARL_DOS_GCC_VERSION}
    /usr/include/x86_64-linux-gnu/c++/${QUARL_DOS_GCC_VERSION}/32
    ${CMAKE_BINARY_DIR}/dos-include
    /usr/include
    /usr/include/x86_64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
