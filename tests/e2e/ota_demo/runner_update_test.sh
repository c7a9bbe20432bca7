#!/usr/bin/env bash
# ota_server_demo's runner with a scenario, from the directory of the OTA
# images' runners (where the scenario finds the update file): the runner of
# ota_server_demo hands the board to ota_blinky_demo's at the reset. The
# lines the scenario must produce come after the file names, in order; the
# flash at 0x8000 must then hold ota_blinky_demo's stand-in.
#   runner_update_test.sh <ota_server_demo runner> <scenario> <flash file> <time> <line>...
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../support/expect_in_output.sh"
runner=$1 scenario=$2 flash=$3 time=$4
shift 4
rm -f "$flash"
out=$("$runner" --time="$time" --phone --led --flash-file="$flash" --scenario="$scenario" 2>&1)
expect_in_output "$out" "$@"
# In the order given.
rest=$out
for line in "$@"; do
  if ! rest=$(grep -A100000 -m1 -- "$line" <<<"$rest" | tail -n +2); then
    echo "out of order: $line" >&2
    echo "$out" >&2
    exit 1
  fi
done
standin=$(dirname "$runner")/../ota_blinky_demo/ota_blinky_demo.standin.bin
if ! cmp -n "$(stat -c %s "$standin")" -i 0x8000:0 "$flash" "$standin"; then
  echo "the flash at 0x8000 is not ota_blinky_demo's stand-in" >&2
  exit 1
fi
rm -f "$flash"
