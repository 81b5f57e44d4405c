#!/usr/bin/env bash
# The manual page renders without a single warning and states the project's
# version, and an install puts the program and its page where a sysop looks
# for them.
set -euo pipefail
source_dir=$1
build_dir=$2
version=$3

warnings=$(groff -ww -z -man "$source_dir/doc/quarl.1" 2>&1)
if [ -n "$warnings" ]; then
  echo "groff warns about quarl.1:"
  echo "$warnings"
  exit 1
fi

if ! grep -q "^\.TH QUARL 1 \"[^\"]*\" \"quarl $version\" " "$source_dir/doc/quarl.1"; then
  echo "the .TH line of quarl.1 does not name quarl $version:"
  grep '^\.TH' "$source_dir/doc/quarl.1"
  exit 1
fi

prefix=$(mktemp -d "${TMPDIR:-/tmp}/quarl-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
test -x "$prefix/bin/quarl" || { echo "no bin/quarl"; exit 1; }
test -f "$prefix/share/man/man1/quarl.1" || { echo "no share/man/man1/quarl.1"; exit 1; }
echo "manual page clean, of quarl $version; installed bin/quarl and share/man/man1/quarl.1"
