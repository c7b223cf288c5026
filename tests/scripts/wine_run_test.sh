#!/usr/bin/env bash
# The verdicts of scripts/wine-run on Windows test programs, with a stand-in
# for Wine's launcher (fake-wine.sh) playing each program: a suite passes
# only when its program printed its summary with no failure, then its closing
# line with exit code 0, and ended with exit code 0 (the launcher reports 0
# for a 32-bit program that died by a signal); under the i386 emulator a
# stop, the emulator's crash line among them, is forgiven only when the
# whole program, run again, goes past it; a stopped program ends with
# everything its run started, and nothing else.
# Usage: wine_run_test.sh SOURCE_DIR
set -uo pipefail
src=$1
here=$src/tests/scripts
# A folder with a space and dots, as a checkout may have.
tmp=$(mktemp -d "${TMPDIR:-/tmp}/wine run.test.XXXXXX")
bystander=
cleanup() {
  [ -z "$bystander" ] || kill "$bystander" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

# fake_exe PATH MACHINE: a file with the PE header of a Windows program for
# MACHINE (the two bytes of the machine field: '\114\001' i386,
# '\144\206' x86-64).
fake_exe() {
  {
    printf 'MZ'
    head -c 58 /dev/zero
    printf '\100\000\000\000PE\000\000'
    printf "$2"
    head -c 64 /dev/zero
  } >"$1"
}
fake_exe "$tmp/orbtests_fake32.exe" '\114\001'
fake_exe "$tmp/orbtests_fake64.exe" '\144\206'

# Another suite's program in the same prefix, which no stop may end.
setsid sleep 600 &
bystander=$!

failures=0
# check CASE CONDITION TEXT: one expectation of a case.
check() {
  if ! eval "$2"; then
    echo "FAILED $1: $3"
    failures=$((failures + 1))
    return 1
  fi
}

# Each case: name | bits | emulated | plan | settings | verdict | runs |
# what wine-run's own lines must say (an extended pattern, or -) |
# what the notes must say (a pattern, or - for no notes).
cases=(
  "clean 64-bit|64|1|A.one A.two|-|pass|1|-|-"
  "clean emulated 32-bit|32|1|A.one A.two|-|pass|1|-|-"
  "summary then crash, 64-bit|64|1|A.one exit!crash|-|fail|1|FAILED: it ended after its summary \(exception 0xc0000005|-"
  "summary then crash, 32-bit not emulated|32|0|A.one exit!crash|-|fail|1|FAILED: it ended after its summary \(exception 0xc0000005|-"
  "summary then exit code 3, 64-bit|64|1|A.one exit!code3|-|fail|1|after its summary \(exit code 3\)|-"
  "summary then exit code 3, 32-bit not emulated|32|0|A.one exit!code3|-|fail|1|after its summary \(exit code 3\)|-"
  "summary then exit code 3 every run, emulated|32|1|A.one exit!code3|-|fail|2|stopped after its summary in run 1 and again in run 2 \(exit code 3\)|after its summary \(exit code 3\) in the emulated 32-bit run 1"
  "summary then SIGKILL, 64-bit|64|1|A.one exit!kill|-|fail|1|after its summary \(exit code 137\)|-"
  "summary then SIGKILL, 32-bit not emulated|32|0|A.one exit!kill|-|fail|1|FAILED: it ended after its summary \(exit code 0 but no closing line|-"
  "summary then SIGSEGV, 32-bit not emulated|32|0|A.one exit!segv|-|fail|1|FAILED: it ended after its summary \(exit code 0 but no closing line|-"
  "closing line with exit code 1, then SIGKILL, 32-bit not emulated|32|0|A.one exit!says1|-|fail|1|after its summary \(exit code 0, but its closing line says 1\)|-"
  "summary then SIGKILL every run, emulated|32|1|A.one exit!kill|-|fail|2|stopped after its summary in run 1 and again in run 2 \(exit code 0 but no closing line|after its summary \(exit code 0 but no closing line.* run 1"
  "summary then SIGKILL once, emulated|32|1|A.one exit!kill@1|-|pass|2|-|run 1 stopped after its summary \(exit code 0 but no closing line"
  "summary then the emulator's crash every run, emulated|32|1|A.one exit!qemu|-|fail|2|stopped after its summary in run 1 and again in run 2 \(target signal 11|after its summary \(target signal 11.* run 1"
  "closing line then the emulator's crash every run, emulated|32|1|A.one exit!lastqemu|-|fail|2|stopped after its summary in run 1 and again in run 2 \(target signal 11|after its summary \(target signal 11.* run 1"
  "closing line then the emulator's crash once, emulated|32|1|A.one exit!lastqemu@1|-|pass|2|-|run 1 stopped after its summary \(target signal 11"
  "summary then hang, 64-bit|64|1|A.one exit!hang|-|fail|1|after its summary \(did not end within 5 s of its summary|-"
  "summary then hang every run, emulated|32|1|A.one exit!hang|ORB_WINE_RUN_TIME_LIMIT=60|fail|2|stopped after its summary in run 1 and again in run 2 \(did not end within 5 s of its summary|-"
  "exit 0 without the summary, 64-bit|64|1|A.one A.two!exit0 A.three|-|fail|1|in A.two \(exit code 0 without its closing summary|-"
  "crash in the tear-down, 64-bit|64|1|A.one A.two teardown!crash|-|fail|1|in the global tear-down after its last test, A.two|-"
  "summary then crash every run, emulated|32|1|A.one exit!crash|-|fail|2|stopped after its summary in run 1 and again in run 2|run 1"
  "summary then crash once, emulated|32|1|A.one exit!crash@1|-|pass|2|-|run 1 stopped after its summary \(exception 0xc0000005"
  "crash in the tear-down every run, emulated|32|1|A.one A.two teardown!crash|-|fail|2|in the global tear-down after its last test, A.two in run 1 and again in run 2|-"
  "fault of order, emulated|32|1|A.one A.two!after:A.one A.three|-|fail|2|stopped in A.two in run 1 and again in run 2|-"
  "failed assertion then crash once, emulated|32|1|A.one A.two!failcrash@1 A.three|-|fail|1|FAILED: in A.two: a failed assertion, then exception 0xc0000005|-"
  "failed test, emulated|32|1|A.one A.two!fail A.three|-|fail|1|FAILED: in A.two: a failed assertion|-"
  "emulator crash once, emulated|32|1|A.one A.two!qemu@1 A.three|-|pass|2|-|A.two \(target signal 11 \(Segmentation fault\)\)"
  "crash report once, emulated|32|1|A.one A.two!crash@1 A.three|-|pass|2|-|run 1 stopped in A.two \(exception 0xc0000005"
  "crash every run, emulated|32|1|A.one A.two!crash A.three|-|fail|2|stopped in A.two in run 1 and again in run 2|-"
  "exit 0 without the summary once, emulated|32|1|A.one A.two!exit0@1 A.three|-|pass|2|-|in A.two \(exit code 0 without its closing summary"
  "OK with no newline before it, then a stop once|32|1|A.one!nonl A.two!qemu@1 A.three|-|pass|2|-|run 1 stopped in A.two "
  "OK with no newline before it, then a stop every run|32|1|A.one!nonl A.two!qemu A.three|-|fail|2|stopped in A.two in run 1 and again|-"
  "OK with no newline before it, 64-bit|64|1|A.one!nonl A.two|-|pass|1|-|-"
  "OK with no newline before it, then a stop between tests once|32|1|A.one!nonl gap!qemu@1 A.two|-|pass|2|-|run 1 stopped between tests, after A.one "
  "OK with no newline before it, then a hang between tests every run|32|1|A.one!nonl gap!hang A.two|-|fail|2|stopped between tests, after A.one in run 1 and again in run 2|-"
  "crash between tests every run, emulated|32|1|A.one gap!crash A.two|-|fail|2|stopped between tests, after A.one in run 1 and again in run 2 \\(exception|-"
  "a new stop in each run, emulated|32|1|A.one!qemu@1 A.two!qemu@2 A.three!qemu@3|-|fail|3|stopped in each of its 3 runs, the last time in A.three|-"
  "a stop after an earlier one, then a pass|32|1|A.one!qemu@1 A.two!qemu@2 A.three|-|pass|3|-|run 2 stopped in A.two"
  "slow first line|32|1|start=8 A.one A.two|-|pass|1|-|-"
  "silent start past its limit, 64-bit|64|1|start=30 A.one|ORB_WINE_RUN_START_LIMIT=2|fail|1|before its first line \(printed no line of GoogleTest within 2 s of its start|-"
  "hang in a test once, emulated|32|1|A.one A.two!hang@1 A.three|-|pass|2|printed nothing for 5 s; stopped|run 1 stopped in A.two \(printed nothing for 5 s"
  "hang in a test every run, emulated|32|1|A.one A.two!hang A.three|-|fail|2|stopped in A.two in run 1 and again in run 2|-"
  "no time for another run, emulated|32|1|start=6 A.one A.two!qemu@1|ORB_WINE_RUN_TIME_LIMIT=10|fail|1|no time is left for a run to go past that point|-"
  "Wine's desktop started by a program that passes|64|1|A.one A.two|FAKE_SHARED=1|pass|1|-|-"
  "Wine's desktop started by a program that hangs every run, emulated|32|1|A.one A.two!hang|FAKE_SHARED=1|fail|2|stopped in A.two in run 1 and again in run 2|-"
  "out of time in a run, emulated|32|1|A.one A.two!hang|ORB_WINE_RUN_TIME_LIMIT=3 ORB_WINE_RUN_SILENCE_LIMIT=60|fail|1|still running when the time for the suite ran out|-"
)

# run_case N: runs case N in a folder of its own (case.N: its state, notes,
# output and exit code).
run_case() {
  local name bits emulated plan settings verdict runs says notes dir=$tmp/case.$1 extra=()
  IFS='|' read -r name bits emulated plan settings verdict runs says notes <<<"${cases[$1]}"
  mkdir -p "$dir/state"
  : >"$dir/notes"
  [ "$settings" = - ] || read -r -a extra <<<"$settings"
  env -u ORB_WINE_RUN_TIME_LIMIT FAKE_STATE="$dir/state" FAKE_PLAN="$plan" \
    ORB_WINE_LAUNCHER="$here/fake-wine.sh" ORB_I386_EMULATED="$emulated" ORB_RUN_NOTES="$dir/notes" \
    ORB_WINE_RUN_START_LIMIT=30 ORB_WINE_RUN_SILENCE_LIMIT=5 ORB_WINE_RUN_EXIT_LIMIT=5 "${extra[@]}" \
    "$src/scripts/wine-run" "$tmp/orbtests_fake$bits.exe" >"$dir/out" 2>&1
  echo $? >"$dir/rc"
}

# gone PID: true once the process has ended (a killed process may take a
# moment to go).
gone() {
  local i
  for i in 1 2 3 4 5 6 7 8 9 10; do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.5
  done
  return 1
}

# The cases spend most of their time waiting for a limit: a few run at once.
running=()
for i in "${!cases[@]}"; do
  if [ ${#running[@]} -ge 6 ]; then
    wait "${running[0]}"
    running=("${running[@]:1}")
  fi
  run_case "$i" &
  running+=($!)
done
wait "${running[@]}"

for i in "${!cases[@]}"; do
  IFS='|' read -r name bits emulated plan settings verdict runs says notes <<<"${cases[$i]}"
  dir=$tmp/case.$i state=$tmp/case.$i/state
  rc=$(cat "$dir/rc")
  ok=1
  if [ "$verdict" = pass ]; then
    check "$name" '[ $rc -eq 0 ]' "passed with exit code $rc, expected 0" || ok=
  else
    check "$name" '[ $rc -ne 0 ]' "exit code 0, expected a failure" || ok=
  fi
  check "$name" '[ "$(cat "$state/runs")" = "$runs" ]' "ran $(cat "$state/runs") times, expected $runs" || ok=
  # Every run is the whole program, in the same order.
  check "$name" '! grep -qs -- --gtest_filter "$state"/args.*' "a run left tests out" || ok=
  [ "$says" = - ] || check "$name" 'grep "^=== wine-run: " "$dir/out" | grep -qE -- "$says"' "its lines do not say /$says/" || ok=
  if [ "$notes" = - ]; then
    [ "$verdict" = fail ] || check "$name" '[ ! -s "$dir/notes" ]' "notes for a clean pass" || ok=
  else
    check "$name" 'grep -qE -- "$notes" "$dir/notes"' "the notes do not say /$notes/" || ok=
    check "$name" '! grep -qv "orbtests_fake$bits.exe" "$dir/notes"' "a line of the notes names no program" || ok=
  fi
  # A stop is never blamed on a test that ended.
  [[ "$plan" != *nonl* ]] || check "$name" '! grep -q "in A.one" "$dir/out"' "a stop was blamed on A.one" || ok=
  # Nothing of a stopped run lives on, but Wine's shared programs do.
  for p in "$state"/pid.*; do
    [ -f "$p" ] || continue
    check "$name" 'gone "$(cat "$p")"' "the program of ${p##*/} still runs" || ok=
  done
  for p in "$state"/shared.*; do
    [ -f "$p" ] || continue
    check "$name" 'kill -0 "$(cat "$p")" 2>/dev/null' "Wine's desktop started in ${p##*/} was ended" || ok=
    kill "$(cat "$p")" 2>/dev/null
  done
  if [ -n "$ok" ]; then
    echo "ok $name"
  else
    sed 's/^/    /' "$dir/out"
    sed 's/^/    notes: /' "$dir/notes"
  fi
done
# A stop ends its own program's processes and nothing else.
check "another program" 'kill -0 $bystander' "another program was ended by a stop"

echo "wine_run_test: $failures failed expectations"
[ $failures -eq 0 ]
