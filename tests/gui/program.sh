# Sourced by the GUI tests. Needs src, build, work, prog and say(); sets
# started_xvfb (when it started the display), globe and exe.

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
