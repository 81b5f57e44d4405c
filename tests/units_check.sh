#!/usr/bin/env bash
# The scheduling examples: systemd-analyze verifies the service and the timer
# with the program just built in place of /usr/bin/quarl and this manual page
# as quarl(1); the crontab line is checked for the fields cron wants; and the
# command of each, run with the program just built on the sample board as it
# stands the morning after its day, writes that day's bulletin.
# Exit 77: systemd-analyze is missing (the reason is in $STAGE_NOTE).
set -euo pipefail
source_dir=$1
build_dir=$2
note=${STAGE_NOTE:-/dev/null}

# m h dom mon dow user command, at 00:05 for the day before, changing to the
# board's directory, quietly.
cron=$(grep -v '^#' "$source_dir/examples/cron/quarl" | grep -v '^$')
echo "$cron"
[ "$(wc -l <<<"$cron")" = 1 ] || { echo "the cron example holds more than one line"; exit 1; }
cron_form='^5 0 \* \* \* [a-z]+ cd [^ ]+ && (/usr/bin/quarl -q --date yesterday [^ ]+ [^ ]+)$'
[[ $(tr -s ' ' <<<"$cron") =~ $cron_form ]] || { echo "the cron line is not of the expected form"; exit 1; }
cron_command=${BASH_REMATCH[1]}

# The sample board as the log stands at 00:05 of the day after the one it
# lists: its three days moved to yesterday and the two before.
work=$(mktemp -d "${TMPDIR:-/tmp}/quarl-units.XXXXXX")
trap 'rm -rf "$work"' EXIT
day() { date -d "$1 days ago" +%m-%d-%y; }
run_as_scheduled() {  # run_as_scheduled WHAT COMMAND [DIRECTORY it runs in, else the board's]
  local board=$work/board-$1
  mkdir "$board"
  cp "$source_dir/examples/QUARL.CFG" "$board/"
  sed -e "s/12-23-26/$(day 1)/g" -e "s/12-22-26/$(day 2)/g" -e "s/12-21-26/$(day 3)/g" \
    "$source_dir/examples/ACTIVITY.LOG" >"$board/ACTIVITY.LOG"
  local words output
  # The board's own names, where the command names them whole.
  read -ra words <<<"${2//\/srv\/bbs/$board}"
  words[0]=$build_dir/quarl
  output=$(cd "${3:-$board}" && "${words[@]}") || { echo "$1: the command failed"; exit 1; }
  [ -z "$output" ] || { echo "$1: the quiet run wrote to standard output"; exit 1; }
  grep -q "^ *$(day 1)"$'\r$' "$board/BULLETIN.BBS" &&
    grep -q '^\* TETRIS.ZIP ' "$board/BULLETIN.BBS" ||
    { echo "$1: the bulletin is not that of the day before"; exit 1; }
  echo "$1: $2 wrote the bulletin of $(day 1)"
}
run_as_scheduled cron "$cron_command"

if ! command -v systemd-analyze >/dev/null; then
  echo "skipped: no systemd-analyze (systemd)" | tee "$note"
  exit 77
fi
mkdir -p "$work/units" "$work/man/man1"
cp "$source_dir/doc/quarl.1" "$work/man/man1/"
cp "$source_dir/examples/systemd/quarl.service" "$source_dir/examples/systemd/quarl.timer" \
  "$work/units/"
service_command=$(sed -n 's/^ExecStart=\(\/usr\/bin\/quarl -q --date yesterday --config .*\)$/\1/p' \
  "$work/units/quarl.service")
[ -n "$service_command" ] ||
  { echo "quarl.service has no ExecStart=/usr/bin/quarl -q --date yesterday --config"; exit 1; }
! grep -q '^WorkingDirectory=' "$work/units/quarl.service" ||
  { echo "quarl.service still needs a working directory"; exit 1; }
# --config names the board: the service runs from anywhere.
run_as_scheduled systemd "$service_command" /
sed -i "s#^ExecStart=/usr/bin/quarl #ExecStart=$build_dir/quarl #" "$work/units/quarl.service"
grep -qx 'OnCalendar=\*-\*-\* 00:05' "$work/units/quarl.timer" || { echo "not at 00:05"; exit 1; }
grep -qx 'Persistent=true' "$work/units/quarl.timer" || { echo "not Persistent=true"; exit 1; }
MANPATH="$work/man" systemd-analyze verify "$work/units/quarl.service" "$work/units/quarl.timer"
echo "systemd-analyze verify: no complaint" | tee "$note"
