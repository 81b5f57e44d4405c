@echo off
rem QUARL in the board's nightly event: writes the bulletin of the day just
rem ended. Change C: and \BBS to the board's drive and directory, where
rem QUARL.CFG is. Warnings and failures show on the screen.
rem QUARL.EXE needs a 386 and about 900 KB: memory above 1 MB from HIMEM.SYS
rem or from a memory manager with VCPI (EMM386, JEMMEX, QEMM). It does not
rem run in a Windows or OS/2 DOS box: there run quarl.exe, the Windows program.
C:
cd \BBS
QUARL.EXE --date yesterday ACTIVITY.LOG BULLETIN > NUL
if errorlevel 1 echo QUARL failed >> QUARL.ERR
