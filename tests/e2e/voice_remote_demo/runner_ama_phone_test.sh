#!/usr/bin/env bash
# The voice_remote_demo runner with its accessory-protocol phone (as
# tools/demo runs it): the phone pairs and subscribes, button 1 streams the
# clip as Opus, button 0 as mSBC, and the phone's report decodes every frame.
#   runner_ama_phone_test.sh <voice_remote_demo runner>
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../support/expect_in_output.sh"
out=$("$1" --time=16s --ama-phone=ios --press=1@5s --press=0@10s 2>&1)
expect_in_output "$out" \
  'ama-phone: paired, MTU 247, notifications on' \
  '\[AMA\] Platform : 1 Name : Phone' \
  'ama-phone: speech request, dialog 0, Opus 32 kbit/s' \
  'ama-phone: speech request, dialog 1, mSBC' \
  'ama-phone: dialog 0, Opus 32 kbit/s: 134 frames (0 bad), SNR 1[2-9]\.[0-9] dB' \
  'ama-phone: dialog 1, mSBC: 357 frames (0 bad), SNR 2[0-9]\.[0-9] dB'
