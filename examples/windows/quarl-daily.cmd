@echo off
rem QUARL for Task Scheduler: writes the bulletin of the day just ended.
rem Change C:\bbs to the board's directory, where QUARL.CFG is; quarl.exe
rem is looked for there first. Warnings and failures go to QUARL.ERR.
cd /d C:\bbs
quarl.exe --date yesterday ACTIVITY.LOG BULLETIN >NUL 2>>QUARL.ERR
