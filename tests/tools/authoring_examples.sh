#!/usr/bin/env bash
# The definitions that the authoring guide quotes must be the example
# packages' own, line for line, so that the guide cannot go stale. A quoted
# definition is an indented block after a paragraph that names
# `examples/NAME/KVOset.dat`; a block that starts like a definition must
# name its package so.
#   tests/tools/authoring_examples.sh [GUIDE [EXAMPLES_FOLDER]]
set -euo pipefail
cd "$(dirname "$0")/../.."
exec python3 - "${1:-docs/authoring.md}" "${2:-examples}" <<'PY'
import difflib
import re
import sys
from pathlib import Path

guide, examples = Path(sys.argv[1]), Path(sys.argv[2])
NAMED = re.compile(r"`examples/([^/`]+)/KVOset\.dat`")


def definition_lines(path: Path) -> list[str]:
    data = path.read_bytes()
    # The engine's encodings: UTF-16 with its mark, else UTF-8 (mark or not).
    text = data.decode("utf-16") if data[:2] in (b"\xff\xfe", b"\xfe\xff") else data.decode("utf-8-sig")
    return text.replace("\r\n", "\n").rstrip("\n").split("\n")


def quoted_blocks(lines: list[str]):
    """(line number, paragraph before, block lines) for each indented block."""
    k = 0
    while k < len(lines):
        if not lines[k].startswith("    ") or (k > 0 and lines[k - 1].strip()):
            k += 1
            continue
        start, block = k, []
        while k < len(lines) and (lines[k].startswith("    ") or not lines[k].strip()):
            block.append(lines[k][4:])
            k += 1
        while block and not block[-1].strip():
            block.pop()
        before = start - 1
        while before >= 0 and not lines[before].strip():
            before -= 1
        paragraph = []
        while before >= 0 and lines[before].strip() and not lines[before].startswith("    "):
            paragraph.insert(0, lines[before])
            before -= 1
        yield start + 1, " ".join(paragraph), block


failures, compared = [], 0
for line, paragraph, block in quoted_blocks(guide.read_text(encoding="utf-8").split("\n")):
    names = NAMED.findall(paragraph)
    if not names:
        if block and block[0].strip().upper() == "<PROGRAMINFO>":
            failures.append(f"{guide}:{line}: a definition that names no package of {examples}/")
        continue
    path = examples / names[-1] / "KVOset.dat"
    if not path.is_file():
        failures.append(f"{guide}:{line}: {path} does not exist")
        continue
    compared += 1
    expected = definition_lines(path)
    if block != expected:
        diff = "\n".join(difflib.unified_diff(expected, block, str(path), f"{guide}:{line}", lineterm=""))
        failures.append(f"{guide}:{line}: differs from {path}\n{diff}")
    else:
        print(f"PASS {guide}:{line} is {path}")

if compared == 0:
    failures.append(f"{guide}: quotes no definition of {examples}/")
for failure in failures:
    print("FAIL " + failure)
sys.exit(1 if failures else 0)
PY
