# The DOS build (cmake/toolchains/i386-dos.cmake): the portable modules, the
# DOS seams, the loader and the small C library, linked by ld.lld with the
# layout of src/dos/runtime/layout.ld into QUARL.EXE.
enable_language(ASM_NASM)
find_program(QUARL_LLD NAMES ld.lld ld.lld-14 REQUIRED)
find_program(QUARL_OBJCOPY NAMES objcopy llvm-objcopy REQUIRED)

# The glibc headers of the 32-bit build name a header that only the i386
# package has, which is empty anyway.
file(WRITE ${CMAKE_BINARY_DIR}/dos-include/gnu/stubs-32.h "")

target_sources(quarl_core PRIVATE
    src/dos/calls.cc src/dos/disk.cc src/dos/output.cc src/dos/source.cc src/dos/system.cc)
# The run-time the program stands on instead of an operating system's C
# library: the loader, the start, the heap, the C library and the traps of
# the processor's faults.
set(QUARL_DOS_RUNTIME_SOURCES
    src/dos/runtime/heap.cc src/dos/runtime/libc.cc src/dos/runtime/loader.asm
    src/dos/runtime/printf.cc src/dos/runtime/startup.cc src/dos/runtime/stdio.cc
    src/dos/runtime/strings.cc src/dos/runtime/trap.cc)
add_library(quarl_dos_runtime STATIC ${QUARL_DOS_RUNTIME_SOURCES})
target_include_directories(quarl_dos_runtime PUBLIC src)

# A program for DOS: its objects, the runtime and Debian's C++ libraries,
# laid out by the linker script; then the file DOS loads.
set(QUARL_DOS_LAYOUT ${CMAKE_SOURCE_DIR}/src/dos/runtime/layout.ld)
set(CMAKE_CXX_LINK_EXECUTABLE
    "${QUARL_LLD} -m elf_i386 -static -nostdlib --eh-frame-hdr --gc-sections -z norelro \
-T ${QUARL_DOS_LAYOUT} <LINK_FLAGS> <OBJECTS> -o <TARGET> <LINK_LIBRARIES> --start-group \
${QUARL_DOS_RUNTIME}/libstdc++.a ${QUARL_DOS_RUNTIME}/libgcc_eh.a \
${QUARL_DOS_RUNTIME}/libgcc.a --end-group")

function(quarl_dos_program target exe)
  set_target_properties(${target} PROPERTIES SUFFIX .elf LINK_DEPENDS ${QUARL_DOS_LAYOUT}
                                             RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  add_custom_command(TARGET ${target} POST_BUILD
                     COMMAND ${QUARL_OBJCOPY} -O binary $<TARGET_FILE:${target}>
                             ${CMAKE_BINARY_DIR}/${exe}
                     COMMENT "Writing ${exe}")
endfunction()

add_executable(quarl src/dos/main.cc)
target_link_libraries(quarl PRIVATE quarl_core quarl_dos_runtime)
quarl_dos_program(quarl QUARL.EXE)

# The runtime's own checks, run under DOS by scripts/test-dos.
add_executable(quarl_runtime_test tests/dos/runtime_test.cc)
target_link_libraries(quarl_runtime_test PRIVATE quarl_core quarl_dos_runtime)
quarl_dos_program(quarl_runtime_test RUNTIME.EXE)
