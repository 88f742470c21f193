#!/usr/bin/env python3
"""Takes a screenshot of the engine's first message in a system language.

    tools/language-screenshot.py [--dist dist] [--work build/screenshot]
                                 [--locale ja_JP.UTF-8] [--out FILE]

Runs dist/kvosetup.exe under Wine and Xvfb, with Wine's locale set through
LANG and LC_ALL, from a folder without a setup definition, so that the engine
shows its "files missing" message in that language. The prefix is set up as
the end-to-end tests set theirs up (fonts included). Needs xwd (x11-apps) and
convert (imagemagick); the PNG is written to --out (default WORK/LOCALE.png).
"""

from __future__ import annotations

import argparse
import shutil
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from cases import system_language  # noqa: E402
from run_e2e import Wine  # noqa: E402


def engine_window_shown(display: str) -> bool:
    tree = subprocess.run(["xwininfo", "-root", "-tree", "-display", display],
                          capture_output=True, text=True).stdout
    return '"setup.exe"' in tree and '"Setup"' in tree


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dist", type=Path, default=ROOT / "dist")
    parser.add_argument("--work", type=Path, default=ROOT / "build" / "screenshot")
    parser.add_argument("--locale", default="ja_JP.UTF-8")
    parser.add_argument("--out", type=Path)
    options = parser.parse_args()
    for tool, package in (("xwd", "x11-apps"), ("convert", "imagemagick"), ("xwininfo", "x11-utils")):
        if not shutil.which(tool):
            print(f"{tool} is missing: apt-get install {package}", file=sys.stderr)
            return 2
    out = (options.out or options.work / (options.locale.split(".")[0] + ".png")).resolve()

    options.work.mkdir(parents=True, exist_ok=True)
    wine = Wine(options.work, verbose=False)
    wine.start()
    try:
        folder = wine.prefix / "drive_c" / "screenshot"
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
        shutil.copyfile(options.dist / "kvosetup.exe", folder / "setup.exe")
        engine = subprocess.Popen(["wine", wine.win_path(folder / "setup.exe")], cwd=folder,
                                  env=wine.env(system_language(options.locale)),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while not engine_window_shown(wine.display):
            if time.monotonic() > deadline or engine.poll() is not None:
                print("the engine showed no window", file=sys.stderr)
                return 1
            time.sleep(0.2)
        time.sleep(1)  # lets the box paint
        shot = subprocess.run(["xwd", "-root", "-display", wine.display], capture_output=True, check=True).stdout
        subprocess.run(["convert", "xwd:-", "-trim", "+repage", str(out)], input=shot, check=True)
        print(out)
        return 0
    finally:
        wine.stop()  # ends the prefix's wine server and with it the waiting engine


if __name__ == "__main__":
    sys.exit(main())
