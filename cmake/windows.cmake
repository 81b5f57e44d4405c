# The Windows build (x64, with the mingw-w64 toolchain of
# cmake/toolchains/x86_64-w64-mingw32.cmake, or MSVC).
#
# The program's Windows seams (disk, source, output, console, clock, signals)
# are still to come: for now this builds the modules that need none, with
# their tests, as quarl_windows_tests. The modules are named one by one, since
# the POSIX seams beside them in src/ do not compile here.
if(MSVC)
  set_property(DIRECTORY PROPERTY COMPILE_OPTIONS /W4 /permissive- /utf-8)
endif()

set(QUARL_WINDOWS_MODULES
    bulletin config console files run scan terminal_draw text text_search
    win32_errors win32_names win32_retry)
set(QUARL_WINDOWS_TESTED
    bulletin scan text_search win32_errors win32_names win32_retry)

list(TRANSFORM QUARL_WINDOWS_MODULES REPLACE "(.+)" "src/\\1.cc" OUTPUT_VARIABLE quarl_sources)
add_library(quarl_core STATIC ${quarl_sources})
# src/ is not put on the include path: every file there finds its neighbours
# by the quoted include, and src/io.h would hide the system's <io.h>, which
# GoogleTest includes on Windows.
target_compile_definitions(quarl_core PUBLIC QUARL_VERSION="${PROJECT_VERSION}")
find_package(Threads REQUIRED)
target_link_libraries(quarl_core PUBLIC Threads::Threads)

if(QUARL_TESTS)
  find_package(GTest)
  if(NOT GTest_FOUND)
    message(STATUS "GoogleTest not found for Windows (scripts/test-windows builds it from "
                   "/usr/src/googletest): the modules are built without their tests")
    set(QUARL_TESTS OFF)
  endif()
endif()

if(QUARL_TESTS)
  enable_testing()
  list(TRANSFORM QUARL_WINDOWS_TESTED REPLACE "(.+)" "src/\\1_test.cc"
       OUTPUT_VARIABLE quarl_test_sources)
  add_executable(quarl_windows_tests ${quarl_test_sources})
  target_link_libraries(quarl_windows_tests PRIVATE quarl_core GTest::gtest GTest::gtest_main)
  set_target_properties(quarl_windows_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                                                       ${CMAKE_BINARY_DIR})
  # Run under CMAKE_CROSSCOMPILING_EMULATOR (Wine) in a cross build.
  add_test(NAME WindowsUnitSuite COMMAND quarl_windows_tests)
endif()
