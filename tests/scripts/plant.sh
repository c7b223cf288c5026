#!/usr/bin/env bash
# Plants each fault of a list in tests/mutants whose records name scripts
# (suite: scripts) in a copy of the committed tree, one at a time, and runs
# the scripts' own test there (tests/scripts/wine_run_test.sh): a fault that
# test lets through survived; one that makes it fail or run out of time
# (10 min) was caught. The records' original and replace are single
# lines; an original must stand exactly once in its file.
# Usage: plant.sh LIST [ID-PREFIX]
set -uo pipefail
list=$(realpath "$1") only=${2:-}
top=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/plant.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
git -C "$top" archive HEAD | tar -x -C "$tmp"

tried=0 killed=0 survived=0
plant() { # id file original replace
  local id=$1 file=$tmp/$2 saved=$tmp/.saved
  [ -z "$only" ] || [[ $id == "$only"* ]] || return 0
  tried=$((tried + 1))
  cp "$file" "$saved"
  if ! ORIG=$3 REPL=$4 perl -0pi -e '
      my $n = () = /\Q$ENV{ORIG}\E/g;
      die "stands $n times\n" if $n != 1;
      s/\Q$ENV{ORIG}\E/$ENV{REPL}/' "$file"; then
    echo "mutant $id does-not-apply $2"
    cp "$saved" "$file"
    return
  fi
  # A test that runs out of time has caught the fault, as with mutate.
  if timeout 600 bash "$tmp/tests/scripts/wine_run_test.sh" "$tmp" >"$tmp/.log-$id" 2>&1; then
    survived=$((survived + 1)); echo "mutant $id survived $2"
  else
    killed=$((killed + 1)); echo "mutant $id killed $2"
  fi
  cp "$saved" "$file"
}

id= suite= file= original= replace=
flush() {
  [ -n "$id" ] && [ "$suite" = scripts ] && plant "$id" "$file" "$original" "$replace"
  id= suite= file= original= replace=
}
while IFS= read -r line || [ -n "$line" ]; do
  case $line in
    '#'* | '') continue ;;
    'id: '*) flush; id=${line#id: } ;;
    'suite: '*) suite=${line#suite: } ;;
    'file: '*) file=${line#file: } ;;
    'original: '*) original=${line#original: } ;;
    'replace: '*) replace=${line#replace: } ;;
  esac
done <"$list"
flush
echo "mutants $tried $killed $survived"
[ $survived -eq 0 ]
