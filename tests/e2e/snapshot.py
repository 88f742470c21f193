"""What an install may change in a Wine prefix, captured so that an uninstall
can be shown to put it back: the files outside Wine's own folders and the
registry of both views."""

from __future__ import annotations

import fnmatch
import hashlib
import os
import re
import tempfile
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable

# Folders of drive_c whose changes are not the install's: the cases' own
# folders, temp folders and Wine's system tree.
SKIPPED_FOLDERS = ("e2e", "windows", "users/*/Temp", "users/*/AppData/Local/Temp")
# (export argument list, key prefixes whose changes belong to other programs)
REGISTRY_EXPORTS = (
    (["HKLM\\Software", "/reg:32"], ()),
    (["HKLM\\Software", "/reg:64"], ()),
    # Notepad (opened by some installs) keeps its settings here; Wine its own.
    (["HKCU\\Software"], ("HKEY_CURRENT_USER\\Software\\Microsoft\\Notepad", "HKEY_CURRENT_USER\\Software\\Wine")),
)


@dataclass
class Snapshot:
    files: dict[str, str] = field(default_factory=dict)  # relative path -> digest, or "<dir>"
    registry: dict[str, frozenset[str]] = field(default_factory=dict)  # "[view] key" -> value lines


def take(drive_c: Path, export: Callable[[list[str], Path], None]) -> Snapshot:
    """`export(arguments, file)` writes a `reg export` of the arguments to file."""
    snap = Snapshot()
    def skipped(path: Path) -> bool:
        relative = path.relative_to(drive_c).as_posix()
        return any(fnmatch.fnmatchcase(relative, pattern) for pattern in SKIPPED_FOLDERS)

    for root, dirs, files in os.walk(drive_c):
        here = Path(root)
        dirs[:] = [d for d in dirs if not skipped(here / d)]
        for name in dirs:
            snap.files[str((here / name).relative_to(drive_c))] = "<dir>"
        for name in files:
            path = here / name
            if path.is_symlink():  # Wine links some user folders to the host
                snap.files[str(path.relative_to(drive_c))] = "-> " + os.readlink(path)
                continue
            snap.files[str(path.relative_to(drive_c))] = hashlib.sha1(path.read_bytes()).hexdigest()
    with tempfile.TemporaryDirectory() as scratch:
        for number, (arguments, ignored) in enumerate(REGISTRY_EXPORTS):
            target = Path(scratch) / f"{number}.reg"
            export(arguments, target)
            view = " ".join(arguments[1:]) or "user"
            for key, values in _parse_export(target.read_bytes()).items():
                if not any(key.lower().startswith(prefix.lower()) for prefix in ignored):
                    snap.registry[f"[{view}] {key}"] = values
    return snap


def _parse_export(data: bytes) -> dict[str, frozenset[str]]:
    text = data.decode("utf-16") if data[:2] == b"\xff\xfe" else data.decode("utf-8", "replace")
    # A long value continues on the next line after a trailing backslash.
    text = re.sub(r"\\\r?\n\s*", "", text)
    keys: dict[str, set[str]] = {}
    current = None
    for line in text.splitlines():
        line = line.strip()
        if line.startswith("[") and line.endswith("]"):
            current = line[1:-1]
            keys.setdefault(current, set())
        elif current is not None and line:
            keys[current].add(line)
    return {key: frozenset(values) for key, values in keys.items()}


def differences(before: Snapshot, after: Snapshot, limit: int = 12) -> list[str]:
    """What `after` holds that `before` did not, and the other way round."""
    found = []
    for what, old, new in (("file", before.files, after.files), ("key", before.registry, after.registry)):
        for name in sorted(old.keys() | new.keys()):
            if name not in new:
                found.append(f"{what} gone: {name}")
            elif name not in old:
                found.append(f"{what} left behind: {name} {sorted(new[name]) if what == 'key' else ''}".rstrip())
            elif old[name] != new[name]:
                if what == "key":
                    found.append(f"key changed: {name}: was {sorted(old[name] - new[name])}, "
                                 f"now {sorted(new[name] - old[name])}")
                else:
                    found.append(f"file changed: {name}")
    if len(found) > limit:
        found = found[:limit] + [f"... and {len(found) - limit} more"]
    return found
