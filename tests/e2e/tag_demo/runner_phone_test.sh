#!/usr/bin/env bash
# The tag_demo runner with its phone scenario (the one tools/demo runs):
# the phone connects and pairs, its mild alert reaches the tag, and the
# tag's button makes the phone alert high.
#   runner_phone_test.sh <tag_demo runner> <scenario file>
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../support/expect_in_output.sh"
out=$("$1" --time=14s --phone --scenario="$2" 2>&1)
expect_in_output "$out" \
  '>>> Pairing completed successfully <<<' \
  'sim: phone pairing succeeded' \
  '>>> Low alert <<<' \
  'Got Button 0 Press' \
  'sim: phone received a write command of handle 0x[0-9A-F]*: 02 at [0-9.]* s (its alert level)' \
  'sim: phone link down'
