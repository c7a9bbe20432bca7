#!/usr/bin/env python3
"""Generates the Orvane3 BLE core patch sets the SDK carries in its images.

The controller patches are supplied data. This SDK ships its own
deterministic stand-ins in the record layout the boot code moves
(mv_hal_ble_patch_t: type, length, CRC-16, word-aligned data), so that the
boot and the virtual BLE core have real patch sets to exchange:

- Revision A (silicon 0x11, 0x12): a copy patch (type 0xBB) sent on its own
  first, then a performance patch (0xBB), a buffer patch (0xCC) and a
  parameter (NVDS) patch (0xDD).
- Revision B (every other silicon): a performance patch, a buffer patch and
  an NVDS patch.

Performance and copy patches are pseudo-random "code"; the boot stores trim
words over the performance patch's data words at byte offsets 8 and 12.
A buffer patch is the magic "BUFC" followed by ACL buffer count, ACL buffer
size (u16) and padding.

An NVDS patch is "NVDS" followed by entries {tag u8, status u8 (0x06),
length u8, value}, ending with tag 0, status 0, length 0. In the revision-A
block the entries the configuration edits sit at fixed data offsets of their
values:

    offset 33..34  tag 0x07  clock drift (u16)
    offset 38..39  tag 0x0C  sleep clock drift (u16)
    offset 47      tag 0x09  controller clock choice (u8)
    offset 88      tag 0x11  sleep enabled (u8)
    offset 128     tag 0x20  AGC enabled (u8)

Filler entries (other parameters of the core) keep them there.

The CRC is CRC-16/UMTS: polynomial 0x8005, most significant bit first,
initial value 0, no reflection, no final XOR (check 0xFEE8 over "123456789").

Outputs (each optional):
  --firmware FILE   C source with the patch records, their data (in RAM: the
                    boot rewrites CRCs, trims and NVDS values) and the lists,
                    plus mv_hal_ble_patches_reset_state(), which puts back the
                    words the boot and the configuration may change
  --reference FILE  C++ source with both lists as the virtual BLE core checks
                    what it is given against (sim::orvane3)

The output only depends on this script and tools/pylib/gen_source.py, so
builds repeat byte for byte.
"""

import argparse
import os
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pylib"))
from gen_source import payload, byte_lines, write_if_changed  # noqa: E402

TYPE_PERFORMANCE = 0xBB
TYPE_BUFFER = 0xCC
TYPE_NVDS = 0xDD

NVDS_STATUS = 0x06

# The revision-A NVDS entries the configuration writes: tag -> (value offset, length).
REV_A_EDITABLE = {
    0x07: (33, 2),
    0x0C: (38, 2),
    0x09: (47, 1),
    0x11: (88, 1),
    0x20: (128, 1),
}

# Byte ranges of the performance patches that the boot's trims rewrite.
TRIM_RANGE = (8, 16)


def crc16(data):
    crc = 0
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x8005) if crc & 0x8000 else (crc << 1)
            crc &= 0xFFFF
    return crc


def code_patch(seed, length):
    return payload(seed, length)


def buffer_patch(count, size, length):
    body = b"BUFC" + bytes([count]) + size.to_bytes(2, "little")
    return body + bytes(length - len(body))


def entry(tag, value):
    return bytes([tag, NVDS_STATUS, len(value)]) + value


def filler(tag, length, seed):
    return entry(tag, payload(seed, length))


def nvds_rev_a():
    """The revision-A block, with its configurable entries at their offsets."""
    out = bytearray(b"NVDS")
    out += entry(0x01, bytes([0x06, 0x05, 0x04, 0x03, 0x02, 0x01]))  # device address
    out += filler(0x02, 14, 0x4E564101)                               # to offset 30
    out += entry(0x07, (500).to_bytes(2, "little"))                    # clock drift
    out += entry(0x0C, (500).to_bytes(2, "little"))                    # sleep clock drift
    out += entry(0x03, bytes([0x10]))                                   # to offset 44
    out += entry(0x09, bytes([0x00]))                                   # clock choice
    out += filler(0x04, 34, 0x4E564102)                               # to offset 85
    out += entry(0x11, bytes([0x00]))                                   # sleep enabled
    out += filler(0x05, 33, 0x4E564103)                               # to offset 125
    out += entry(0x20, bytes([0x00]))                                   # AGC enabled
    out += entry(0x0D, (2000).to_bytes(2, "little"))                   # wake-up time
    out += bytes([0, 0, 0])
    block = bytes(out)
    for tag, (offset, length) in REV_A_EDITABLE.items():
        assert block[offset - 3] == tag and block[offset - 1] == length, hex(tag)
    return block


def nvds_rev_b():
    out = bytearray(b"NVDS")
    out += entry(0x01, bytes([0x06, 0x05, 0x04, 0x03, 0x02, 0x01]))
    out += entry(0x07, (250).to_bytes(2, "little"))
    out += entry(0x0C, (250).to_bytes(2, "little"))
    out += entry(0x09, bytes([0x02]))
    out += entry(0x11, bytes([0x01]))
    out += entry(0x20, bytes([0x01]))
    out += filler(0x06, 24, 0x4E564201)
    out += bytes([0, 0, 0])
    return bytes(out)


class Patch:
    def __init__(self, name, ptype, data, editable=()):
        self.name = name
        self.type = ptype
        self.data = data
        self.crc = crc16(data)
        # (offset, length) byte ranges the boot or the configuration may rewrite.
        self.editable = list(editable)


def build():
    rev_a_nvds_edits = sorted(REV_A_EDITABLE.values())
    trim = [(TRIM_RANGE[0], TRIM_RANGE[1] - TRIM_RANGE[0])]
    copy = Patch("mv_ble_performance_copy_patch", TYPE_PERFORMANCE, code_patch(0xC0B1A001, 360))
    rev_a = [
        Patch("mv_ble_performance_patch", TYPE_PERFORMANCE, code_patch(0xC0B1A002, 1000), trim),
        Patch("mv_ble_buffer_patch", TYPE_BUFFER, buffer_patch(8, 251, 64)),
        Patch("mv_ble_nvds_patch", TYPE_NVDS, nvds_rev_a(), rev_a_nvds_edits),
    ]
    rev_b = [
        Patch("mv_ble_performance_patch_b0", TYPE_PERFORMANCE, code_patch(0xC0B1B002, 1200), trim),
        Patch("mv_ble_buffer_patch_b0", TYPE_BUFFER, buffer_patch(8, 251, 64)),
        Patch("mv_ble_nvds_patch_b0", TYPE_NVDS, nvds_rev_b()),
    ]
    return copy, rev_a, rev_b


def words_of(data):
    padded = data + bytes(-len(data) % 4)
    return [int.from_bytes(padded[at:at + 4], "little") for at in range(0, len(padded), 4)]


def word_lines(words, indent, per_line=6):
    lines = []
    for at in range(0, len(words), per_line):
        lines.append(indent + ", ".join("0x%08Xu" % w for w in words[at:at + per_line]) + ",")
    return "\n".join(lines)


HEADER_NOTE = "/* Generated by tools/orvane3_ble/gen_ble_patches.py; do not edit. */\n"


def editable_words(patch):
    """Word indexes covering the patch's editable bytes."""
    out = set()
    for offset, length in patch.editable:
        for at in range(offset, offset + length):
            out.add(at // 4)
    return sorted(out)


def firmware_source(copy, rev_a, rev_b):
    patches = [copy] + rev_a + rev_b
    out = [HEADER_NOTE, '#include "mv_hal_ble.h"\n\n']
    for p in patches:
        words = words_of(p.data)
        out.append("static uint32_t %s_data[%d] = {\n%s\n};\n" % (p.name, len(words), word_lines(words, "    ")))
        out.append("mv_hal_ble_patch_t %s = {0x%02Xu, %du, 0x%04Xu, %s_data};\n\n"
                   % (p.name, p.type, len(p.data), p.crc, p.name))
    out.append("mv_hal_ble_patch_t *mv_hal_ble_default_copy_patches[1] = {&%s};\n" % copy.name)
    out.append("mv_hal_ble_patch_t *mv_hal_ble_default_patches[MV_HAL_BLE_NUM_DEFAULT_PATCHES] = {\n")
    out.append("".join("    &%s,\n" % p.name for p in rev_a) + "};\n")
    out.append("const uint32_t mv_hal_ble_num_default_patches = MV_HAL_BLE_NUM_DEFAULT_PATCHES;\n")
    out.append("mv_hal_ble_patch_t *mv_hal_ble_default_patches_b0[MV_HAL_BLE_NUM_DEFAULT_PATCHES] = {\n")
    out.append("".join("    &%s,\n" % p.name for p in rev_b) + "};\n")
    out.append("const uint32_t mv_hal_ble_num_default_patches_b0 = MV_HAL_BLE_NUM_DEFAULT_PATCHES;\n\n")
    out.append("/* Puts back every word the boot (CRCs, trims) and the configuration\n"
               " * (revision-A NVDS values) may have changed. */\n")
    out.append("void mv_hal_ble_patches_reset_state(void)\n{\n")
    for p in patches:
        out.append("    %s.ui32CRC = 0x%04Xu;\n" % (p.name, p.crc))
        words = words_of(p.data)
        for index in editable_words(p):
            out.append("    %s_data[%d] = 0x%08Xu;\n" % (p.name, index, words[index]))
    out.append("}\n")
    return "".join(out)


def reference_source(copy, rev_a, rev_b):
    out = [HEADER_NOTE, '#include "sim/orvane3/ble_patch_reference.hpp"\n\n',
           "namespace sim::orvane3\n{\n\nnamespace\n{\n"]
    patches = [copy] + rev_a + rev_b
    for index, p in enumerate(patches):
        out.append("const uint8_t kData%d[] = {\n%s\n};\n" % (index, byte_lines(p.data, "    ")))
        ranges = p.editable or []
        out.append("const BleEditableRange kEdits%d[] = {%s};\n" % (
            index, ", ".join("{%d, %d}" % r for r in ranges) if ranges else "{0, 0}"))
    out.append("} // namespace\n\n")

    def ref(index, p):
        count = len(p.editable)
        return "    {0x%02X, kData%d, sizeof(kData%d), 0x%04X, kEdits%d, %d},\n" % (
            p.type, index, index, p.crc, index, count)

    out.append("const BleReferencePatch kBleReferenceCopyPatch =\n" + ref(0, copy).strip().rstrip(",") + ";\n\n")
    out.append("const std::array<BleReferencePatch, kBleReferenceListLength> kBleReferenceRevA = {{\n")
    out.append("".join(ref(1 + i, p) for i, p in enumerate(rev_a)) + "}};\n\n")
    out.append("const std::array<BleReferencePatch, kBleReferenceListLength> kBleReferenceRevB = {{\n")
    out.append("".join(ref(4 + i, p) for i, p in enumerate(rev_b)) + "}};\n\n")
    out.append("} // namespace sim::orvane3\n")
    return "".join(out)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--firmware")
    parser.add_argument("--reference")
    args = parser.parse_args(argv)
    assert crc16(b"123456789") == 0xFEE8 and crc16(b"") == 0
    copy, rev_a, rev_b = build()
    if args.firmware:
        write_if_changed(args.firmware, firmware_source(copy, rev_a, rev_b))
    if args.reference:
        write_if_changed(args.reference, reference_source(copy, rev_a, rev_b))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
