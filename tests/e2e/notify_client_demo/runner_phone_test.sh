#!/usr/bin/env bash
# The notify_client_demo runner with its phone scenario: the phone connects
# and pairs, the image subscribes, and the phone's notifications, answered
# in small pieces, are printed; the modification before the request shows.
#   runner_phone_test.sh <notify_client_demo runner> <scenario file>
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../support/expect_in_output.sh"
out=$("$1" --time=14s --phone --scenario="$2" 2>&1)
expect_in_output "$out" \
  'sim: phone pairing succeeded' \
  'Finished Disc CFG.' \
  'sim: phone received a write of handle 0x[0-9A-F]*: 00 07 00 00 00 00 01 00 01 02 00 01 03 00 01 04 05 06 07 at [0-9.]* s (its notification control point)' \
  '\* UID             = 7' \
  '\* Title           = Alice' \
  '\* Message         = See you at noon' \
  '\* UID             = 8' \
  '\* Event ID        = Modified' \
  '\* Message         = Please find the corrected one attached' \
  'Nofity removed, category_id = 4' \
  'sim: phone link down'
