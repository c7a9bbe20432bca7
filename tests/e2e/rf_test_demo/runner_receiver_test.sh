#!/usr/bin/env bash
# The rf_test_demo runner with its receiver scenario: the rows' texts, the
# DTM peer transmitting on channel 0, and LE Test End's count in the HCI log.
#   runner_receiver_test.sh <rf_test_demo runner> <scenario file>
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../support/expect_in_output.sh"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
out=$("$1" --time=8s --scenario="$2" --hci-log="$log" 2>&1)
expect_in_output "$out" \
  'TX power is set to +6.2 dBm (max) ' \
  'Continuous Wave on Channel 2480 MHz' \
  'Continuous Modulation on Channel 2480 MHz' \
  'sim: dtm peer transmitting on channel 0' \
  'Receiver Test on Channel 2402 MHz' \
  'Receiver Test on Channel 2440 MHz'
if command -v btmon > /dev/null; then
  decoded=$(btmon -r "$log" 2>&1)
  expect_in_output "$decoded" 'LE Receiver Test' 'Number of packets: [1-9][0-9]*'
fi
