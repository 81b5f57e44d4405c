# QUARL_TESTED_PROGRAM: the command by which the tests start the built program;
# QUARL_TESTED_EMULATED: 1 when that command runs it under an emulator;
# QUARL_TESTED_EMULATOR: that emulator's command, empty natively.
#
# Natively that is the program itself. In a cross build the tests run under
# the emulator, and a program they start is started by the host, which cannot
# run the target's code: they start a small host script instead that hands
# the program to the emulator.
if(CMAKE_CROSSCOMPILING_EMULATOR)
  set(QUARL_TESTED_PROGRAM ${CMAKE_BINARY_DIR}/quarl-emulated)
  set(QUARL_TESTED_EMULATED 1)
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " QUARL_TESTED_EMULATOR)
  file(GENERATE OUTPUT ${QUARL_TESTED_PROGRAM}
       CONTENT "#!/bin/sh\nexec ${QUARL_TESTED_EMULATOR} '$<TARGET_FILE:quarl>' \"$@\"\n"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                        WORLD_READ WORLD_EXECUTE)
else()
  set(QUARL_TESTED_PROGRAM $<TARGET_FILE:quarl>)
  set(QUARL_TESTED_EMULATED 0)
  set(QUARL_TESTED_EMULATOR "")
endif()
