#!/usr/bin/env python3
"""Tests of the firmware image checks on synthetic images.

Each case builds a small ARM ELF image the way the linker lays out a board
image (vector table at the link base, code, the main stack first in RAM,
.data loaded from flash, .bss), changes one thing, and expects the checker to
pass it or to reject it with a message naming the problem.

Usage: image_check_test.py <path to image_check.py>
"""

import importlib.util
import io
import os
import struct
import sys
import tempfile
import unittest
from contextlib import redirect_stderr, redirect_stdout

CHECKER = None

SHT_PROGBITS, SHT_SYMTAB, SHT_STRTAB, SHT_NOBITS = 1, 2, 3, 8
SHF_WRITE, SHF_ALLOC, SHF_EXECINSTR = 1, 2, 4
PF_X, PF_W, PF_R = 1, 2, 4

LINK_BASE = 0xC000
RAM_BASE = 0x10000000
RAM_SIZE = 0x60000
FLASH_SIZE = 0x100000
STACK_BYTES = 11008


class Image:
    """A board image's layout, with every value a case may change."""

    def __init__(self):
        self.base = LINK_BASE
        self.vector_symbol = "__vector_table"
        self.vector_addr = LINK_BASE
        self.vector_size = 48 * 4
        self.stack_addr = RAM_BASE
        self.stack_size = STACK_BYTES
        self.word0 = RAM_BASE + STACK_BYTES
        self.reset = LINK_BASE + 0x101  # inside .text, Thumb bit set
        self.text_size = 0x400
        self.data_size = 0x20
        self.bss_size = 0x100
        self.extra_sections = []  # (name, addr, size, flags, type)

    def build(self):
        text_addr = self.base + 0xC0
        vectors = struct.pack("<II", self.word0, self.reset) + bytes(self.vector_size - 8)
        text = bytes((i * 7) & 0xFF for i in range(self.text_size))
        data = bytes(range(self.data_size))
        flash = vectors + text
        data_lma = self.base + len(flash)
        data_vma = self.stack_addr + self.stack_size
        bss_vma = data_vma + self.data_size

        sections = [
            (".vectors", self.base, len(vectors), SHF_ALLOC, SHT_PROGBITS, vectors),
            (".text", text_addr, len(text), SHF_ALLOC | SHF_EXECINSTR, SHT_PROGBITS, text),
            (".stack", self.stack_addr, self.stack_size, SHF_ALLOC | SHF_WRITE, SHT_NOBITS, b""),
            (".data", data_vma, len(data), SHF_ALLOC | SHF_WRITE, SHT_PROGBITS, data),
            (".bss", bss_vma, self.bss_size, SHF_ALLOC | SHF_WRITE, SHT_NOBITS, b""),
        ]
        for name, addr, size, flags, kind in self.extra_sections:
            sections.append((name, addr, size, flags, kind, bytes(size) if kind == SHT_PROGBITS else b""))

        symbols = []
        if self.vector_symbol:
            symbols.append((self.vector_symbol, self.vector_addr, self.vector_size))
        symbols.append(("pui32Stack", self.stack_addr, self.stack_size))
        symbols.append(("Reset_Handler", self.reset, 2))

        # Layout: header, program headers, section contents, string tables,
        # symbol table, section headers.
        phdrs = [
            (1, self.base, self.base, len(flash), len(flash), PF_R | PF_X, flash),
            (1, data_vma, data_lma, len(data), len(data), PF_R | PF_W, data),
            (1, self.stack_addr, self.stack_addr, 0, self.stack_size, PF_R | PF_W, b""),
        ]
        out = bytearray(52 + 32 * len(phdrs))
        ph_offsets = []
        for _, _, _, _, _, _, content in phdrs:
            ph_offsets.append(len(out))
            out += content
        sec_offsets = {}
        for name, addr, size, flags, kind, content in sections:
            sec_offsets[name] = len(out)
            out += content

        strtab = b"\0"
        sym_entries = bytearray(16)
        for name, value, size in symbols:
            sym_entries += struct.pack("<IIIBBH", len(strtab), value, size, 0x12, 0, 1)
            strtab += name.encode() + b"\0"
        shstrtab = b"\0"
        names = {}
        for name in [s[0] for s in sections] + [".symtab", ".strtab", ".shstrtab"]:
            names[name] = len(shstrtab)
            shstrtab += name.encode() + b"\0"
        symtab_off = len(out)
        out += sym_entries
        strtab_off = len(out)
        out += strtab
        shstrtab_off = len(out)
        out += shstrtab
        while len(out) % 4:
            out += b"\0"
        shoff = len(out)

        shdrs = [bytes(40)]
        for name, addr, size, flags, kind, content in sections:
            shdrs.append(struct.pack("<IIIIIIIIII", names[name], kind, flags, addr, sec_offsets[name], size, 0, 0,
                                     4, 0))
        symtab_index = len(shdrs)
        shdrs.append(struct.pack("<IIIIIIIIII", names[".symtab"], SHT_SYMTAB, 0, 0, symtab_off, len(sym_entries),
                                 symtab_index + 1, 1, 4, 16))
        shdrs.append(struct.pack("<IIIIIIIIII", names[".strtab"], SHT_STRTAB, 0, 0, strtab_off, len(strtab), 0, 0, 1,
                                 0))
        shdrs.append(struct.pack("<IIIIIIIIII", names[".shstrtab"], SHT_STRTAB, 0, 0, shstrtab_off, len(shstrtab), 0,
                                 0, 1, 0))
        for h in shdrs:
            out += h

        ident = b"\x7fELF\x01\x01\x01" + bytes(9)
        out[0:52] = ident + struct.pack("<HHIIIIIHHHHHH", 2, 40, 1, self.reset, 52, shoff, 0x05000400, 52, 32,
                                        len(phdrs), 40, len(shdrs), len(shdrs) - 1)
        for i, (kind, vaddr, paddr, filesz, memsz, flags, content) in enumerate(phdrs):
            struct.pack_into("<IIIIIIII", out, 52 + 32 * i, kind, ph_offsets[i], vaddr, paddr, filesz, memsz, flags,
                             4)
        binary = flash + data
        return bytes(out), binary


def to_hex(base, data):
    lines = [":02000004%04X" % (base >> 16)]
    lines[0] += "%02X" % ((-sum(bytes.fromhex(lines[0][1:]))) & 0xFF)
    for off in range(0, len(data), 16):
        chunk = data[off:off + 16]
        addr = (base + off) & 0xFFFF
        rec = bytes([len(chunk), addr >> 8, addr & 0xFF, 0]) + chunk
        lines.append(":" + rec.hex().upper() + "%02X" % ((-sum(rec)) & 0xFF))
    lines.append(":00000001FF")
    return "\n".join(lines) + "\n"


class ImageCheckTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.dir.cleanup()

    def run_checker(self, image, extra=(), binary=None, hex_text=None, elf_bytes=None):
        elf, good_binary = image.build()
        if elf_bytes is not None:
            elf = elf_bytes
        paths = {}
        for name, content, mode in (("image.elf", elf, "wb"), ("image.bin", binary or good_binary, "wb"),
                                    ("image.hex", hex_text or to_hex(image.base, good_binary), "w")):
            paths[name] = os.path.join(self.dir.name, name)
            with open(paths[name], mode) as f:
                f.write(content)
        args = ["--elf", paths["image.elf"], "--bin", paths["image.bin"], "--hex", paths["image.hex"],
                "--link-base", hex(image.base), "--flash-size", hex(FLASH_SIZE), "--ram-base", hex(RAM_BASE),
                "--ram-size", hex(RAM_SIZE), "--stack-bytes", str(STACK_BYTES)] + list(extra)
        out, err = io.StringIO(), io.StringIO()
        with redirect_stdout(out), redirect_stderr(err):
            status = CHECKER.main(args)
        return status, out.getvalue() + err.getvalue()

    def assert_rejected(self, image, message, **kwargs):
        status, text = self.run_checker(image, **kwargs)
        self.assertEqual(status, 1, text)
        self.assertIn(message, text)

    def test_a_correct_image_passes_with_a_size_report(self):
        status, text = self.run_checker(Image())
        self.assertEqual(status, 0, text)
        self.assertIn("initial stack pointer 0x10002B00", text)
        self.assertIn("flash ", text)
        self.assertIn("main stack 11008", text)

    def test_vector_table_must_be_at_the_link_base_with_48_words(self):
        img = Image()
        img.vector_addr = LINK_BASE + 0x100
        self.assert_rejected(img, "not at the link base 0x0000C000")
        img = Image()
        img.vector_size = 47 * 4
        self.assert_rejected(img, "not 48 words")
        img = Image()
        img.vector_symbol = None
        self.assert_rejected(img, "no symbol __vector_table")

    def test_word_0_must_be_the_top_of_the_main_stack_in_ram(self):
        cases = [
            ("word0", RAM_BASE + STACK_BYTES - 4, "not 8-byte aligned"),
            ("word0", 0x20000000, "is not in RAM"),
            ("word0", RAM_BASE + STACK_BYTES - 8, "is not the top of pui32Stack"),
        ]
        for field, value, message in cases:
            with self.subTest(message=message):
                img = Image()
                setattr(img, field, value)
                self.assert_rejected(img, message)
        img = Image()
        img.stack_addr = RAM_BASE + 0x100
        img.word0 = img.stack_addr + STACK_BYTES
        self.assert_rejected(img, "not first in RAM")
        img = Image()
        img.stack_size = 8960
        img.word0 = RAM_BASE + 8960
        self.assert_rejected(img, "pui32Stack has 8960 bytes, not 11008")

    def test_reset_vector_must_be_thumb_code_inside_the_image(self):
        img = Image()
        img.reset &= ~1
        self.assert_rejected(img, "is not a Thumb address")
        img = Image()
        img.reset = LINK_BASE + 0x10000 + 1
        self.assert_rejected(img, "is not inside the image's code")
        img = Image()
        img.reset = 0x1001
        self.assert_rejected(img, "is not inside the image's code")

    def test_the_image_must_fit_between_the_link_base_and_the_end_of_flash(self):
        img = Image()
        img.text_size = FLASH_SIZE - LINK_BASE
        self.assert_rejected(img, "beyond the end of flash 0x00100000")

    def test_ram_use_must_fit_the_chips_ram(self):
        img = Image()
        img.bss_size = RAM_SIZE
        self.assert_rejected(img, ".bss ends at")

    def test_every_allocated_section_is_in_flash_or_ram(self):
        img = Image()
        img.extra_sections.append((".stray", 0x20000000, 0x10, SHF_ALLOC | SHF_WRITE, SHT_NOBITS))
        self.assert_rejected(img, ".stray (0x20000000..0x20000010) is neither in flash nor in RAM")
        img = Image()
        img.extra_sections.append((".boot", 0x0, 0x40, SHF_ALLOC, SHT_PROGBITS))
        self.assert_rejected(img, ".boot (0x00000000..0x00000040) is neither in flash nor in RAM")

    def test_the_flashable_files_carry_the_same_image(self):
        img = Image()
        _, binary = img.build()
        self.assert_rejected(img, "bin: ", binary=binary[:-4])
        self.assert_rejected(img, "bin: does not start with", binary=bytes(8) + binary[8:])
        self.assert_rejected(img, "hex: does not start at the link base", hex_text=to_hex(0, binary))
        broken = to_hex(img.base, binary).replace(":00000001FF", ":00000001FE")
        self.assert_rejected(img, "bad record length or checksum", hex_text=broken)

    def test_files_that_are_not_images_are_refused(self):
        img = Image()
        self.assert_rejected(img, "not an ELF file", elf_bytes=b"MZ" + bytes(100))
        elf, _ = img.build()
        self.assert_rejected(img, "truncated", elf_bytes=elf[:200])
        x86 = bytearray(elf)
        struct.pack_into("<H", x86, 18, 62)
        self.assert_rejected(img, "not an ARM image", elf_bytes=bytes(x86))

    def test_expect_fail_passes_only_for_the_named_failure(self):
        img = Image()
        img.vector_addr = LINK_BASE + 4
        status, text = self.run_checker(img, extra=["--expect-fail", "not at the link base"])
        self.assertEqual(status, 0, text)
        status, text = self.run_checker(img, extra=["--expect-fail", "stack pointer"])
        self.assertEqual(status, 1, text)
        self.assertIn("not for the expected reason", text)
        status, text = self.run_checker(Image(), extra=["--expect-fail", "anything"])
        self.assertEqual(status, 1, text)
        self.assertIn("every check passed", text)


def main():
    global CHECKER
    found = importlib.util.spec_from_file_location("image_check", sys.argv[1])
    CHECKER = importlib.util.module_from_spec(found)
    found.loader.exec_module(CHECKER)
    unittest.main(argv=[sys.argv[0]], verbosity=2)


if __name__ == "__main__":
    main()
