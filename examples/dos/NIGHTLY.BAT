@echo off
rem QUARL in the board's nightly event: writes the bulletin of the day just
rem ended. Change C: and \BBS to the board's drive and directory, where
rem QUARL.CFG is. Warnings and failures show on the screen.
C:
cd \BBS
QUARL.EXE --date yesterday ACTIVITY.LOG BULLETIN > NUL
if errorlevel 1 echo QUARL failed >> QUARL.ERR
