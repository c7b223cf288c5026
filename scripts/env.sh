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
