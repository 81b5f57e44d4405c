# shellcheck shell=bash
# What QUARL's scripts share, sourced by each of them:
#
#   . "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
#
# It sets root (the source tree), jobs (the processors to build with, at most
# 8) and day (the sample board's day, which its log holds), and gives the
# check of a script's tools, the stages and their lines, the builds of
# GoogleTest and of QUARL, the unit suite, the sample board and the zips.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 8 ] && jobs=8
day=12-23-26

# --- what is needed -----------------------------------------------------------

# missing_tools SCRIPT...: the tools that scripts/packages lists for any of
# the SCRIPTs and that are not here, in missing, and the packages that give
# them, in packages; fails when any is missing. A path that is not absolute
# is one in the source tree.
missing_tools() {
  local package checks groups group who tools tool
  missing=() packages=()
  while read -r package _ checks _; do
    [[ -z $package || $package == \#* || $checks == - ]] && continue
    IFS=';' read -ra groups <<<"$checks"
    for group in "${groups[@]}"; do
      IFS=, read -ra who <<<"${group%%:*}"
      [[ " ${who[*]} " =~ \ ($(IFS='|'; echo "$*"))\  ]] || continue
      IFS=, read -ra tools <<<"${group#*:}"
      package=${package%%(*}
      for tool in "${tools[@]}"; do
        if [[ $tool == /* ]]; then
          [ -e "$tool" ] && continue
        elif [[ $tool == */* ]]; then
          [ -e "$root/$tool" ] && continue
        else
          command -v "$tool" >/dev/null && continue
        fi
        missing+=("$tool")
        [[ " ${packages[*]} " == *" $package "* ]] || packages+=("$package")
      done
    done
  done <"$root/scripts/packages"
  [ ${#missing[@]} -eq 0 ]
}

# need_tools SCRIPT...: goes on when every tool of the SCRIPTs is here; else
# says what is missing and exits 77, which scripts/test takes for a stage
# whose tools are missing, or 1 under CI=true, which needs them all.
need_tools() {
  missing_tools "$@" && return
  if [ "${CI:-}" = true ]; then
    echo "FAILED: ${missing[*]} missing (scripts/install-packages test installs ${packages[*]}); CI needs them all" >&2
    exit 1
  fi
  echo "skipped: ${missing[*]} missing (scripts/install-packages test installs ${packages[*]})" |
    tee "${STAGE_NOTE:-/dev/null}"
  exit 77
}

# --- stages -------------------------------------------------------------------

# A stage's command exits 0 when it passed, 77 when a tool it needs is missing,
# 78 when it was not asked for and 75 when a tool it runs crashed on every
# try, which fails no check (CRASHED); anything else is a failure. It may write a
# short note for its line into the file $STAGE_NOTE. Its whole output goes to
# $logs/NAME.log and is shown only when it fails. A script that wants to look
# around each stage defines stage_watch, which is called with "begin NAME"
# before it and "end NAME" after it.
logs=$root/build-logs
declare -A result
passed=0 failed=0 skipped=0 crashed=0

stage() {  # stage NAME [--after STAGE]... -- COMMAND...
  local name=$1 after=() dep
  shift
  while [ "$1" = --after ]; do after+=("$2"); shift 2; done
  [ "$1" = -- ] && shift
  for dep in "${after[@]}"; do
    if [ "${result[$dep]}" != ok ]; then
      report "$name" skipped - "needs $dep, which was ${result[$dep]}"
      result[$name]=skipped skipped=$((skipped + 1))
      return 0
    fi
  done
  mkdir -p "$logs"
  local log=$logs/${name// /-}.log note start=$EPOCHREALTIME status=0 took text
  note=$(mktemp "$logs/.note.XXXXXX")
  ! declare -F stage_watch >/dev/null || stage_watch begin "$name"
  STAGE_NOTE=$note "$@" >"$log" 2>&1 </dev/null || status=$?
  ! declare -F stage_watch >/dev/null || stage_watch end "$name"
  took=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')
  text=$(head -n 1 "$note")
  rm -f "$note"
  if [ $status = 0 ]; then
    result[$name]=ok passed=$((passed + 1))
    report "$name" ok "$took" "$text"
  elif [ $status = 75 ]; then
    result[$name]=crashed crashed=$((crashed + 1))
    report "$name" CRASHED "$took" "$text (output in ${log#"$root/"})"
  elif [ $status = 78 ] || { [ $status = 77 ] && [ "${CI:-}" != true ]; }; then
    result[$name]=skipped skipped=$((skipped + 1))
    report "$name" skipped "$took" "${text#skipped: }"
  else
    result[$name]=failed failed=$((failed + 1))
    [ $status = 77 ] && text="under CI=true a missing tool fails: ${text#skipped: }"
    report "$name" FAILED "$took" "$text"
    echo "---- output of $name (also in ${log#"$root/"}) ----"
    cat "$log"
    echo "---- end of $name; full output in ${log#"$root/"} ----"
  fi
  # Test runners' own closing lines, for whoever reads this output.
  grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" || true
}

report() {  # report NAME RESULT SECONDS NOTE
  printf '%-24s %-8s %7s s  %s\n' "$1" "$2" "$3" "$4"
}

# --- builds -------------------------------------------------------------------

# build_linux TARGET...: the Linux program in build/, as scripts/test's build
# stage makes it, the targets named (all of them where none is).
build_linux() {
  cmake -S "$root" -B "$root/build" -G Ninja >/dev/null &&
    cmake --build "$root/build" -j "$jobs" ${1:+--target "$@"}
}

# build_gtest DIR TOOLCHAIN: GoogleTest from Debian's source, built and
# installed for the toolchain's system into a prefix of DIR, where
# find_package(GTest) finds it.
gtest_source=/usr/src/googletest
build_gtest() {
  cmake -S "$gtest_source" -B "$1/googletest" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$2" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON \
    -DCMAKE_INSTALL_PREFIX="$1/googletest-target" &&
    cmake --build "$1/googletest" -j "$jobs" &&
    cmake --install "$1/googletest"
}

# build_quarl DIR TOOLCHAIN: QUARL and its tests for the toolchain's system
# in DIR, with the GoogleTest of build_gtest, also where the build directory
# was made without the tests.
build_quarl() {
  cmake -S "$root" -B "$1" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$2" \
    -DCMAKE_FIND_ROOT_PATH="$1/googletest-target" -DQUARL_TESTS=ON &&
    cmake --build "$1" -j "$jobs"
}

# run_suite DIR SHARDS WHERE COMMAND...: the unit suite split into SHARDS runs
# of COMMAND at once, their output in DIR while they run. The note counts the
# tests, run WHERE (a few words, or none); a run that fails shows its failures
# again at the end, where the stage's excerpt shows them.
run_suite() {
  local dir=$1 shards=$2 where=$3 i pids=() status died=()
  shift 3
  for ((i = 0; i < shards; i++)); do
    GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i "$@" >"$dir/unit-suite.$i.out" 2>&1 &
    pids+=($!)
  done
  for ((i = 0; i < shards; i++)); do
    status=0
    wait "${pids[$i]}" || status=$?
    [ "$status" = 0 ] || died+=("${*##*/}: shard $i of $shards ended with status $status")
    cat "$dir/unit-suite.$i.out"
  done
  if [ ${#died[@]} -gt 0 ]; then
    echo
    grep -h -A12 ': Failure$' "$dir"/unit-suite.*.out || true
    grep -h '^\[  FAILED  \] [^0-9]' "$dir"/unit-suite.*.out || true
    printf '%s\n' "${died[@]}"
    rm -f "$dir"/unit-suite.*.out
    return 1
  fi
  awk -v where="$where" '
    /^\[==========\] [0-9]+ tests? from / { ran += $2 }
    /^\[  PASSED  \] [0-9]+ tests?\./ { passed += $4 }
    /^\[  SKIPPED \] [0-9]+ tests?,/ { skipped += $4 }
    END { printf "%d tests: %d passed, %d skipped%s\n", ran, passed, skipped, (where == "" ? "" : ", " where) }
  ' "$dir"/unit-suite.*.out >"$STAGE_NOTE"
  rm -f "$dir"/unit-suite.*.out
}

# run_ctest DIR [MORE]: the tests of the build in DIR (of the source tree)
# under ctest; the note counts them, MORE after the count.
run_ctest() {
  if [ ! -x "$root/$1/quarl_tests" ]; then
    echo "skipped: GoogleTest not found (libgtest-dev)${2:-}" | tee "${STAGE_NOTE:-/dev/null}"
    return 77
  fi
  local out status=0 count
  out=$(mktemp)
  ctest --test-dir "$root/$1" --output-on-failure -j "$jobs" 2>&1 | tee "$out" || status=$?
  count=$(sed -n 's/^.*tests passed, [0-9]* tests\{0,1\} failed out of \([0-9]*\)$/\1 tests/p' "$out")
  [ -z "$count" ] || echo "$count${2:-}" >"${STAGE_NOTE:-/dev/null}"
  rm -f "$out"
  return "$status"
}

# --- the sample board ---------------------------------------------------------

# lay_board DIR [DAYS-BACK]: the sample board of examples/ in DIR, its log's
# days moved back to DAYS-BACK days before today where that is given.
lay_board() {
  cp "$root/examples/QUARL.CFG" "$1/" || return 1
  if [ -z "${2:-}" ]; then
    cp "$root/examples/ACTIVITY.LOG" "$1/"
    return
  fi
  local d=$2
  sed -e "s/12-23-26/$(date -d "$d days ago" +%m-%d-%y)/g" \
    -e "s/12-22-26/$(date -d "$((d + 1)) days ago" +%m-%d-%y)/g" \
    -e "s/12-21-26/$(date -d "$((d + 2)) days ago" +%m-%d-%y)/g" \
    "$root/examples/ACTIVITY.LOG" >"$1/ACTIVITY.LOG"
}

# sample_board DIR COMMAND...: the sample board laid in DIR and run there by
# COMMAND for its day, the console into console.out.
sample_board() {
  local board=$1
  shift
  lay_board "$board" && (cd "$board" && "$@" --date "$day" ACTIVITY.LOG BULLETIN >console.out)
}

same_files() {  # same_files DIR DIR FILE...: the same bytes, and no other file
  local f
  for f in "${@:3}"; do cmp "$1/$f" "$2/$f" || return 1; done
  diff <(cd "$1" && ls -A) <(cd "$2" && ls -A)
}

# --- the zips -----------------------------------------------------------------

# A zip's texts get CR LF line ends.
crlf() { sed 's/$/\r/' "$1" >"$2"; }

# manual_text SYSTEM FILE: the manual as a text for Windows or DOS: plain, no
# overstrikes, no hyphen in a path.
manual_text() {
  groff -man -Tascii -P-cbou -r"$1"=1 -rHY=0 "$root/doc/quarl.1" | sed 's/$/\r/' >"$2"
}

says() {  # says FILE WORD...: FILE holds every word
  local word
  for word in "${@:2}"; do grep -qF "$word" "$1" || { echo "${1##*/} does not say $word"; return 1; }; done
}

says_not() {  # says_not FILE WORD...: FILE holds none of the words
  local word
  for word in "${@:2}"; do ! grep -qF "$word" "$1" || { echo "${1##*/} speaks of $word"; return 1; }; done
}

version_of() {  # version_of BUILD-DIR: the version its CMake cache holds
  sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$1/CMakeCache.txt"
}

# pack_zip DIR FOLDER ZIP: FOLDER of DIR packed into ZIP, tested, and listed.
pack_zip() {
  (cd "$1" && zip -q -X -r "$3" "$2") && zip -T "$3" && unzip -l "$3"
}
