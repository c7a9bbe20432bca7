#!/usr/bin/env bash
# The tag_demo runner with its phone scenario (the one tools/demo runs):
# the phone connects and pairs, its mild alert reaches the tag, and the
# tag's button makes the phone alert high.
#   runner_phone_test.sh <tag_demo runner> <scenario file>
set -euo pipefail
out=$("$1" --time=14s --phone --scenario="$2" 2>&1)
status=0
for expected in \
  '>>> Pairing completed successfully <<<' \
  'sim: phone pairing succeeded' \
  '>>> Low alert <<<' \
  'Got Button 0 Press' \
  'sim: phone received a write command of handle 0x[0-9A-F]*: 02 at [0-9.]* s (its alert level)' \
  'sim: phone link down'; do
  if ! grep -q -- "$expected" <<<"$out"; then
    echo "missing: $expected" >&2
    status=1
  fi
done
if [[ $status -ne 0 ]]; then
  echo "$out" >&2
fi
exit $status
