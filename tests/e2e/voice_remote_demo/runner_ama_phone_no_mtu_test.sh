#!/usr/bin/env bash
# The voice_remote_demo runner with an accessory-protocol phone that never
# exchanges the ATT MTU itself: the remote asks for 247 as the link opens,
# so the speech request and the whole clip (mSBC, button 0) go through.
#   runner_ama_phone_no_mtu_test.sh <voice_remote_demo runner>
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../support/expect_in_output.sh"
out=$("$1" --time=10s --ama-phone=android --ama-phone-no-mtu --press=0@5s 2>&1)
expect_in_output "$out" \
  'ama-phone: paired, MTU 247, notifications on' \
  'ama-phone: speech request, dialog 0, mSBC' \
  'ama-phone: dialog 0, mSBC: 357 frames (0 bad), SNR 2[0-9]\.[0-9] dB'
if grep -q 'cnf status = ' <<<"$out"; then
  echo "a notification was refused:" >&2
  grep 'cnf status = ' <<<"$out" >&2
  exit 1
fi
