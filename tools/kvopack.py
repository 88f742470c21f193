#!/usr/bin/env python3
"""The packer on Linux: kvopack.exe stores the definition under Wine, and the
signing command (osslsigncode, say) then runs here, as a Linux program.

    tools/kvopack.py --engine kvosetup.exe --out setup.exe --definition KVOset.dat
                     [--scramble] [--strip-signature] [--packer dist/kvopack.exe]
                     [--sign PROGRAM ARGUMENT...]

The options are kvopack.exe's, with Linux paths. Everything after --sign is
the signing command, one argument per word, run without a shell; "{in}"
stands for the unsigned setup, "{out}" for where a signer that does not sign
in place writes the signed one, and without "{in}" the unsigned setup is the
last argument. Wine cannot wait for a Linux program that a Windows program
starts, which is why the command runs here and not inside kvopack.exe. The
setup appears under its name only when it is complete and signed.
"""

from __future__ import annotations

import argparse
import os
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

REPOSITORY = Path(__file__).resolve().parent.parent


def certificate_table_size(image: bytes) -> int:
    """The size of the image's Authenticode signature; 0 when it has none."""
    if len(image) < 0x40 or image[:2] != b"MZ":
        return 0
    header = struct.unpack_from("<I", image, 0x3C)[0]
    if header + 26 > len(image) or image[header:header + 4] != b"PE\0\0":
        return 0
    optional = header + 24
    magic = struct.unpack_from("<H", image, optional)[0]
    directories = optional + {0x10B: 96, 0x20B: 112}.get(magic, -optional)
    entry = directories + 4 * 8
    if directories < optional or entry + 8 > len(image):
        return 0
    offset, size = struct.unpack_from("<II", image, entry)
    return size if size and offset + size <= len(image) else 0


def windows_path(path: Path) -> str:
    # A file, not a pipe: the wine server that winepath may start keeps its
    # output open, and reading a pipe to its end would wait for the server.
    with tempfile.TemporaryFile() as out:
        subprocess.run(["winepath", "-w", str(path.resolve())], stdin=subprocess.DEVNULL, stdout=out, check=True)
        out.seek(0)
        return out.read().decode().strip()


def sign(command: list[str], unsigned: Path, signed: Path) -> Path:
    names_input = any("{in}" in arg for arg in command)
    names_output = any("{out}" in arg for arg in command)
    args = [arg.replace("{in}", str(unsigned)).replace("{out}", str(signed)) for arg in command]
    if not names_input:
        args.append(str(unsigned))
    result = subprocess.run(args, stdin=subprocess.DEVNULL)
    if result.returncode != 0:
        raise SystemExit(f"kvopack: the signing command failed with exit code {result.returncode}")
    finished = signed if names_output else unsigned
    if not finished.is_file() or certificate_table_size(finished.read_bytes()) == 0:
        raise SystemExit(f"kvopack: the signing command left no signature in {finished}")
    return finished


def main(argv: list[str]) -> int:
    command: list[str] = []
    if "--sign" in argv:
        at = argv.index("--sign")
        argv, command = argv[:at], argv[at + 1:]
        if not command:
            raise SystemExit("kvopack: --sign needs a command")
    parser = argparse.ArgumentParser(prog="kvopack.py", description="Make a setup package, signed when asked.")
    parser.add_argument("--engine", required=True, type=Path)
    parser.add_argument("--out", required=True, type=Path)
    parser.add_argument("--definition", required=True, type=Path)
    parser.add_argument("--scramble", action="store_true")
    parser.add_argument("--strip-signature", action="store_true")
    parser.add_argument("--packer", type=Path, default=REPOSITORY / "dist" / "kvopack.exe")
    options = parser.parse_args(argv)

    out = options.out.resolve()
    unsigned = out.with_name(out.name + ".kvopack-unsigned")
    signed = out.with_name(out.name + ".kvopack-signed")
    try:
        args = ["wine", str(options.packer), "--engine", windows_path(options.engine),
                "--out", windows_path(unsigned), "--definition", windows_path(options.definition)]
        if options.scramble:
            args.append("--scramble")
        if options.strip_signature:
            args.append("--strip-signature")
        result = subprocess.run(args, stdin=subprocess.DEVNULL, env=dict(os.environ, WINEDEBUG="-all"))
        if result.returncode != 0 or not unsigned.is_file():
            return result.returncode or 1
        finished = sign(command, unsigned, signed) if command else unsigned
        os.replace(finished, out)
        return 0
    finally:
        for leftover in (unsigned, signed):
            leftover.unlink(missing_ok=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
