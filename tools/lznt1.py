#!/usr/bin/env python3
"""Packs a file for the engine's resources in the system's LZNT1 format.

    tools/lznt1.py INPUT OUTPUT

The output is "KVOZ", the unpacked size (4 bytes, little-endian), then the
LZNT1 stream that RtlDecompressBuffer unpacks. The script unpacks its own
output and fails unless that gives the input back byte for byte.
"""
import struct
import sys

CHUNK = 4096
MAGIC = b"KVOZ"
MAX_CANDIDATES = 64


def split_bits(position: int) -> int:
    """Bits of a token's displacement at this position of a chunk."""
    return max(4, min(12, (position - 1).bit_length()))


def compress_chunk(data: bytes) -> bytes:
    out = bytearray()
    heads: dict[bytes, list[int]] = {}
    position = 0
    while position < len(data):
        flag_at = len(out)
        out.append(0)
        flags = 0
        for bit in range(8):
            if position >= len(data):
                break
            bits = split_bits(position) if position else 4
            max_length = (1 << (16 - bits)) - 1 + 3
            max_distance = 1 << bits
            best_length, best_distance = 0, 0
            key = data[position:position + 3]
            if position and len(key) == 3:
                limit = min(max_length, len(data) - position)
                for start in reversed(heads.get(key, ())):
                    distance = position - start
                    if distance > max_distance:
                        break
                    length = 3
                    while length < limit and data[start + length] == data[position + length]:
                        length += 1
                    if length > best_length:
                        best_length, best_distance = length, distance
                        if length == limit:
                            break
            step = best_length if best_length >= 3 else 1
            if best_length >= 3:
                flags |= 1 << bit
                out += struct.pack("<H", ((best_distance - 1) << (16 - bits)) | (best_length - 3))
            else:
                out.append(data[position])
            for at in range(position, position + step):
                chain = heads.setdefault(data[at:at + 3], [])
                chain.append(at)
                if len(chain) > MAX_CANDIDATES:
                    del chain[0]
            position += step
        out[flag_at] = flags
    return bytes(out)


def compress(data: bytes) -> bytes:
    out = bytearray()
    for start in range(0, len(data), CHUNK):
        chunk = data[start:start + CHUNK]
        packed = compress_chunk(chunk)
        if len(packed) < len(chunk):
            out += struct.pack("<H", 0xB000 | (len(packed) - 1)) + packed
        else:
            out += struct.pack("<H", 0x3000 | (len(chunk) - 1)) + chunk
    return bytes(out)


def decompress(stream: bytes) -> bytes:
    out = bytearray()
    at = 0
    while at + 2 <= len(stream):
        header = struct.unpack_from("<H", stream, at)[0]
        at += 2
        if header == 0:
            break
        size = (header & 0xFFF) + 1
        body = stream[at:at + size]
        at += size
        if not header & 0x8000:
            out += body
            continue
        chunk = bytearray()
        i = 0
        while i < len(body):
            flags = body[i]
            i += 1
            for bit in range(8):
                if i >= len(body):
                    break
                if flags >> bit & 1:
                    token = struct.unpack_from("<H", body, i)[0]
                    i += 2
                    bits = split_bits(len(chunk))
                    distance = (token >> (16 - bits)) + 1
                    for _ in range((token & ((1 << (16 - bits)) - 1)) + 3):
                        chunk.append(chunk[-distance])
                else:
                    chunk.append(body[i])
                    i += 1
        out += chunk
    return bytes(out)


def main() -> int:
    if len(sys.argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    with open(sys.argv[1], "rb") as source:
        data = source.read()
    stream = compress(data)
    if decompress(stream) != data:
        print(f"lznt1: {sys.argv[1]} does not unpack to itself", file=sys.stderr)
        return 1
    with open(sys.argv[2], "wb") as target:
        target.write(MAGIC + struct.pack("<I", len(data)) + stream)
    return 0


if __name__ == "__main__":
    sys.exit(main())
