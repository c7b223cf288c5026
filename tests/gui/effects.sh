# What the map window's commands and boxes do, driven as a user drives them.
# Sourced by startup_test.sh in its full run, with the view at zoom 5 on
# (0, 0) showing the marks of four-marks.gpx (mx, my: the client point of
# (0, 0); at_*: the client points of the marks; cw, ch: the client size).
# Where a position is checked, its figure is worked out here rather than by
# the program: at zoom 5 the world is 8192 pels wide, one pel 360/8192
# degrees of longitude, and a pel's row is its Mercator y.
#
# effects_checks runs them all; it leaves the view and the marks as it found
# them (the marks read again from "my track.gpx").

# near A B TOLERANCE: both numbers, and within the tolerance.
near() {
  [[ "$1" =~ ^-?[0-9]+(\.[0-9]+)?$ && "$2" =~ ^-?[0-9]+(\.[0-9]+)?$ ]] || return 1
  awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d <= t) }'
}
# near_both LAT LON LAT2 LON2 TOLERANCE
near_both() { near "$1" "$3" "$5" && near "$2" "$4" "$5"; }
# The latitude of the pel row dy pels north of latitude lat, at zoom 5.
north_of() {
  awk -v lat="$1" -v dy="$2" 'BEGIN {
    pi = atan2(0, -1); r = lat * pi / 180
    y = log(sin(r) / cos(r) + 1 / cos(r)) + dy * 2 * pi / 8192
    printf "%.6f\n", atan2(exp(y) - exp(-y), 2) * 180 / pi
  }'
}
# The position the window gives for a client point: "LAT LON".
probe() { drive probe "$class" "$1" "$2" | head -n 1; }
# at_position X Y LAT LON TOLERANCE: the window puts that position there.
at_position() {
  local lat lon
  read -r lat lon _ <<<"$(probe "$1" "$2")"
  near_both "$lat" "$lon" "$3" "$4" "$5"
}
# GPX: how many elements of the local name, and the text of an XPath.
gpx_count() { xmllint --xpath "count(//*[local-name()='$2'])" "$1" 2>/dev/null; }
gpx_text() { xmllint --xpath "string($2)" "$1" 2>/dev/null; }
gpx_valid() { xmllint --noout --schema "$src/tests/fixtures/marks/gpx11.xsd" "$1" >/dev/null 2>&1; }
# menu_item X Y KEYS...: a right-click at the client point opens the pop-up
# menu of what is there, and the keys choose from it (Home first: the menu
# opens under the pointer, which may select an item).
menu_item() {
  local x=$1 y=$2
  shift 2
  drive click "$class" $x $y right >/dev/null
  [ "$(drive popup "$class" 20)" = popup ] || return 1
  sleep 0.3
  drive menukeys "$class" "$@" >/dev/null
}
# go_to TEXT: the Go-to box opened, the text typed and Done pressed.
go_to() {
  drive command "$class" 111 >/dev/null
  drive type "$class" "Orbelund - Go to location" 22 "$1" >/dev/null
  [ "$(drive press "$class" "Orbelund - Go to location" 91)" = closed ]
}
# choose_file CAPTION PATH: the program's file selector of that caption
# takes the path typed into it.
choose_file() { [ "$(drive choose "$class" "$1" "$(winpath "$2")")" = chosen ]; }
# The notification box's text (its OK pressed).
notice() { drive answer "$class" "Orbelund notification" 1 | tr -d '\r'; }
is_magenta() { # X Y
  local r g b
  read -r r g b <<<"$(drive colour "$class" "$1" "$2")"
  [[ "${r:-}" =~ ^[0-9]+$ ]] && [ "$r" -ge 200 ] && [ "$g" -le 60 ] && [ "$b" -ge 200 ]
}

# Maps stacked through the map menu name themselves in the caption, and
# "Remove map" takes the top one off again.
effects_maps() {
  local name
  for name in Over Third; do
    rm -rf "$work/data/$name"
    cp -r "$work/data/Atlas" "$work/data/$name"
  done
  drive command "$class" 105 >/dev/null
  choose_file "Select Folder" "$work/data/Over"
  check "\"Add overlay map\" shows the overlay in the caption" wait_caption "Orbelund - Atlas; Over" 20
  drive command "$class" 106 >/dev/null
  choose_file "Select Folder" "$work/data/Third"
  check "\"Add third map\" shows the third map in the caption" wait_caption "Orbelund - Atlas; Over; Third" 20
  drive command "$class" 103 >/dev/null
  check "\"Remove map\" takes the third map off" wait_caption "Orbelund - Atlas; Over" 20
  drive command "$class" 103 >/dev/null
  check "\"Remove map\" takes the overlay off" wait_caption "Orbelund - Atlas" 20
}

# The view saved as a picture and as a map of its own: the files are there,
# the picture of the window's size with the view's centre in its Exif; the
# map task's box ends with the work, and its result says so. (Wine's file
# dialog gives a typed name another extension than its first type's, so the
# picture is a JPEG here; PNG is the app suite's.)
effects_files() {
  local jpeg=$work/data/view.jpg subset=$work/data/Subset status
  rm -rf "$jpeg" "$subset"
  mkdir -p "$subset"
  go_to "10 20"
  drive command "$class" 973 >/dev/null
  check "\"Save current view\" asks for a file" choose_file "Orbelund - Save an image file name" "$jpeg"
  for _ in $(seq 1 50); do [ -s "$jpeg" ] && break; sleep 0.2; done
  check "the view is saved as a JPEG of the window's size ($cw x $ch)" \
    test "$(identify -format '%m %w %h' "$jpeg" 2>/dev/null)" = "JPEG $cw $ch"
  local lat lon
  read -r lat lon <<<"$(exiftool -n -s3 -GPSLatitude -GPSLongitude "$jpeg" 2>/dev/null | paste -sd' ')"
  check "the picture's Exif holds the view's centre ($lat $lon)" near_both "$lat" "$lon" 10 20 0.05
  drive command "$class" 125 >/dev/null
  check "\"Save view as map\" asks for a folder" choose_file "Select Folder" "$subset"
  # The result is shown once the task has ended; its box says so meanwhile.
  for _ in $(seq 1 50); do
    status=$(drive text "$class" "Orbelund - Save view as subset map" 11 2>/dev/null)
    [ "$status" = "Operation complete." ] && break
    sleep 0.2
  done
  check "the task's box ends with \"Operation complete.\" ($status)" test "$status" = "Operation complete."
  check "the task's box shows the time it took" \
    grep -q '^Elapsed time: ' <<<"$(drive text "$class" "Orbelund - Save view as subset map" 13)"
  check "the task's result is its success" \
    grep -qF "Save view as subset map completed successfully." <<<"$(notice)"
  check "the task's box goes with its result" test "$(drive closed "$class" "Orbelund - Save view as subset map" 20)" = closed
  check "the view's map is written" test -f "$subset/cache.conf" -a -n "$(find "$subset" -name '*.obm' | head -n 1)"
  go_to "0 0"
}

# A left-button drag on the map pans it: the map point pressed stays under
# the pointer, and the centre moves by the drag. Dragged back, the view is
# where it was.
effects_pan() {
  local ax=$((mx + 100)) ay=$((my - 100)) bx=$((mx - 50)) by=$((my + 40))
  local pressed lat0 lon0 lat1 lon1
  pressed=$(probe $ax $ay)
  read -r lat0 lon0 <<<"$(probe $mx $my)"
  drive drag "$class" $ax $ay $bx $by >/dev/null
  check "a drag keeps the map point pressed ($pressed) under the pointer" test "$(probe $bx $by)" = "$pressed"
  read -r lat1 lon1 <<<"$(probe $mx $my)"
  # 150 pels east and 140 pels north.
  check "the drag moved the centre 150 pels east ($lon0 -> $lon1)" \
    near "$lon1" "$(awk -v l="$lon0" 'BEGIN { printf "%.6f", l + 150 * 360 / 8192 }')" 0.0002
  check "the drag moved the centre 140 pels north ($lat0 -> $lat1)" near "$lat1" "$(north_of "$lat0" 140)" 0.0002
  drive drag "$class" $bx $by $ax $ay >/dev/null
  check "a drag back puts the map where it was" test "$(probe $ax $ay)" = "$pressed"
}

# The route's "Allow dragging" switched on through its menu (its fourth
# item, the link's left out), then its end at (0, -2) dragged 60 pels north
# with the left button: the point moves there (a press on a point takes the
# point, adding none). The saved file is read in effects_marks.
effects_route_drag() {
  local x=$((mx - 46))
  check "the route's menu switches its dragging on" menu_item $at_route 36 40 40 40 13
  drive drag "$class" $x $my $x $((my - 60)) >/dev/null
  route_end_lat=$(north_of 0 60)
}

# The waypoint's properties box: a new name and caption typed and Done
# pressed; saved through its pop-up menu, the file holds them.
effects_waypoint_properties() {
  local file=$work/data/well.gpx
  rm -f "$file"
  menu_item $at_waypoint 36 13
  check "the waypoint's menu opens its properties" \
    test "$(drive type "$class" "Orbelund - Waypoint properties" 21 "Spring head")" = typed
  drive type "$class" "Orbelund - Waypoint properties" 23 "Fresh water" >/dev/null
  check "the properties box closes with Done" \
    test "$(drive press "$class" "Orbelund - Waypoint properties" 101)" = closed
  menu_item $at_waypoint 36 40 40 40 13
  check "the waypoint's menu saves it to the file chosen" choose_file "Orbelund - Save a GPX file name" "$file"
  for _ in $(seq 1 50); do [ -s "$file" ] && break; sleep 0.2; done
  check "the saved waypoint's file is valid GPX" gpx_valid "$file"
  check "the saved file holds the one waypoint" test "$(gpx_count "$file" wpt)" = 1
  check "the waypoint is saved with the name typed" \
    test "$(gpx_text "$file" "//*[local-name()='wpt']/*[local-name()='name']")" = "Spring head"
  check "the waypoint is saved with the caption typed" \
    test "$(gpx_text "$file" "//*[local-name()='wpt']/*[local-name()='desc']")" = "Fresh water"
  check "the waypoint keeps its place" near "$(gpx_text "$file" "//*[local-name()='wpt']/@lon")" -15 0.000001
}

# Positions typed into the Go-to box in each form it takes; Done moves the
# view's centre there (within a pel). A name typed too makes a waypoint.
effects_goto() {
  local utm=(30T 451600 4816300) ll
  ll=$(echo "30n ${utm[1]} ${utm[2]}" | GeoConvert -p 6)
  local forms=("43.5 -3.6" "43.5, -3.6" "N43.5 W3.6" "43.5N 3.6W" "43:30 -3:36" "43\\xba30'00\"N, 3\\xba36'W"
               "43o30'N 3o36'W" "${utm[*]}")
  local expect=("43.5 -3.6" "43.5 -3.6" "43.5 -3.6" "43.5 -3.6" "43.5 -3.6" "43.5 -3.6" "43.5 -3.6" "$ll")
  local i lat lon
  for i in "${!forms[@]}"; do
    read -r lat lon <<<"${expect[$i]}"
    drive command "$class" 111 >/dev/null
    drive type "$class" "Orbelund - Go to location" 22 "${forms[$i]}" >/dev/null
    if [ "$(drive press "$class" "Orbelund - Go to location" 91)" != closed ]; then
      say "FAILED: Go to '${forms[$i]}': the box stayed open"
      failures=$((failures + 1))
      drive box "$class" "Orbelund - Go to location" 5 >/dev/null 2>&1
      continue
    fi
    check "Go to '${forms[$i]}' centres the view on $lat $lon" at_position $mx $my "$lat" "$lon" 0.05
  done
  # From there the nearest mark is the route (the stretch from (0, -10) to
  # the end dragged north): the view goes to the middle of its bounds.
  drive command "$class" 155 >/dev/null
  check "\"Go to nearest mark\" centres the view on the route" \
    at_position $mx $my "$(awk -v n="$route_end_lat" 'BEGIN { print n / 2 }')" -6 0.05
  drive command "$class" 111 >/dev/null
  drive type "$class" "Orbelund - Go to location" 22 "10 20" >/dev/null
  drive type "$class" "Orbelund - Go to location" 32 "Goto mark" >/dev/null
  drive press "$class" "Orbelund - Go to location" 91 >/dev/null
  check "Go to with a name centres the view there" at_position $mx $my 10 20 0.05
  # The map's centre at the map's own zoom; then zoom 5 again.
  drive command "$class" 102 >/dev/null
  check "\"Go to map centre\" brings the view back to (0, 0)" at_position $mx $my 0 0 0.05
  for command in 131 131 131 131 131 131 130 130 130 130 130; do drive command "$class" $command; done
}

# The commands that make marks, an Image among them from a picture file
# chosen, and a mark deleted through its menu; every mark saved to one file
# and counted there, the file read back.
effects_marks() {
  local picture="$work/data/pics/my_magenta pic.png" all=$work/data/all.gpx sx=$((mx + 20)) sy=$((my - 15))
  mkdir -p "$work/data/pics"
  convert -size 64x48 xc:'#ff00ff' "$picture"
  rm -f "$all"
  # The track deleted through its own menu (its last item, Up from the
  # first), before new marks lie over it.
  menu_item $at_track 36 38 13
  drive command "$class" 283 >/dev/null
  check "a new waypoint opens its properties" test "$(drive box "$class" "Orbelund - Waypoint properties" 20)" = closed
  for command in 234 222 211 214; do drive command "$class" $command >/dev/null; done
  drive command "$class" 218 >/dev/null
  check "\"Add new image\" asks for the picture" choose_file "Orbelund - Select an image file name" "$picture"
  local shown=
  for _ in $(seq 1 20); do is_magenta $sx $sy && shown=1 && break; sleep 0.3; done
  check "the new Image mark shows its picture in the middle of the view" test -n "$shown"
  check "the picture's file is remembered" grep -qF "ImageLoad=$(winpath "$picture")" "$prog/Orbelund.ini"
  drive command "$class" 147 >/dev/null
  check "all marks are saved to the file chosen" choose_file "Orbelund - Save a GPX file name" "$all"
  for _ in $(seq 1 50); do [ -s "$all" ] && break; sleep 0.2; done
  check "the saved marks are valid GPX" gpx_valid "$all"
  # Made: a waypoint (283), one by Go to, a route (234), three areas (222,
  # 211, 214) and an Image; the track deleted.
  check "the saved file holds 3 waypoints" test "$(gpx_count "$all" wpt)" = 3
  check "the saved file holds no track (deleted through its menu)" test "$(gpx_count "$all" trk)" = 0
  check "the saved file holds 2 routes, 4 areas and an Image" \
    test "$(gpx_count "$all" rte) $(gpx_count "$all" routearea) $(gpx_count "$all" image)" = "$(($(gpx_count "$all" routeitem) + 7)) 5 1"
  check "the Image is named after its file" \
    test "$(gpx_text "$all" "//*[local-name()='rte'][.//*[local-name()='image']]/*[local-name()='name']")" = \
    "my magenta pic.png"
  check "the Go to waypoint is saved where it was made" \
    near "$(gpx_text "$all" "//*[local-name()='wpt'][*[local-name()='name']='Goto mark']/@lat")" 10 0.000001
  check "the waypoint keeps the name typed" \
    test "$(xmllint --xpath "count(//*[local-name()='wpt'][*[local-name()='name']='Spring head'])" "$all")" = 1
  local path="//*[local-name()='rte'][*[local-name()='name']='Path']/*[local-name()='rtept']"
  check "the dragged route keeps its two points" test "$(xmllint --xpath "count($path)" "$all" 2>/dev/null)" = 2
  check "the dragged route point is where it was dropped ($route_end_lat -2)" \
    near "$(gpx_text "$all" "$path[2]/@lat")" "$route_end_lat" 0.05
  check "the dragged route point kept its longitude" near "$(gpx_text "$all" "$path[2]/@lon")" -2 0.05

  # Everything deleted, then the file read back: the Image shows again.
  drive command "$class" 148 >/dev/null
  local gone=
  for _ in $(seq 1 20); do is_magenta $sx $sy || { gone=1; break; }; sleep 0.3; done
  check "\"Delete all marks\" takes the Image away" test -n "$gone"
  drive command "$class" 146 >/dev/null
  check "the saved file is chosen to be read back" choose_file "Orbelund - Select a GPX file name" "$all"
  local text
  text=$(notice)
  check "the file read back holds what was saved ($text)" grep -qF "found 3 waypoints, 2 routes, one image, 4 areas" <<<"$text"
  shown=
  for _ in $(seq 1 20); do is_magenta $sx $sy && shown=1 && break; sleep 0.3; done
  check "the Image read back shows its picture" test -n "$shown"

  # The marks as they were for what follows.
  drive command "$class" 148 >/dev/null
  drive copydata "$class" "\"$(winpath "$work/data/my track.gpx")\"" >/dev/null
  check "the marks are read again for what follows" grep -qF "found one waypoint, one track, one route, one area" <<<"$(notice)"
}

# The boxes stay above the map window they serve: a click into the map
# leaves them in sight, and asking for an open box again brings it to the
# front, where Escape closes it rather than sending the window full screen.
effects_boxes() {
  local transpa="Orbelund - Adjust transparencies" goto="Orbelund - Go to location" before after
  drive command "$class" 114 >/dev/null
  check "the transparency box opens above its map window" test "$(drive above "$class" "$transpa")" = above
  drive command "$class" 111 >/dev/null
  check "the Go-to box opens above its map window" test "$(drive above "$class" "$goto")" = above
  drive click "$class" $at_map >/dev/null
  sleep 0.5
  check "a click into the map window leaves the transparency box above it" \
    test "$(drive above "$class" "$transpa")" = above
  check "a click into the map window leaves the Go-to box above it" test "$(drive above "$class" "$goto")" = above
  drive char "$class" t >/dev/null
  sleep 0.5
  check "\"t\" with the transparency box open brings it to the front" \
    test "$(drive zorder "$class" | head -n 1 | cut -f2)" = "$transpa"
  read -r before _ <<<"$(drive placement "$class")"
  drive keys 27 >/dev/null
  check "Escape then closes the transparency box" test "$(drive closed "$class" "$transpa" 10)" = closed
  read -r after _ <<<"$(drive placement "$class")"
  check "and leaves the window's state as it was ($before -> $after)" test "$after" = "$before"
  drive box "$class" "$goto" 10 >/dev/null
}

# What used to end in silence: F1 without the help pages, a layer copied into
# an existing empty folder; and the second save's file name, pre-filled,
# is selected so that a typed name replaces it. With the pages back where the
# program folder has them, F1 finds them: whatever the shell then does with
# the page (no browser can start here), it is not told missing, and the
# window goes on answering.
effects_said() {
  local help pages=$prog/Orbelund-doc away=$work/Orbelund-doc.away
  rm -rf "$away"
  mv "$pages" "$away"
  drive click "$class" $at_map >/dev/null
  drive keys 112 >/dev/null
  help=$(notice)
  mv "$away" "$pages"
  check "F1 says that the help pages are missing, and where ($help)" \
    grep -qF "Orbelund 1.0\\Orbelund-doc\\index.html' is missing" <<<"$help"
  check "the program folder holds the help pages" test -f "$pages/index.html"
  drive click "$class" $at_map >/dev/null
  drive keys 112 >/dev/null
  help=$(drive anybox "Orbelund notification" 5 2>/dev/null | tr -d '\r')
  check "F1 with the help pages in place does not say they are missing (${help:-no box})" \
    test -z "$(grep -F 'not installed' <<<"$help")"
  check "the window answers after F1" at_position $mx $my 0 0 1
  local empty=$work/data/Empty copy first=$work/data/first.gpx
  rm -rf "$empty" "$first"
  mkdir -p "$empty"
  # Zoom 2 holds data in the Atlas (zooms 0 to 3).
  for command in 131 131 131; do drive command "$class" $command; done
  drive command "$class" 122 >/dev/null
  check "\"Copy current map layer\" asks for a folder" choose_file "Select Folder" "$empty"
  copy=$(notice)
  check "copying a layer into an existing empty folder tells its result ($copy)" \
    grep -qF "Copy map layer 2 completed successfully." <<<"$copy"
  check "the empty folder becomes a map that holds the layer" \
    test -f "$empty/cache.conf" -a -n "$(find "$empty" -name '*.obm' | head -n 1)"
  for command in 130 130 130; do drive command "$class" $command; done
  drive command "$class" 147 >/dev/null
  choose_file "Orbelund - Save a GPX file name" "$first"
  drive command "$class" 147 >/dev/null
  check "the next save dialog holds the last name selected" \
    test "$(drive selection "$class" "Orbelund - Save a GPX file name" first.gpx)" = "0 9"
  drive box "$class" "Orbelund - Save a GPX file name" 10 >/dev/null
}

effects_checks() {
  local started=$SECONDS
  effects_maps
  effects_files
  effects_pan
  effects_route_drag
  effects_waypoint_properties
  effects_goto
  effects_marks
  effects_boxes
  effects_said
  say "the effects took $((SECONDS - started)) s"
}
