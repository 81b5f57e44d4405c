# Cross build for IBM Z, a big-endian machine with
# Debian's g++-s390x-linux-gnu; tests run under qemu-s390x from qemu-user.
#
# Everything is linked statically, so qemu runs the programs without -L: that
# option makes qemu remap absolute paths into the target's library tree, and a
# case-insensitive look-up that lists "/" would then list the wrong directory.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)

set(CMAKE_C_COMPILER s390x-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x)

# Libraries and packages (GoogleTest among them) come from the target's tree
# and from the prefixes named in CMAKE_FIND_ROOT_PATH, never from the host.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/s390x-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
