# Sourced by the GUI tests. Needs src, build, work, prog and say(); sets
# started_xvfb (when it started the display), globe and exe. drive() needs
# desk, desksize, driver and drive_limit (seconds a driver step may take).

# A named check: the command that must succeed; a failure is counted in
# failures and said.
check() { # description, then the command that must succeed
  local what=$1; shift
  if "$@"; then say "ok: $what"; else say "FAILED: $what"; failures=$((failures + 1)); fi
}

# Windows sees the Linux root as drive Z:.
winpath() { local p=$1; echo "Z:${p//\//\\}"; }

# A display, the Wine prefix, and the scratch program folder laid out as
# scripts/run lays it out, with the Globe map.
make_gui_program_folder() {
  if [ -z "${DISPLAY:-}" ]; then
    start_xvfb || return 1
    started_xvfb=1
  fi
  make_wine_prefix
  rm -rf "$work"
  mkdir -p "$work/data"
  globe=$src/build/native/bin/OBMaps/Globe
  if [ ! -f "$globe/cache.conf" ]; then
    # No native build beside this one: this build's own tool cuts the map.
    globe=$work/Globe
    mkdir -p "$globe"
    "$src/scripts/wine-run" "$build/bin/mapmaker.exe" picture "$(winpath /usr/share/xplanet/images/earth.jpg)" \
      "$(winpath "$globe")" --zooms 0-3 >"$work/mapmaker.out" 2>&1 || {
      say "could not make the Globe map"
      return 1
    }
  fi
  "$src/scripts/program-folder" "$prog" "$build/bin/orbelund.exe" "$globe" || return 1
  exe=$(winpath "$prog/orbelund.exe")
}

# Runs the driver inside the test's virtual desktop, where the window is.
# Wine's own start-up complaints (a display driver that could not be had in
# time on a loaded machine) can come through on standard output: they go to
# the log, so that the driver's answer is only what the driver printed.
drive() {
  local out rc line
  if [ -n "$driver_in" ] && [ "$driver_desk" = "$desk" ]; then
    # The driver started once for this desktop takes the step (a tab between
    # its words) and answers it, ending with "@@end CODE".
    rc=
    out=
    if (IFS=$'\t'; printf '%s\n' "$*") >&"$driver_in" 2>/dev/null; then
      while IFS= read -r -t $drive_limit line <&"$driver_out"; do
        line=${line%$'\r'}
        if [[ $line == "@@end "* ]]; then
          rc=${line#@@end }
          break
        fi
        out+=$line$'\n'
      done
    fi
    if [ -z "$rc" ]; then
      # No answer in time: that driver is given up, and this step and the
      # rest go to a driver each.
      say "the driver did not answer '$1'; one driver a step from now on" >&2
      stop_driver
      drive "$@"
      return
    fi
    out=${out%$'\n'}
  else
    out=$(timeout $drive_limit "$src/scripts/wine-run" explorer /desktop=$desk,$desksize "$driver" "$@" | tr -d '\r')
    rc=$?
  fi
  if grep -qE "$wine_noise" <<<"$out"; then
    grep -E "$wine_noise" <<<"$out" | sed 's/^/gui: wine said: /' >&2
    out=$(grep -vE "$wine_noise" <<<"$out")
  fi
  [ -n "$out" ] && printf '%s\n' "$out"
  return $rc
}
# One driver for the steps in the test's desktop (starting a driver a step
# takes seconds each): started once the desktop is there, stopped at the end
# (it ends when its input does).
driver_in= driver_out= driver_desk=
start_driver() {
  coproc ORB_DRIVER { exec "$src/scripts/wine-run" explorer /desktop=$desk,$desksize "$driver" serve 2>/dev/null; }
  exec {driver_in}>&"${ORB_DRIVER[1]}" {driver_out}<&"${ORB_DRIVER[0]}"
  driver_desk=$desk
}
stop_driver() {
  local fd
  [ -n "$driver_in" ] && exec {driver_in}>&- {driver_out}<&-
  # The coprocess's own ends too: the driver ends when its input does, and
  # one still running when the next starts would hold on to the last desktop.
  for fd in ${ORB_DRIVER[@]:-}; do eval "exec $fd>&-"; done
  driver_in= driver_out= driver_desk=
}
# The processes left in a process group (zombies aside).
group_processes() { # group
  ps -e -o pid=,pgid=,stat= | awk -v group="$1" '$2 == group && $3 !~ /^Z/ { print $1 }'
}
# end_group GROUP [SECONDS]: waits as long for the group's processes to end
# by themselves, then ends them, and returns once none is left: a program
# still running when the next one starts would take that one's files over.
end_group() {
  local group=$1 waits=$((${2:-0} * 5)) pids
  for _ in $(seq 1 "$waits"); do
    [ -z "$(group_processes "$group")" ] && return 0
    sleep 0.2
  done
  kill -- -"$group" 2>/dev/null
  for _ in $(seq 1 25); do
    [ -z "$(group_processes "$group")" ] && return 0
    sleep 0.2
  done
  for _ in $(seq 1 10); do
    pids=$(group_processes "$group")
    [ -z "$pids" ] && return 0
    kill -9 $pids 2>/dev/null
    sleep 0.2
  done
  [ -z "$(group_processes "$group")" ]
}
wine_noise='^(Application tried to create a window|Make sure that your X server|[0-9a-f]{4}:(err|fixme|warn):)'
# The end of a test that drives one program at a time: its driver, the
# program's process group (first_pid) and the display it started.
end_gui_test() {
  stop_driver
  [ -n "$first_pid" ] && end_group "$first_pid"
  [ -n "$started_xvfb" ] && [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
}
