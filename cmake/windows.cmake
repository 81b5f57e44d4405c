# The Windows build (x64, with the mingw-w64 toolchain of
# cmake/toolchains/x86_64-w64-mingw32.cmake, or MSVC): the portable modules,
# the Windows seams, quarl.exe, and the tests that run on Windows.
target_sources(quarl_core PRIVATE
    src/win32/commit.cc src/win32/disk.cc src/win32/output.cc src/win32/seam.cc src/win32/traces.cc
    src/win32/source.cc src/win32/system.cc src/win32/temporary.cc)
target_compile_definitions(quarl_core PUBLIC _WIN32_WINNT=0x0A00 UNICODE _UNICODE)
find_package(Threads REQUIRED)
target_link_libraries(quarl_core PUBLIC Threads::Threads)

# One program with no DLL beside it: the toolchain links the C++ runtime in.
add_executable(quarl src/win32/main.cc)
target_link_libraries(quarl PRIVATE quarl_core)
if(MINGW)
  target_link_options(quarl PRIVATE -municode)  # wmain: the arguments as UTF-16
endif()
set_target_properties(quarl PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

if(QUARL_TESTS)
  find_package(GTest)
  if(NOT GTest_FOUND)
    message(STATUS "GoogleTest not found for Windows (scripts/test-windows builds it from "
                   "/usr/src/googletest): the program is built without its tests")
    set(QUARL_TESTS OFF)
  endif()
endif()

if(QUARL_TESTS)
  enable_testing()
  add_executable(quarl_windows_tests ${QUARL_PORTABLE_TEST_SOURCES} src/win32/disk_test.cc)
  target_link_libraries(quarl_windows_tests PRIVATE quarl_core GTest::gtest GTest::gtest_main)
  set_target_properties(quarl_windows_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                                                       ${CMAKE_BINARY_DIR})
  # What a console shows after a run, for scripts/test-windows.
  add_executable(quarl_console_snapshot tests/win32/console_snapshot.cc)
  target_link_libraries(quarl_console_snapshot PRIVATE quarl_core)
  if(MINGW)
    target_link_options(quarl_console_snapshot PRIVATE -municode)
  endif()
  set_target_properties(quarl_console_snapshot PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                                                          ${CMAKE_BINARY_DIR})
  # Run under CMAKE_CROSSCOMPILING_EMULATOR (Wine) in a cross build.
  add_test(NAME WindowsUnitSuite COMMAND quarl_windows_tests)
endif()
