#!/usr/bin/env python3
"""End-to-end tests: runs the engine under Wine for every case in cases.py.

    python3 tests/e2e/run_e2e.py --dist DIST_DIR --work WORK_DIR [-k NAME] [-v]

DIST_DIR holds kvosetup.exe, kvopack.exe, uirobot.exe and the test programs.
WORK_DIR keeps the Wine prefix between runs; each case gets
WORK_DIR/prefix/drive_c/e2e/<name>/.
"""

from __future__ import annotations

import argparse
import codecs
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path
from typing import Optional

sys.path.insert(0, str(Path(__file__).resolve().parent))
from cases import ABSENT, CASES, Case  # noqa: E402
import snapshot  # noqa: E402

DISPLAY_NUMBERS = range(91, 100)
ROBOT_GRACE = 30  # seconds past a case's timeout before the robot itself counts as hung
WINE_TIMEOUT = 120
# The program folders that cases install into, removed before each case.
INSTALL_FOLDERS = ("Program Files (x86)/Editor 2.0", "Program Files (x86)/Editor", "Program Files/Editor 2.0", "Program Files (x86)/Éditeur",
                   "Editor 2.0", "Apps", "e2e/Tools", "Program Files (x86)/Guide Editor",
                   "Program Files (x86)/Hello Editor 1.0", "kvo-e2e-wizard",
                   "Program Files (x86)/Editor 1.0", "ProgramData/Microsoft/Windows/Start Menu/Programs/Editor")
READY_MARKER = ".kvo-e2e-ready"
# Written into the marker; a prefix set up by an older harness is set up again.
PREFIX_SETUP = "3"
# The fonts that the engine's languages and Wine's message boxes ask for by
# their Windows names, served by Debian's fonts (tools/install-deps.sh).
FONT_REPLACEMENTS = {
    "Arial": "Liberation Sans",
    "宋体": "WenQuanYi Zen Hei",
    "新細明體": "WenQuanYi Zen Hei",
    "ＭＳ Ｐゴシック": "WenQuanYi Zen Hei",
    "굴림": "WenQuanYi Zen Hei",
    # Wine links these to its dialog font for East Asian text.
    "MS UI Gothic": "WenQuanYi Zen Hei",
    "SimSun": "WenQuanYi Zen Hei",
    "PMingLiU": "WenQuanYi Zen Hei",
    "Gulim": "WenQuanYi Zen Hei",
}
PACKER = Path(__file__).resolve().parents[2] / "tools" / "kvopack.py"
APP_DEFAULTS_KEY = r"HKCU\Software\Wine\AppDefaults\setup.exe"
UNINSTALL_KEY = r"HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall"
# The uninstaller hands its own removal to a copy that retries for up to 30 s.
UNINSTALL_CLEANUP_SECONDS = 45


def log(message: str) -> None:
    print(message, file=sys.stderr, flush=True)


# ------------------------------------------------------------------ Wine


class Wine:
    """A display, a prefix and a persistent wineserver for one test run."""

    def __init__(self, work: Path, verbose: bool):
        self.prefix = (work / "prefix").resolve()
        self.verbose = verbose
        self.xvfb: Optional[subprocess.Popen] = None
        self.display = ""
        self.server_started = False

    def env(self, extra: Optional[dict[str, str]] = None) -> dict[str, str]:
        env = dict(os.environ)
        env.update(
            WINEPREFIX=str(self.prefix),
            WINEARCH="win64",
            WINEDEBUG="-all",
            # Libraries beside a program come first, as on Windows, so that a
            # planted one would be loaded if the engine searched for it.
            WINEDLLOVERRIDES="mscoree,mshtml=;version,comctl32,uxtheme=n,b",
            DISPLAY=self.display,
            # Wine takes the system's language from these: English unless a
            # case asks for another, whatever the host's locale. C.UTF-8 is
            # always there (en_US.UTF-8 may not be generated), and without a
            # UTF-8 locale Wine cannot name files outside ASCII on the host.
            LANG="C.UTF-8",
            LC_ALL="C.UTF-8",
        )
        env.update(extra or {})
        return env

    def run(self, args: list[str], timeout: float = WINE_TIMEOUT,
            extra_env: Optional[dict[str, str]] = None) -> subprocess.CompletedProcess:
        # Files, not pipes: wine leaves daemons (services.exe, explorer.exe)
        # holding its output open, and reading a pipe to its end would hang.
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            process = subprocess.Popen(args, env=self.env(extra_env), stdin=subprocess.DEVNULL,
                                       stdout=out, stderr=err)
            try:
                code = process.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
                raise
            out.seek(0)
            err.seek(0)
            return subprocess.CompletedProcess(args, code, out.read(), err.read())

    def wine(self, args: list[str], timeout: float = WINE_TIMEOUT,
             extra_env: Optional[dict[str, str]] = None) -> subprocess.CompletedProcess:
        return self.run(["wine", *args], timeout, extra_env)

    def start(self) -> None:
        self.display = self._start_display()
        started = time.monotonic()
        marker = self.prefix / READY_MARKER
        if not marker.exists():
            self._create_prefix()
            log(f"prefix created in {time.monotonic() - started:.1f} s")
        if marker.read_text().strip() != PREFIX_SETUP:
            self._configure_prefix()
            marker.write_text(PREFIX_SETUP + "\n")
        # "-p" fails while a server already runs (wineboot leaves one), so stop it first.
        self.run(["wineserver", "-k"], timeout=30)
        result = self.run(["wineserver", "-p"], timeout=30)
        if result.returncode != 0:
            raise RuntimeError(f"wineserver -p failed with {result.returncode}")
        self.server_started = True

    def stop(self) -> None:
        if self.server_started:
            try:
                self.run(["wineserver", "-k"], timeout=30)
            except subprocess.TimeoutExpired:
                pass
        if self.xvfb:
            self.xvfb.terminate()
            try:
                self.xvfb.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()

    def _start_display(self) -> str:
        given = os.environ.get("KVO_E2E_DISPLAY")
        if given:
            return given if ":" in given else ":" + given
        for number in DISPLAY_NUMBERS:
            socket = Path(f"/tmp/.X11-unix/X{number}")
            if socket.exists() or Path(f"/tmp/.X{number}-lock").exists():
                continue
            process = subprocess.Popen(
                ["Xvfb", f":{number}", "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline and process.poll() is None:
                if socket.exists():
                    self.xvfb = process
                    return f":{number}"
                time.sleep(0.1)
            process.kill()  # lost a race for this number or never came up: try the next
            process.wait()
        raise RuntimeError("no free X display in :91..:99 (set KVO_E2E_DISPLAY to use one)")

    def _create_prefix(self) -> None:
        if self.prefix.exists():
            # Half-made by an interrupted run: start over.
            self.run(["wineserver", "-k"], timeout=30)
            shutil.rmtree(self.prefix)
        self.prefix.parent.mkdir(parents=True, exist_ok=True)
        result = self.run(["wineboot", "-i"], timeout=300)
        if result.returncode != 0:
            raise RuntimeError("wineboot failed: " + result.stderr.decode(errors="replace"))
        (self.prefix / READY_MARKER).write_text("created\n")

    def _configure_prefix(self) -> None:
        # Without a window manager, winex11 waits 2 s for each closing window
        # to be withdrawn; unmanaged windows close at once.
        lines = ["Windows Registry Editor Version 5.00", "",
                 r"[HKEY_CURRENT_USER\Software\Wine\X11 Driver]", '"Managed"="N"', "",
                 r"[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]"]
        lines += [f'"{name}"="{font}"' for name, font in FONT_REPLACEMENTS.items()]
        # Windows opens a .txt document with Notepad; Wine 8 has the file type
        # but does not map the extension to it.
        lines += ["", r"[HKEY_LOCAL_MACHINE\Software\Classes\.txt]", '@="txtfile"']
        # A Unicode file: the font names must not depend on the host's locale.
        settings = self.prefix / "kvo-e2e-settings.reg"
        settings.write_bytes(codecs.BOM_UTF16_LE + "\r\n".join(lines + [""]).encode("utf-16-le"))
        result = self.wine(["reg", "import", self.win_path(settings)])
        if result.returncode != 0:
            raise RuntimeError("cannot configure prefix: " + (result.stdout + result.stderr).decode(errors="replace"))

    def win_path(self, path: Path) -> str:
        path = path.resolve()
        drive_c = self.prefix / "drive_c"
        if path == drive_c or drive_c in path.parents:
            return "C:\\" + "\\".join(path.relative_to(drive_c).parts)
        return "Z:" + str(path).replace("/", "\\")


# ---------------------------------------------------------- robot output


def unescape(text: str) -> str:
    def replace(match: re.Match) -> str:
        code = match.group(1)
        if code == "\\":
            return "\\"
        if code == "n":
            return "\r\n"
        return chr(int(code[1:], 16))

    return re.sub(r"\\(\\|n|x[0-9A-Fa-f]{2})", replace, text)


@dataclass
class Window:
    title: str
    texts: list[str] = field(default_factory=list)  # static and other non-button controls
    buttons: list[str] = field(default_factory=list)
    pressed: Optional[str] = None

    def summary(self) -> str:
        return repr((self.title, self.texts))


@dataclass
class RobotRun:
    windows: list[Window] = field(default_factory=list)
    exit_code: Optional[int] = None
    timed_out: bool = False
    errors: list[str] = field(default_factory=list)
    unmatched: list[str] = field(default_factory=list)
    presses: int = 0
    others: list[str] = field(default_factory=list)  # titles of other programs' windows closed


def parse_robot(text: str) -> RobotRun:
    run = RobotRun()
    for line in text.splitlines():
        kind, _, value = line.partition(": ")
        value = unescape(value)
        if kind == "window":
            run.windows.append(Window(value))
        elif kind == "static" and run.windows:
            run.windows[-1].texts.append(value)
        elif kind == "control" and run.windows:
            run.windows[-1].texts.append(value.partition(": ")[2])
        elif kind == "button" and run.windows:
            run.windows[-1].buttons.append(value)
        elif kind == "pressed" and run.windows:
            run.windows[-1].pressed = value
            run.presses += 1
        elif kind == "unmatched":
            run.unmatched.append(value)
        elif kind == "other":
            run.others.append(value)
        elif kind == "exit":
            run.exit_code = int(value)
        elif kind == "timeout":
            run.timed_out = True
        elif kind == "error":
            run.errors.append(value)
    return run


# ----------------------------------------------------------------- cases


def short(data: bytes, limit: int = 120) -> str:
    text = repr(data)
    return text if len(text) <= limit else text[:limit] + f"... ({len(data)} bytes)"


def compare_bytes(what: str, actual: bytes, expected: bytes) -> Optional[str]:
    if actual == expected:
        return None
    offset = next((i for i, (a, b) in enumerate(zip(actual, expected)) if a != b),
                  min(len(actual), len(expected)))
    return (f"{what} differs at byte {offset}: got {short(actual)}, "
            f"expected {short(expected)}")


class CaseRunner:
    def __init__(self, wine: Wine, dist: Path, verbose: bool):
        self.wine = wine
        self.dist = dist
        self.verbose = verbose

    def run(self, case: Case) -> list[str]:
        folder = self.wine.prefix / "drive_c" / "e2e" / case.name
        if folder.exists():
            shutil.rmtree(folder)
        # Every case installs into a prefix without an earlier install.
        for installed in INSTALL_FOLDERS:
            shutil.rmtree(self.wine.prefix / "drive_c" / installed, ignore_errors=True)
        pkg, tmp = folder / "pkg", folder / "tmp"
        pkg.mkdir(parents=True)
        tmp.mkdir()
        for base, files in ((pkg, case.files), (tmp, case.temp_files)):
            for relative, data in files.items():
                target = base / relative.replace("\\", "/")
                target.parent.mkdir(parents=True, exist_ok=True)
                target.write_bytes(data)

        for relative, name in case.dist_files.items():
            target = pkg / relative.replace("\\", "/")
            target.parent.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(self.dist / name, target)

        problem = self._make_engine(case, folder, pkg / "setup.exe")
        if problem:
            return [problem]
        keys = self._registry_keys(case) + case.cleanup_keys
        if case.uninstall_entry:
            keys.append([UNINSTALL_KEY + "\\" + case.uninstall_entry, "/reg:32"])
        saved = self._save_keys(case.restored_keys, folder)
        self._delete_keys(keys)
        try:
            problem = self._set_registry(case)
            if problem:
                return [problem]
            before = self._snapshot() if case.uninstall_entry else None
            problem = self._install_before(case, folder, pkg)
            if problem:
                return [problem]
            failures = self._steps(case.before, folder, pkg)
            if failures:
                return failures
            started = time.monotonic()
            robot, problem = self._run_robot(case, folder, pkg, tmp)
            if self.verbose:
                log(f"{case.name}: engine run took {time.monotonic() - started:.1f} s")
            if problem:
                return [problem]
            failures = self._steps(case.after, folder, pkg)
            if failures:
                return failures
            failures = self._check(case, folder, robot)
            if before is not None and not failures:
                failures = self._uninstall(case, folder, before)
            return failures
        finally:
            self._delete_keys(keys)
            self._restore_keys(saved)

    def _steps(self, steps: list, folder: Path, pkg: Path) -> list[str]:
        """Package programs run under Wine, and checks; the first failing check ends the case."""
        for step in steps:
            if callable(step):
                failures = self._outcome(step, folder)
                if failures:
                    return failures
            else:
                self.wine.wine([str(pkg / step[0]), *step[1:]])
        return []

    def _snapshot(self) -> snapshot.Snapshot:
        def export(arguments: list[str], target: Path) -> None:
            result = self.wine.wine(["reg", "export", arguments[0], self.wine.win_path(target), *arguments[1:], "/y"])
            if result.returncode != 0:
                raise RuntimeError(f"reg export {arguments} failed")
        return snapshot.take(self.wine.prefix / "drive_c", export)

    def _uninstall(self, case: Case, folder: Path, before: snapshot.Snapshot) -> list[str]:
        """Runs the entry's UninstallString silently; the prefix must be as before the install."""
        key = UNINSTALL_KEY + "\\" + case.uninstall_entry
        query = self.wine.wine(["reg", "query", key, "/v", "UninstallString", "/reg:32"])
        found = re.search(r"UninstallString\s+REG_SZ\s+(.*)", query.stdout.decode(errors="replace"))
        if not found:
            return [f"no UninstallString under {key}"]
        command = found.group(1).strip().replace('\\"', '"')
        # Both paths of the entry are quoted.
        parts = re.findall(r'"([^"]*)"', command)
        if len(parts) != 2:
            return [f"UninstallString is not two quoted paths: {command!r}"]
        uninstaller = self._unix_path(parts[0])
        result = self.wine.wine([parts[0], parts[1], "/NS"], timeout=WINE_TIMEOUT)
        if result.returncode != 0:
            return [f"the uninstaller ended with exit code {result.returncode}"]
        # The folder goes last, once the copy has removed the uninstaller.
        deadline = time.monotonic() + UNINSTALL_CLEANUP_SECONDS
        while uninstaller.parent.exists() and time.monotonic() < deadline:
            time.sleep(0.5)
        failures = [f"after the uninstall: {line}" for line in snapshot.differences(before, self._snapshot())]
        if case.uninstall_check:
            failures += self._outcome(case.uninstall_check, folder)
        return failures

    def _unix_path(self, windows_path: str) -> Path:
        drive, _, rest = windows_path.partition(":\\")
        if drive.upper() != "C":
            raise ValueError(f"not on drive C: {windows_path}")
        return self.wine.prefix / "drive_c" / rest.replace("\\", "/")

    def _make_engine(self, case: Case, folder: Path, setup: Path) -> Optional[str]:
        engine = self.dist / case.program
        if case.resource_definition is None:
            shutil.copyfile(engine, setup)
            return None
        definition = folder / "definition.bin"
        definition.write_bytes(case.resource_definition)
        if case.signed:
            return self._make_signed_engine(case, folder, engine, definition, setup)
        args = [str(self.dist / "kvopack.exe"), "--engine", self.wine.win_path(engine),
                "--out", self.wine.win_path(setup), "--definition", self.wine.win_path(definition)]
        if case.scramble:
            args.append("--scramble")
        result = self.wine.wine(args)
        if result.returncode != 0 or not setup.exists():
            output = (result.stdout + result.stderr).decode(errors="replace").strip()
            return f"packer failed (exit {result.returncode}): {output}"
        return None

    def _install_before(self, case: Case, folder: Path, pkg: Path) -> Optional[str]:
        for number, (definition, args) in enumerate(case.installed_before, 1):
            source = folder / f"before-{number}.bin"
            source.write_bytes(definition)
            setup = pkg / f"setup-before-{number}.exe"
            result = self.wine.wine([str(self.dist / "kvopack.exe"), "--engine", self.wine.win_path(self.dist / case.program),
                                     "--out", self.wine.win_path(setup), "--definition", self.wine.win_path(source)])
            if result.returncode != 0 or not setup.exists():
                return f"packer failed on earlier install {number}"
            result = self.wine.wine([str(setup), *args.split()])
            if result.returncode != 0:
                return f"earlier install {number} ended with exit code {result.returncode}"
        return None

    def _pack(self, engine: Path, definition: Path, setup: Path, *more: str) -> subprocess.CompletedProcess:
        return self.wine.run([sys.executable, str(PACKER), "--packer", str(self.dist / "kvopack.exe"),
                              "--engine", str(engine), "--definition", str(definition), "--out", str(setup), *more])

    def _make_signed_engine(self, case: Case, folder: Path, engine: Path, definition: Path,
                            setup: Path) -> Optional[str]:
        """Packs and signs with a certificate made here; checks the packer's refusals on the way."""
        key, cert = folder / "key.pem", folder / "cert.pem"
        made = subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", str(key),
                               "-out", str(cert), "-subj", "/CN=KVO Setup e2e test signer", "-days", "2",
                               "-addext", "extendedKeyUsage=codeSigning"], capture_output=True)
        if made.returncode != 0:
            return "openssl could not make the test certificate: " + made.stderr.decode(errors="replace")
        sign = ["--sign", "osslsigncode", "sign", "-certs", str(cert), "-key", str(key), "-n", case.name,
                "-in", "{in}", "-out", "{out}"]
        extra = ["--scramble"] if case.scramble else []
        failing = folder / "failing.exe"
        result = self._pack(engine, definition, failing, *extra, "--sign", "false")
        leftovers = sorted(p.name for p in folder.glob("failing.exe*"))
        if result.returncode == 0 or leftovers:
            return f"a failing signing command: packer exit {result.returncode}, left {leftovers}"
        result = self._pack(engine, definition, setup, *extra, *sign)
        if result.returncode != 0 or not setup.exists():
            output = (result.stdout + result.stderr).decode(errors="replace").strip()
            return f"signing packer failed (exit {result.returncode}): {output}"
        verified = subprocess.run(["osslsigncode", "verify", "-CAfile", str(cert), "-in", str(setup)],
                                  capture_output=True)
        if verified.returncode != 0:
            return "the signature does not verify: " + verified.stdout.decode(errors="replace")[-400:]
        again = folder / "again.exe"
        result = self._pack(setup, definition, again, *extra)
        if result.returncode == 0 or again.exists():
            return "the packer stored a definition into a signed setup"
        return None

    @staticmethod
    def _registry_entries(case: Case) -> list[list[str]]:
        entries = list(case.registry_setup)
        if case.windows_version:
            entries.append([APP_DEFAULTS_KEY, "/v", "Version", "/d", case.windows_version, "/f"])
        return entries

    @classmethod
    def _registry_keys(cls, case: Case) -> list[list[str]]:
        keys = []
        for entry in cls._registry_entries(case):
            key = [entry[0]] + [a for a in entry[1:] if a.lower() in ("/reg:32", "/reg:64")]
            if key not in keys:
                keys.append(key)
        return keys

    def _delete_keys(self, keys: list[list[str]]) -> None:
        for key in keys:
            self.wine.wine(["reg", "delete", key[0], *key[1:], "/f"])

    def _save_keys(self, keys: list[list[str]], folder: Path) -> list[tuple[list[str], Optional[Path]]]:
        """Exports each key that exists, to be put back as it was."""
        saved = []
        for number, key in enumerate(keys, 1):
            target = folder / f"restore-{number}.reg"
            result = self.wine.wine(["reg", "export", key[0], self.wine.win_path(target), *key[1:], "/y"])
            saved.append((key, target if result.returncode == 0 else None))
        return saved

    def _restore_keys(self, saved: list[tuple[list[str], Optional[Path]]]) -> None:
        for key, exported in saved:
            self.wine.wine(["reg", "delete", key[0], *key[1:], "/f"])
            if exported:
                self.wine.wine(["reg", "import", self.wine.win_path(exported), *key[1:]])

    def _set_registry(self, case: Case) -> Optional[str]:
        for entry in self._registry_entries(case):
            result = self.wine.wine(["reg", "add", *entry])
            if result.returncode != 0:
                output = (result.stdout + result.stderr).decode(errors="replace").strip()
                return f"reg add {entry} failed: {output}"
        return None

    def _run_robot(self, case: Case, folder: Path, pkg: Path,
                   tmp: Path) -> tuple[RobotRun, Optional[str]]:
        args = case.args
        if case.define_on_cmdline:
            args = args.replace("{pkg}", self.wine.win_path(pkg))
        # wine re-quotes its own arguments, so raw text travels in a file.
        args_file = folder / "args.txt"
        args_file.write_bytes(args.encode("utf-8"))
        result_file = folder / "robot.txt"
        command = [str(self.dist / "uirobot.exe"),
                   "--out", self.wine.win_path(result_file),
                   "--temp", self.wine.win_path(tmp),
                   "--cwd", self.wine.win_path(pkg),
                   "--timeout", str(case.timeout),
                   "--args-file", self.wine.win_path(args_file)]
        for text in case.press:
            command += ["--press", text]
        if case.other_window:
            command += ["--close-other", case.other_window]
        command += ["--", self.wine.win_path(pkg / "setup.exe")]
        try:
            result = self.wine.wine(command, timeout=case.timeout + ROBOT_GRACE, extra_env=case.env)
        except subprocess.TimeoutExpired:
            return RobotRun(), "robot did not finish"
        text = result_file.read_text(encoding="utf-8") if result_file.exists() else ""
        if self.verbose:
            log(f"--- {case.name} robot.txt\n{text}---")
        robot = parse_robot(text)
        if result.returncode not in (0, 2) or robot.errors:
            detail = "; ".join(robot.errors) or result.stderr.decode(errors="replace").strip()
            return robot, f"robot failed (exit {result.returncode}): {detail}"
        return robot, None

    def _check(self, case: Case, folder: Path, robot: RobotRun) -> list[str]:
        failures = []
        seen = ", ".join(w.summary() for w in robot.windows) or "none"
        if robot.timed_out and not case.killed:
            failures.append(f"engine still running after {case.timeout:g} s; windows: {seen}")
        if case.killed and not robot.timed_out:
            failures.append(f"engine ended by itself (exit code {robot.exit_code}) before it could be killed")
        for text in robot.unmatched:
            failures.append(f"no button {text!r} to press")
        if robot.presses < len(case.press) and not robot.timed_out:
            unused = case.press[robot.presses:]
            failures.append(f"presses never used: {unused}")
        if case.exit_code is not None and not robot.timed_out and robot.exit_code != case.exit_code:
            failures.append(f"exit code {robot.exit_code}, expected {case.exit_code}")

        unused_windows = list(robot.windows)
        for title, text in case.windows:
            match = next((w for w in unused_windows if w.title == title
                          and (text is None or text in w.texts)), None)
            if match:
                unused_windows.remove(match)
            else:
                failures.append(f"window {(title, text)!r} not seen; windows: {seen}")
        if case.other_window and not robot.others:
            failures.append(f"no window of another program with {case.other_window!r} in its title")
        if case.no_windows and robot.windows:
            failures.append(f"windows appeared: {seen}")

        return_error = folder / "tmp" / "kvoreturnerror.dat"
        if case.return_error is ABSENT:
            if return_error.exists():
                failures.append("kvoreturnerror.dat exists: " + short(return_error.read_bytes()))
        elif case.return_error is not None:
            if not return_error.exists():
                failures.append("kvoreturnerror.dat missing")
            else:
                problem = compare_bytes("kvoreturnerror.dat", return_error.read_bytes(),
                                        case.return_error)
                if problem:
                    failures.append(problem)

        for relative, expected in case.files_exist.items():
            path = folder / "pkg" / relative.replace("\\", "/")
            if not path.is_file():
                failures.append(f"{relative} missing")
            elif expected is not None:
                problem = compare_bytes(relative, path.read_bytes(), expected)
                if problem:
                    failures.append(problem)

        if case.check:
            failures += self._outcome(case.check, folder)
        return failures

    @staticmethod
    def _outcome(check, folder: Path) -> list[str]:
        try:
            outcome = check(folder)
        except Exception as error:  # a check may fail any way it likes
            outcome = f"check raised {type(error).__name__}: {error}"
        if outcome is False:
            return ["check failed"]
        if isinstance(outcome, str):
            return [outcome]
        return []


# ------------------------------------------------------------------ main


def main(argv: Optional[list[str]] = None, cases: Optional[list[Case]] = None) -> int:
    parser = argparse.ArgumentParser(description="Run the end-to-end cases under Wine.")
    parser.add_argument("--dist", required=True, type=Path,
                        help="folder with kvosetup.exe, kvopack.exe and uirobot.exe")
    parser.add_argument("--work", required=True, type=Path, help="scratch folder")
    parser.add_argument("-k", dest="name", default="", help="run cases whose name contains this")
    parser.add_argument("-v", "--verbose", action="store_true",
                        help="show robot output and timings on stderr")
    options = parser.parse_args(argv)

    cases = CASES if cases is None else cases
    selected = [c for c in cases if options.name in c.name]
    names = [c.name for c in cases]
    for case in cases:
        if not re.fullmatch(r"[A-Za-z0-9_.-]+", case.name) or names.count(case.name) > 1:
            print(f"bad or duplicate case name {case.name!r}", file=sys.stderr)
            return 2

    passed = failed = 0
    if selected:
        dist = options.dist.resolve()
        options.work.mkdir(parents=True, exist_ok=True)
        wine = Wine(options.work, options.verbose)
        try:
            try:
                wine.start()
            except Exception as error:
                for case in selected:
                    print(f"FAIL {case.name}: no Wine environment: {error}", flush=True)
                print(f"0 passed, {len(selected)} failed", flush=True)
                return 1
            runner = CaseRunner(wine, dist, options.verbose)
            for case in selected:
                try:
                    failures = runner.run(case)
                except Exception as error:  # one broken case must not stop the rest
                    failures = [f"harness error: {type(error).__name__}: {error}"]
                if failures:
                    failed += 1
                    reason = "; ".join(failures).replace("\r", "\\r").replace("\n", " | ")
                    print(f"FAIL {case.name}: {reason}", flush=True)
                else:
                    passed += 1
                    print(f"PASS {case.name}", flush=True)
        finally:
            wine.stop()
    print(f"{passed} passed, {failed} failed", flush=True)
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
