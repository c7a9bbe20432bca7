#!/usr/bin/env python3
"""Flash the voice encoder takes in the benchmark image.

    bench/audio_codec/codec_flash.py [arm build directory]

Reads the image's link map (written with -Wl,--cref) and adds up the code,
read-only data and initialised data kept in the image from the codec's own
libraries (libopus, the Opus front end, the encoder API) and from the
run-time library members they need: the math library, compiler helpers and C
library routines reached from the codec's objects through the cross-reference
table. The benchmark's own code (signal generator, semihosting, start-up)
and what only it needs are left out.
"""
import collections
import os
import re
import sys

CODEC_ARCHIVES = ("libsdk_opus.a", "liboct_opus_encoder.a", "libvoice_enc.a")
FLASH_SECTIONS = (".text", ".rodata", ".data")
SECTION_RE = re.compile(r"^ (\.\S+)?\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")


def parse(map_path):
    text = open(map_path).read()
    layout = text[text.index("Linker script and memory map"):]
    cref = text[text.index("Cross Reference Table"):]
    sizes = collections.Counter()
    pending = None
    for line in layout.splitlines():
        if line.startswith(" .") and len(line.split()) == 1:
            pending = line.strip()  # long section name, values on the next line
            continue
        m = SECTION_RE.match(line)
        if m:
            name = m.group(1) or pending
            pending = None
            if name and name.startswith(FLASH_SECTIONS) and int(m.group(2), 16) != 0:
                sizes[m.group(4).strip()] += int(m.group(3), 16)
        else:
            pending = None
    definer, refs = {}, collections.defaultdict(set)
    symbol = None
    for line in cref.splitlines()[3:]:
        if not line.strip():
            continue
        if not line.startswith(" "):
            parts = line.split(None, 1)
            if len(parts) < 2:
                continue
            symbol, f = parts[0], parts[1].strip()
            definer[symbol] = f
        elif symbol:
            refs[line.strip()].add(symbol)
    return sizes, definer, refs


def main():
    repo = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(repo, "build", "arm")
    map_path = os.path.join(build, "bench", "audio_codec", "audio_codec_bench.map")
    if not os.path.isfile(map_path):
        sys.exit(f"codec_flash: {map_path} not found; build the arm preset first")
    sizes, definer, refs = parse(map_path)
    todo = [f for f in sizes if any(a + "(" in f for a in CODEC_ARCHIVES)]
    todo += [f for f in refs if any(a + "(" in f for a in CODEC_ARCHIVES)]
    seen = set()
    while todo:
        f = todo.pop()
        if f in seen:
            continue
        seen.add(f)
        # Only library members: the benchmark's own objects (start-up,
        # semihosting) are never part of the codec.
        todo.extend(definer[s] for s in refs.get(f, ()) if ".a(" in definer.get(s, ""))
    own = sum(sizes[f] for f in seen if any(a + "(" in f for a in CODEC_ARCHIVES))
    runtime = sum(sizes[f] for f in seen) - own
    print(f"codec flash: {own + runtime} bytes ({own} codec, {runtime} run-time library)")


if __name__ == "__main__":
    main()
