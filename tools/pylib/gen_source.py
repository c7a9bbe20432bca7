"""Pieces the build-time generators share: deterministic filler bytes, byte
tables as C source lines, and writing a generated file only when its text
changed (so that what depends on it is not rebuilt for nothing)."""


def payload(seed, count):
    """xorshift32 bytes; the seed is never 0."""
    state = seed & 0xFFFFFFFF or 1
    out = bytearray()
    while len(out) < count:
        state ^= (state << 13) & 0xFFFFFFFF
        state ^= state >> 17
        state ^= (state << 5) & 0xFFFFFFFF
        out += state.to_bytes(4, "little")
    return bytes(out[:count])


def byte_lines(data, indent, per_line=12):
    lines = []
    for at in range(0, len(data), per_line):
        lines.append(indent + ", ".join("0x%02X" % b for b in data[at:at + per_line]) + ",")
    return "\n".join(lines)


def write_if_changed(path, text):
    try:
        with open(path, "r", encoding="ascii") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, "w", encoding="ascii") as f:
        f.write(text)
