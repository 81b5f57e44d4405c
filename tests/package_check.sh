#!/usr/bin/env bash
# Builds the Debian package in the build directory given and checks what a
# sysop who installs it gets: every file in its place, the metadata, a program
# that runs, and no error from lintian.
# Exit 77: a tool it needs is missing (the reason is in $STAGE_NOTE).
set -euo pipefail
build_dir=$1
note=${STAGE_NOTE:-/dev/null}
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build_dir/CMakeCache.txt")
[ -n "$version" ] || { echo "no project version in $build_dir/CMakeCache.txt"; exit 1; }

missing=()
for tool in cpack dpkg-deb dpkg-shlibdeps file gzip; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "skipped: no ${missing[*]} (dpkg-dev, file)" | tee "$note"
  exit 77
fi

deb="$build_dir/quarl_${version}_$(dpkg --print-architecture).deb"
rm -f "$deb"
(cd "$build_dir" && cpack -G DEB)
test -f "$deb" || { echo "cpack made no $deb"; exit 1; }

contents=$(dpkg-deb -c "$deb")
echo "$contents"
doc=./usr/share/doc/quarl
for path in ./usr/bin/quarl ./usr/share/man/man1/quarl.1.gz \
  $doc/copyright $doc/changelog.gz $doc/README.md $doc/CHANGELOG.md.gz \
  $doc/examples/QUARL.CFG $doc/examples/ACTIVITY.LOG $doc/examples/expected/README \
  $doc/examples/cron/quarl $doc/examples/systemd/quarl.service \
  $doc/examples/systemd/quarl.timer; do
  grep -q " $path\$" <<<"$contents" || { echo "the package lacks $path"; exit 1; }
done
# Every file belongs to root and no directory is writable by others.
if grep -v '^[-d]rw[-x]r-[-x]r-[-x] root/root ' <<<"$contents"; then
  echo "the entries above have the wrong owner or mode"
  exit 1
fi

for field in Package Version Architecture Maintainer Section Depends Description; do
  value=$(dpkg-deb -f "$deb" "$field")
  [ -n "$value" ] || { echo "the package has no $field"; exit 1; }
  echo "$field: ${value%%$'\n'*}"
done
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || { echo "wrong Version"; exit 1; }
[ "$(dpkg-deb -f "$deb" Section)" = utils ] || { echo "wrong Section"; exit 1; }
# dpkg-shlibdeps found the C and C++ libraries the program is linked with.
dpkg-deb -f "$deb" Depends | grep -q 'libc6 (>=' || { echo "Depends lacks libc6"; exit 1; }
dpkg-deb -f "$deb" Depends | grep -q 'libstdc++6 (>=' || { echo "Depends lacks libstdc++6"; exit 1; }

root=$(mktemp -d "${TMPDIR:-/tmp}/quarl-deb.XXXXXX")
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
kind=$(file "$root/usr/bin/quarl")
echo "$kind"
grep -q ', stripped' <<<"$kind" || { echo "the program in the package is not stripped"; exit 1; }
shown=$(cd "$root" && ./usr/bin/quarl --version 2>&1) || true
[ "$shown" = "quarl $version" ] || {
  echo "quarl --version from the package says '${shown%%$'\n'*}', not 'quarl $version'"
  exit 1
}
# The example board as the package ships it, run as its manual page says.
sample=$(mktemp -d "${TMPDIR:-/tmp}/quarl-deb-sample.XXXXXX")
trap 'rm -rf "$root" "$sample" "${lintian_tmp:-}"' EXIT
cp -r "$root/usr/share/doc/quarl/examples/." "$sample/"
(cd "$sample" && "$root/usr/bin/quarl" --date 12-23-26 ACTIVITY.LOG BULLETIN >/dev/null) ||
  { echo "the packaged program fails on the packaged example board"; exit 1; }
grep -q '^ *12-23-26'$'\r$' "$sample/BULLETIN.BBS" && grep -q '^\* TETRIS.ZIP ' "$sample/BULLETIN.BBS" ||
  { echo "the packaged example board does not give its bulletin"; exit 1; }
echo "the packaged example board, run with --date 12-23-26, gives its bulletin"
gzip -dc "$root/usr/share/man/man1/quarl.1.gz" | grep -q "^\.TH QUARL 1 .*\"quarl $version\"" ||
  { echo "the packaged manual page is not that of $version"; exit 1; }
gzip -dc "$root/usr/share/doc/quarl/changelog.gz" | head -1 | grep -q "^quarl ($version) " ||
  { echo "changelog.gz does not start with $version"; exit 1; }

size=$(stat -c %s "$deb")
if command -v lintian >/dev/null; then
  # Only errors fail; warnings are shown in the log. lintian leaves files of
  # its own in the temporary directory: it gets one that goes after it.
  lintian_tmp=$(mktemp -d "${TMPDIR:-/tmp}/quarl-lintian.XXXXXX")
  TMPDIR=$lintian_tmp lintian --fail-on error --tag-display-limit 0 "$deb" 2>&1 |
    grep -v 'with root privileges' || [ "${PIPESTATUS[0]}" = 0 ]
  rm -rf "$lintian_tmp"
  echo "$(basename "$deb") ($size bytes), lintian without errors" >"$note"
elif [ "${CI:-}" = true ]; then
  echo "no lintian (.ci/run installs it)"
  exit 1
else
  echo "$(basename "$deb") ($size bytes); skipped lintian: not installed" | tee "$note"
fi
