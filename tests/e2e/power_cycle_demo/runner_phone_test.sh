#!/usr/bin/env bash
# The power_cycle_demo runner with its phone scenario: the link is closed,
# the EM9304 goes off and on, and the phone connects again and reads.
#   runner_phone_test.sh <power_cycle_demo runner> <scenario file>
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../support/expect_in_output.sh"
out=$("$1" --time=12s --phone --scenario="$2" 2>&1)
expect_in_output "$out" \
  'Orvane2 Dozara Power Cycle Example' \
  'sim: phone link up' \
  'sim: phone link down' \
  'Power off em9304' \
  'Power on em9304' \
  'sim: phone a read of handle 19 done at [0-9.]* s, value'
