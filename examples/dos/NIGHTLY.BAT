@echo off
rem QUARL in the board's nightly event: writes the bulletin of the day just
rem ended. Change C: and \BBS to the board's drive and directory, where
rem QUARL.CFG is. Each run adds its lines to QUARL.LOG there: how it ended
rem (the totals, or the failure and its reason) and any warning, each with
rem the date and time. The errorlevel is QUARL's exit status: 0 done.
C:
cd \BBS
if not exist QUARL.CFG goto noboard
QUARL.EXE -q --date yesterday --log QUARL.LOG ACTIVITY.LOG BULLETIN
goto end
:noboard
echo NIGHTLY.BAT: no QUARL.CFG in C:\BBS; QUARL was not run
:end
