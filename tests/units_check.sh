#!/usr/bin/env bash
# The scheduling examples: systemd-analyze verifies the service and the timer
# with the program just built in place of /usr/bin/quarl and this manual page
# as quarl(1); the crontab line is checked for the fields cron wants.
# Exit 77: systemd-analyze is missing (the reason is in $STAGE_NOTE).
set -euo pipefail
source_dir=$1
build_dir=$2
note=${STAGE_NOTE:-/dev/null}

# m h dom mon dow user command, at 23:55, changing to the board's directory
# and sending the console away.
cron=$(grep -v '^#' "$source_dir/examples/cron/quarl" | grep -v '^$')
echo "$cron"
[ "$(wc -l <<<"$cron")" = 1 ] || { echo "the cron example holds more than one line"; exit 1; }
grep -Eq '^55 23 \* \* \* [a-z]+ +cd [^ ]+ && /usr/bin/quarl [^ ]+ [^ ]+ >/dev/null$' \
  <<<"$(tr -s ' ' <<<"$cron")" || { echo "the cron line is not of the expected form"; exit 1; }

if ! command -v systemd-analyze >/dev/null; then
  echo "skipped: no systemd-analyze (systemd)" | tee "$note"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/quarl-units.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/units" "$work/man/man1"
cp "$source_dir/doc/quarl.1" "$work/man/man1/"
cp "$source_dir/examples/systemd/quarl.service" "$source_dir/examples/systemd/quarl.timer" \
  "$work/units/"
sed -i "s#^ExecStart=/usr/bin/quarl #ExecStart=$build_dir/quarl #" "$work/units/quarl.service"
grep -q "^ExecStart=$build_dir/quarl " "$work/units/quarl.service" ||
  { echo "quarl.service has no ExecStart=/usr/bin/quarl"; exit 1; }
grep -qx 'OnCalendar=\*-\*-\* 23:55' "$work/units/quarl.timer" || { echo "not at 23:55"; exit 1; }
grep -qx 'Persistent=false' "$work/units/quarl.timer" || { echo "not Persistent=false"; exit 1; }
MANPATH="$work/man" systemd-analyze verify "$work/units/quarl.service" "$work/units/quarl.timer"
echo "systemd-analyze verify: no complaint" | tee "$note"
