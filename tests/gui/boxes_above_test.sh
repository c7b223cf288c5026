#!/usr/bin/env bash
# The boxes stay above the map window they serve, as a user sees them. Each
# box is opened from a fresh start of the real orbelund.exe under Wine, and
# the map window is then clicked into with real X clicks (xdotool), away from
# the box, round after round, the first click coming right after the start.
# After each click every box open must lie above the map window three ways:
# in the X stacking (what the screen is made of), in the program's window
# order (GetWindow, through the driver), and on the screen (a pixel of the
# box's face in a screenshot). The boxes: the transparency box ("t"), a new
# waypoint's properties box ("w"), a track's details box (also once Done
# closed another box), a map task's progress box with its result, and the
# start-up notice of a saved map that is gone. A box that is open can be
# brought to the front from its mark's pop-up menu. Two boxes keep their own
# order: the one opened or clicked last stays on top of the other after each
# click into the map. A box whose map window was minimised, asked for with
# its key in another map window, comes back with its window and takes the
# next key.
# Usage: boxes_above_test.sh SOURCE_DIR BUILD_DIR [ROUNDS [ORDER_ROUNDS]]
set -uo pipefail
src=$1 build=$2 rounds=${3:-10} order_rounds=${4:-5}
source "$src/scripts/env.sh"
source "$src/tests/gui/program.sh"

work=$build/gui-boxes
prog="$work/Program Files.x/Orbelund 1.0"
desksize=1280x800
driver=$build/bin/orbdriver.exe
drive_limit=120
started_xvfb=
first_pid=
failures=0

say() { echo "gui-boxes: $*"; }
trap end_gui_test EXIT

make_gui_program_folder || exit 1
class=$("$src/scripts/wine-run" "$driver" class "$exe" | tr -d '\r')
[ -n "$class" ] || exit 1
transpa="Orbelund - Adjust transparencies"
notice="Orbelund notification"

# start_program [ARGS...]: a fresh start in a desktop of its own (a Wine
# desktop ends with the program that made it) with the settings file as it
# is; waits for the map window on the screen.
starts=0
start_program() {
  local tries
  for tries in 1 2; do
    start_once "$@" && return 0
    say "start $starts: $start_failure; what it printed last:"
    tail -n 5 "$work/program.out" | sed 's/^/    /'
    stop_program
    # A start that failed under load is tried once more, said above; a
    # program that does not start at all still fails the section.
  done
  return 1
}
start_failure=
start_once() {
  stop_driver
  starts=$((starts + 1))
  desk=OrbBoxes$$-$starts
  rm -f "$prog/Orbelund-log.txt"
  (cd "$prog" && exec setsid "$src/scripts/wine-run" explorer /desktop=$desk,$desksize ./orbelund.exe -logall "$@" \
    >"$work/program.out" 2>&1 </dev/null) &
  first_pid=$!
  # The program's explorer makes the desktop before the driver joins it.
  for _ in $(seq 1 300); do
    xwininfo -name "$desk - Wine desktop" >/dev/null 2>&1 && break
    sleep 0.2
  done
  start_driver
  start_failure="no map window within a minute"
  [ "$(drive wait "$class" 60)" = present ] || return 1
  # The window is made with the program's name and version for a title, and
  # takes its map's name a moment later; the map window is found on the
  # screen by that name.
  start_failure="the map window did not come on the screen with its map's name"
  for _ in $(seq 1 100); do
    map=$(drive title "$class")
    if ! [[ $map =~ ^Orbelund\ [0-9.]+$ ]] && xwininfo -name "$map" 2>/dev/null | grep -q 'IsViewable'; then
      return 0
    fi
    sleep 0.2
  done
  return 1
}
# stop_program [ANSWER]: closes the window (ANSWER, a button id, answers the
# question closing asks) and waits for its processes to end, ending them
# after 20 s: one left running would take the next start's files over.
stop_program() {
  drive close "$class" >/dev/null
  [ -n "${1:-}" ] && drive answer "$class" "$notice" "$1" >/dev/null
  drive gone "$class" 60 >/dev/null
  stop_driver
  end_group "$first_pid" 20 || say "the program's processes would not end: $(group_processes "$first_pid" | tr '\n' ' ')"
  first_pid=
}

# The program's X windows, topmost first (children of the desktop's window
# are listed from the top of the stacking down): "LEFT TOP WIDTH HEIGHT" and
# the window's name, a tab between.
x_stack() {
  local name='"\(.*\)": ("orbelund\.exe" .*' size='\([0-9]*\)x\([0-9]*\)[-+][0-9]*[-+][0-9]*'
  local place='+\(-\{0,1\}[0-9]*\)+\(-\{0,1\}[0-9]*\)'
  xwininfo -root -tree | sed -n "s/^ *0x[0-9a-f]* $name $size *$place\$/\\4 \\5 \\2 \\3\\t\\1/p"
}
# The line of a window's name in the stack listing, 0 when it has none.
x_rank() { # stack name
  awk -F'\t' -v name="$2" '$2 == name { print NR; found = 1; exit } END { if (!found) print 0 }' <<<"$1"
}
x_geometry() { # stack name
  awk -F'\t' -v name="$2" '$2 == name { print $1; exit }' <<<"$1"
}

face=
# Whether the box of that caption was above all three ways at the last look.
seen_above() { [ "${in_x[$1]} ${in_w[$1]} ${in_s[$1]}" = "above above above" ]; }
# await_boxes CAPTION...: a box asked for is made a moment later; waits until
# each is on the screen, then as long as after a click, so that a box made
# below its map window would still be below when looked at.
await_boxes() {
  local caption
  for caption in "$@"; do drive seen "$caption" 30 >/dev/null; done
  sleep 0.5
}
# look_boxes CAPTION...: where each box lies against the map window at one
# moment, in the X stacking, the window order and the screen: in_x, in_w and
# in_s (keyed by caption) "above" or not, with the stacking in stack and the
# screen in $work/screen.png; returns 0 when every box is above all three ways.
declare -A in_x in_w in_s
look_boxes() {
  local shot=$work/screen.png caption rank maprank x y w h pixel all=0
  [ -n "$face" ] || face=$(drive syscolour 15)  # COLOR_BTNFACE: a box's face
  map=$(drive title "$class")
  stack=$(x_stack)
  import -window root "$shot"
  maprank=$(x_rank "$stack" "$map")
  for caption in "$@"; do
    rank=$(x_rank "$stack" "$caption")
    in_x[$caption]=below
    [ "$rank" -eq 0 ] && in_x[$caption]=absent
    [ "$rank" -gt 0 ] && [ "$rank" -lt "$maprank" ] && in_x[$caption]=above
    in_w[$caption]=$(drive above "$class" "$caption")
    [ "${in_w[$caption]}" = above ] || in_w[$caption]=below
    # A point of the face, inside the frame at the bottom-left corner, where
    # no box has a control.
    read -r x y w h <<<"$(x_geometry "$stack" "$caption")"
    in_s[$caption]=below
    if [ -n "${h:-}" ]; then
      pixel=$(convert "$shot" -crop "1x1+$((x + 5))+$((y + h - 5))" +repage \
        -format '%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]' info:)
      [ "$pixel" = "$face" ] && in_s[$caption]=above
    fi
    seen_above "$caption" || all=1
  done
  return $all
}
# check_boxes ROUND CAPTION...: each box lies above the map window in the X
# stacking, the window order and the screen; counts them in x_above,
# w_above and s_above (keyed by caption) and says what it saw. The three are
# read one after the other, and on a loaded machine Wine may still be
# carrying a restack from the window order to the X windows: a box not
# above all three ways is looked at again, up to three times half a second
# apart, and what the last look saw counts. A box left below stays below.
declare -A x_above w_above s_above
check_boxes() {
  local round=$1 caption line look
  shift
  for look in 1 2 3 4; do
    look_boxes "$@" && break
    [ $look -lt 4 ] && say "$round: not yet above at look $look, looking again" && sleep 0.5
  done
  line="$round:"
  [ $look -gt 1 ] && line="$round (look $look):"
  for caption in "$@"; do
    [ "${in_x[$caption]}" = above ] && x_above[$caption]=$((${x_above[$caption]:-0} + 1))
    [ "${in_w[$caption]}" = above ] && w_above[$caption]=$((${w_above[$caption]:-0} + 1))
    [ "${in_s[$caption]}" = above ] && s_above[$caption]=$((${s_above[$caption]:-0} + 1))
    line+=" '$caption' X ${in_x[$caption]}, order ${in_w[$caption]}, screen ${in_s[$caption]};"
    if ! seen_above "$caption"; then
      cp "$work/screen.png" "$work/hidden-${caption// /_}-$round.png"
      printf '%s\n' "$stack" >"$work/hidden-${caption// /_}-$round.txt"
    fi
  done
  say "$line"
}
# A point of the map window's client area that no box covers, a little
# further in each round: "X Y" on the screen.
click_point() { # round captions...
  local round=$1 stack mx my mw mh x y caption bx by bw bh inside try
  shift
  stack=$(x_stack)
  read -r mx my mw mh <<<"$(x_geometry "$stack" "$map")"
  for try in 0 1 2 3 4 5 6 7; do
    x=$((mx + mw - 60 - 15 * round - 90 * try)) y=$((my + mh - 50 - 10 * round))
    inside=
    for caption in "$@"; do
      read -r bx by bw bh <<<"$(x_geometry "$stack" "$caption")"
      [ -n "${bh:-}" ] || continue
      [ $x -ge $bx ] && [ $x -lt $((bx + bw)) ] && [ $y -ge $by ] && [ $y -lt $((by + bh)) ] && inside=1
    done
    [ -z "$inside" ] && break
  done
  echo "$x $y"
}
# drive_boxes NAME CAPTION...: the boxes as opened, then the rounds of
# clicks into the map window; every check of every round must hold.
drive_boxes() {
  local name=$1 round caption x y
  shift
  for caption in "$@"; do x_above[$caption]=0 w_above[$caption]=0 s_above[$caption]=0; done
  await_boxes "$@"
  check_boxes "$name, as opened" "$@"
  for caption in "$@"; do
    check "$name: '$caption' comes up above its map window" \
      test "${x_above[$caption]} ${w_above[$caption]} ${s_above[$caption]}" = "1 1 1"
    x_above[$caption]=0 w_above[$caption]=0 s_above[$caption]=0
  done
  for round in $(seq 1 "$rounds"); do
    read -r x y <<<"$(click_point "$round" "$@")"
    xdotool mousemove --sync "$x" "$y" click 1
    sleep 0.5
    check_boxes "$name, click $round at $x,$y" "$@"
  done
  for caption in "$@"; do
    say "figures: $name: '$caption' above after a click: X stacking ${x_above[$caption]} of $rounds," \
      "window order ${w_above[$caption]} of $rounds, screen ${s_above[$caption]} of $rounds"
    check "$name: '$caption' stays above its map window after each of $rounds clicks" \
      test "${x_above[$caption]} ${w_above[$caption]} ${s_above[$caption]}" = "$rounds $rounds $rounds"
  done
}
# The window order's captions, the topmost first: the line of one, 0 when
# it is not listed.
w_rank() { # order caption
  awk -v name="$2" '$0 == name { print NR; found = 1; exit } END { if (!found) print 0 }' <<<"$1"
}
# Whether UPPER was above LOWER in the X stacking of the last look and in the
# window order now, and both above the map window.
upper_above() { # upper lower
  local order
  seen_above "$1" && seen_above "$2" || return 1
  [ "$(x_rank "$stack" "$1")" -lt "$(x_rank "$stack" "$2")" ] || return 1
  order=$(drive zorder "$class" | cut -f2)
  [ "$(w_rank "$order" "$1")" -lt "$(w_rank "$order" "$2")" ]
}
# order_rounds NAME UPPER LOWER: rounds of real clicks into the map window;
# after each, UPPER must lie above LOWER (looked at again, as check_boxes
# does, while Wine may still be carrying a restack over).
order_rounds() {
  local name=$1 upper=$2 lower=$3 round x y look kept=0
  for round in $(seq 1 "$order_rounds"); do
    read -r x y <<<"$(click_point "$round" "$upper" "$lower")"
    xdotool mousemove --sync "$x" "$y" click 1
    sleep 0.5
    for look in 1 2 3 4; do
      check_boxes "$name, click $round at $x,$y" "$upper" "$lower"
      upper_above "$upper" "$lower" && break
      [ $look -lt 4 ] && sleep 0.5
    done
    if upper_above "$upper" "$lower"; then
      kept=$((kept + 1))
    else
      say "$name, click $round: '$upper' is not on top of '$lower'"
      cp "$work/screen.png" "$work/order-${upper// /_}-$round.png"
      printf '%s\n' "$stack" >"$work/order-${upper// /_}-$round.txt"
    fi
  done
  say "figures: $name: '$upper' on top of '$lower' after a click: $kept of $order_rounds"
  check "$name: '$upper' stays on top of '$lower' after each of $order_rounds clicks" test $kept = "$order_rounds"
}
# click_caption BOX OTHER: a real click into BOX's caption, right of OTHER
# (which may cover its left part) and left of its buttons.
click_caption() {
  local stack bx by bw bh ox oy ow oh x
  stack=$(x_stack)
  read -r bx by bw bh <<<"$(x_geometry "$stack" "$1")"
  read -r ox oy ow oh <<<"$(x_geometry "$stack" "$2")"
  [ -n "${bh:-}" ] && [ -n "${oh:-}" ] || return 1
  x=$((ox + ow + 20))
  [ $x -ge $((bx + 20)) ] || x=$((bx + 20))
  [ $x -lt $((bx + bw - 70)) ] || return 1
  xdotool mousemove --sync "$x" $((by + 8)) click 1
  sleep 0.5
}
# The client point of the view's centre: mx, my.
view_centre() {
  local cw ch
  read -r cw ch <<<"$(drive client "$class")"
  mx=$((cw / 2)) my=$((ch - 1 - ch / 2))
}

started=$SECONDS

# The transparency box, asked for with its key right after the start.
rm -f "$prog/Orbelund.ini"
if start_program; then
  xdotool key t
  drive_boxes "transparency box" "$transpa"
  stop_program
else
  check "the program started for the transparency box" false
fi

# A new waypoint's properties box ("w"); then, with the transparency box
# opened over it, the waypoint's own pop-up item brings it to the front.
rm -f "$prog/Orbelund.ini"
properties="Orbelund - Waypoint properties"
if start_program; then
  xdotool key w
  drive_boxes "waypoint properties box" "$properties"
  drive command "$class" 114 >/dev/null
  drive above "$class" "$transpa" >/dev/null
  view_centre
  drive click "$class" $mx $((my - 8)) right >/dev/null
  if [ "$(drive popup "$class" 20)" = popup ]; then
    sleep 0.3
    drive menukeys "$class" 36 13 >/dev/null
    sleep 0.5
  fi
  stack=$(x_stack)
  check "the waypoint's properties item brings its open box to the front" \
    test "$(drive zorder "$class" | head -n 1 | cut -f2)" = "$properties"
  check "and above the transparency box on the screen" \
    test "$(x_rank "$stack" "$properties")" -lt "$(x_rank "$stack" "$transpa")"
  check "the transparency box stays above the map window" test "$(drive above "$class" "$transpa")" = above
  stop_program 6
else
  check "the program started for the waypoint's box" false
fi

# A track's details box, and the details box left open when Done closes
# the transparency box opened after it.
rm -f "$prog/Orbelund.ini"
details="Orbelund - Track details"
printf '%s\n' '<?xml version="1.0"?>' \
  '<gpx version="1.1" creator="orbelund tests" xmlns="http://www.topografix.com/GPX/1/1">' \
  '<trk><name>Walk</name><trkseg><trkpt lat="0" lon="2"/><trkpt lat="0" lon="10"/></trkseg></trk></gpx>' \
  >"$work/data/walk.gpx"
if start_program "$(winpath "$work/data/walk.gpx")"; then
  drive box "$class" "$notice" 30 >/dev/null
  # The view on the track's middle, zoomed in on it.
  for command in 155 130 130 130; do drive command "$class" $command >/dev/null; done
  sleep 0.5
  view_centre
  drive click "$class" $mx $my right >/dev/null
  if [ "$(drive popup "$class" 20)" = popup ]; then
    sleep 0.3
    drive menukeys "$class" 36 40 13 >/dev/null
  fi
  # The transparency box asked for in the map window, as the user does: a
  # click into the map, then its key.
  read -r x y <<<"$(click_point 0 "$details")"
  xdotool mousemove --sync "$x" "$y" click 1
  sleep 0.3
  xdotool key t
  await_boxes "$transpa"
  check_boxes "track details with the transparency box" "$details" "$transpa"
  order_rounds "the transparency box opened last" "$transpa" "$details"
  if click_caption "$details" "$transpa"; then
    order_rounds "the details box clicked last" "$details" "$transpa"
  else
    check "the details box shows a part of its caption to click" false
  fi
  check "Done in the transparency box closes it" test "$(drive press "$class" "$transpa" 92)" = closed
  drive_boxes "track details box" "$details"
  stop_program
else
  check "the program started for the track's box" false
fi

# A box whose map window is minimised: the first map window opens its
# transparency box ("t") and is minimised with it; "t" in a second map window
# brings the first back with its box on top, and the next key (Escape) closes
# the box. Round after round, the first window opening the box again.
rm -f "$prog/Orbelund.ini"
if start_program; then
  drive command "$class" 971 >/dev/null
  for _ in $(seq 1 150); do [ "$(drive count "$class")" = 2 ] && break; sleep 0.2; done
  # Both map windows on the screen, the first placed up and left of the new
  # one, which lies on top: the first one's caption shows above it.
  maps=
  for _ in $(seq 1 150); do
    maps=$(x_stack | awk -F'\t' -v n="$map" '$2 == n { split($1, g, " "); if (g[3] > 200) print $1 }' | sort -n)
    [ "$(grep -c . <<<"$maps")" = 2 ] && break
    sleep 0.2
  done
  check "a second map window opened" test "$(grep -c . <<<"$maps")" = 2
  if [ "$(grep -c . <<<"$maps")" != 2 ]; then
    say "the map windows on the screen named '$map', and every window of the program:"
    printf '%s\n' "$maps" | sed 's/^/    /'
    x_stack | sed 's/^/    /'
    tail -n 5 "$work/program.out" | sed 's/^/    /'
  fi
  sleep 0.5
  first=$(head -n 1 <<<"$maps")
  read -r ax ay aw ah <<<"$first"
  read -r bx by bw bh <<<"$(tail -n 1 <<<"$maps")"
  shown=0 taken=0
  for round in $(seq 1 "$order_rounds"); do
    [ "$(grep -c . <<<"$maps")" = 2 ] || break
    xdotool mousemove --sync $((ax + 300)) $((ay + 8)) click 1
    sleep 0.3
    xdotool key t
    await_boxes "$transpa"
    [ "$(drive minimise "$class" "$transpa")" = minimised ] || say "round $round: the first window was not minimised"
    xdotool mousemove --sync $((bx + bw - 100 - 10 * round)) $((by + bh - 80)) click 1
    sleep 0.3
    xdotool key t
    look=
    for _ in $(seq 1 25); do
      stack=$(x_stack)
      if xwininfo -name "$transpa" 2>/dev/null | grep -q IsViewable &&
        grep -qxF "$first"$'\t'"$map" <<<"$stack" &&
        [ "$(x_rank "$stack" "$transpa")" -lt "$(x_rank "$stack" "$map")" ]; then
        look=shown
        break
      fi
      sleep 0.2
    done
    if [ "$look" = shown ]; then
      shown=$((shown + 1))
    else
      import -window root "$work/minimised-$round.png"
      printf '%s\n' "$stack" >"$work/minimised-$round.txt"
    fi
    xdotool key Escape
    closed=$(drive closed "$class" "$transpa" 5 2>/dev/null)
    [ "$look" = shown ] && [ "$closed" = closed ] && taken=$((taken + 1))
    say "round $round: the box ${look:-stayed hidden}, Escape: ${closed:-the box stayed}"
  done
  say "figures: the box of a minimised window shown with it $shown of $order_rounds, shown and the next key taken $taken of $order_rounds"
  check "the box of a minimised map window comes back with it, on top, when asked for in another window" \
    test $shown = "$order_rounds"
  check "and, shown, takes the next key" test $taken = "$order_rounds"
  drive close "$class" >/dev/null
  for _ in $(seq 1 100); do [ "$(drive count "$class")" = 1 ] && break; sleep 0.2; done
  stop_program
else
  check "the program started for the box of a minimised window" false
fi

# A map task's progress box and the result box it owns.
rm -f "$prog/Orbelund.ini"
progress="Orbelund - Save view as subset map"
rm -rf "$work/data/Subset"
mkdir -p "$work/data/Subset"
if start_program; then
  drive command "$class" 125 >/dev/null
  drive choose "$class" "Select Folder" "$(winpath "$work/data/Subset")" >/dev/null
  check "the map task shows its result" test "$(drive seen "$notice" 120)" = seen
  drive_boxes "map task" "$progress" "$notice"
  check "the result box tells the task's success" \
    grep -qF "completed successfully" <<<"$(drive answer "$class" "$notice" 1)"
  drive closed "$class" "$progress" 30 >/dev/null
  stop_program
else
  check "the program started for the map task" false
fi

# The start-up notice of a saved map that is gone.
printf '[MapView]\r\nMapID=%s\r\nMapType=OBMap\r\n' "$(winpath "$work/data/Gone")" >"$prog/Orbelund.ini"
if start_program; then
  drive_boxes "start-up notice" "$notice"
  check "the start-up notice tells of the saved map" \
    grep -qF "The saved map is not valid" <<<"$(drive answer "$class" "$notice" 1)"
  stop_program
else
  check "the program started for the start-up notice" false
fi

say "the boxes took $((SECONDS - started)) s"
if [ $failures -ne 0 ]; then
  say "$failures check(s) failed; the screens of the hidden boxes are in $work"
  exit 1
fi
say "all checks passed"
