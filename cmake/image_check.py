#!/usr/bin/env python3
"""Checks a linked firmware image and writes its size report.

Reads the ELF file itself (no toolchain needed) and checks what the core and
the boot loaders rely on:

  - the vector table symbol sits at the link base and has the expected size;
  - word 0 of the image is the initial stack pointer: 8-byte aligned, inside
    RAM, and the top of the main stack array, which comes first in RAM;
  - word 1, the reset vector, is a Thumb address inside the image's code;
  - everything the image loads lies between the link base and the end of the
    chip's flash, and everything it allocates in RAM fits the chip's RAM;
  - the .bin and .hex files, when given, start with the same two words at the
    link base.

Exit status 0 when every check passes. With --expect-fail REGEX the sense is
reversed: the run passes only when a check fails with a message matching
REGEX (used to test the checks themselves on deliberately wrong input).
"""

import argparse
import re
import struct
import sys

PT_LOAD = 1
PF_X = 1
SHT_SYMTAB = 2
SHT_NOBITS = 8
SHF_ALLOC = 0x2
EM_ARM = 40


class CheckError(Exception):
    pass


class Elf:
    """The parts of a little-endian ELF32 file the checks need."""

    def __init__(self, data):
        self.data = data
        if len(data) < 52 or data[:4] != b"\x7fELF":
            raise CheckError("not an ELF file")
        if data[4] != 1 or data[5] != 1:
            raise CheckError("not a 32-bit little-endian ELF file")
        (self.type, self.machine, _, self.entry, phoff, shoff, _, _, phentsize, phnum, shentsize, shnum,
         shstrndx) = struct.unpack_from("<HHIIIIIHHHHHH", data, 16)
        if self.machine != EM_ARM:
            raise CheckError("not an ARM image (machine %d)" % self.machine)
        self.segments = []
        for i in range(phnum):
            off = phoff + i * phentsize
            self._need(off, 32)
            p_type, p_offset, p_vaddr, p_paddr, p_filesz, p_memsz, p_flags, _ = struct.unpack_from(
                "<IIIIIIII", data, off)
            self.segments.append(dict(type=p_type, offset=p_offset, vaddr=p_vaddr, paddr=p_paddr,
                                      filesz=p_filesz, memsz=p_memsz, flags=p_flags))
        self.sections = []
        for i in range(shnum):
            off = shoff + i * shentsize
            self._need(off, 40)
            name, s_type, flags, addr, offset, size, link, _, _, entsize = struct.unpack_from(
                "<IIIIIIIIII", data, off)
            self.sections.append(dict(name_off=name, type=s_type, flags=flags, addr=addr, offset=offset,
                                      size=size, link=link, entsize=entsize))
        if self.sections and shstrndx < len(self.sections):
            names = self.sections[shstrndx]
            for s in self.sections:
                s["name"] = self._string(names["offset"], s["name_off"])
        self.symbols = {}
        for s in self.sections:
            if s["type"] != SHT_SYMTAB or s["entsize"] == 0:
                continue
            strtab = self.sections[s["link"]]
            for k in range(s["size"] // s["entsize"]):
                off = s["offset"] + k * s["entsize"]
                self._need(off, 16)
                st_name, st_value, st_size, _, _, _ = struct.unpack_from("<IIIBBH", data, off)
                if st_name:
                    self.symbols.setdefault(self._string(strtab["offset"], st_name), (st_value, st_size))

    def _need(self, off, size):
        if off + size > len(self.data):
            raise CheckError("truncated ELF file")

    def _string(self, base, off):
        end = self.data.find(b"\0", base + off)
        if end < 0:
            raise CheckError("truncated ELF string table")
        return self.data[base + off:end].decode("ascii", "replace")

    def loaded(self):
        """PT_LOAD segments that carry bytes, by load address."""
        return [p for p in self.segments if p["type"] == PT_LOAD and p["filesz"] > 0]

    def read_load(self, addr, size):
        """Bytes the image loads at `addr`, or None."""
        for p in self.loaded():
            if p["paddr"] <= addr and addr + size <= p["paddr"] + p["filesz"]:
                start = p["offset"] + addr - p["paddr"]
                return self.data[start:start + size]
        return None


def parse_int(text):
    text = text.strip().upper().replace("_", "")
    scale = 1
    if text.endswith("K"):
        text, scale = text[:-1], 1024
    elif text.endswith("M"):
        text, scale = text[:-1], 1024 * 1024
    return int(text, 0) * scale


def read_hex(path):
    """Intel HEX records to {address: byte}."""
    memory = {}
    upper = 0
    with open(path) as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line:
                continue
            if not line.startswith(":"):
                raise CheckError("%s:%d: not an Intel HEX record" % (path, number))
            raw = bytes.fromhex(line[1:])
            if len(raw) < 5 or len(raw) != raw[0] + 5 or sum(raw) & 0xFF:
                raise CheckError("%s:%d: bad record length or checksum" % (path, number))
            count, addr, kind = raw[0], (raw[1] << 8) | raw[2], raw[3]
            payload = raw[4:4 + count]
            if kind == 0:
                for i, b in enumerate(payload):
                    memory[upper + addr + i] = b
            elif kind == 2:
                upper = int.from_bytes(payload, "big") << 4
            elif kind == 4:
                upper = int.from_bytes(payload, "big") << 16
    return memory


def check(args, elf):
    """Runs every check; returns the size report lines."""
    base = args.link_base
    flash_end = args.flash_size
    ram_lo, ram_hi = args.ram_base, args.ram_base + args.ram_size

    # Vector table at the link base.
    if args.vector_symbol not in elf.symbols:
        raise CheckError("vector table: no symbol %s" % args.vector_symbol)
    vt_addr, vt_size = elf.symbols[args.vector_symbol]
    if vt_addr != base:
        raise CheckError("vector table: %s is at 0x%08X, not at the link base 0x%08X" %
                         (args.vector_symbol, vt_addr, base))
    if vt_size != 4 * args.vector_words:
        raise CheckError("vector table: %s has %d bytes, not %d words" %
                         (args.vector_symbol, vt_size, args.vector_words))
    head = elf.read_load(base, 8)
    if head is None:
        raise CheckError("vector table: the image loads nothing at the link base 0x%08X" % base)
    word0, word1 = struct.unpack("<II", head)

    # Word 0: the initial main stack pointer.
    if word0 % 8 != 0:
        raise CheckError("stack pointer: word 0 (0x%08X) is not 8-byte aligned" % word0)
    if not ram_lo < word0 <= ram_hi:
        raise CheckError("stack pointer: word 0 (0x%08X) is not in RAM 0x%08X..0x%08X" % (word0, ram_lo, ram_hi))
    stack_bytes = None
    if args.stack_symbol:
        if args.stack_symbol not in elf.symbols:
            raise CheckError("stack pointer: no symbol %s" % args.stack_symbol)
        st_addr, st_size = elf.symbols[args.stack_symbol]
        if st_addr != ram_lo:
            raise CheckError("stack pointer: %s is at 0x%08X, not first in RAM (0x%08X)" %
                             (args.stack_symbol, st_addr, ram_lo))
        if word0 != st_addr + st_size:
            raise CheckError("stack pointer: word 0 (0x%08X) is not the top of %s (0x%08X)" %
                             (word0, args.stack_symbol, st_addr + st_size))
        if args.stack_bytes is not None and st_size != args.stack_bytes:
            raise CheckError("stack pointer: %s has %d bytes, not %d" % (args.stack_symbol, st_size, args.stack_bytes))
        stack_bytes = st_size

    # Loaded bytes: from the link base to the end of flash.
    loaded = elf.loaded()
    lowest = min(p["paddr"] for p in loaded)
    highest = max(p["paddr"] + p["filesz"] for p in loaded)
    if lowest < base:
        raise CheckError("flash: the image loads bytes at 0x%08X, below the link base 0x%08X" % (lowest, base))
    if highest > flash_end:
        raise CheckError("flash: the image ends at 0x%08X, beyond the end of flash 0x%08X (%d bytes too many)" %
                         (highest, flash_end, highest - flash_end))

    # Word 1: the reset vector, a Thumb address inside the image's code.
    if word1 & 1 == 0:
        raise CheckError("reset vector: word 1 (0x%08X) is not a Thumb address" % word1)
    target = word1 & ~1
    in_code = any(p["flags"] & PF_X and p["paddr"] <= target < p["paddr"] + p["filesz"] for p in loaded)
    if not base <= target < highest or not in_code:
        raise CheckError("reset vector: word 1 (0x%08X) is not inside the image's code (0x%08X..0x%08X)" %
                         (word1, base, highest))

    # RAM: everything allocated there fits; nothing is allocated elsewhere.
    ram_top = ram_lo
    ram_parts = {}
    for s in elf.sections:
        if not s["flags"] & SHF_ALLOC or s["size"] == 0:
            continue
        lo, hi = s["addr"], s["addr"] + s["size"]
        if ram_lo <= lo < ram_hi or ram_lo < hi <= ram_hi:
            if hi > ram_hi:
                raise CheckError("RAM: %s ends at 0x%08X, beyond the end of RAM 0x%08X (%d bytes too many)" %
                                 (s.get("name", "?"), hi, ram_hi, hi - ram_hi))
            ram_top = max(ram_top, hi)
            ram_parts[s.get("name", "?")] = s["size"]
        elif not (base <= lo and hi <= flash_end):
            raise CheckError("memory: %s (0x%08X..0x%08X) is neither in flash nor in RAM" %
                             (s.get("name", "?"), lo, hi))

    # The flashable files carry the same image.
    if args.bin:
        with open(args.bin, "rb") as f:
            binary = f.read()
        if len(binary) != highest - base:
            raise CheckError("bin: %d bytes, expected %d (link base to the end of the image)" %
                             (len(binary), highest - base))
        if binary[:8] != head:
            raise CheckError("bin: does not start with the stack pointer and reset vector")
    if args.hex:
        memory = read_hex(args.hex)
        if not memory or min(memory) != base:
            raise CheckError("hex: does not start at the link base 0x%08X" % base)
        if bytes(memory.get(base + i, 0xFF) for i in range(8)) != head:
            raise CheckError("hex: does not carry the stack pointer and reset vector at the link base")

    flash_used = highest - base
    flash_room = flash_end - base
    ram_used = ram_top - ram_lo
    report = [
        "image %s" % args.name,
        "  link base 0x%08X, initial stack pointer 0x%08X, reset vector 0x%08X" % (base, word0, word1),
        "  flash %8d of %8d bytes (%5.1f%%)" % (flash_used, flash_room, 100.0 * flash_used / flash_room),
        "  RAM   %8d of %8d bytes (%5.1f%%)%s" % (ram_used, args.ram_size, 100.0 * ram_used / args.ram_size,
                                                 ", main stack %d" % stack_bytes if stack_bytes else ""),
    ]
    for name in sorted(ram_parts, key=lambda n: -ram_parts[n]):
        report.append("        %-14s %8d" % (name, ram_parts[name]))
    return report


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--elf", required=True)
    ap.add_argument("--bin")
    ap.add_argument("--hex")
    ap.add_argument("--name")
    ap.add_argument("--link-base", type=parse_int, required=True)
    ap.add_argument("--flash-size", type=parse_int, required=True, help="end of the chip's flash (from 0)")
    ap.add_argument("--ram-base", type=parse_int, required=True)
    ap.add_argument("--ram-size", type=parse_int, required=True)
    ap.add_argument("--vector-symbol", default="__vector_table")
    ap.add_argument("--vector-words", type=int, default=48)
    ap.add_argument("--stack-symbol", default="pui32Stack", help="empty: do not check the stack array")
    ap.add_argument("--stack-bytes", type=parse_int)
    ap.add_argument("--size-report", help="write the size report to this file")
    ap.add_argument("--expect-fail", help="pass only if a check fails with a message matching this")
    args = ap.parse_args(argv)
    args.name = args.name or args.elf

    try:
        with open(args.elf, "rb") as f:
            elf = Elf(f.read())
        report = check(args, elf)
    except (CheckError, OSError) as e:
        message = str(e)
        if args.expect_fail:
            if re.search(args.expect_fail, message):
                print("%s: rejected as expected: %s" % (args.name, message))
                return 0
            print("%s: rejected, but not for the expected reason /%s/: %s" % (args.name, args.expect_fail, message))
            return 1
        print("%s: image check failed: %s" % (args.name, message), file=sys.stderr)
        return 1

    if args.expect_fail:
        print("%s: every check passed, but a failure matching /%s/ was expected" % (args.name, args.expect_fail))
        return 1
    text = "\n".join(report) + "\n"
    if args.size_report:
        with open(args.size_report, "w") as f:
            f.write(text)
    sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
