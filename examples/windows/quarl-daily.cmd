@echo off
rem QUARL for Task Scheduler: writes the bulletin of the day just ended.
rem Change C:\bbs to the board's directory, where QUARL.CFG is; quarl.exe
rem is looked for there first. Each run adds its lines to QUARL.LOG there:
rem how it ended and any warning, each with the date and time. When the
rem board's directory cannot be reached, nothing is run and the task ends
rem with 3 (0x3, "path not found"); else with QUARL's exit status.
setlocal
set BOARD=C:\bbs
if not exist "%BOARD%\QUARL.CFG" goto noboard
cd /d "%BOARD%"
quarl.exe -q --date yesterday --log QUARL.LOG ACTIVITY.LOG BULLETIN
exit /b %errorlevel%
:noboard
echo quarl-daily.cmd: no QUARL.CFG in %BOARD%; QUARL was not run>&2
exit /b 3
