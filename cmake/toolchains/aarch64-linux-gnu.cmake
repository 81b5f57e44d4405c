# Cross build for 64-bit ARM (Raspberry Pi class machines) with
# Debian's g++-aarch64-linux-gnu; tests run under qemu-aarch64 from qemu-user.
#
# Everything is linked statically, so qemu runs the programs without -L: that
# option makes qemu remap absolute paths into the target's library tree, and a
# case-insensitive look-up that lists "/" would then list the wrong directory.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)

# Libraries and packages (GoogleTest among them) come from the target's tree
# and from the prefixes named in CMAKE_FIND_ROOT_PATH, never from the host.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
