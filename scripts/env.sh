# Sourced by the scripts: paths, the Wine prefix and a display.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=$top/build/wine
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
jobs=$(nproc)

# configure_build DIR [cmake args...]: configures DIR once with Ninja.
configure_build() {
  local dir=$1; shift
  if [ ! -f "$top/build/$dir/build.ninja" ]; then
    cmake -S "$top" -B "$top/build/$dir" -G Ninja "$@" >/dev/null
  fi
}

# make_wine_prefix: one prefix under build/ runs both widths.
make_wine_prefix() {
  if [ ! -f "$WINEPREFIX/.orbelund-ready" ]; then
    rm -rf "$WINEPREFIX"
    /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1
    /usr/lib/wine/wineserver64 -w
    touch "$WINEPREFIX/.orbelund-ready"
  fi
}

# start_xvfb: gives DISPLAY a fresh Xvfb and records its pid in xvfb_pid.
xvfb_pid=
start_xvfb() {
  local n
  for n in $(seq 91 120); do
    [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] && continue
    Xvfb :$n -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 1 50); do
      [ -e /tmp/.X11-unix/X$n ] && break
      sleep 0.1
    done
    export DISPLAY=:$n
    return 0
  done
  echo "no free display number for Xvfb" >&2
  return 1
}

# start_wine: keeps one wineserver and the prefix's services running for the
# whole run. They are started here, with their output going nowhere, because a
# service started by the first program run under CTest would inherit CTest's
# output pipe and CTest would wait for it to close.
start_wine() {
  /usr/lib/wine/wineserver64 -p >/dev/null 2>&1 </dev/null
  /usr/lib/wine/wine64 cmd /c exit >/dev/null 2>&1 </dev/null
}
stop_wine() {
  [ -n "${ORB_KEEP_WINE:-}" ] || /usr/lib/wine/wineserver64 -k >/dev/null 2>&1
}
