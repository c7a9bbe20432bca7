#!/usr/bin/env python3
"""Checks the flash algorithm image as a debugger will use it.

With the toolchain's readelf and nm: the sections the debugger looks for, the
entry points and records in them, nothing the debugger would have to relocate,
and, in the objects, that the code reaches data only through the static base
(every data reference is a pair of PC-relative literals, the object and
__static_base, whose difference is added to r9).
"""

import argparse
import re
import subprocess
import sys

ENTRY_POINTS = ("Init", "UnInit", "EraseChip", "EraseSector", "ProgramPage")
ROM_ENTRIES = (0x0800004D, 0x08000051, 0x08000055, 0x08000059,
               0x0800005D, 0x08000061, 0x08000065, 0x08000069)
FLASH_DEVICE_SIZE = 4256
BUFFER_SIZE = 2048

# Code relocations that keep the code position-independent: PC-relative
# branches and calls, and the static-base literal pairs.
CODE_RELOCS_OK = {"R_ARM_THM_CALL", "R_ARM_THM_JUMP24", "R_ARM_THM_JUMP19",
                  "R_ARM_THM_JUMP11", "R_ARM_THM_JUMP8", "R_ARM_NONE", "R_ARM_V4BX"}

failures = []
passes = []


def check(ok, what):
    print(("ok:   " if ok else "FAIL: ") + what)
    (passes if ok else failures).append(what)
    return ok


def run(tool, *args):
    return subprocess.run([tool, *args], check=True, capture_output=True, text=True).stdout


def sections(readelf, path):
    """[(index, name, type, addr, size, flags)] from readelf -S -W."""
    rows = []
    pattern = re.compile(r"^\s*\[\s*(\d+)\]\s+(\S+)\s+(\S+)\s+([0-9a-f]+)\s+[0-9a-f]+\s+"
                         r"([0-9a-f]+)\s+[0-9a-f]+\s+(\S*)\s+\d+\s+\d+\s+\d+\s*$")
    for line in run(readelf, "-S", "-W", path).splitlines():
        m = pattern.match(line)
        if m and m.group(3) != "NULL":
            rows.append((int(m.group(1)), m.group(2), m.group(3), int(m.group(4), 16),
                         int(m.group(5), 16), m.group(6) if m.group(6).isalpha() else ""))
    return rows


def symbols(readelf, path):
    """{name: (value, size, type, section index)} from readelf -s -W."""
    syms = {}
    for line in run(readelf, "-s", "-W", path).splitlines():
        f = line.split()
        if len(f) == 8 and f[0].endswith(":") and f[6].isdigit():
            syms[f[7]] = (int(f[1], 16), int(f[2], 0), f[3], int(f[6]))
    return syms


def nm_sizes(nm, path):
    sizes = {}
    for line in run(nm, "-S", "--defined-only", path).splitlines():
        f = line.split()
        if len(f) == 4:
            sizes[f[3]] = int(f[1], 16)
    return sizes


def section_words(readelf, path, index):
    words = []
    for line in run(readelf, "-x", str(index), path).splitlines():
        m = re.match(r"^\s*0x[0-9a-f]+\s+((?:[0-9a-f]{2,8}\s){1,4})", line)
        if m:
            for group in m.group(1).split():
                raw = bytes.fromhex(group)
                for i in range(0, len(raw) - 3, 4):
                    words.append(int.from_bytes(raw[i:i + 4], "little"))
    return words


def check_image(readelf, nm, image):
    header = run(readelf, "-h", image)
    check("EXEC" in header and "ARM" in header, "image is an ARM executable")

    secs = sections(readelf, image)
    alloc = [s for s in secs if "A" in s[5]]
    layout = [(s[1], s[2]) for s in alloc]
    check(layout == [("PrgCode", "PROGBITS"), ("PrgData", "PROGBITS"),
                     ("PrgData", "NOBITS"), ("DevDscr", "PROGBITS")],
          f"loadable sections are PrgCode, PrgData, PrgData (no contents), DevDscr: {layout}")
    if len(alloc) != 4:
        return
    code, data, zero, dscr = alloc
    check("X" in code[5] and "W" not in code[5], "PrgCode is code")
    check(0 <= data[3] - (code[3] + code[4]) < 4, "PrgData follows PrgCode")
    check(zero[3] == data[3] + data[4], "the uninitialised PrgData follows the initialised one")
    banned = [s[1] for s in secs if s[1] in (".got", ".got.plt", ".dynamic", ".dynsym", ".interp",
                                                ".init_array", ".fini_array", ".data", ".bss",
                                                ".text", ".rodata")
              or s[1].startswith((".rel", ".rela"))]
    check(not banned, f"no GOT, dynamic, relocation or stray code/data sections: {banned}")
    check("There are no relocations in this file." in run(readelf, "-r", image),
          "no relocations in the image")
    check("There is no dynamic section" in run(readelf, "-d", image), "no dynamic section")

    syms = symbols(readelf, image)
    sizes = nm_sizes(nm, image)
    for name in ENTRY_POINTS:
        s = syms.get(name)
        check(s is not None and s[2] == "FUNC" and s[3] == code[0] and s[0] & 1,
              f"{name} is a Thumb function in PrgCode")
    table = syms.get("g_mv_hal_flash")
    check(table is not None and table[3] == data[0] and table[0] == data[3]
          and sizes.get("g_mv_hal_flash") == 32,
          "g_mv_hal_flash (32 bytes) opens PrgData")
    base = syms.get("__static_base")
    check(base is not None and base[0] == data[3], "__static_base is the start of PrgData")
    buf = syms.get("g_aligned_buffer")
    check(buf is not None and buf[3] == zero[0] and buf[0] % 4 == 0
          and sizes.get("g_aligned_buffer") == BUFFER_SIZE,
          "g_aligned_buffer (2048 bytes, word-aligned) is in PrgData without contents")
    dev = syms.get("FlashDevice")
    check(dev is not None and dev[3] == dscr[0] and sizes.get("FlashDevice") == FLASH_DEVICE_SIZE,
          "FlashDevice (4256 bytes) is in DevDscr")
    words = section_words(readelf, image, data[0])
    check(tuple(words[:8]) == ROM_ENTRIES,
          "g_mv_hal_flash holds the eight boot-ROM entries: "
          + " ".join(f"{w:08x}" for w in words[:8]))


def relocations(readelf, path):
    """{section name: [(offset, type, symbol)]} from readelf -r -W."""
    result = {}
    current = None
    for line in run(readelf, "-r", "-W", path).splitlines():
        m = re.match(r"^Relocation section '\.rela?(.*)' at offset", line)
        if m:
            current = result.setdefault(m.group(1), [])
            continue
        f = line.split()
        if current is not None and len(f) >= 3 and f[2].startswith("R_ARM_"):
            current.append((int(f[0], 16), f[2], f[4] if len(f) >= 5 else ""))
    return result


def check_objects(readelf, objects):
    for obj in objects:
        name = obj.rsplit("/", 1)[-1]
        relocs = relocations(readelf, obj)
        for section, entries in relocs.items():
            if section.startswith((".debug", ".ARM.exidx")):
                continue
            if section.startswith(("PrgData", "DevDscr", ".data", ".rodata")):
                check(not entries, f"{name}: no address in {section} needs fixing: {entries}")
                continue
            bad = [e for e in entries if e[1] not in CODE_RELOCS_OK and e[1] != "R_ARM_REL32"]
            check(not bad, f"{name}: {section} has no absolute or GOT relocations: {bad}")
            by_offset = {off: (kind, sym) for off, kind, sym in entries}
            unpaired = [e for e in entries if e[1] == "R_ARM_REL32" and e[2] != "__static_base"
                        and by_offset.get(e[0] + 4) != ("R_ARM_REL32", "__static_base")]
            check(not unpaired,
                  f"{name}: {section} reaches data only relative to __static_base: {unpaired}")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--readelf", required=True)
    parser.add_argument("--nm", required=True)
    parser.add_argument("--image", required=True)
    parser.add_argument("--objects", nargs="+", required=True)
    args = parser.parse_args()

    check_image(args.readelf, args.nm, args.image)
    check_objects(args.readelf, args.objects)
    print(f"image checks: {len(passes)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
