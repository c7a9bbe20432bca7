#!/usr/bin/env bash
# check_command_line.sh <program> <expected message> <bad argument>...
#
# Checks a program's command line as every executable of the SDK has it:
# --help prints one usage text on stdout, nothing on stderr, and exits 0;
# the bad arguments exit 2 with the message on stderr and nothing on stdout.
set -u
program=$1
expected=$2
shift 2
name=$(basename "$program")
err=$(mktemp)
trap 'rm -f "$err"' EXIT
fail() {
  echo "FAIL: $name: $*"
  exit 1
}

out=$("$program" --help 2>"$err")
status=$?
[ "$status" -eq 0 ] || fail "--help exited $status"
[ -s "$err" ] && fail "--help wrote to stderr: $(cat "$err")"
case "$out" in
  "usage: $name "* | "usage: $program "*) ;;
  *) fail "--help printed no usage text first: $out" ;;
esac
[ "$(grep -c '^usage:' <<<"$out")" -eq 1 ] || fail "--help printed more than one usage text"

out=$("$program" "$@" 2>"$err")
status=$?
[ "$status" -eq 2 ] || fail "$* exited $status, not 2"
[ -z "$out" ] || fail "$* wrote to stdout: $out"
grep -qF -- "$expected" "$err" || fail "$*: stderr lacks \"$expected\": $(cat "$err")"
echo "ok: $name --help, and $* refused with \"$expected\""
