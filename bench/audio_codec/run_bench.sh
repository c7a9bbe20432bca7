#!/usr/bin/env bash
# Runs the voice encoder benchmark on the emulated Cortex-M4F and prints the
# instructions per encoded frame.
#
#   bench/audio_codec/run_bench.sh [arm build directory]
#
# The image (audio_codec_bench.elf) comes from the arm preset's build, e.g.
#   cmake --preset arm -B build/arm-bench && cmake --build build/arm-bench
# qemu runs with -icount shift=0: the virtual clock advances exactly one
# nanosecond per executed instruction, and the image reads it through
# SysTick. This is a measurement, not a test; it always exits 0 when the
# image ran to its end.
set -euo pipefail

case "${1-}" in
  -h | --help)
    echo "usage: bench/audio_codec/run_bench.sh [<arm build directory>]"
    echo "Runs the voice encoder benchmark image on the emulated Cortex-M4F and prints the"
    echo "instructions per encoded frame (default directory: build/arm-bench)."
    exit 0
    ;;
  -*)
    echo "run_bench: unknown option $1 (see --help)" >&2
    exit 2
    ;;
esac
if [ $# -gt 1 ]; then
  echo "run_bench: unexpected argument $2 (see --help)" >&2
  exit 2
fi

repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build_dir=${1:-"$repo_root/build/arm-bench"}
image="$build_dir/bench/audio_codec/audio_codec_bench.elf"

if [ ! -f "$image" ]; then
  echo "run_bench: $image not found; build the arm preset into $build_dir first" >&2
  exit 1
fi

exec qemu-system-arm -M mps2-an386 -nographic -monitor none -serial null -no-reboot \
  -icount shift=0,align=off,sleep=off \
  -semihosting-config enable=on,target=native \
  -kernel "$image"
