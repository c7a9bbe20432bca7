#!/usr/bin/env python3
"""Flat instruction profile of the Opus encoder on the emulated Cortex-M4F.

    bench/audio_codec/profile_bench.py [arm build directory] [--top N]

Runs the benchmark image under qemu with its translation and execution log
(-d in_asm,exec,nochain) streamed through a pipe, and counts the
instructions every executed translation block holds, per function, while
audio_enc_encode_frame runs (from its entry until control is back in the
benchmark's loop). The total per frame comes within a few hundred
instructions of run_bench.sh's (whose clock ticks every 40 instructions; the
profile also counts whole translation blocks around the call). A tool for
finding where the time goes; it asserts nothing.
"""
import argparse
import collections
import os
import re
import subprocess
import sys
import tempfile

ENTRY = "audio_enc_encode_frame"
# The benchmark's loop that calls the encoder (inlined into main at -Os).
CALLERS = ("benchOpus", "main")
# Functions only the benchmark's signal generator runs (the large-argument
# reduction of sinf), left out of the log: they take far more instructions
# than the encoder itself and would only slow the run.
NOT_LOGGED = ("speechLikeFloat", "__kernel_rem_pio2f", "scalbnf")

IN_RE = re.compile(r"^IN: ?(.*)$")
INSN_RE = re.compile(r"^0x[0-9a-f]+:\s")
TRACE_RE = re.compile(r"^Trace \d+: (0x[0-9a-f]+) \[[0-9a-f]+/([0-9a-f]+)/[0-9a-f]+/[0-9a-f]+\] ?(.*)$")


def logged_ranges(image):
    """-dfilter ranges covering all code but the NOT_LOGGED functions."""
    nm = subprocess.run(["arm-none-eabi-nm", "-S", image], check=True,
                        capture_output=True, text=True).stdout
    holes = []
    for line in nm.splitlines():
        parts = line.split()
        if len(parts) == 4 and any(n in parts[3] for n in NOT_LOGGED):
            start = int(parts[0], 16) & ~1
            holes.append((start, start + int(parts[1], 16)))
    ranges, at = [], 0
    for start, end in sorted(holes):
        if start > at:
            ranges.append(f"0x{at:x}..0x{start - 1:x}")
        at = max(at, end)
    ranges.append(f"0x{at:x}..0xffffffff")
    return ",".join(ranges)


def main():
    repo = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    ap = argparse.ArgumentParser()
    ap.add_argument("build_dir", nargs="?", default=os.path.join(repo, "build", "arm"))
    ap.add_argument("--top", type=int, default=40)
    args = ap.parse_args()
    image = os.path.join(args.build_dir, "bench", "audio_codec", "audio_codec_bench.elf")
    if not os.path.isfile(image):
        sys.exit(f"profile_bench: {image} not found; build the arm preset first")

    dfilter = logged_ranges(image)
    with tempfile.TemporaryDirectory() as tmp:
        fifo = os.path.join(tmp, "qemu.log")
        os.mkfifo(fifo)
        qemu = subprocess.Popen(
            ["qemu-system-arm", "-M", "mps2-an386", "-nographic", "-monitor", "none",
             "-serial", "null", "-no-reboot", "-icount", "shift=0,align=off,sleep=off",
             "-semihosting-config", "enable=on,target=native", "-kernel", image,
             "-d", "in_asm,exec,nochain", "-dfilter", dfilter, "-D", fifo],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        per_function = collections.Counter()
        tb_size = {}  # host code address of a translation -> guest instructions
        pending = 0
        counting = False
        frames = 0
        with open(fifo, "r", errors="replace") as log:
            for line in log:
                if line.startswith("Trace"):
                    m = TRACE_RE.match(line)
                    if not m:
                        continue
                    host, name = m.group(1), m.group(3).strip()
                    if pending:
                        tb_size[host] = pending
                        pending = 0
                    if not counting and name == ENTRY:
                        counting = True
                        frames += 1
                    elif counting and any(c in name for c in CALLERS):
                        counting = False
                    if counting:
                        per_function[name or "?"] += tb_size.get(host, 0)
                elif INSN_RE.match(line):
                    pending += 1
                elif line.startswith("IN:"):
                    pending = 0
        out, _ = qemu.communicate()

    sys.stdout.write(out)
    total = sum(per_function.values())
    if not frames:
        sys.exit("profile_bench: the encoder never ran")
    print(f"\nprofile over {frames} frames: {total // frames} instructions per frame")
    print(f"{'function':40s} {'per frame':>10s} {'share':>7s}")
    for name, count in per_function.most_common(args.top):
        print(f"{name[:40]:40s} {count // frames:10d} {100.0 * count / total:6.1f}%")


if __name__ == "__main__":
    main()
