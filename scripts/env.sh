# Sourced by the scripts: paths, the Wine prefix and a display.
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=$top/build/wine
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
jobs=$(nproc)
# What outlives a checkout: the cross-built libraries and the compiler's
# cache, shared by every clone on this machine, so that a fresh clone builds
# only what changed. The compiler cache sees paths relative to the checkout,
# so two clones in different folders share their objects.
export ORB_CACHE=${ORB_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orbelund}
export CCACHE_BASEDIR=$top
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-12G}

# configure_build DIR [cmake args...]: configures DIR once with Ninja.
configure_build() {
  local dir=$1; shift
  if [ ! -f "$top/build/$dir/build.ninja" ]; then
    cmake -S "$top" -B "$top/build/$dir" -G Ninja "$@" >/dev/null
  fi
}

# make_wine_prefix: one prefix under build/ runs both widths. The stamp is
# written only once wineboot succeeded and the prefix is set up; its name
# changes with what the set-up does, so an older prefix is made again.
wine_ready=$WINEPREFIX/.orbelund-ready-3
make_wine_prefix() {
  [ -f "$wine_ready" ] && return 0
  local log=$top/build/wineboot.log
  rm -rf "$WINEPREFIX"
  mkdir -p "$top/build"
  if ! /usr/lib/wine/wine64 wineboot -i >"$log" 2>&1; then
    echo "wineboot failed; its log: $log" >&2
    tail -n 20 "$log" >&2
    return 1
  fi
  # A program that crashes must end at once with its exception: no debugger
  # (winedbg would start and, under the i386 emulator, run for many minutes).
  local key ok=1
  for key in 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
             'HKLM\Software\Wow6432Node\Microsoft\Windows NT\CurrentVersion\AeDebug'; do
    /usr/lib/wine/wine64 reg add "$key" /v Debugger /t REG_SZ /d false /f >>"$log" 2>&1 || ok=
    /usr/lib/wine/wine64 reg add "$key" /v Auto /t REG_SZ /d 1 /f >>"$log" 2>&1 || ok=
  done
  # Wine's own fonts (fonts-wine: Marlett draws the caption buttons, Tahoma
  # is the dialogs' font) are looked for in the prefix's Fonts folder only;
  # without them every caption shows the letters "0 1 r".
  local fonts=/usr/share/wine/fonts
  if [ -d "$fonts" ]; then
    cp -n "$fonts"/* "$WINEPREFIX/drive_c/windows/Fonts/" >>"$log" 2>&1 || ok=
  else
    echo "Wine's own fonts are missing ($fonts): install fonts-wine" >>"$log"
    ok=
  fi
  /usr/lib/wine/wineserver64 -w
  if [ -z "$ok" ]; then
    echo "the Wine prefix could not be set up (crash settings, fonts); its log: $log" >&2
    return 1
  fi
  touch "$wine_ready"
}

# start_xvfb: gives DISPLAY a fresh Xvfb and records its pid in xvfb_pid.
# Xvfb picks a free display itself and says which on the pipe (-displayfd);
# a trap stops it on every exit of the calling script.
xvfb_pid=
stop_xvfb() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
    xvfb_pid=
  fi
}
start_xvfb() {
  local n= log=$top/build/xvfb.log
  mkdir -p "$top/build"
  coproc ORB_XVFB { exec Xvfb -displayfd 1 -screen 0 1600x1000x24 -nolisten tcp 2>"$log"; }
  xvfb_pid=$ORB_XVFB_PID
  trap stop_xvfb EXIT
  trap 'exit 130' INT TERM
  # Xvfb writes the number once it takes connections; it ends the pipe
  # without one when it fails to start.
  read -r -t 60 n <&"${ORB_XVFB[0]}" || true
  if [ -z "$n" ]; then
    echo "Xvfb did not start; its log: $log" >&2
    tail -n 20 "$log" >&2
    stop_xvfb
    return 1
  fi
  export DISPLAY=:$n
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
