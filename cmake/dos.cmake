# The DOS build (cmake/toolchains/i386-dos.cmake): the portable modules, the
# DOS seams, the loader and the small C library, linked by ld.lld with the
# layout of src/layout_dos.ld into QUARL.EXE.
enable_language(ASM_NASM)
# The warnings are the C++ compiler's; nasm has others.
set_property(DIRECTORY PROPERTY COMPILE_OPTIONS "$<$<COMPILE_LANGUAGE:CXX>:-Wall;-Wextra;-Wpedantic>")
find_program(QUARL_LLD NAMES ld.lld ld.lld-14 REQUIRED)
find_program(QUARL_OBJCOPY NAMES objcopy llvm-objcopy REQUIRED)

# The glibc headers of the 32-bit build name a header that only the i386
# package has, which is empty anyway.
file(WRITE ${CMAKE_BINARY_DIR}/dos-include/gnu/stubs-32.h "")

set(QUARL_DOS_RUNTIME_SOURCES
    src/calls_dos.cc src/format_dos.cc src/heap_dos.cc src/libc_dos.cc src/startup_dos.cc
    src/stdio_dos.cc src/strings_dos.cc src/trap_dos.cc src/loader_dos.asm)
set(QUARL_DOS_SOURCES
    src/disk_dos.cc src/output_dos.cc src/source_dos.cc src/system_dos.cc)

# The Windows rules too: the DOS seam draws its frames and takes its UTF-16
# glyphs through two of them.
add_library(quarl_core STATIC ${QUARL_PORTABLE_SOURCES} ${QUARL_WIN32_RULE_SOURCES}
                              ${QUARL_DOS_RULE_SOURCES} ${QUARL_DOS_SOURCES})
target_include_directories(quarl_core PUBLIC src)
target_compile_definitions(quarl_core PUBLIC QUARL_VERSION="${PROJECT_VERSION}" QUARL_DOS)
add_library(quarl_dos_runtime STATIC ${QUARL_DOS_RUNTIME_SOURCES})
target_include_directories(quarl_dos_runtime PUBLIC src)

# A program for DOS: its objects, the runtime and Debian's C++ libraries,
# laid out by the linker script; then the file DOS loads.
set(QUARL_DOS_LAYOUT ${CMAKE_SOURCE_DIR}/src/layout_dos.ld)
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

add_executable(quarl src/main_dos.cc)
target_link_libraries(quarl PRIVATE quarl_core quarl_dos_runtime)
quarl_dos_program(quarl QUARL.EXE)

# The runtime's own checks, run under DOS by scripts/test-dos.
add_executable(quarl_runtime_test src/runtime_dos_test.cc)
target_link_libraries(quarl_runtime_test PRIVATE quarl_core quarl_dos_runtime)
quarl_dos_program(quarl_runtime_test RUNTIME.EXE)
