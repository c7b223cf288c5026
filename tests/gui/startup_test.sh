#!/usr/bin/env bash
# Starts the real orbelund.exe under Wine from a program folder whose path
# holds a space and a dot (as "Program Files\Orbelund 1.0" does), in a Wine
# virtual desktop, and checks what a user would see: the window found by its
# class, its caption, placement and menu bar, the Globe in the middle of the
# view, a second start that hands a relative GPX name to the first copy, the
# pop-up menu of each kind of mark under the pointer, the commands and boxes
# driven as a user drives them (tests/gui/effects.sh), every menu command with
# what it must visibly do (tests/gui/sweep-effects.txt), and closing the
# window ending the process with the settings file written.
# Usage: startup_test.sh SOURCE_DIR BUILD_DIR full|smoke
# "smoke" (the emulated 32-bit run) starts, opens a map, loads a GPX file and
# closes.
set -uo pipefail
src=$1 build=$2 mode=${3:-full}
source "$src/scripts/env.sh"
source "$src/tests/gui/program.sh"
# No browser starts from the program under test: a help page, link or web map
# it opens fails at once, on any machine, and leaves no browser behind.
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winebrowser.exe=d"

work=$build/gui
prog="$work/Program Files.x/Orbelund 1.0"
desk=OrbGui$$
desksize=1280x800
driver=$build/bin/orbdriver.exe
drive_limit=120
[ "$mode" = smoke ] && drive_limit=900
# Every run of a 32-bit program goes through the emulator (a minute or more
# each): the emulated run borrows the 64-bit driver when there is one, which
# reaches a 32-bit program's window all the same.
if [ "$mode" = smoke ] && [ -f "$src/build/win64/bin/orbdriver.exe" ]; then
  driver=$src/build/win64/bin/orbdriver.exe
fi
started_xvfb=
first_pid=
failures=0

say() { echo "gui: $*"; }
trap end_gui_test EXIT

# client_size: the window's client width and height into cw and ch, or a
# failed check when the driver gave no two numbers.
client_size() {
  read -r cw ch <<<"$(drive client "$class")"
  [[ "${cw:-}" =~ ^[0-9]+$ && "${ch:-}" =~ ^[0-9]+$ ]] && return 0
  say "FAILED: the window's client size (driver said '${cw:-} ${ch:-}')"
  failures=$((failures + 1)) cw=1 ch=1
  return 1
}

# The program folder, laid out as scripts/run lays it out.
make_gui_program_folder || exit 1
class=$("$src/scripts/wine-run" "$driver" class "$exe" | tr -d '\r')
say "window class $class"
[ -n "$class" ] || exit 1

# The first start, in a process group of its own so that it can be stopped.
wait_first=60
[ "$mode" = smoke ] && wait_first=600
(cd "$prog" && exec setsid "$src/scripts/wine-run" explorer /desktop=$desk,$desksize ./orbelund.exe -logall \
  >"$work/first.out" 2>&1 </dev/null) &
first_pid=$!
# The first start's explorer owns the virtual desktop and must make it
# before any driver run joins it: the driver waits for the log's last
# start-up line.
for _ in $(seq 1 $((wait_first * 5))); do
  grep -qs 'starting message loop' "$prog/Orbelund-log.txt" && break
  sleep 0.2
done
if [ "$(drive wait "$class" $wait_first)" != present ]; then
  say "FAILED: no map window appeared"
  cat "$work/first.out" "$prog/Orbelund-log.txt" 2>/dev/null
  exit 1
fi
say "ok: the map window appeared"
start_driver

title=$(drive title "$class")
check "caption '$title' names the program" test "${title#Orbelund}" != "$title"

# A second map opened through the map menu's selector: the caption names it.
wait_caption() { # caption seconds
  local end=$((SECONDS + $2))
  while [ $SECONDS -lt $end ]; do
    [ "$(drive title "$class")" = "$1" ] && return 0
    sleep 1
  done
  return 1
}
open_atlas() {
  rm -rf "$work/data/Atlas"
  cp -r "$globe" "$work/data/Atlas"
  drive command "$class" 104 >/dev/null
  [ "$(drive choose "$class" "Select Folder" "$(winpath "$work/data/Atlas")")" = chosen ] &&
    wait_caption "Orbelund - Atlas" $wait_first
}

if [ "$mode" = smoke ]; then
  check "the map menu opens the map folder chosen" open_atlas
  # A small GPX file handed over as a second start hands it over: its one
  # waypoint, gone to as the nearest mark, shows its details box.
  echo '<?xml version="1.0"?><gpx version="1.1" creator="orbelund tests"><wpt lat="47.5" lon="8.25"><name>Hut</name></wpt></gpx>' \
    >"$work/data/hut.gpx"
  drive copydata "$class" "\"$(winpath "$work/data/hut.gpx")\"" >/dev/null
  check "the handed-over file's marks are reported" \
    test "$(drive box "$class" "Orbelund notification" 120)" = closed
  drive command "$class" 155 >/dev/null
  client_size
  check "the GPX file's waypoint shows its details" grep -q '^box 290 ' \
    <(drive boxcommand "$class" 290 $((cw / 2)) $((ch - 1 - ch / 2 - 8)) 20)
fi

if [ "$mode" = full ]; then
  # Nothing saved: 6% of the desktop in from its top-left corner, four
  # fifths of its width and height (1280 by 800 here), shown normally.
  placement=$(drive placement "$class")
  check "placement '$placement' on a fresh settings file" test "$placement" = "1 77 48 1100 687"

  drive menu "$class" "$exe" >"$work/menu.txt"
  for item in "146	Load marks from GPX file ... " "104	Open/change map ..." "130	Zoom in  " \
    "901	Full Screen " "932	Show window menu bar" "199	Exit Orbelund" "991	About Orbelund"; do
    check "menu bar holds '$item'" grep -qF "$item" "$work/menu.txt"
  done

  # The middle of the view shows the Globe: the default view looks at the
  # dark sea off West Africa, neither the white of an empty canvas nor the
  # plain navy that fills the view around the map.
  sleep 1
  import -window root "$work/screen.png"
  read -r x0 y0 x1 y1 <<<"$(echo "$placement" | cut -d' ' -f2-)"
  cx=$(((x0 + x1) / 2)) cy=$(((y0 + y1) / 2 + 20))
  rgb=$(convert "$work/screen.png" -crop 40x40+$((cx - 20))+$((cy - 20)) +repage -resize 1x1\! -format '%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]' info:)
  read -r r g b <<<"$rgb"
  check "the view's centre ($rgb) shows the Globe's sea" test "$b" -ge "$r" -a "$r" -lt 200 -a "$g" -gt 15

  # A second start from another folder with a relative file name hands the
  # full name to the first copy and ends; still one window.
  cp "$src/tests/gui/four-marks.gpx" "$work/data/my track.gpx"
  (cd "$work/data" && timeout 120 "$src/scripts/wine-run" explorer /desktop=$desk,$desksize "$exe" "my track.gpx" \
    >"$work/second.out" 2>&1 </dev/null)
  check "the second start ended" test $? -eq 0
  sleep 1
  check "one window after the second start" test "$(drive count "$class")" = 1
  check "the first copy's window received the command line" grep -q 'msg: WM_COPYDATA' "$prog/Orbelund-log.txt"
  full=$(winpath "$work/data/my track.gpx")
  if grep -q 'Commandline' "$prog/Orbelund-log.txt"; then
    check "the first copy's log names '$full'" grep -qF "$full" "$prog/Orbelund-log.txt"
  else
    # The map window procedure that loads the named files is not built yet.
    say "not checked: the first copy does not log the files it was handed"
  fi
  # The load says what it found, in a box of its own.
  check "the handed-over file's marks are reported" \
    test "$(drive box "$class" "Orbelund notification" 30)" = closed

  # Keys, the wheel and the opacity keys change what the view shows.
  shot() { # name: the middle of the window's client area
    import -window root "$work/$1.png"
    convert "$work/$1.png" -crop 400x300+$((cx - 200))+$((cy - 150)) +repage "$work/$1-mid.png"
    md5sum <"$work/$1-mid.png" | cut -d' ' -f1
  }
  before=$(shot pan0)
  drive key "$class" 39 30 >/dev/null  # Right, 30 steps of 10 pels
  sleep 1
  after=$(shot pan1)
  check "arrow keys move the view" test "$before" != "$after"
  drive wheel "$class" 120 >/dev/null
  sleep 1
  zoomed=$(shot wheel1)
  check "the wheel zooms the view" test "$after" != "$zoomed"
  drive char "$class" "----------" >/dev/null
  sleep 1
  faded=$(shot minus1)
  check "\"-\" lowers the map's opacity" test "$zoomed" != "$faded"
  drive char "$class" "++++++++++" >/dev/null
  sleep 1
  check "\"+\" raises it again" test "$(shot plus1)" != "$faded"

  # (Before the sweep, which switches the newer file dialog off.)
  check "the map menu opens the map folder chosen" open_atlas

  # The marks of the handed-over file, seen from (0, 0) at zoom 5: the map's
  # centre at its own zoom, then down to zoom 0 and five steps up again.
  for command in 102 131 131 131 131 131 131 130 130 130 130 130; do drive command "$class" $command; done
  sleep 1
  client_size
  # Client points (from the top-left) of each mark: the equator's row, one
  # degree of longitude 8192/360 pels, the waypoint's pin above its point,
  # the scale's bar 20 pels in from the bottom-left corner.
  mx=$((cw / 2)) my=$((ch - 1 - ch / 2))
  deg() { echo $((mx + 8192 * $1 / 360)); }
  at_waypoint="$(deg -15) $((my - 8))" at_route="$(deg -6) $my" at_track="$(deg 6) $my"
  at_area="$(deg 15) $my" at_scale="60 $((ch - 38))" at_map="$mx $((my + 150))"
  import -window root "$work/marks.png"

  # A right-click shows the pop-up menu of the mark under the pointer; its
  # second item opens the mark's details box, whose caption names the kind.
  # The map's own menu opens the map selector with its first item. The menu
  # opens under the pointer, which may select an item: Home starts the
  # keys from the first item whatever the pointer did.
  popup() { # where, keys, the caption of the box the item opens
    local where=$1 keys=$2 caption=$3 try
    # A loaded machine can be slow to open the menu or the box: up to three
    # tries, each leaving nothing open for the next.
    for try in 1 2 3; do
      drive click "$class" $where right >/dev/null
      if [ "$(drive popup "$class" 20)" != popup ]; then
        echo "no pop-up menu at $where (try $try)"
        import -window root "$work/nopopup-$try-${where// /-}.png"
        continue
      fi
      sleep 0.3
      drive menukeys "$class" $keys >/dev/null
      [ "$(drive box "$class" "$caption" 30)" = closed ] && return 0
      echo "no box '$caption' from the menu at $where (try $try)"
      import -window root "$work/nobox-$try-${where// /-}.png"
      cp "$prog/Orbelund-log.txt" "$work/nobox-$try-${where// /-}.log" 2>/dev/null
      drive menukeys "$class" 27 27 >/dev/null 2>&1  # a menu still open
      drive box "$class" "$caption" 2 >/dev/null 2>&1  # a box come late
    done
    return 1
  }
  check "the waypoint's menu opens its details" popup "$at_waypoint" "36 40 13" "Orbelund - Waypoint details"
  check "the route's menu opens its details" popup "$at_route" "36 40 13" "Orbelund - Route details"
  check "the track's menu opens its details" popup "$at_track" "36 40 13" "Orbelund - Track details"
  check "the area's menu opens its details" popup "$at_area" "36 40 13" "Orbelund - Area details"
  check "the scale's menu opens its details" popup "$at_scale" "36 40 13" "Orbelund - Scale details"
  check "the map's menu opens the map selector" popup "$at_map" "36 13" "Select Folder"

  # What the commands and boxes do, driven as a user drives them.
  source "$src/tests/gui/effects.sh"
  effects_checks

  # Every menu command once, but those that open a selector, the browser or
  # the console, ask a question, or end the run. The commands that open a
  # box go first, each with the pointer on what the box is about, and each
  # box must open (and is closed again); then each command must do what
  # sweep-effects.txt says it visibly does.
  skip=104,105,106,310,311,199,919,992,993,918,911,141,142,288
  # The file commands: each opens the file selector or a question; and 218,
  # which asks for a picture (tried in effects.sh).
  skip=$skip,146,147,148,973,121,122,124,125,126,226,227,238,258,277,289,218
  drive sweep "$class" "$exe" "$skip" "log=$(winpath "$prog/Orbelund-log.txt")" \
    "expect=$(winpath "$src/tests/gui/sweep-effects.txt")" "201=$(tr ' ' , <<<"$at_map")" "225=$(tr ' ' , <<<"$at_area")" \
    "239=$(tr ' ' , <<<"$at_route")" "257=$(tr ' ' , <<<"$at_scale")" "278=$(tr ' ' , <<<"$at_track")" \
    "290=$(tr ' ' , <<<"$at_waypoint")" "223=$(tr ' ' , <<<"$at_area")" "236=$(tr ' ' , <<<"$at_route")" \
    "252=$(tr ' ' , <<<"$at_scale")" "275=$(tr ' ' , <<<"$at_track")" "286=$(tr ' ' , <<<"$at_waypoint")" \
    >"$work/sweep.txt"
  # What each command visibly did, for the record.
  sed 's/^/gui: sweep: /' "$work/sweep.txt"
  check "every box opened and every other menu command ran" grep -q '^sent ' "$work/sweep.txt"
  check "every command did what tests/gui/sweep-effects.txt expects" \
    test "$(grep -c 'FAILED' "$work/sweep.txt")" = 0
  # The log switches, switched off by the sweep, on again.
  drive command "$class" 916 >/dev/null
  drive command "$class" 917 >/dev/null
  check "one window after the sweep" test "$(drive count "$class")" = 1

  # What another program might post is ignored, or taken as what it is: the
  # copy data without a NUL is read as its five bytes, a file name that the
  # program reports it cannot read.
  check "the hostile posts were delivered" drive hostile "$class"
  check "the hostile copy data's name is reported unreadable" \
    test "$(drive box "$class" "Orbelund notification" 20)" = closed
  check "one window after the hostile posts" test "$(drive count "$class")" = 1
fi

# Closing the window ends the process, and the settings file keeps the view.
drive close "$class" >/dev/null
if [ "$mode" = full ]; then
  # The marks the commands made are unsaved: closing asks first, and Yes exits.
  check "closing asks about the marks not saved" \
    grep -q "changed but not saved" <<<"$(drive answer "$class" "Orbelund notification" 6)"
fi
check "the window closed" test "$(drive gone "$class" 60)" = absent
# The desktop's own process ends only once no program of ours is left in it.
stop_driver
for _ in $(seq 1 100); do
  kill -0 "$first_pid" 2>/dev/null || break
  sleep 0.2
done
if kill -0 "$first_pid" 2>/dev/null; then
  say "FAILED: the process did not end after its last window closed"
  failures=$((failures + 1))
else
  first_pid=
  say "ok: the process ended"
fi
check "the settings file holds the window" grep -q '^Left=' "$prog/Orbelund.ini"
check "the settings file holds the view" grep -q '^\[MapView\]' "$prog/Orbelund.ini"
check "the log was closed" grep -q 'log close' "$prog/Orbelund-log.txt"
if [ "$mode" = full ]; then
  # The display settings are written at exit as the sweep left them: the
  # last item of each group chosen, each of 321 to 332 switched once from
  # its default (320 twice), and the unit systems after 941, 942 and 943
  # (metric off, so statute first; then the second and third items, nautical
  # and metric, on again behind it).
  for key in MarkWidth=3 MarkSize=0 MarkStyle=2 DegreesDec=6 ShowNone=0 ShowZoom=0 ShowCopyright=0 ShowAreaStat=0 \
    ShowCaptions=1 ShowElevations=1 ShowImageStat=0 ShowLinks=0 ShowLatLon=0 ShowRouteStat=0 ShowScaleStat=0 \
    ShowTrackStat=0 ShowWaypointStat=0 Statute=1 Nautical=2 Metric=3; do
    check "the settings file holds $key" grep -qx "$key" <(tr -d '\r' <"$prog/Orbelund.ini")
  done
fi

if [ "$mode" = full ]; then
  # Two starts at the same moment end as one process with one window: the
  # later one waits for the first window and hands its command line over.
  cp "$prog/Orbelund-log.txt" "$work/first-log.txt"
  rm -f "$prog/Orbelund-log.txt"
  desk=${desk}b
  pids=()
  for n in 1 2; do
    (cd "$prog" && exec setsid "$src/scripts/wine-run" explorer /desktop=$desk,$desksize ./orbelund.exe -logall \
      >"$work/twin$n.out" 2>&1 </dev/null) &
    pids+=($!)
  done
  first_pid=${pids[0]}
  for _ in $(seq 1 300); do
    grep -qs 'msg: WM_COPYDATA' "$prog/Orbelund-log.txt" && break
    sleep 0.2
  done
  check "the later of two simultaneous starts handed over" grep -qs 'msg: WM_COPYDATA' "$prog/Orbelund-log.txt"
  check "one window after two simultaneous starts" test "$(drive count "$class")" = 1
  drive close "$class" >/dev/null
  check "the twin's window closed" test "$(drive gone "$class" 60)" = absent
  for _ in $(seq 1 100); do
    kill -0 "${pids[0]}" 2>/dev/null || kill -0 "${pids[1]}" 2>/dev/null || break
    sleep 0.2
  done
  if kill -0 "${pids[0]}" 2>/dev/null || kill -0 "${pids[1]}" 2>/dev/null; then
    say "FAILED: a process of the two simultaneous starts did not end"
    failures=$((failures + 1))
    kill -- -"${pids[1]}" 2>/dev/null
  else
    first_pid=
    say "ok: both simultaneous starts ended"
  fi
fi

if [ $failures -ne 0 ]; then
  say "$failures check(s) failed; the log follows"
  cat "$prog/Orbelund-log.txt" 2>/dev/null
  exit 1
fi
say "all checks passed"
