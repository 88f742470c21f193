#!/usr/bin/env python3
"""Checks the robot and the harness without the engine.

    python3 tests/e2e/selftest/selftest.py --dist DIR --work DIR [-v]

DIR must hold uirobot.exe and msgbox.cpp built as kvosetup.exe (it shows one
message box, "Title" / "Hello" CR LF "World", and exits with 7), e.g.
    i686-w64-mingw32-g++-posix -static -municode -mwindows -O2 msgbox.cpp -o DIR/kvosetup.exe
"""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from cases import ABSENT, Case, utf16_lines  # noqa: E402
import run_e2e  # noqa: E402


def robot_pressed_ok(folder: Path):
    text = (folder / "robot.txt").read_text(encoding="utf-8")
    return "pressed: OK" in text.splitlines() or f"robot.txt lacks the press: {text!r}"


DEMO_CASES = [
    Case(
        name="msgbox_default_press",
        exit_code=7,
        windows=[("Title", "Hello\r\nWorld")],
        return_error=ABSENT,
        files_exist={"setup.exe": None},
    ),
    Case(
        name="msgbox_files_registry_args",
        files={"KVOset.dat": utf16_lines("[Setup]", "Name=demo"),
               "sub/bp-kvosetflag.dat": b"1"},
        define_on_cmdline=True,
        args='"{pkg}\\KVOset.dat" /SILENT',
        registry_setup=[[r"HKCU\Software\KVOE2E\selftest", "/v", "Flag", "/d", "1", "/f"]],
        press=["&ok"],
        exit_code=7,
        windows=[("Title", None)],
        return_error=ABSENT,
        files_exist={"KVOset.dat": utf16_lines("[Setup]", "Name=demo"),
                     "sub/bp-kvosetflag.dat": b"1"},
        check=robot_pressed_ok,
    ),
]

if __name__ == "__main__":
    sys.exit(run_e2e.main(sys.argv[1:], DEMO_CASES))
