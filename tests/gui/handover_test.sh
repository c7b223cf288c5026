#!/usr/bin/env bash
# End-to-end tests of the files handed to the real orbelund.exe under Wine:
# a second start hands its names to the running copy whole and exact (in
# pieces when they are many), refuses a name it could only pass on altered,
# never waits for the first copy's start-up boxes nor hangs on a first copy
# that does not answer, leaves a box that holds the running copy's window in
# front with the keys, and scripts/run started twice on one display makes
# one program that opens the file. The manifest asks for no elevation.
# Usage: handover_test.sh SOURCE_DIR BUILD_DIR full|smoke
# "smoke" (the emulated 32-bit run) only reads the 32-bit program's manifest
# (the GUI start-up test starts it).
set -uo pipefail
src=$1 build=$2 mode=${3:-full}
source "$src/scripts/env.sh"
source "$src/tests/gui/program.sh"

work=$build/gui-handover
prog="$work/Program Files.x/Orbelund 1.0"
desk=OrbHand$$
desksize=1280x800
driver=$build/bin/orbdriver.exe
started_xvfb=
first_pid=
failures=0

say() { echo "gui-handover: $*"; }
stop_first() {
  [ -n "$first_pid" ] && kill -- -"$first_pid" 2>/dev/null
  first_pid=
}
cleanup() {
  stop_first
  [ -n "${hang_pid:-}" ] && kill -- -"$hang_pid" 2>/dev/null
  [ -n "${run_pid:-}" ] && kill -- -"$run_pid" 2>/dev/null
  [ -n "$started_xvfb" ] && [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
}
trap cleanup EXIT

# Runs the driver inside the test's virtual desktop (DRIVE_DESK when set).
drive() {
  local out rc
  out=$(timeout 120 "$src/scripts/wine-run" explorer /desktop=${DRIVE_DESK:-$desk},$desksize "$driver" "$@" |
    tr -d '\r')
  rc=$?
  out=$(grep -avE "$wine_noise" <<<"$out")
  [ -n "$out" ] && printf '%s\n' "$out"
  return $rc
}
# Starts the program in the test's desktop in a process group of its own,
# from the folder given, with the arguments given; its pid in started_pid.
start_in() { # folder out-file args...
  local folder=$1 out=$2
  shift 2
  (cd "$folder" && exec setsid "$src/scripts/wine-run" explorer /desktop=$desk,$desksize "$exe" "$@" \
    >"$out" 2>&1 </dev/null) &
  started_pid=$!
  # Back once the subshell has made the group: a look at the group made
  # before that finds nothing and takes the start for ended, and a kill of
  # the group made then would end the start before it hands anything over.
  for _ in $(seq 1 200); do
    [ -n "$(group_processes "$started_pid")" ] && return 0
    sleep 0.05
  done
  say "the start in $folder made no process group"
}
# Waits for the first copy's window, its log saying the loop runs.
wait_first() {
  for _ in $(seq 1 300); do
    grep -aqs 'starting message loop' "$prog/Orbelund-log.txt" && break
    sleep 0.2
  done
  [ "$(drive wait "$class" 60)" = present ]
}
close_first() {
  drive close "$class" >/dev/null
  [ "$(drive gone "$class" 60)" = absent ] || return 1
  for _ in $(seq 1 100); do
    kill -0 "$first_pid" 2>/dev/null || { first_pid=; return 0; }
    sleep 0.2
  done
  return 1
}
ended_within() { # seconds pid
  local end=$((SECONDS + $1))
  while [ $SECONDS -lt $end ]; do
    kill -0 "$2" 2>/dev/null || return 0
    sleep 0.2
  done
  return 1
}
# A start that joins a desktop is handed on by its explorer, which does not
# wait for it: the start has ended when no process is left in the process
# group it was started in. Each process there is started by one still
# there, so the group is empty only once all have ended; a process's name
# is no sign, as Wine rewrites it while the process starts and ends.
program_ended_within() { # seconds process-group
  local end=$((SECONDS + $1))
  while [ $SECONDS -lt $end ]; do
    [ -z "$(group_processes "$2")" ] && return 0
    sleep 0.2
  done
  return 1
}
logged() { # pattern file [seconds]: the line is written within the time
  local end=$((SECONDS + ${3:-30}))
  while [ $SECONDS -lt $end ]; do
    grep -aq "$1" "$2" && return 0
    sleep 0.2
  done
  return 1
}
# The test's own hand-over of one file, answered "taken".
handed_over() { # file
  test "$(drive copydata "$class" "\"$(winpath "$1")\"")" = "answer 1"
}
# A first copy in a desktop of its own, with a fresh log: the check named.
start_first() { # desktop-suffix output-file description
  desk=${desk}$1
  rm -f "$prog/Orbelund-log.txt"
  start_in "$prog" "$work/$2" -logall
  first_pid=$started_pid
  check "$3" wait_first
}
gpx() { # name lat lon
  printf '<?xml version="1.0"?><gpx version="1.1" creator="orbelund tests"><wpt lat="%s" lon="%s"><name>%s</name></wpt></gpx>\n' \
    "$2" "$3" "$1"
}

# The program folder, laid out as scripts/run lays it out.
make_gui_program_folder || exit 1

# The manifest declares that the program runs as its caller: without it,
# Windows would give a 32-bit build under Program Files a virtual store of
# its own for the settings and log.
drive_plain() { "$src/scripts/wine-run" "$driver" "$@" | tr -d '\r' | grep -avE "$wine_noise"; }
drive_plain manifest "$exe" >"$work/manifest.xml"
check "the manifest is well-formed" xmllint --noout "$work/manifest.xml"
check "the manifest asks to run as the caller" \
  grep -aq '<requestedExecutionLevel level="asInvoker" uiAccess="false"/>' "$work/manifest.xml"
if [ "$mode" = smoke ]; then
  [ $failures -eq 0 ] && say "all checks passed" && exit 0
  exit 1
fi

class=$(drive_plain class "$exe")
say "window class $class"
[ -n "$class" ] || exit 1
acp=$(drive_plain acp)
gpx Hut 47.5 8.25 >"$work/data/hut.gpx"

# 1. A first copy that shows a box while it starts (its saved map is gone)
# lets a second start through at once: the file goes to it, rather than
# "still starting" after 20 s.
printf '[MapView]\nMapID=Z:\\no such folder\\Atlas\nMapType=OBMap\n' >"$prog/Orbelund.ini"
rm -f "$prog/Orbelund-log.txt"
start_in "$prog" "$work/first.out" -logall
first_pid=$started_pid
# The program's explorer makes the desktop: no driver joins it before the
# program runs (one that made it would take it away again when it ends).
for _ in $(seq 1 300); do
  grep -aqs 'makeWindow done' "$prog/Orbelund-log.txt" && break
  sleep 0.2
done
check "the first copy shows its start-up warning" test "$(drive seen "Orbelund notification" 60)" = seen
start_in "$work/data" "$work/second.out" hut.gpx
second=$started_pid
# Before the start lock's wait of 20 s is out.
check "the first copy took the file while its warning showed" \
  logged 'Command line file: .*hut\.gpx' "$prog/Orbelund-log.txt" 19
check "the second start ended" program_ended_within 20 "$second"
kill -- -"$second" 2>/dev/null
for _ in 1 2; do drive anybox "Orbelund notification" 30 >>"$work/boxes1.txt"; done
check "the warning and the load's report were both shown" test "$(grep -ac '^closed$' "$work/boxes1.txt")" = 2
check "the first copy closed" close_first
stop_first
cp "$prog/Orbelund-log.txt" "$work/log-warning.txt"
rm -f "$prog/Orbelund.ini"

# A stand-in for a running copy made by the driver (hang: takes no message;
# refuse: answers every hand-over "not taken"; busy: takes no message for a
# while, then answers "taken"), in a desktop of its own (one whose maker has
# ended is not found again).
start_standin() { # mode seconds ready-word: once it says it is ready
  desk=${desk}$1
  (exec setsid "$src/scripts/wine-run" explorer /desktop=$desk,$desksize "$driver" "$1" "$class" "$2" \
    >"$work/$1.out" 2>&1 </dev/null) &
  hang_pid=$!
  for _ in $(seq 1 300); do
    grep -aqs "$3" "$work/$1.out" && break
    sleep 0.2
  done
}
stop_standin() {
  kill -- -"$hang_pid" 2>/dev/null
  hang_pid=
  drive gone "$class" 60 >/dev/null
}
# A second start with a file meets the stand-in: its one box must hold the
# text, and it must end.
second_meets() { # mode ready-word box-text description
  start_standin "$1" 90 "$2"
  check "the $1 window is there" test "$(drive wait "$class" 60)" = present
  start_in "$work/data" "$work/second-$1.out" hut.gpx
  local second=$started_pid
  drive anybox "Orbelund notification" 45 >"$work/box-$1.txt"
  check "$4" grep -aq "$3" "$work/box-$1.txt"
  check "and then ends" program_ended_within 20 "$second"
  kill -- -"$second" 2>/dev/null
  stop_standin
}

# 2. A first copy that does not answer does not hang a second start: it
# says so and ends.
second_meets hang hanging 'does not answer' "the second start tells that the running copy does not answer"

# 2b. A first copy that answers that it could not queue the names (as one
# whose message queue is full): the second start tells that they were not
# opened, rather than taking the answer for a yes, and ends.
second_meets refuse refusing '1 could not be queued for loading' \
  "the second start tells that the running copy could not queue the file"

# 2c. A copy still busy with its start, taking no message for longer than a
# copy counts as hung (5 s), as one on a loaded machine: the test's own
# hand-over waits until it takes messages, as a second start does, and so
# judges its answer, not the machine's load.
start_standin busy 15 '^busy'
check "a copy still busy with its start is waited for, and its answer judged" handed_over "$work/data/hut.gpx"
stop_standin

# The copy the next parts hand their files to.
start_first c first2.out "the first copy started again"
gpx Quiet 1 1 >"$work/data/_quiet.gpx"
check "the running copy answers that it took a line handed over" handed_over "$work/data/_quiet.gpx"

# 3. A name with a character this system's code page cannot hold would
# arrive altered ("Łódź" as "Lódz", another file here): refused, and told in
# the running copy's box with its characters.
if [ "$acp" = 1252 ]; then
  gpx Wrong 10 10 >"$work/data/Lódz.gpx"
  gpx Right 20 20 >"$work/data/Łódź.gpx"
  start_in "$work/data" "$work/second-lost.out" Łódź.gpx
  lost=$started_pid
  drive anybox "Orbelund notification" 60 >"$work/box-lost.txt"
  check "the name that cannot be opened exactly is refused and told" grep -aq "code page cannot hold" \
    "$work/box-lost.txt"
  check "and ends" program_ended_within 20 "$lost"
  kill -- -"$lost" 2>/dev/null
  check "the first copy was handed no altered name" bash -c "! LC_ALL=C grep -aq 'Command line file: .*dz\.gpx' \"\$1\"" _ \
    "$prog/Orbelund-log.txt"
else
  say "not checked: a name outside the code page (the system's code page is $acp, not 1252)"
fi

# 4. 1,500 names, whose full paths make a line far over the 32,767 bytes a
# running copy takes at once: every one is handed over, in pieces, whole.
many="$work/data/many files"
mkdir -p "$many"
names=()
for i in $(seq -w 0 1499); do
  gpx "n$i" 40 $((10#$i % 180)) >"$many/_n$i.gpx"
  names+=("_n$i.gpx")
done
copies=$(grep -ac 'msg: WM_COPYDATA' "$prog/Orbelund-log.txt")
start_in "$many" "$work/second-many.out" "${names[@]}"
check "the second start with 1,500 names ends" program_ended_within 120 "$started_pid"
kill -- -"$started_pid" 2>/dev/null
for _ in $(seq 1 300); do
  [ "$(grep -ac 'Command line file: .*many files\\_n[0-9]*\.gpx' "$prog/Orbelund-log.txt")" -ge 1500 ] && break
  sleep 0.2
done
taken=$(grep -ac 'Command line file: .*many files\\_n[0-9]*\.gpx' "$prog/Orbelund-log.txt")
check "all 1,500 names reached the first copy ($taken)" test "$taken" = 1500
[ "$taken" = 1500 ] || tail -n 5 "$work/second-many.out" | sed 's/^/    the second start said: /'
check "each name once and whole" test "$(grep -ao 'many files\\_n[0-9]*\.gpx' "$prog/Orbelund-log.txt" | sort -u | wc -l)" = 1500
pieces=$(($(grep -ac 'msg: WM_COPYDATA' "$prog/Orbelund-log.txt") - copies))
check "they came in more than one piece ($pieces)" test "$pieces" -gt 1
check "no name was reported refused" test "$(drive boxes "$class" | grep -ac 'Orbelund notification')" = 0
check "the first copy closed" close_first
stop_first

# 5. A file handed over while a box holds the map window (the result box of
# a load): the box stays the active window and keeps the keys, typed as the
# keyboard types them (through the input queue), and the file is loaded once
# the box is answered. Even a map window made the active one behind its box
# (as a window manager may) takes no key. A key that zooms, pressed once the
# boxes are gone, shows that the keys would have zoomed.
zoom0=$(sed -n 's/^ViewZoom=\([0-9]*\).*/\1/p' "$prog/Orbelund.ini" | head -1)
check "the view's zoom was saved ($zoom0)" test -n "$zoom0"
# The active window, within a few seconds: "box" (the program's message box),
# or "map".
active_is() { # box|map
  local got
  for _ in $(seq 1 20); do
    got=$(drive active "$class")
    [ "$1" = map ] && [ "$got" = map ] && return 0
    [ "$1" = box ] && [[ $got == *$'\t'"Orbelund notification" ]] && return 0
    sleep 0.3
  done
  say "the active window is '$got'"
  return 1
}
boxes_open() { drive boxes "$class" | grep -ac .; }
# Within a minute the copy's log holds more lines of the pattern than count.
log_grows() { # pattern count
  for _ in $(seq 1 300); do
    [ "$(grep -ac "$1" "$prog/Orbelund-log.txt")" -gt "$2" ] && return 0
    sleep 0.2
  done
  return 1
}
start_first k first3.out "the first copy started for the box"
gpx Key 30 30 >"$work/data/key.gpx"
check "the first file's load is told in a box" handed_over "$work/data/hut.gpx"
check "the box shows" test "$(drive seen "Orbelund notification" 30)" = seen
check "the box is the active window" active_is box
start_in "$work/data" "$work/second-box.out" key.gpx
check "the running copy took the file handed over while its box shows" \
  logged 'Command line file: .*key\.gpx' "$prog/Orbelund-log.txt" 60
check "and the second start ended" program_ended_within 30 "$started_pid"
kill -- -"$started_pid" 2>/dev/null
check "the box is still the active window after the hand-over" active_is box
drive keys 73 17+81 >/dev/null  # i: zoom in; Ctrl-Q: exit
sleep 1
check "keys for the map went to the box (the window is open, and no box opened)" \
  test "$(drive count "$class")" = 1 -a "$(boxes_open)" = 1
drive raise "$class" >/dev/null
check "the map window was made the active one behind its box" active_is map
drive keys 73 17+81 >/dev/null  # i, Ctrl-Q: exit
sleep 1
check "the map window held by its box took no key (it is open, and no box opened)" \
  test "$(drive count "$class")" = 1 -a "$(boxes_open)" = 1
# Its explorer does not wait for the start: it has handed over (an empty
# line) once the copy logs one more WM_COPYDATA.
copies=$(grep -ac 'msg: WM_COPYDATA' "$prog/Orbelund-log.txt")
start_in "$work/data" "$work/second-nothing.out"
check "a second start without a file hands over" log_grows 'msg: WM_COPYDATA' "$copies"
check "and ends" program_ended_within 30 "$started_pid"
kill -- -"$started_pid" 2>/dev/null
check "and brings the box forward" active_is box
drive keys 13 >/dev/null  # Return answers the box
drive anybox "Orbelund notification" 30 >"$work/box-key.txt"
check "Return answered the box, and then the file was loaded" grep -aq "successfully loaded the file '.*key\.gpx'" \
  "$work/box-key.txt"
check "the map window is active again" active_is map
# The key is taken before the window is asked to close (a posted close
# would come before input still queued).
chars=$(grep -ac 'msg: WM_CHAR \[00000069' "$prog/Orbelund-log.txt")
drive keys 73 >/dev/null
check "the key reached the map window" log_grows 'msg: WM_CHAR \[00000069' "$chars"
check "the first copy closed" close_first
stop_first
check "the view zoomed only by the key pressed with no box open" \
  grep -aq "^ViewZoom=$((zoom0 + 1))" "$prog/Orbelund.ini"

# 6. scripts/run on a display where scripts/run already runs the program
# hands the file to it: one program, which opens the file, and the second
# scripts/run ends.
if [ "$build" -ef "$src/build/win64" ]; then
  program="$src/build/program64"
  rm -f "$program/Orbelund-log.txt"
  (exec setsid env -u DISPLAY "$src/scripts/run" -logall >"$work/run1.out" 2>&1 </dev/null) &
  run_pid=$!
  display=
  for _ in $(seq 1 600); do
    display=$(sed -n 's/^No display was set, so Orbelund runs on Xvfb \(:[0-9]*\)\..*/\1/p' "$work/run1.out")
    [ -n "$display" ] && grep -aqs 'starting message loop' "$program/Orbelund-log.txt" && break
    sleep 0.5
  done
  check "scripts/run started the program on a display of its own ($display)" test -n "$display"
  run_class=$(drive_plain class "$(winpath "$program/orbelund.exe")")
  saved_display=$DISPLAY
  DISPLAY=$display timeout 180 "$src/scripts/run" "$work/data/hut.gpx" >"$work/run2.out" 2>&1 </dev/null
  check "a second scripts/run on that display ended" test $? -eq 0
  export DISPLAY=$display DRIVE_DESK=Orbelund
  check "the running program took the file" logged 'Command line file: .*hut\.gpx' "$program/Orbelund-log.txt"
  check "one program window on that display" test "$(drive count "$run_class")" = 1
  drive anybox "Orbelund notification" 30 >/dev/null
  drive close "$run_class" >/dev/null
  check "the first scripts/run ended with its program" ended_within 60 "$run_pid"
  run_pid=
  export DISPLAY=$saved_display
  unset DRIVE_DESK
else
  say "not checked: scripts/run runs the build in $src/build/win64, not this one"
fi

if [ $failures -ne 0 ]; then
  say "$failures check(s) failed; the log follows"
  cat "$prog/Orbelund-log.txt" 2>/dev/null | tail -50
  exit 1
fi
say "all checks passed"
