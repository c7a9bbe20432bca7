#!/usr/bin/env bash
# The txpower_demo runner with its DTM scenario: the power button twice, then
# the DTM toggle while the DTM peer listens on channel 0; the HCI log decodes.
#   runner_dtm_test.sh <txpower_demo runner> <scenario file>
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../support/expect_in_output.sh"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
out=$("$1" --time=9s --scenario="$2" --hci-log="$log" 2>&1)
expect_in_output "$out" \
  'Current Tx Power is +6.2 dBm' \
  'Current Tx Power is +4.6 dBm' \
  'sim: dtm peer receiving on channel 0' \
  'Transmitter test started' \
  'Transmitter test ended' \
  'sim: dtm peer test ended at 8.000 s: [1-9][0-9]* packets received on channel 0'
if command -v btmon > /dev/null; then
  decoded=$(btmon -r "$log" 2>&1)
  expect_in_output "$decoded" 'LE Transmitter Test' 'LE Test End' 'Number of packets: 0'
fi
