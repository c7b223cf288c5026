#!/usr/bin/env bash
# fake-wine.sh PROGRAM [ARGS...]: stands in for Wine's launcher in
# wine_run_test.sh. It plays a GoogleTest program as Wine shows one (lines end
# in CR LF), following the plan in FAKE_PLAN, a list of steps:
#   start=S          print nothing for S seconds first
#   NAME             a test that passes
#   NAME!WHAT@RUN    a test that passes except in run RUN (a number, or * for
#                    every run; * when left out), where it does WHAT:
#                      crash      the test support's crash report, exit 5
#                      qemu       the emulator's own crash line, then the
#                                 process dies by SIGSEGV
#                      fail       a failed assertion, then the test fails
#                      failcrash  a failed assertion, then a crash
#                      hang       prints nothing more, ever
#                      exit0      exit code 0 at once, no summary
#                      nonl       prints text with no newline before its end
#                      after:X    crashes when test X ran before it
#   gap!WHAT@RUN       between two tests: crash (no test named), qemu or hang
#   teardown!WHAT@RUN  crash or hang in the global tear-down
#   exit!WHAT@RUN      after the summary: crash, hang or qemu as above, or
#                        kill     the process dies by SIGKILL
#                        segv     the process dies by SIGSEGV
#                        code3    exit code 3 after its closing line said 0
#                        says1    its closing line says exit code 1, then the
#                                 process dies by SIGKILL
#                        lastqemu its closing line, then the emulator's crash
#                                 line and SIGSEGV
# A program that reaches its end prints the closing line of our test
# programs, "[orbtests] ending with exit code N", last.
# FAKE_STATE is a folder where it counts its runs (runs) and keeps each run's
# arguments (args.N) and program pid (pid.N). A 32-bit program (by its PE
# header) runs in a process that is not the launcher's child, as Wine's 32-bit
# loader does; the launcher waits for it and reports its exit code, or 0 when
# it died by a signal, as the wine64 launcher does. With FAKE_SHARED=1 the
# program first starts a stand-in for Wine's desktop process (named as Wine
# names it, pid in shared.N), which stays in its process group after it and
# serves others.
# Honours --gtest_filter=A:B and =-A:B.
set -u
state=$FAKE_STATE
runs=$(($(cat "$state/runs" 2>/dev/null || echo 0) + 1))
echo $runs >"$state/runs"
program=$1
shift
printf '%s\n' "$@" >"$state/args.$runs"

filter=
for a in "$@"; do
  case $a in --gtest_filter=*) filter=${a#--gtest_filter=} ;; esac
done
# selected NAME: whether the filter lets the test run.
selected() {
  local list
  case $filter in
    '') return 0 ;;
    -*) list=":${filter#-}:"; [[ $list != *":$1:"* ]] ;;
    *) list=":$filter:"; [[ $list == *":$1:"* ]] ;;
  esac
}

line() { printf '%s\r\n' "$*"; }
closing() { line "[orbtests] ending with exit code $1"; }
# die SIGNAL: the program's process dies by a host signal.
die() {
  kill -s "$1" $BASHPID
  exit 99
}
qemu() {
  echo "qemu: uncaught target signal 11 (Segmentation fault) - core dumped" >&2
  die SEGV
}
crash() {
  printf '\r\n*** CRASH: exception 0xc0000005 at 0x0040abcd in %s; the test program ends here\r\n' "$1"
  exit 5
}
# now WHEN: whether a step's action applies to this run.
now() { [ "$1" = '*' ] || [ "$1" = "$runs" ]; }

play() {
  local step name what when ran=() count=0 t
  for step in $FAKE_PLAN; do
    case $step in start=*|gap!*|teardown!*|exit!*) ;; *) selected "${step%%!*}" && count=$((count + 1)) ;; esac
  done
  for step in $FAKE_PLAN; do
    name=${step%%!*} what= when='*'
    if [ "$name" != "$step" ]; then
      what=${step#*!}
      [[ $what == *@* ]] && { when=${what##*@}; what=${what%@*}; }
    fi
    now "$when" || what=
    case $name in
      start=*) sleep "${name#start=}"; line "[==========] Running $count tests from 1 test suite."
               line "[----------] Global test environment set-up." ;;
      gap)
        case $what in
          crash) crash "(no test)." ;;
          qemu) qemu ;;
          hang) sleep 1000 ;;
        esac ;;
      teardown)
        line "[----------] Global test environment tear-down"
        case $what in crash) crash "(no test)." ;; hang) sleep 1000 ;; esac
        line "[==========] $count tests from 1 test suite ran. (5 ms total)"
        line "[  PASSED  ] ${#ran[@]} tests." ;;
      exit)
        case $what in
          crash) crash "(no test)." ;;
          hang) sleep 1000 ;;
          qemu) qemu ;;
          kill) die KILL ;;
          segv) die SEGV ;;
          code3) closing 0; exit 3 ;;
          says1) closing 1; die KILL ;;
          lastqemu) closing 0; qemu ;;
        esac ;;
      *)
        selected "$name" || continue
        line "[ RUN      ] $name"
        case $what in
          crash) crash "$name" ;;
          qemu) qemu ;;
          fail) line "Z:\\src\\fake_test.cpp:12: Failure"; line "Expected equality"
                line "[  FAILED  ] $name (1 ms)"; failed=$name ;;
          failcrash) line "Z:\\src\\fake_test.cpp:12: Failure"; line "Expected equality"; crash "$name" ;;
          hang) sleep 1000 ;;
          exit0) exit 0 ;;
          nonl) printf 'no newline here' ;;
          after:*) for t in "${ran[@]}"; do [ "$t" != "${what#after:}" ] || crash "$name"; done ;;
        esac
        [ "$what" = fail ] || line "[       OK ] $name (0 ms)"
        ran+=("$name") ;;
    esac
  done
  if [ -n "${failed:-}" ]; then
    line "[  FAILED  ] 1 test, listed below:"
    line "[  FAILED  ] $failed"
    closing 1
    exit 1
  fi
  closing 0
  exit 0
}

failed=
if [ "${FAKE_SHARED:-}" = 1 ]; then
  (exec -a 'C:\windows\system32\explorer.exe /desktop' sleep 600) &
  echo $! >"$state/shared.$runs"
fi
# Every plan starts the program; one without a start step starts at once.
[[ " $FAKE_PLAN " == *" start="* ]] || FAKE_PLAN="start=0 $FAKE_PLAN"
# One without a tear-down step ends with a plain one.
[[ " $FAKE_PLAN " == *" teardown"* ]] || FAKE_PLAN=$(echo "$FAKE_PLAN" | sed 's/\( exit!\|$\)/ teardown\1/')
# is_pe32 FILE: true for a 32-bit Windows program (PE machine i386).
is_pe32() {
  local pe
  pe=$(od -An -tu4 -j60 -N4 "$1" 2>/dev/null | tr -d ' ')
  [ -n "$pe" ] && [ "$(od -An -tx2 -j$((pe + 4)) -N2 "$1" | tr -d ' ')" = 014c ]
}

ulimit -c 0
if is_pe32 "$program"; then
  # The program's own process, not the launcher's child: it keeps the
  # launcher's process group, as Wine's 32-bit loader does. Its keeper's
  # own stderr goes nowhere, so that the shell's word on a process killed by
  # a signal is not mistaken for the program's output.
  (
    (
      exec 3>&2 2>/dev/null
      (play 2>&3)
      echo $? >"$state/rc.$runs"
    ) &
    echo $! >"$state/pid.$runs"
  )
  # Wait as Wine's launcher does, for a process it cannot wait for; it
  # reports 0 for one that died by a signal (128 + the signal here).
  child=$(cat "$state/pid.$runs")
  while kill -0 "$child" 2>/dev/null; do sleep 0.2; done
  rc=$(cat "$state/rc.$runs" 2>/dev/null || echo 1)
  [ "$rc" -le 128 ] || rc=0
  exit "$rc"
fi
echo $$ >"$state/pid.$runs"
play
