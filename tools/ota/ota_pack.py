#!/usr/bin/env python3
"""Packs a firmware image for an over-the-air update of the multiboot images.

  ota_pack.py pack --image IMAGE.bin --key KEY.pem [--version N] [--data-type N]
                   [--link-address A] -o OUT.ota
      The update file: the 48-byte update header the phone sends first, then
      the stored data it sends after it (64 bytes of security information,
      then the image). The security information is an ECDSA P-256 signature
      over SHA-256, made with OpenSSL, as r then s (32 bytes each, big-endian)
      of: link address, image length, version, data type (little-endian
      32-bit words each), then the image bytes. The header's CRC is the
      bootloader's CRC-32 (polynomial 0x1EDC6F41, MSB first, from 0, no final
      XOR) over all stored bytes.

  ota_pack.py stand-in --name NAME [--size N] [--link-address A] -o OUT.bin
      A host stand-in of an image for the virtual board, which cannot run
      target code: a vector table (initial stack pointer, reset vector inside
      the image), an identity record at offset 0xC0 naming the host build to
      start ("MVHOSTIM", record version 1, name length, name), and filler up
      to N bytes that differs from image to image.

  ota_pack.py public-key --key KEY.pem
      The key's public point as 128 hex digits (X then Y), the form of the
      SDK_OTA_PUBLIC_KEY build setting.

Only the standard library and the openssl command are used.
"""

import argparse
import hashlib
import struct
import subprocess
import sys
import tempfile

HEADER_BYTES = 48
SEC_INFO_BYTES = 64
APP_BASE = 0x8000
STORAGE_BASE = 0x30000
STAND_IN_SP = 0x10002B00
STAND_IN_RESET_OFFSET = 0xC1
IDENTITY_OFFSET = 0xC0
IDENTITY_MAGIC = b"MVHOSTIM"
IDENTITY_VERSION = 1
IDENTITY_NAME_MAX = 40


class PackError(Exception):
    pass


def bootloader_crc(data, crc=0):
    """CRC-32, polynomial 0x1EDC6F41, MSB first, no reflection, no final XOR."""
    for byte in data:
        crc ^= byte << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1EDC6F41) if crc & 0x80000000 else (crc << 1)
            crc &= 0xFFFFFFFF
    return crc


def openssl(args, data=None):
    try:
        done = subprocess.run(["openssl"] + args, input=data, capture_output=True, check=False)
    except FileNotFoundError as e:
        raise PackError("the openssl command is missing (Debian package openssl)") from e
    if done.returncode != 0:
        raise PackError("openssl %s: %s" % (" ".join(args), done.stderr.decode(errors="replace")))
    return done.stdout


def der_length(der, at):
    first = der[at]
    if first < 0x80:
        return first, at + 1
    count = first & 0x7F
    return int.from_bytes(der[at + 1 : at + 1 + count], "big"), at + 1 + count


def der_signature_to_rs(der):
    """SEQUENCE { INTEGER r, INTEGER s } -> 64 bytes r || s."""
    if der[0] != 0x30:
        raise PackError("unexpected signature encoding")
    _, at = der_length(der, 1)
    out = b""
    for _ in range(2):
        if der[at] != 0x02:
            raise PackError("unexpected signature encoding")
        length, at = der_length(der, at + 1)
        value = int.from_bytes(der[at : at + length], "big")
        at += length
        out += value.to_bytes(32, "big")
    return out


def public_key(key_path):
    der = openssl(["ec", "-in", key_path, "-pubout", "-outform", "DER"])
    point = der[-65:]
    if point[0] != 0x04:
        raise PackError("%s is not an uncompressed P-256 key" % key_path)
    return point[1:]


def sign(key_path, message):
    with tempfile.NamedTemporaryFile() as f:
        f.write(message)
        f.flush()
        der = openssl(["dgst", "-sha256", "-sign", key_path, "-binary", f.name])
    return der_signature_to_rs(der)


def pack(image, key_path, version, data_type, link_address):
    if not image:
        raise PackError("the image is empty")
    if link_address + len(image) > STORAGE_BASE:
        raise PackError(
            "the image (%d bytes at 0x%X) reaches the storage area at 0x%X"
            % (len(image), link_address, STORAGE_BASE)
        )
    signed = struct.pack("<4I", link_address, len(image), version, data_type) + image
    stored = sign(key_path, signed) + image
    header = struct.pack(
        "<12I",
        0,  # encrypted
        link_address,
        len(stored),
        bootloader_crc(stored),
        SEC_INFO_BYTES,
        0,
        0,
        0,  # reserved
        version,
        data_type,
        0,  # storage type: internal flash
        0,  # reserved
    )
    assert len(header) == HEADER_BYTES
    return header + stored


def stand_in(name, size, link_address):
    encoded = name.encode()
    if not encoded or len(encoded) > IDENTITY_NAME_MAX:
        raise PackError("a host build name has 1 to %d characters" % IDENTITY_NAME_MAX)
    identity = IDENTITY_MAGIC + struct.pack("<2I", IDENTITY_VERSION, len(encoded)) + encoded
    minimum = IDENTITY_OFFSET + len(identity)
    if size < minimum:
        raise PackError("a stand-in needs at least %d bytes" % minimum)
    vectors = struct.pack("<2I", STAND_IN_SP, link_address + STAND_IN_RESET_OFFSET)
    body = vectors + bytes(IDENTITY_OFFSET - len(vectors)) + identity
    # Filler that tells one image's bytes from another's.
    block = hashlib.sha256(encoded).digest()
    filler = b""
    while len(body) + len(filler) < size:
        block = hashlib.sha256(block).digest()
        filler += block
    return (body + filler)[:size]


def number(text):
    return int(text, 0)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("pack")
    p.add_argument("--image", required=True)
    p.add_argument("--key", required=True)
    p.add_argument("--version", type=number, default=1)
    p.add_argument("--data-type", type=number, default=0)
    p.add_argument("--link-address", type=number, default=APP_BASE)
    p.add_argument("-o", "--output", required=True)
    s = sub.add_parser("stand-in")
    s.add_argument("--name", required=True)
    s.add_argument("--size", type=number, default=20005)
    s.add_argument("--link-address", type=number, default=APP_BASE)
    s.add_argument("-o", "--output", required=True)
    k = sub.add_parser("public-key")
    k.add_argument("--key", required=True)
    args = parser.parse_args(argv)

    try:
        if args.command == "pack":
            with open(args.image, "rb") as f:
                image = f.read()
            out = pack(image, args.key, args.version, args.data_type, args.link_address)
        elif args.command == "stand-in":
            out = stand_in(args.name, args.size, args.link_address)
        else:
            print(public_key(args.key).hex().upper())
            return 0
        with open(args.output, "wb") as f:
            f.write(out)
    except (OSError, PackError) as e:
        print("ota_pack: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
