#!/usr/bin/env python3
"""Checks that lower layers include nothing from the layers built on them.

    tools/check-includes.py [--list]

Reads every #include "..." of the engine's sources. The layers, lowest first:
platform/, engine/fs/, the core (definition/, inspect/, engine/, system/,
startup/, upgrade/), ui/, and the entry points; the permission tool
(setacl/) stands apart on the platform alone. A relation that breaks a rule
and is not in KNOWN fails the check; an entry of KNOWN that no longer occurs
fails too, so that the list only shrinks. --list prints every relation
between folders.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
SOURCE_FOLDERS = ["platform", "engine", "definition", "inspect", "system", "startup", "upgrade", "ui",
                  "uninstaller", "entry", "setacl"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)

# (folder the including file is in, what it may include, or None, what it may not include)
RULES = [
    ("platform/", ["platform/"], None),
    ("engine/fs/", ["platform/", "engine/fs/"], None),
    ("definition/", None, ["ui/", "system/"]),
    ("inspect/", None, ["ui/"]),
    # The permission tool is a program of its own: the platform's text helpers at most.
    ("setacl/", ["setacl/", "platform/"], None),
]

# Relations that break a rule today, each "file -> included file"; remove an
# entry when its include goes.
KNOWN = {
    "definition/definition_loader.cpp -> ui/message_box.h",
    "definition/folder_setup.cpp -> system/registry_views.h",
    "definition/folder_tokens.cpp -> system/registry_statements.h",
    "definition/folder_tokens.cpp -> system/registry_views.h",
    "definition/install_lines.cpp -> ui/message_box.h",
    "definition/link_scope.cpp -> ui/message_box.h",
    "definition/program_paths.cpp -> ui/message_box.h",
    "definition/record_sections.cpp -> ui/message_box.h",
    "definition/settings_parser.cpp -> system/run_programs.h",
    "definition/settings_parser.cpp -> ui/message_box.h",
    "inspect/os_admission.cpp -> ui/message_box.h",
    "inspect/user_rights.cpp -> ui/message_box.h",
}


def includes():
    for folder in SOURCE_FOLDERS:
        base = ROOT / folder
        if not base.is_dir():
            continue
        for path in sorted(base.rglob("*")):
            if path.suffix not in (".h", ".cpp") or not path.is_file():
                continue
            source = path.relative_to(ROOT).as_posix()
            for target in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
                yield source, target


def breaks_rule(source, target):
    for folder, allowed, forbidden in RULES:
        if not source.startswith(folder):
            continue
        if allowed is not None and not any(target.startswith(a) for a in allowed):
            return True
        if forbidden is not None and any(target.startswith(f) for f in forbidden):
            return True
    return False


def main():
    relations = list(includes())
    if "--list" in sys.argv[1:]:
        pairs = {}
        for source, target in relations:
            key = (str(pathlib.PurePosixPath(source).parent), str(pathlib.PurePosixPath(target).parent))
            if key[0] != key[1]:
                pairs[key] = pairs.get(key, 0) + 1
        for (a, b), n in sorted(pairs.items()):
            print(f"{n:4} {a} -> {b}")
        return 0
    found = {f"{s} -> {t}" for s, t in relations if breaks_rule(s, t)}
    new = sorted(found - KNOWN)
    gone = sorted(KNOWN - found)
    for relation in new:
        print(f"include breaks the layering: {relation}")
    for relation in gone:
        print(f"no longer found, take it out of KNOWN in tools/check-includes.py: {relation}")
    if new or gone:
        return 1
    print(f"includes follow the layers ({len(KNOWN)} known exceptions left)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
