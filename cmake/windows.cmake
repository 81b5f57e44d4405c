# The Windows build (x64, with the mingw-w64 toolchain of
# cmake/toolchains/x86_64-w64-mingw32.cmake, or MSVC).
#
# The program's Windows seams (disk, source, output, console, clock, signals)
# are still to come: for now this builds the portable modules, which need
# none, with their tests, as quarl_windows_tests.
if(MSVC)
  set_property(DIRECTORY PROPERTY COMPILE_OPTIONS /W4 /permissive- /utf-8)
endif()

add_library(quarl_core STATIC ${QUARL_PORTABLE_SOURCES})
target_include_directories(quarl_core PUBLIC src)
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
  add_executable(quarl_windows_tests ${QUARL_PORTABLE_TEST_SOURCES})
  target_link_libraries(quarl_windows_tests PRIVATE quarl_core GTest::gtest GTest::gtest_main)
  set_target_properties(quarl_windows_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                                                       ${CMAKE_BINARY_DIR})
  # Run under CMAKE_CROSSCOMPILING_EMULATOR (Wine) in a cross build.
  add_test(NAME WindowsUnitSuite COMMAND quarl_windows_tests)
endif()
