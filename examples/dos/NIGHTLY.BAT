@echo off
rem QUARL in the board's nightly event: writes the bulletin of the day just
rem ended. Change C: and \BBS to the board's drive and directory, where
rem QUARL.CFG is. Each run adds its lines to QUARL.LOG there: how it ended
rem (the totals, or the failure and its reason) and any warning, each with
rem the date and time. The errorlevel is QUARL's exit status: 0 done.
rem QUARL.EXE needs a 386 and about 900 KB: memory above 1 MB from HIMEM.SYS
rem or from a memory manager with VCPI (EMM386, JEMMEX, QEMM). It does not
rem run in a Windows or OS/2 DOS box: there run quarl.exe, the Windows program.
C:
cd \BBS
if not exist QUARL.CFG goto noboard
QUARL.EXE -q --date yesterday --log QUARL.LOG ACTIVITY.LOG BULLETIN
goto end
:noboard
echo NIGHTLY.BAT: no QUARL.CFG in C:\BBS; QUARL was not run
:end
