#!/bin/sh
# Runs a developer tool and checks how it ends:
#
#   expect_run.sh CODE STREAM PATTERN COMMAND...
#
# passes when COMMAND exits with CODE and the first line of STREAM (stdout or
# stderr) matches the extended regular expression PATTERN; stderr must hold
# exactly that one line. A sanitizer report or a
# crash fails: it exits otherwise or writes more than one line.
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
if [ "$stream" = stdout ]; then text=$out; else text=$err; fi
errors=$(wc -l <"$err")
if [ "$stream" = stderr ] && [ "$errors" -ne 1 ]; then fail "$errors lines on stderr, expected one"; fi
head -n 1 "$text" | grep -Eq -- "$pattern" || fail "$stream does not match: $pattern"
echo "ok: exit $got, $(head -n 1 "$text")"
