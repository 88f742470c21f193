#!/usr/bin/env python3
"""Screenshots of the engine's own windows in English, German and Japanese.

    tools/window-screenshots.py [--dist dist] [--work build/screenshot] [--only NAME]

Shows each window through dist/noticecheck.exe under Wine, on an Xvfb display
whose screen Xvfb keeps in a file, and saves it cropped to the window as
WORK/windows/NAME-LANGUAGE.png. The wizard's screens come from real packages
(dist/kvopack.exe), led to each screen by the UI robot: wizard-LOOK-SCREEN. The prefix is set up as the end-to-end tests
set theirs up (fonts included); nothing beyond Xvfb and x11-utils is needed.
"""

from __future__ import annotations

import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from cases import ansi_text, system_language  # noqa: E402
from run_e2e import Wine  # noqa: E402

LANGUAGES = {"english": ("ENGLISH", "C.UTF-8"), "german": ("GERMAN", "de_DE.UTF-8"),
             "japanese": ("JAPANESE", "ja_JP.UTF-8")}
LONG = ("Setup found files of an earlier version in the folder you chose. Setup can keep the files that you "
        "changed and replace the others; the files that you made yourself are never touched.")
# Each window: its name and the arguments of noticecheck.exe.
WINDOWS = [
    ("msgbox-type0", ["/TYPE:0", "--", "The installation folder could not be found."]),
    ("msgbox-type1", ["/TYPE:1", "--", "Setup will now copy the files. Continue?"]),
    ("msgbox-type3", ["/TYPE:3", "/DEFAULT:2", "--", LONG]),
    ("msgbox-type4", ["/TYPE:4", "--", "The folder does not exist. Create it?"]),
    ("msgbox-restart", ["/TYPE:0", "/RESTART", "--", "Setup is complete. The computer must restart."]),
    ("msgbox-long", ["/TYPE:0", "/LINES:200", "--", "Many lines:"]),
    ("disclaimer-textbox", ["/DISCLAIMER:disclaimer-box.txt"]),
    ("disclaimer-label", ["/DISCLAIMER:disclaimer-label.txt"]),
    ("installmsg", ["/INSTALLING:30"]),
    ("splash", ["/SPLASH"]),
    ("folderbrowse", ["/BROWSE:C:\\Program Files"]),
    ("folderbrowse-typed", ["/BROWSE:C:\\Program Files"]),
    ("patch", ["/PATCH:Fixes the save button, which lost the last line of a document that ends without a "
               "line break."]),
    ("patch-plain", ["/PATCH"]),
    ("missing-webpage", ["/MISSING:2"]),
    ("missing-download", ["/MISSING:3"]),
    ("missing-installer", ["/MISSING:4"]),
    ("close-process", ["/CLOSEPROCESS"]),
]
# Windows photographed after the UI robot has typed into them.
TYPED = {"folderbrowse-typed": "C:\\Games\\Editor"}
LICENCE = "\r\n".join(["END USER LICENCE AGREEMENT", ""] + [
    f"{n}. The licence text goes on for a while so that the text box has to scroll; this is line {n}."
    for n in range(1, 40)])
# The package folder's files for the Disclaimer window.
FILES = {
    "disclaimer-box.txt": "DEFAULT<USE>licence.txt\r\nGERMAN<USE>lizenz.txt\r\nJAPANESE<USE>kyodaku.txt\r\n"
                          "DISCLAIMERTYPE:1\r\n".encode(),
    "disclaimer-label.txt": "DISCLAIMERTYPE:0\r\nTEXTTYPE:1\r\nThis program is provided as it is.\r\n"
                            "Read the notes in the program folder after the install.\r\n".encode(),
    "licence.txt": LICENCE.encode("utf-8"),
    "lizenz.txt": ("\ufeffLIZENZVERTRAG\r\n\r\n" + "Der Lizenztext ist lang genug, um zu rollen. " * 40).encode("utf-8"),
    "kyodaku.txt": ("\ufeff使用許諾契約書\r\n\r\n" + "この文書は長いので、スクロールが必要です。" * 40).encode("utf-8"),
}

# The wizard in each picture set and button style, on each of its screens: the
# definition lines a screen needs, whether the robot presses Enter (the
# forward button in every language) to reach it, and the seconds before the
# shot.
WIZARD_LOOKS = ["WIZARD4", "WIZARD6", "WIZARD1", "WIZARD2"]
WIZARD_SCREENS = {
    "welcome": ([], False, 3),
    "licence": (["<DISCLAIMER>", *LICENCE.split("\r\n")[:12], "</DISCLAIMER>"], True, 5),
    "associations": (["<MISCELLANEOUS>", *(f"FILETYPEASSOCIATE:{ext} <WITH> <PROGRAMFOLDER>\\setup.exe<USERCHOICE>"
                                           for ext in ("kvoa", "kvob", "kvoc", "kvod")), "</MISCELLANEOUS>"], True, 5),
    "progress": (["<RUNPROGRAMS>", "<PROGRAMFOLDER>\\rpchild.exe sleep 40", "</RUNPROGRAMS>"], True, 12),
    "finish": (["<MISCELLANEOUS>", "OPENPROGRAM:<PROGRAMFOLDER>\\setup.exe", "OPENREADME:readme.txt",
                "</MISCELLANEOUS>"], True, 25),
}


def wizard_definition(look: str, screen: str) -> bytes:
    lines, _, _ = WIZARD_SCREENS[screen]
    return ansi_text("<PROGRAMINFO>", "NAME:Editor", "VERSION:2.0", "</PROGRAMINFO>", "<GUI>", f"GUITYPE:{look}",
                     "</GUI>", "<INSTALL>", "setup.exe <TO> <PROGRAMFOLDER>", "rpchild.exe <TO> <PROGRAMFOLDER>",
                     "</INSTALL>", *lines)


def read_xwd(path: Path) -> tuple[int, int, bytes]:
    """Width, height and RGB bytes of the 32-bit screen Xvfb keeps in XWD form."""
    data = path.read_bytes()
    fields = struct.unpack(">25I", data[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    bits_per_pixel, bytes_per_line, ncolors = fields[11], fields[12], fields[19]
    if bits_per_pixel != 32:
        raise RuntimeError(f"screen of {bits_per_pixel} bits per pixel")
    start = header_size + ncolors * 12
    rgb = bytearray()
    for y in range(height):
        row = data[start + y * bytes_per_line: start + y * bytes_per_line + width * 4]
        for x in range(width):
            b, g, r = row[4 * x], row[4 * x + 1], row[4 * x + 2]  # little-endian BGRX
            rgb += bytes((r, g, b))
    return width, height, bytes(rgb)


def write_png(path: Path, width: int, height: int, rgb: bytes) -> None:
    def chunk(kind: bytes, body: bytes) -> bytes:
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + rgb[y * width * 3:(y + 1) * width * 3] for y in range(height))
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                     + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def crop(width: int, height: int, rgb: bytes, box: tuple[int, int, int, int]) -> tuple[int, int, bytes]:
    x, y, w, h = box
    x, y = max(0, x), max(0, y)
    w, h = min(w, width - x), min(h, height - y)
    out = b"".join(rgb[((y + row) * width + x) * 3:((y + row) * width + x + w) * 3] for row in range(h))
    return w, h, out


def program_windows(display: str, program: str) -> list[tuple[int, int, int, int]]:
    """Places of the mapped top-level windows of `program`."""
    tree = subprocess.run(["xwininfo", "-root", "-children", "-display", display],
                          capture_output=True, text=True).stdout
    boxes = []
    for line in tree.splitlines():
        if f'"{program}"' not in line:
            continue
        window = line.split()[0]
        info = subprocess.run(["xwininfo", "-id", window, "-display", display], capture_output=True,
                              text=True).stdout
        if "IsViewable" not in info:
            continue
        values = {}
        for item in info.splitlines():
            name, _, value = item.strip().partition(":")
            values[name] = value.strip()
        boxes.append((int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
                      int(values["Width"]), int(values["Height"])))
    return boxes


def start_display(fbdir: Path) -> tuple[subprocess.Popen, str]:
    for number in range(81, 91):
        if Path(f"/tmp/.X11-unix/X{number}").exists() or Path(f"/tmp/.X{number}-lock").exists():
            continue
        process = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                                    "-fbdir", str(fbdir)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if Path(f"/tmp/.X11-unix/X{number}").exists():
                return process, f":{number}"
            time.sleep(0.1)
        process.kill()
        process.wait()
    raise RuntimeError("no free X display in :81..:90")


def shoot(wine: Wine, folder: Path, fbdir: Path, name: str, args: list[str], language: str, out: Path) -> bool:
    code, locale = LANGUAGES[language]
    program = folder / "noticecheck.exe"
    command = [wine.win_path(program), f"/LANG:{code}", *args]
    typed = TYPED.get(name)
    if typed:
        # The robot types, then ends the program when its time is up.
        command = [wine.win_path(folder / "uirobot.exe"), "--out", "robot.txt", "--timeout", "15",
                   "--press", "=" + typed, "--", *command]
    return photograph(wine, folder, fbdir, command, "noticecheck.exe", f"{name}-{language}", locale,
                      4 if typed else 1.5, robot=bool(typed), out=out)


def shoot_wizard(wine: Wine, dist: Path, folder: Path, fbdir: Path, look: str, screen: str, language: str,
                 out: Path) -> bool:
    code, locale = LANGUAGES[language]
    _, enter, wait = WIZARD_SCREENS[screen]
    package = folder / f"wizard-{look}-{screen}"
    package.mkdir(exist_ok=True)
    # An earlier shot's install would stop this one ("files already exist").
    shutil.rmtree(wine.prefix / "drive_c" / "Program Files (x86)" / "Editor 2.0", ignore_errors=True)
    (package / "definition.bin").write_bytes(wizard_definition(look, screen))
    (package / "rpchild.exe").write_bytes((dist / "rpchild.exe").read_bytes())
    packed = wine.wine([str(dist / "kvopack.exe"), "--engine", wine.win_path(dist / "kvosetup.exe"),
                        "--out", wine.win_path(package / "setup.exe"),
                        "--definition", wine.win_path(package / "definition.bin")])
    if packed.returncode != 0:
        print(f"wizard-{look}-{screen}: the packer failed", file=sys.stderr)
        return False
    command = [wine.win_path(package / "setup.exe"), f"/LANGFORCE:{code}"]
    # The robot ends the engine when its time is up; without presses it would
    # press the first button, so the first screen is shown without it.
    if enter:
        command = [wine.win_path(folder / "uirobot.exe"), "--out", "robot.txt", "--timeout", str(wait + 10),
                   "--press", "[Enter]", "--", *command]
    return photograph(wine, package, fbdir, command, "setup.exe", f"wizard-{look}-{screen}-{language}", locale, wait,
                      robot=enter, out=out)


def photograph(wine: Wine, folder: Path, fbdir: Path, command: list[str], program: str, name: str, locale: str,
               wait: float, robot: bool, out: Path) -> bool:
    process = subprocess.Popen(["wine", *command], cwd=folder,
                               env=wine.env(system_language(locale)), stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 60
        boxes = []
        while not boxes:
            if time.monotonic() > deadline or process.poll() is not None:
                print(f"{name}: no window", file=sys.stderr)
                return False
            time.sleep(0.3)
            boxes = program_windows(wine.display, program)
        time.sleep(wait)  # lets the window paint, or reach its screen
        boxes = program_windows(wine.display, program) or boxes
        width, height, rgb = read_xwd(fbdir / "Xvfb_screen0")
        box = max(boxes, key=lambda b: b[2] * b[3])
        write_png(out / f"{name}.png", *crop(width, height, rgb, box))
        print(out / f"{name}.png")
        return True
    finally:
        if robot:
            try:
                process.wait(timeout=60)
            except subprocess.TimeoutExpired:
                pass
        process.kill()
        process.wait()


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dist", type=Path, default=ROOT / "dist")
    parser.add_argument("--work", type=Path, default=ROOT / "build" / "screenshot")
    parser.add_argument("--only", help="one window by name, or \"wizard\" or \"wizard-LOOK-SCREEN\"")
    options = parser.parse_args()
    out = (options.work / "windows").resolve()
    out.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory() as fbdir_name:
        fbdir = Path(fbdir_name)
        xvfb, display = start_display(fbdir)
        os.environ["KVO_E2E_DISPLAY"] = display
        wine = Wine(options.work, verbose=False)
        try:
            wine.start()
            folder = wine.prefix / "drive_c" / "windows-shots"
            folder.mkdir(parents=True, exist_ok=True)
            for program in ("noticecheck.exe", "uirobot.exe"):
                (folder / program).write_bytes((options.dist / program).read_bytes())
            for name, data in FILES.items():
                (folder / name).write_bytes(data)
            failures = 0
            for name, args in WINDOWS:
                if options.only and options.only != name:
                    continue
                for language in LANGUAGES:
                    failures += not shoot(wine, folder, fbdir, name, args, language, out)
            for look in WIZARD_LOOKS:
                for screen in WIZARD_SCREENS:
                    name = f"wizard-{look}-{screen}"
                    if options.only and options.only != "wizard" and not name.startswith(options.only):
                        continue
                    for language in LANGUAGES:
                        failures += not shoot_wizard(wine, options.dist, folder, fbdir, look, screen, language, out)
            return 1 if failures else 0
        finally:
            wine.stop()
            xvfb.terminate()
            xvfb.wait()


if __name__ == "__main__":
    sys.exit(main())
