#!/bin/sh
# Runs a developer tool and checks how it ends:
#
#   expect_run.sh CODE STREAM PATTERN COMMAND...
#
# passes when COMMAND exits with CODE and the output matches the extended
# regular expression PATTERN: for stderr, its one line (it must hold exactly
# one); for stdout, the whole of it with its lines joined by spaces, and then
# stderr must be empty. A sanitizer report or a crash fails: it exits
# otherwise or writes more.
set -u
code=$1 stream=$2 pattern=$3
shift 3
command="$*"
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
"$@" >"$out" 2>"$err"
got=$?
fail() {
  echo "FAIL: $*"
  echo "--- command: $command"
  echo "--- stdout:"; cat "$out"
  echo "--- stderr:"; cat "$err"
  exit 1
}
[ "$got" -eq "$code" ] || fail "exit code $got, expected $code"
errors=$(wc -l <"$err")
if [ "$stream" = stdout ]; then
  [ "$errors" -eq 0 ] || fail "$errors lines on stderr, expected none"
  printf '%s\n' "$(tr '\n' ' ' <"$out")" | grep -Eq -- "$pattern" || fail "stdout does not match: $pattern"
  echo "ok: exit $got, $(head -n 1 "$out")"
else
  [ "$errors" -eq 1 ] || fail "$errors lines on stderr, expected one"
  grep -Eq -- "$pattern" "$err" || fail "stderr does not match: $pattern"
  echo "ok: exit $got, $(cat "$err")"
fi
