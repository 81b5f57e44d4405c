# The Windows build (x64, with the mingw-w64 toolchain of
# cmake/toolchains/x86_64-w64-mingw32.cmake, or MSVC): the portable modules,
# the Windows seams, quarl.exe, and the tests that run on Windows.
if(MSVC)
  set_property(DIRECTORY PROPERTY COMPILE_OPTIONS /W4 /permissive- /utf-8)
endif()

set(QUARL_WIN32_SOURCES
    src/win32.cc src/disk_win32.cc src/output_win32.cc src/source_win32.cc src/system_win32.cc
    src/temporary_win32.cc)

add_library(quarl_core STATIC ${QUARL_PORTABLE_SOURCES} ${QUARL_WIN32_RULE_SOURCES}
                              ${QUARL_DOS_RULE_SOURCES} ${QUARL_WIN32_SOURCES})
target_include_directories(quarl_core PUBLIC src)
target_compile_definitions(quarl_core PUBLIC QUARL_VERSION="${PROJECT_VERSION}"
                                             _WIN32_WINNT=0x0A00 UNICODE _UNICODE)
find_package(Threads REQUIRED)
target_link_libraries(quarl_core PUBLIC Threads::Threads)

# One program with no DLL beside it: the toolchain links the C++ runtime in.
add_executable(quarl src/main_win32.cc)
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
  add_executable(quarl_windows_tests ${QUARL_PORTABLE_TEST_SOURCES} src/disk_win32_test.cc)
  target_link_libraries(quarl_windows_tests PRIVATE quarl_core GTest::gtest GTest::gtest_main)
  set_target_properties(quarl_windows_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                                                       ${CMAKE_BINARY_DIR})
  # What a console shows after a run, for scripts/test-windows.
  add_executable(quarl_console_snapshot src/console_win32_test_util.cc)
  target_link_libraries(quarl_console_snapshot PRIVATE quarl_core)
  if(MINGW)
    target_link_options(quarl_console_snapshot PRIVATE -municode)
  endif()
  set_target_properties(quarl_console_snapshot PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                                                          ${CMAKE_BINARY_DIR})
  # Run under CMAKE_CROSSCOMPILING_EMULATOR (Wine) in a cross build.
  add_test(NAME WindowsUnitSuite COMMAND quarl_windows_tests)
endif()
