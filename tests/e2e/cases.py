"""End-to-end test cases for the setup engine, one Case per row of CASES.

A case is run by run_e2e.py: its files go into a fresh package folder, the
engine is started there under the UI robot, and the expectations below are
checked afterwards. Fields left at their defaults are not checked.
"""

from __future__ import annotations

import os
import re
import shutil
import time
from dataclasses import dataclass, field, replace
from pathlib import Path
from typing import Callable, Optional, Union


class _Absent:
    def __repr__(self) -> str:
        return "ABSENT"


# For return_error: the file must not exist at all.
ABSENT = _Absent()


def utf16_lines(*lines: str) -> bytes:
    """A UTF-16LE text file with BOM, each line ended by CR LF."""
    return b"\xff\xfe" + "".join(line + "\r\n" for line in lines).encode("utf-16-le")


@dataclass
class Case:
    name: str  # also the folder name: letters, digits, '-', '_' and '.'
    # Package folder contents: relative path -> bytes.
    files: dict[str, bytes] = field(default_factory=dict)
    # Package-relative path -> name of a file of the build's dist folder.
    dist_files: dict[str, str] = field(default_factory=dict)
    # Files left in the case's temp folder before the run, as by an earlier run.
    temp_files: dict[str, bytes] = field(default_factory=dict)
    # The dist program that runs as the package's setup.exe.
    program: str = "kvosetup.exe"
    # When set, setup.exe is built by the packer with this definition embedded.
    resource_definition: Optional[bytes] = None
    scramble: bool = False
    # The packer signs setup.exe with a test certificate through osslsigncode
    # (tools/kvopack.py); the signature must verify, and the packer must
    # refuse to store into the signed result and leave nothing when a signing
    # command fails.
    signed: bool = False
    # Raw argument text after the engine path, passed on byte-exact.
    args: str = ""
    # Enables the {pkg} placeholder in args (the package folder's Windows path).
    define_on_cmdline: bool = False
    # Each entry is the argument list of one `wine reg add`; its key (first
    # argument) is deleted before and after the case. Add "/reg:32" to reach
    # the view the 32-bit engine sees under HKLM\Software.
    registry_setup: list[list[str]] = field(default_factory=list)
    # The Windows version Wine reports to setup.exe ("win81", "win10", "nt40",
    # "win98", ...), as winecfg's per-application setting; the prefix's own
    # version (Windows 7 SP1 workstation) is left alone. Wine 8's
    # per-application "win7" reports a server, so Windows 7 is the default.
    windows_version: Optional[str] = None
    # Button texts to press, one per window in order ('&' and case ignored);
    # windows beyond these get "OK", else their first button.
    press: list[str] = field(default_factory=list)
    timeout: float = 30.0  # seconds the engine may run
    # Variables added to the environment of the run, such as LANG and LC_ALL,
    # from which Wine takes the system's language.
    env: dict[str, str] = field(default_factory=dict)

    # Earlier installs, each a definition packed into a setup of its own in
    # the package folder and run with its switches before the case's run;
    # each must end with exit code 0.
    installed_before: list[tuple[bytes, str]] = field(default_factory=list)
    # Package programs run under Wine after the engine has ended, before the
    # checks: each a program file of the package folder and its arguments,
    # or a check (called like `check` below; a failing one ends the case).
    after: list[Union[list[str], Callable[[Path], object]]] = field(default_factory=list)
    # The same, run once the earlier installs are in, before the engine starts.
    before: list[Union[list[str], Callable[[Path], object]]] = field(default_factory=list)
    # The robot ends the engine at `timeout`, as a user's kill would; the
    # case fails when the engine ends by itself before that.
    killed: bool = False

    # Expectations.
    exit_code: Optional[int] = None
    # (title, text) pairs that must each match a window that appeared; text is
    # compared with the window's static (and other non-button) control texts
    # and None accepts any text.
    windows: list[tuple[str, Optional[str]]] = field(default_factory=list)
    no_windows: bool = False
    # A program the engine starts (such as Notepad) must show a window whose
    # title holds this text; the robot closes it.
    other_window: Optional[str] = None
    # Exact bytes of kvoreturnerror.dat in the case's temp folder, or ABSENT.
    return_error: Union[bytes, _Absent, None] = None
    # Relative path in the package folder -> exact bytes, or None for "exists".
    files_exist: dict[str, Optional[bytes]] = field(default_factory=dict)
    # Called with the case folder (holding pkg/, tmp/, robot.txt); returning a
    # string or False, or raising, fails the case.
    check: Optional[Callable[[Path], object]] = None
    # `reg delete` arguments of keys that the case's install creates, deleted
    # before and after the case so that a failed uninstall leaves no trace.
    cleanup_keys: list[list[str]] = field(default_factory=list)
    # Keys of the prefix itself that the case changes (through registry_setup
    # too), as `reg export` arguments: exported before the case and put back
    # as they were after it.
    restored_keys: list[list[str]] = field(default_factory=list)
    # When set, the install's entry of this name in the list of installed
    # programs (32-bit view) is run silently after the checks above, and the
    # prefix's files and registry must then be as they were before the install.
    uninstall_entry: Optional[str] = None
    # Called like check, after that uninstall.
    uninstall_check: Optional[Callable[[Path], object]] = None




def utf16_text(*lines: str) -> bytes:
    """UTF-16LE with BOM and CR LF line ends, as a builder may store a definition."""
    return utf16_lines(*lines)


def ansi_text(*lines: str) -> bytes:
    return "".join(line + "\n" for line in lines).encode("cp1252")


# Every package holds its setup program, so a silent run installs at least that.
INSTALL = ("<INSTALL>", "setup.exe <TO> <PROGRAMFOLDER>", "</INSTALL>")
MINIMAL = ("<PROGRAMINFO>", "NAME:Editor", "VERSION:2.0", "</PROGRAMINFO>", *INSTALL)
# An install that lasts a few seconds, so that a window shown while it works
# is up long enough for the robot's polls on a fast machine too.
LASTING_INSTALL = ("<INSTALL>", "setup.exe <TO> <PROGRAMFOLDER>", "rpchild.exe <TO> <PROGRAMFOLDER>", "</INSTALL>",
                   "<RUNPROGRAMS>", "<PROGRAMFOLDER>\\rpchild.exe sleep 3", "</RUNPROGRAMS>")

FILES_MISSING = (
    "Setup Error! This setup program could not access one or more of the files it needed. If you received "
    "this program as a .ZIP file, make sure you EXTRACT all of the files to the same folder before running Setup."
)
SECTIONS_MISSING = (
    "Setup Error: The Setup definition file is missing the <PROGRAMINFO> and/or <INSTALL> sections.  Setup aborted."
)
# The wizard's first and last screen, as the English titles read.
WIZARD_CAPTION = "Editor Install"
WIZARD_WELCOME = "Welcome to the install wizard for Editor 2.0"
WIZARD_DONE = "Editor 2.0 has been successfully installed on your computer!"

HELP = "\r\n".join([
    "This installer was created with KVO Setup (https://www.example.com/kvo-setup)",
    "",
    "Command-line switches:",
    "/PASSIVE - Perform passive install (just notice stating it's installing)",
    "/SILENT or /QUIET - Perform fully silent install",
    "/NORESTART - For passive/silent installs, never auto restart the computer",
    "/NOAUTORUN - For passive/silent installs, do not auto run program at end of install",
    '/D="some path" - For non-patch installs, specifies a different default installation folder',
    "/SHOWLOG - Keep log file and show when installer closes",
    "/ALLUSERS - Change all shortcuts to be for all users on the computer",
    "/CURRENTUSER - Change all shortcuts to be for the current user only",
    "/SRN - Do not create a system restore point before install",
    "/SRY - Attempt to create a system restore point before install",
    "/BYPASSCHECKS - Bypass most prerequisite checks",
    "/NOERRORFILE - Ignore all file-related errors",
    "/LANGFORCE:languagename - Specifies a language to use for display if available/able (i.e. /LANGFORCE:english)",
    "/DIAG - Create and show a diagnostic log",
])

SWITCH_NOT_FULL = ('Setup Error: The folder after /D= on the command line is not a full path: Tools. Give the full '
                   'path of a folder, such as /D="C:\\Tools\\Editor". Setup aborted.')
SWITCH_EMPTY = ('Setup Error: The /D= switch on the command line names no folder. Give the full path of a folder, such '
                'as /D="C:\\Tools\\Editor". Setup aborted.')

VALUES_MISSING = "Setup Error: The Setup definition file is missing some of the values it needs. Setup aborted."
NOTHING_TO_UPGRADE = (
    "Error: No previous installation could be found to upgrade. This installation is an upgrade for prior "
    "versions and no such version could be found."
)

LOG_POINTER_KEY = r"HKLM\SOFTWARE\KVO Setup"

TRANSLATIONS = Path(__file__).resolve().parents[2] / "resources" / "translations.txt"


def language_entry(series: int, number: int) -> str:
    """Entry `number` of `series` in the language file that the engine carries."""
    lines = TRANSLATIONS.read_bytes().decode("utf-16").splitlines()
    inside = lines[lines.index(f"[BEGINSERIES:{series}]") + 1:lines.index(f"[ENDSERIES:{series}]")]
    return next(line.split("=", 1)[1].strip() for line in inside if line.split("=", 1)[0].strip() == str(number))


def system_language(locale: str) -> dict[str, str]:
    return {"LANG": locale, "LC_ALL": locale}


# The definition is missing: entry 34, told before any setting is read, in the
# system's language.
LANGUAGE_CASES = [
    Case(f"system-language-{name}", env=system_language(locale), exit_code=1,
         windows=[("Setup", language_entry(series, 34))])
    for name, locale, series in [("german", "de_DE.UTF-8", 6000), ("french", "fr_FR.UTF-8", 5000),
                                 ("japanese", "ja_JP.UTF-8", 8000), ("chinese-simplified", "zh_CN.UTF-8", 2000)]
]

NOT_COMPATIBLE = "This program is not compatible with your version of Windows and cannot be installed."
TOO_NEW = ("Your Operating System is not supported by this installer version. Please check with the provider of "
           "this program for an update.")

# One IFCONDITION block per system; the engine keeps those of the system it
# runs on. Wine's "win10" is Windows 10 build 18362 (version 1903).
OS_BLOCKS = ("IFCONDITION: OS-7SP1", "windows 7 sp1", "/IFCONDITION",
             "IFCONDITION: OS-81", "windows 8.1", "/IFCONDITION",
             "IFCONDITION: OS-10SP18362", "windows 10 version 1903", "/IFCONDITION",
             "IFCONDITION: OS-10SP19045", "windows 10 version 22h2", "/IFCONDITION",
             "IFCONDITION: os-xp, os-all64bit", "64-bit", "/IFCONDITION")


def with_blocks(*body: str) -> tuple[str, ...]:
    return ("<PROGRAMINFO>", "NAME:Editor", "</PROGRAMINFO>", *body, *INSTALL)


def crlf_lines(*lines: str) -> bytes:
    return b"".join(line.encode("cp1252") + b"\r\n" for line in lines)


def os_blocks_case(version: Optional[str], *kept: str) -> Case:
    return Case(f"os-blocks-{version or 'win7'}", windows_version=version, args="/SILENT /DATDIAG2",
                resource_definition=ansi_text(*with_blocks(*OS_BLOCKS)), exit_code=0, no_windows=True,
                files_exist={"KVOset-noenc-afterprocessing.dat": crlf_lines(*with_blocks(*kept))})


def too_old_case(version: str, name: str) -> Case:
    return Case(f"too-old-{version}", windows_version=version, args="/SILENT", resource_definition=ansi_text(*MINIMAL),
                exit_code=29, return_error=ABSENT,
                windows=[("Error", f"This installer is not able to run on {name}. Please run this installer on a "
                                   "newer version of Windows.")])

def check_results(name: str) -> Callable[[Path], Optional[str]]:
    """The failed checks that a check program wrote into `name` in its
    package folder, or None when all passed."""
    def check(folder: Path) -> Optional[str]:
        results = folder / "pkg" / name
        if not results.exists():
            return f"{name} missing"
        lines = results.read_text(encoding="utf-8").splitlines()
        failed = [line for line in lines if not line.startswith(("PASS ", "SKIP "))]
        if failed or not lines:
            return "; ".join(failed) or "no checks ran"
        return None
    return check


fscheck_results = check_results("fscheck-results.txt")


def filecheck_results(folder: Path) -> Optional[str]:
    """filecheck.exe's own checks, then its installation log and the files on disk."""
    problem = check_results("filecheck-results.txt")(folder)
    if problem:
        return problem
    pkg = folder / "pkg"
    lines = (pkg / "Install Log-FileCheck.txt").read_text(encoding="cp1252").splitlines()
    steps = [line.split(" - ", 1)[1] for line in lines if " - " in line]
    program = pkg / "Programs" / "FileCheck App"
    backups = program / "OverwriteFileBackups"
    copied = [p for p in program.rglob("*") if p.is_file() and p.name != "Uninstall-FileCheck.exe"
              and backups not in p.parents]
    # The one file copied twice was kept before it was replaced.
    kept = sorted(p.name for p in (backups / "1").iterdir()) if (backups / "1").is_dir() else []
    if len(kept) != 2 or "ovindex.dat" not in kept:
        return f"the replaced file's backup set: {kept}"
    # One decision per file: announced, then copied.
    announced = [s for s in steps if s == "Copying file" or s.startswith("Copy file: ")]
    succeeded = steps.count("File copied successfully")
    if len(copied) != 8 or len(announced) != 9 or succeeded != 9:
        return f"{len(copied)} files in the program folder, {len(announced)} copies announced, {succeeded} succeeded"
    for path in copied:
        source = pkg / "payload" / path.relative_to(program)
        if source.stat().st_size != path.stat().st_size:
            return f"{path.name}: {path.stat().st_size} bytes, its source {source.stat().st_size}"
    for decision in ("Uninstall file does not already exist",
                     "The source is older than the already existing file - don't copy",
                     "The source Uninstall file is a greater version than the already existing one",
                     "Multiple files detected to be copied RECURSIVELY",
                     "Multiple files detected to be copied (non-recursive)"):
        if decision not in steps:
            return f"not in the log: {decision}"
    trouble = [s for s in steps if s.startswith(("ERROR", "Warning", "Error"))]
    return "; ".join(trouble) or None


UNINSTALL_TITLE = "KVO E2E Editor 2.0 Uninstall"

def installed_editor(folder: Path) -> Optional[str]:
    """The silent install's results in the prefix: files, kept log, uninstall data."""
    program = folder.parents[1] / "Program Files (x86)" / "Editor 2.0"
    for name in ("setup.exe", "Uninstall-Editor.exe", "KVOun.dat", "KVOLastInstallLog.txt"):
        if not (program / name).exists():
            return f"{name} missing in {program}"
    log = (program / "KVOLastInstallLog.txt").read_bytes().decode("cp1252")
    if "Installation Mode: Admin/Normal install" not in log:
        return "the kept log does not name the installation mode: " + log[:1500]
    if "**PROGRAM INSTALLATION COMPLETE!**" not in log:
        return "the kept log does not end the install: " + log[-300:]
    return None


ROUND_TRIP_KEY = r"SOFTWARE\KVO E2E Round Trip"


def round_trip_installed(folder: Path) -> Optional[str]:
    program = folder.parents[1] / "Program Files (x86)" / "Editor 2.0"
    for name in ("setup.exe", "rpchild.exe", "docs/readme.txt", "KVOun.dat", "Uninstall-Editor.exe"):
        if not (program / name).exists():
            return f"{name} was not installed"
    log = (program / "KVOLastInstallLog.txt").read_bytes().decode("cp1252")
    for text in (" - SETKEYVALUE:[64BIT]HKEY_LOCAL_MACHINE", " [64-bit registry]", " - RUN PROGRAM SUCCESSFUL"):
        if text not in log:
            return f"the log lacks {text!r}"
    if " - RUN PROGRAM FAILED!" in log:
        return "a program to run failed"
    opened = program / "opened.txt"
    expected = "C:\\Program Files (x86)\\Editor 2.0\\docs\\sample.kvoe2e"
    if not opened.exists() or opened.read_text(encoding="utf-8") != expected:
        return "the association did not open the document with its program"
    return None


def rights_undoing_written(folder: Path) -> Optional[str]:
    """The uninstall definition file carries the removal of the granted right."""
    kvoun = folder.parents[1] / "Program Files (x86)" / "Editor 2.0" / "KVOun.dat"
    text = kvoun.read_bytes().decode("cp1252")
    line = "MODIFYRIGHTS:S-1-5-32-545<TYPE>REMOVE<RIGHT>SeBatchLogonRight\r\n"
    return None if line in text else f"KVOun.dat lacks {line!r}: {text}"


def stored_task(folder: Path, *names: str) -> Optional[Path]:
    """The file in which Wine's Task Scheduler keeps a task, found without regard to case."""
    place = folder.parents[1] / "windows" / "system32"
    for name in ("tasks", *names):
        found = [p for p in place.iterdir() if p.name.lower() == name.lower()] if place.is_dir() else []
        if not found:
            return None
        place = found[0]
    return place


def task_created(folder: Path) -> Optional[str]:
    """The install's task is in the store with the settings it was given
    (Wine writes no actions into its store)."""
    task = stored_task(folder, "Editor", "Nightly")
    if task is None:
        return "no task \\Editor\\Nightly in the prefix's task store"
    raw = task.read_bytes()
    text = raw.decode("utf-16" if raw[:2] in (b"\xff\xfe", b"\xfe\xff") else "utf-8", errors="replace")
    wanted = ["<Author>setup</Author>", "<Description>Runs every night</Description>", "<Priority>7</Priority>",
              "<Hidden>true</Hidden>"]
    missing = [w for w in wanted if w not in text]
    return f"the task lacks {missing}: {text}" if missing else None


def task_deleted(folder: Path) -> Optional[str]:
    return None if stored_task(folder, "Editor") is None else "the uninstall left the task folder \\Editor"


def round_trip_uninstall_ran(folder: Path) -> Optional[str]:
    return None if (folder / "uninstall-ran.txt").exists() else "the uninstall program did not run"


def programs_ran(folder: Path) -> Optional[str]:
    program = folder.parents[1] / "Program Files (x86)" / "Editor 2.0"
    if not (program / "restart-asked.txt").exists():
        return "the waited program left no marker"
    log = (program / "KVOLastInstallLog.txt").read_bytes().decode("cp1252")
    for text in (" - RUN PROGRAM (runmode 0): ", " - RUN PROGRAM (NO WAIT, runmode 0): ", " - RUN PROGRAM SUCCESSFUL"):
        if text not in log:
            return f"the log lacks {text!r}"
    return None


def diagnostic_log(folder: Path) -> Optional[str]:
    log = folder / "pkg" / "Install Log-Editor.txt"
    if not log.exists():
        return "Install Log-Editor.txt missing"
    lines = log.read_bytes().decode("cp1252").split("\r\n")
    expected = ["INSTALLATION LOG FILE FOR Editor 2.0", "***DIAGNOSTIC MODE***", "**PRELIMINARY INFO**",
                "Installation Type: Application", "UI Language: ENGLISH",
                "Running Under 64-Bit Windows: Yes", "**HARDWARE INFO**", "*DLL INFORMATION*",
                "END DIAGNOSTIC MODE LOG FILE"]
    missing = [line for line in expected if line not in lines]
    if missing:
        return f"log lacks {missing}: {lines}"
    if not any(line.startswith("OS Version: Windows 7") for line in lines):
        return f"no OS line: {lines}"
    if not any(line.startswith("Physical memory total: ") and "Unknown" not in line for line in lines):
        return f"no memory line: {lines}"
    return None

def folders_results(folder: Path) -> dict[str, str]:
    """What folderscheck.exe found: its name=value lines."""
    results = folder / "pkg" / "folders-results.txt"
    if not results.exists():
        return {}
    return dict(line.split("=", 1) for line in results.read_text(encoding="utf-8").splitlines() if "=" in line)


def expect_folders(**want: Union[str, Callable[[dict[str, str]], str]]) -> Callable[[Path], Optional[str]]:
    """A check of folderscheck.exe's results: each name's exact value, or a
    function of all results giving it (a path the system names, compared
    without regard to case)."""
    def check(folder: Path) -> Optional[str]:
        found = folders_results(folder)
        if not found:
            return "folders-results.txt missing"
        wrong = []
        for name, value in want.items():
            got = found.get(name)
            if callable(value):
                expected = value(found)
                same = got is not None and got.casefold() == expected.casefold()
            else:
                expected, same = value, got == value
            if not same:
                wrong.append(f"{name}={got!r}, expected {expected!r}")
        return "; ".join(wrong) or None
    return check


def under(raw: str, tail: str) -> Callable[[dict[str, str]], str]:
    """A path below a folder that the system itself named to folderscheck."""
    return lambda found: found.get(raw, "?") + tail


# folderscheck.exe carries no uninstaller: the install that its silent run
# starts ends when the uninstaller is prepared (exit code 28), after the
# program paths were put in.
ADMIN_INSTALL = {"IsAdmin": "1", "InstallMode": "Admin/Normal install", "InstallScope": "1", "ImpersonationOn": "0",
                 "exit": "28"}
PROGRAM_FILES = r"C:\Program Files (x86)"
TOKEN_KEY = r"HKLM\SOFTWARE\KVO Test\Tools"


def folders_case(name: str, *body: str, args: str = "/SILENT", **want) -> Case:
    """folderscheck.exe as the package's setup program, run over a
    definition named Editor 2.0 with `body` after its PROGRAMINFO lines."""
    definition = ansi_text("<PROGRAMINFO>", "NAME:Editor", "VERSION:2.0", *body)
    return Case(name, program="folderscheck.exe", resource_definition=definition, args=args, no_windows=True,
                check=expect_folders(**want))


FOLDER_CASES = [
    # Wine runs every program as an administrator: Program Files of the
    # 32-bit engine, the x86 folder of 64-bit Windows.
    folders_case("default-program-folder", "</PROGRAMINFO>", *INSTALL, **ADMIN_INSTALL,
                 ProgramFilesFolder=PROGRAM_FILES, DefaultBaseFolder=PROGRAM_FILES,
                 DefaultInstallFolder=PROGRAM_FILES + r"\Editor 2.0", target1=PROGRAM_FILES + r"\Editor 2.0\Uninstall-Editor.exe",
                 target2=PROGRAM_FILES + r"\Editor 2.0\setup.exe"),
    folders_case("initial-base-path-and-folder", "INITIALBASEPATH:C:\\e2e\\", r"INITIALFOLDER:\Tools\Editor",
                 "</PROGRAMINFO>", *INSTALL, **ADMIN_INSTALL, DefaultBaseFolder=r"C:\e2e",
                 DefaultInstallFolder=r"C:\e2e\Tools\Editor"),
    folders_case("missing-initial-base-path", r"INITIALBASEPATH:C:\no such folder", "</PROGRAMINFO>", *INSTALL,
                 **ADMIN_INSTALL, DefaultInstallFolder=PROGRAM_FILES + r"\Editor 2.0"),
    # A drive root stays a root: "C:" alone would be the drive's current folder.
    folders_case("drive-root-base-path", "INITIALBASEPATH:C:\\", "</PROGRAMINFO>", *INSTALL, **ADMIN_INSTALL,
                 DefaultBaseFolder="C:\\", DefaultInstallFolder=r"C:\Editor 2.0"),
    folders_case("folder-switch-quoted", "</PROGRAMINFO>", *INSTALL, args=r'/D="C:\Apps\My Tool" /SILENT',
                 **ADMIN_INSTALL, DefaultInstallFolder=r"C:\Apps\My Tool"),
    folders_case("folder-switch-unquoted", "</PROGRAMINFO>", *INSTALL, args=r"/D=C:\Apps\Tool /SILENT",
                 **ADMIN_INSTALL, DefaultInstallFolder=r"C:\Apps\Tool"),
    # Links for all users at the administrator's request.
    folders_case("all-users-switch", "</PROGRAMINFO>", *INSTALL, "<LINKS>",
                 r"<PROGRAMFOLDER>\editor.exe <LOCATION> DesktopUser\Tools <NAME> Editor", "</LINKS>",
                 args="/CURRENTUSER /ALLUSERS /SILENT", **ADMIN_INSTALL, link1=r"DESKTOPALL\Tools"),
    # Folder tokens get the prefix's real folders; a later special folder on
    # the line after an environment token is resolved too.
    Case("folder-tokens-on-windows", program="folderscheck.exe", args="/SILENT", no_windows=True,
         registry_setup=[[TOKEN_KEY, "/v", "Path", "/d", r"C:\Tools", "/f", "/reg:32"],
                         [TOKEN_KEY, "/v", "Data", "/t", "REG_EXPAND_SZ", "/d", r"%ProgramData%\Data", "/f", "/reg:32"]],
         resource_definition=ansi_text(
             "<PROGRAMINFO>", "NAME:Editor", "VERSION:2.0", "</PROGRAMINFO>", "<INSTALL>",
             r"a.txt <TO> <WINDOWSFOLDER>\Editor\a.txt",
             r"b.txt <TO> <SYSTEMFOLDER>\Editor\b.txt",
             r"c.txt <TO> <&H1A>\Editor\c.txt",
             r"d.txt <TO> <%WINDIR%>\Editor\d.txt",
             r"e.txt <TO> <REGVAL:HKEY_LOCAL_MACHINE\SOFTWARE\KVO Test\Tools\Path>\e.txt",
             r"f.txt <TO> <REGVAL:SOFTWARE\KVO Test\Tools\Data>\f.txt",
             r"g.txt <TO> <REGVAL:HKEY_LOCAL_MACHINE\SOFTWARE\KVO Test\Tools\Missing|C:\Fallback>\g.txt",
             r"h.txt <TO> <&H%APPDATA%>\<&H1A>\h.txt",
             r"i.txt <TO> <TEMPFOLDERDESIGNATED>\i.txt",
             "</INSTALL>"),
         check=expect_folders(
             exit="28", SystemLocationsUsed="1", DesignatedTempFolderRemoved="1",
             target2=under("raw.Windows", r"\Editor\a.txt"),
             SystemFolder=under("raw.System", ""), target3=under("raw.System", r"\Editor\b.txt"),
             target4=under("raw.AppData", r"\Editor\c.txt"),
             target5=under("raw.Windows", r"\Editor\d.txt"),
             target6=r"C:\Tools\e.txt",
             target7=under("raw.ProgramData", r"\Data\f.txt"),
             target8=r"C:\Fallback\g.txt",
             target9=lambda found: found.get("raw.AppData", "?") + "\\" + found.get("raw.AppData", "?") + r"\h.txt",
             target10=under("DesignatedTempFolder", r"\i.txt"))),
    # A folder switch that names no full path is refused, not taken relative
    # to whatever the current folder is.
    Case("folder-switch-relative-refused", args="/D=Tools /SILENT", resource_definition=ansi_text(*MINIMAL),
         exit_code=2, no_windows=True, return_error=utf16_lines(SWITCH_NOT_FULL, "ENGLISH", "", SWITCH_NOT_FULL)),
    Case("folder-switch-empty-refused", args='/D="" /PASSIVE', resource_definition=ansi_text(*MINIMAL),
         exit_code=2, windows=[("Setup", SWITCH_EMPTY)], return_error=ABSENT),
]


# Shortcuts of a silent install, by shell folder number (CSIDL): all users'
# desktop (25) and Programs menu (23), the user's desktop (16) and Programs
# menu (2). Every name holds NAME, so a link left by an earlier failed run is
# replaced rather than renamed.
EDITOR_FOLDER = r"C:\Program Files (x86)\Editor 2.0"
LINKS = {
    r"25:Editor.lnk": {"target": EDITOR_FOLDER + r"\setup.exe", "args": '/open "a b.txt"',
                       "icon": EDITOR_FOLDER + r"\setup.exe", "index": "2", "workdir": EDITOR_FOLDER, "show": "7",
                       "description": "Editor"},
    r"23:Editor\Editor.lnk": {"target": EDITOR_FOLDER + r"\setup.exe", "args": "", "icon": EDITOR_FOLDER + r"\setup.exe",
                              "index": "0", "workdir": EDITOR_FOLDER, "show": "5", "description": "Editor"},
    r"23:Editor\Uninstall Editor.lnk": {"target": EDITOR_FOLDER + r"\Uninstall-Editor.exe",
                                        "args": f'"{EDITOR_FOLDER}\\KVOun.dat"',
                                        "icon": EDITOR_FOLDER + r"\Uninstall-Editor.exe", "index": "0",
                                        "workdir": EDITOR_FOLDER, "show": "5", "description": "Uninstall Editor"},
    r"2:Editor Tools\Editor for me.lnk": {"target": EDITOR_FOLDER + r"\setup.exe", "args": "",
                                          "icon": EDITOR_FOLDER + r"\setup.exe", "index": "0",
                                          "workdir": EDITOR_FOLDER, "show": "3", "description": "Editor for me"},
    r"16:Editor on the web.url": {"URL": "https://www.example.com/editor", "IconFile": "(none)",
                                  "IconIndex": "(none)"},
}
# Folders the install made for its links, which the uninstall takes away.
LINK_FOLDERS_MADE = (r"23:Editor", r"2:Editor Tools")


def links_made_and_removed(folder: Path) -> Optional[str]:
    """linkcheck.exe's lines: each link's fields after the install, then each
    link gone after the uninstall command, with the folders the install made."""
    prefix = folder.parents[2]
    try:
        results = folder / "pkg" / "linkcheck-results.txt"
        if not results.exists():
            return "linkcheck-results.txt missing"
        lines = results.read_text(encoding="utf-8").splitlines()
        shown = [line.split("\t") for line in lines[:len(LINKS)]]
        problems = []
        for (place, want), fields in zip(LINKS.items(), shown):
            got = dict(f.split("=", 1) for f in fields[1:] if "=" in f)
            if fields[0] != place or got != want:
                problems.append(f"{place}: {fields[1:]}")
        if lines[len(LINKS):len(LINKS) + 1] != ["uninstall exit=0"]:
            problems.append(f"uninstall: {lines[len(LINKS):len(LINKS) + 1]}")
        for line in lines[len(LINKS) + 1:]:
            place, link, kept = line.split("\t")
            made = any(place.startswith(f + "\\") for f in LINK_FOLDERS_MADE)
            if link != "link=gone" or kept != ("folder=gone" if made else "folder=present"):
                problems.append(f"after the uninstall: {line}")
        if len(lines) != 2 * len(LINKS) + 1:
            problems.append(f"{len(lines)} lines: {lines}")
        return "; ".join(problems) or None
    finally:
        # A failed run must not leave the next one a folder it did not make.
        for made in ("ProgramData/Microsoft/Windows/Start Menu/Programs/Editor",
                     "users/*/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Editor Tools"):
            for path in prefix.joinpath("drive_c").glob(made):
                shutil.rmtree(path, ignore_errors=True)


# A silent run takes the check boxes' values from the settings too: the
# desktop box is unchecked, so only the menu's link is made.
UNCHECKED_DESKTOP = r"drive_c/users/Public/Desktop/Editor unchecked.lnk"
CHECKED_PROGRAMS = r"drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Editor unchecked.lnk"


def desktop_link_left_out(folder: Path) -> Optional[str]:
    drive = folder.parents[2]
    problems = []
    if drive.joinpath(UNCHECKED_DESKTOP).exists():
        problems.append("the unchecked desktop link was made")
    if not drive.joinpath(CHECKED_PROGRAMS).exists():
        problems.append("the menu link is missing")
    return "; ".join(problems) or None


LINKS_DEFINITION = ansi_text(
    *MINIMAL,
    "<LINKS>",
    r'<PROGRAMFOLDER>\setup.exe<LOCATION>DESKTOPALL<NAME>Editor<ARGUMENTS>/open "a b.txt"'
    r"<ICON><PROGRAMFOLDER>\setup.exe,2<WINDOWSTATE>Minimized",
    r"<PROGRAMFOLDER>\setup.exe<LOCATION>PROGRAMSALL<NAME>Editor",
    r"<UNINSTALLPROGRAM><LOCATION>PROGRAMSALL<NAME>Uninstall Editor",
    r"<PROGRAMFOLDER>\setup.exe<LOCATION>PROGRAMSUSER\Editor Tools\<NAME>Editor for me<WINDOWSTATE>max",
    r"https://www.example.com/editor<LOCATION>DESKTOPUSER<NAME>Editor on the web",
    "</LINKS>",
)


# Requirements: hardware and custom prerequisites.
PREREQ_KEY = r"HKLM\SOFTWARE\KVO E2E Prerequisite"


def with_prerequisites(*lines: str) -> bytes:
    return ansi_text(*MINIMAL[:4], "<PREREQUISITES>", *lines, "</PREREQUISITES>", *INSTALL)


def prerequisite(*body: str) -> tuple[str, ...]:
    return ("CUSTOMPREREQUISITE:Widget Runtime", *body, "/CUSTOMPREREQUISITE")


def return_error_starts(text: str) -> Callable[[Path], Optional[str]]:
    def check(folder: Path) -> Optional[str]:
        path = folder / "tmp" / "kvoreturnerror.dat"
        if not path.exists():
            return "no return-error file"
        got = path.read_bytes().decode("utf-16")
        return None if got.startswith(text) else f"return-error file: {got!r}"
    return check


def robot_read(prefix: str, suffix: str) -> Callable[[Path], Optional[str]]:
    """A window whose text starts and ends so was shown and closed with OK."""
    def check(folder: Path) -> Optional[str]:
        run = (folder / "robot.txt").read_text(encoding="utf-8")
        for block in run.split("window: ")[1:]:
            texts = [line.partition(": ")[2] for line in block.splitlines() if line.startswith("static: ")]
            pressed = [line for line in block.splitlines() if line.startswith("pressed: ")]
            if any(t.startswith(prefix) and t.endswith(suffix) for t in texts) and pressed:
                return None
        return f"no window read with {prefix!r}: {run}"
    return check


def file_holds(where: Callable[[Path], Path], *texts: str) -> Callable[[Path], Optional[str]]:
    """The file at where(case folder), read as UTF-16 with its mark or else as
    ANSI, holds each text."""
    def check(folder: Path) -> Optional[str]:
        path = where(folder)
        if not path.exists():
            return f"{path} missing"
        data = path.read_bytes()
        text = data.decode("utf-16") if data.startswith(b"\xff\xfe") else data.decode("cp1252")
        missing = [t for t in texts if t not in text]
        return f"{path.name} lacks {missing}: {text[-3000:]}" if missing else None
    return check


def log_holds(place: str, *texts: str) -> Callable[[Path], Optional[str]]:
    """The stop log in the package folder ("pkg"), or the kept log ("program")."""
    if place == "pkg":
        return file_holds(lambda folder: folder / "pkg" / "Install Log-Editor.txt", *texts)
    return program_file_holds("KVOLastInstallLog.txt", *texts)


def program_file_holds(name: str, *texts: str) -> Callable[[Path], Optional[str]]:
    """Editor 2.0's installed file `name` (the kept log, KVOun.dat) holds each text."""
    return file_holds(lambda folder: folder.parents[1] / "Program Files (x86)" / "Editor 2.0" / name, *texts)


MORE_RAM = "Not enough memory (RAM). Your computer must have 4096GB of memory (RAM). Your computer only has "
KERNEL32_SHOWN = "'C:\\windows\\syswow64\\kernel32.dll'"

REQUIREMENT_CASES = [
    Case("req-ram-silent", args="/SILENT", resource_definition=with_prerequisites("RAM:4096G"), exit_code=31,
         no_windows=True, check=return_error_starts(MORE_RAM)),
    Case("req-ram-interactive", resource_definition=with_prerequisites("RAM:4096G"), exit_code=31, press=["OK"],
         check=robot_read("Error: To install this program, your computer must have 4096GB of memory (RAM). Your "
                          "computer only has ", "B of memory.")),
    Case("req-ram-bypass", args="/SILENT /BYPASSCHECKS", resource_definition=with_prerequisites("RAM:4096G"),
         exit_code=0, no_windows=True),
    Case("req-video-resolution", args="/SILENT", resource_definition=with_prerequisites("VIDEORES:1280x1024"),
         exit_code=33, no_windows=True,
         check=return_error_starts("Display resolution inadequate. Your computer must have a display resolution of "
                                   "at least 1280x1024. Your computer's display resolution is 1024x768.")),
    Case("req-disk-space", args="/SILENT", resource_definition=with_prerequisites("HD:900000G"), exit_code=14,
         no_windows=True, check=return_error_starts("Not enough disk space to install. 900000GB of space is required")),
    Case("req-checker-missing-component", args="/SILENT", dist_files={"standin.exe": "standin.exe"},
         resource_definition=with_prerequisites(*prerequisite("RUNCHECKEXE:standin.exe 3 Widget is absent")),
         exit_code=17, no_windows=True,
         check=lambda folder: return_error_starts("Widget Runtime is required but has not been installed on this "
                                                  "system.")(folder) or log_holds(
             "pkg", "**HARDWARE INFO**", "**CUSTOM PREREQUISITE CHECK RESULTS**",
             "standin.exe 3 Widget is absent'. It reported that its checks failed. Specific reason: Widget is absent "
             "[Exit Code: 3]", "A required component, Widget Runtime, does not exist on the machine.")(folder)),
    Case("req-prerequisites-pass", args="/SILENT", dist_files={"standin.exe": "standin.exe"},
         registry_setup=[[PREREQ_KEY, "/v", "Version", "/d", "2.5", "/f", "/reg:32"],
                         [PREREQ_KEY + r"\v4.3", "/f", "/reg:32"]],
         resource_definition=with_prerequisites(*prerequisite(
             "RUNCHECKEXE:standin.exe 0", "FILE:<SYSTEMFOLDER>\\kernel32.dll>=5.1",
             "REGISTRY:" + PREREQ_KEY.replace("HKLM", "HKEY_LOCAL_MACHINE") + "<VALUE>Version<IF>>=2.0",
             "REGISTRY:" + PREREQ_KEY.replace("HKLM", "HKEY_LOCAL_MACHINE") + "\\v4.0[ORGREATER]")),
         exit_code=0, no_windows=True,
         check=log_holds("program", "Success on RunCheckEXE:", "Successful file check on " + KERNEL32_SHOWN,
                         "and needed to be greater than or equal to '2.0'", "The key DOES exist.",
                         "Prerequisite passed.")),
    Case("req-file-condition-above", args="/SILENT",
         resource_definition=with_prerequisites(*prerequisite("FILE:<SYSTEMFOLDER>\\kernel32.dll>=999.0")),
         exit_code=17, no_windows=True,
         check=log_holds("pkg", "Failed file check on " + KERNEL32_SHOWN + ". Its reported version was '",
                         "' but needed to have a version of at least '999.0'", "Prerequisite failed.")),
    Case("req-registry-condition-above", args="/SILENT",
         registry_setup=[[PREREQ_KEY, "/v", "Version", "/d", "2.5", "/f", "/reg:32"]],
         resource_definition=with_prerequisites(*prerequisite(
             "REGISTRY:" + PREREQ_KEY.replace("HKLM", "HKEY_LOCAL_MACHINE") + "<VALUE>Version<IF>>=3",
             "REGISTRY:" + PREREQ_KEY.replace("HKLM", "HKEY_LOCAL_MACHINE") + "\\v5[ORGREATER]")),
         exit_code=17, no_windows=True,
         check=log_holds("pkg", "The content of this value was '2.5' but needed to be greater than or equal to '3'.")),
    Case("req-prerequisite-excludes-os", args="/SILENT",
         resource_definition=with_prerequisites(*prerequisite("NOINSTALLOS:7SP1")), exit_code=29),
]

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"


def example_case(folder: Path) -> Case:
    """A package of examples/ as its author makes it: packed, signed, installed silently and uninstalled."""
    definition = (folder / "KVOset.dat").read_bytes()
    text = definition.decode("utf-16" if definition[:2] == b"\xff\xfe" else "utf-8", errors="replace")
    name = re.search(r"^NAME:(.*?)\r?$", text, re.M).group(1)
    version = re.search(r"^VERSION:(.*?)\r?$", text, re.M)
    files = {str(p.relative_to(folder)).replace("/", "\\"): p.read_bytes() for p in sorted(folder.rglob("*"))
             if p.is_file() and p.name.lower() != "kvoset.dat"}
    return Case(f"example-{folder.name}", args="/SILENT", files=files, resource_definition=definition, signed=True,
                exit_code=0, no_windows=True, return_error=ABSENT,
                uninstall_entry=name + (" " + version.group(1).strip() if version else ""))


def nothing_installed(folder: Path) -> Optional[str]:
    program = folder.parents[1] / "Program Files (x86)" / "Editor 2.0"
    return f"{program} exists" if program.exists() else None


UNINSTALL_LIST = r"HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall"


def earlier_case(name: str, version: str, **fields) -> Case:
    """A case whose prefix lists "Editor VERSION" as installed by this engine
    into the package's old/ folder, with rpchild.exe as its uninstaller."""
    old = f"C:\\e2e\\{name}\\pkg\\old"
    key = f"{UNINSTALL_LIST}\\Editor {version}"
    values = {"DisplayName": f"Editor {version}", "DisplayVersion": version, "InstallLocation": old + "\\",
              "UninstallString": f'"{old}\\Uninstall-Editor.exe" "{old}\\KVOun.dat"'}
    return Case(name, resource_definition=ansi_text(*MINIMAL),
                files={"old/KVOun.dat": utf16_lines("NAME:Editor", f"VERSION:{version}", "</PROGRAMINFO>")},
                dist_files={"old/Uninstall-Editor.exe": "rpchild.exe"},
                registry_setup=[[key, "/v", value, "/d", data, "/f", "/reg:32"] for value, data in values.items()],
                **fields)


def upgrade_case(name: str, external: str, *more: str, old_install: tuple[str, ...] = (),
                 **fields) -> Case:
    """Editor 1.0 installed with the user's settings (green, where the package
    has white), then 2.0, which carries them over, installed as `fields` say;
    uninstalling 2.0 must leave the prefix as it was before 1.0."""
    return Case(name, dist_files={"rpchild.exe": "rpchild.exe"},
                files={"settings.ini": b"colour=white\r\n", "v1/settings.ini": b"colour=green\r\n",
                       "vs/settings.ini": b"colour=blue\r\n"},
                installed_before=[(ansi_text("<PROGRAMINFO>", "NAME:Editor", "VERSION:1.0", "</PROGRAMINFO>",
                                             "<INSTALL>", "setup.exe <TO> <PROGRAMFOLDER>",
                                             "v1\\settings.ini <TO> <PROGRAMFOLDER>", *old_install, "</INSTALL>"),
                                   "/SILENT")],
                resource_definition=ansi_text(
                    "<PROGRAMINFO>", "NAME:Editor", "VERSION:2.0", "TYPE:APPWITHUPGRADE",
                    f"UPGRADETHIS:Editor 1.0 {external}".strip(), *more, "</PROGRAMINFO>",
                    "<UPGRADEFILES>", "<UPGRADEFOLDER>\\settings.ini <TO> <PROGRAMFOLDER>\\settings.ini",
                    "</UPGRADEFILES>", "<INSTALL>", "setup.exe <TO> <PROGRAMFOLDER>", "rpchild.exe <TO> <PROGRAMFOLDER>",
                    "settings.ini <TO> <PROGRAMFOLDER>", "</INSTALL>"),
                cleanup_keys=[[f"{UNINSTALL_LIST}\\Editor {version}", "/reg:32"] for version in ("1.0", "2.0")],
                **{"uninstall_entry": "Editor 2.0", **fields})


def upgraded_to_two(external: bool, colour: bytes = b"green") -> Callable[[Path], Optional[str]]:
    def check(folder: Path) -> Optional[str]:
        programs = folder.parents[1] / "Program Files (x86)"
        new, old = programs / "Editor 2.0", programs / "Editor 1.0"
        if old.exists():
            return f"1.0 is still there: {sorted(p.name for p in old.iterdir())}"
        settings = new / "settings.ini"
        if not settings.exists() or settings.read_bytes() != b"colour=" + colour + b"\r\n":
            return f"settings.ini: {settings.read_bytes() if settings.exists() else 'missing'}"
        # The package's program, started with the new folder.
        opened = folder / "pkg" / "opened.txt"
        if not external:
            return "an external upgrade program ran" if opened.exists() else None
        if not opened.exists():
            return "the external upgrade program did not run"
        got = opened.read_bytes().decode("utf-8", errors="replace").strip()
        if got != r"C:\Program Files (x86)\Editor 2.0":
            return f"the external upgrade program was given {got!r}"
        return None
    return check


def editor_one(folder: Path) -> Path:
    return folder.parents[1] / "Program Files (x86)" / "Editor 1.0"


def swap_old_uninstaller(program: str) -> Callable[[Path], Optional[str]]:
    """Keeps 1.0 as installed in the case's one-before/ folder and puts the
    package's `program` in the place of its uninstaller."""
    def swap(folder: Path) -> Optional[str]:
        uninstaller = editor_one(folder) / "Uninstall-Editor.exe"
        if not uninstaller.is_file():
            return f"1.0 has no uninstaller: {sorted(p.name for p in editor_one(folder).iterdir())}"
        if not (folder / "one-before").exists():
            shutil.copytree(editor_one(folder), folder / "one-before")
        # Unlinked, not overwritten: the one swapped out may still be running.
        uninstaller.unlink()
        shutil.copyfile(folder / "pkg" / program, uninstaller)
        return None
    return swap


def restore_old_uninstaller(folder: Path) -> None:
    uninstaller = editor_one(folder) / "Uninstall-Editor.exe"
    uninstaller.unlink()
    shutil.copyfile(folder / "one-before" / "Uninstall-Editor.exe", uninstaller)


def one_as_before(folder: Path) -> Optional[str]:
    """1.0's folder holds what it held before 2.0's run, byte for byte, and
    nothing is left parked."""
    def contents(root: Path) -> dict[str, bytes]:
        return {p.relative_to(root).as_posix(): p.read_bytes() for p in root.rglob("*") if p.is_file()}
    want, got = contents(folder / "one-before"), contents(editor_one(folder))
    if got != want:
        changed = sorted(name for name in want.keys() | got.keys() if want.get(name) != got.get(name))
        return f"1.0's folder changed: {changed}"
    parked = sorted(p.name for p in (folder / "tmp").glob("KVOUpgradeTemp*"))
    return f"parked data left in the temp folder: {parked}" if parked else None


def two_not_installed(folder: Path) -> None:
    """2.0's folder, made before the old version is removed, holds nothing;
    it goes, so that the prefix can be compared with the one before 1.0."""
    two = folder.parents[1] / "Program Files (x86)" / "Editor 2.0"
    if two.exists():
        two.rmdir()


UPGRADE_NOT_REMOVED = language_entry(1000, 87)
UPGRADE_REVERSED = ("Upgrade failed due to apparent uninstaller crash, but attempted upgrade reversal completed "
                    "successfully.")
# What a silent upgrade whose old uninstaller failed leaves its caller.
UPGRADE_FAILED_RETURN = utf16_lines("The OLD version of the program WAS FOUND, but could NOT be removed. " +
                                    UPGRADE_REVERSED, "ENGLISH", "", UPGRADE_NOT_REMOVED)


def failed_upgrade_case(name: str, uninstaller: str, *dist: str, **fields) -> Case:
    """Editor 1.0 with the user's settings, whose uninstaller is the package's
    `uninstaller` when 2.0 upgrades it silently; 1.0's real uninstaller is
    back before the checks, and taking 1.0 away with it must leave the prefix
    as it was before 1.0."""
    case = upgrade_case(name, "", args="/SILENT", uninstall_entry="Editor 1.0", **fields)
    return replace(case, dist_files={**case.dist_files, **{program: program for program in dist}},
                   before=[swap_old_uninstaller(uninstaller)],
                   after=[*case.after, restore_old_uninstaller, two_not_installed])


def killed_while_waiting(folder: Path) -> Optional[str]:
    """The killed run had parked 1.0's settings and was waiting for 1.0's
    uninstaller; that is swapped for one that fails, for the next run."""
    if not (folder / "tmp" / "hung.txt").exists():
        return "1.0's uninstaller was never started"
    if (editor_one(folder) / "settings.ini").exists():
        return "1.0's settings were not parked"
    parked = folder / "tmp" / "KVOUpgradeTemp"
    listed = (parked / "upgfilelist.dat").read_bytes().decode("cp1252").splitlines()
    if listed[0] != "Editor 2.0" or (parked / "1.dat").read_bytes() != b"colour=green\r\n":
        return f"parked: {listed}"
    log = folder / "pkg" / "Install Log-Editor.txt"
    text = log.read_bytes().decode("cp1252")
    if " - The OLD version WILL be removed AND" not in text or "CRITICAL ERROR" in text:
        return "the killed run's log: " + text[-1500:]
    log.rename(log.with_name("Install Log-Editor (killed).txt"))
    return swap_old_uninstaller("rpchild.exe")(folder)


def run_again(name: str) -> list[str]:
    """A silent run of the case's setup.exe under a robot of its own, with the same temp folder."""
    case = f"C:\\e2e\\{name}"
    return ["uirobot.exe", "--out", case + "\\robot-again.txt", "--temp", case + "\\tmp", "--cwd", case + "\\pkg",
            "--timeout", "60", "--", case + "\\pkg\\setup.exe", "/SILENT"]


def ran_again(folder: Path) -> Optional[str]:
    """The second run, under a robot of its own, failed on 1.0's uninstaller
    after it had found 1.0's settings back where they were."""
    run = (folder / "robot-again.txt").read_text(encoding="utf-8")
    if run.splitlines() != ["exit: 9"]:
        return f"the second run: {run!r}"
    return log_holds("pkg", " - UpgradeMove: C:\\Program Files (x86)\\Editor 1.0\\settings.ini<TO>",
                     " - " + UPGRADE_REVERSED)(folder)


PATCH_UNINSTALL_LINK = ("ProgramData/Microsoft/Windows/Start Menu/Programs/Editor/Installed Updates/"
                        "Uninstall Update - Fix 1.lnk")


PATCH_DONE = "The update patch was installed successfully."


def patch_case(name: str, *program_info: str, **fields) -> Case:
    """Editor 1.0 installed with a Programs group, then its patch "Fix 1", run
    as `fields` say; uninstalling 1.0 takes the patch too and must leave the
    prefix as it was before 1.0."""
    return Case(name, files={"readme.txt": b"fixed\r\n", "v1/readme.txt": b"original\r\n"},
                installed_before=[(ansi_text("<PROGRAMINFO>", "NAME:Editor", "VERSION:1.0", "</PROGRAMINFO>",
                                             "<INSTALL>", "setup.exe <TO> <PROGRAMFOLDER>",
                                             "v1\\readme.txt <TO> <PROGRAMFOLDER>", "</INSTALL>", "<LINKS>",
                                             r"<PROGRAMFOLDER>\setup.exe<LOCATION>PROGRAMSALL<NAME>Editor",
                                             "<UNINSTALLPROGRAM><LOCATION>PROGRAMSALL<NAME>Remove Editor",
                                             "</LINKS>"), "/SILENT")],
                resource_definition=ansi_text("<PROGRAMINFO>", "NAME:Editor", "VERSION:Fix 1", "TYPE:PATCH",
                                              "PATCHTHIS:Editor 1.0", *program_info, "</PROGRAMINFO>", "<INSTALL>",
                                              "readme.txt <TO> <PROGRAMFOLDER>", "</INSTALL>"),
                cleanup_keys=[[f"{UNINSTALL_LIST}\\Fix 1", "/reg:32"]],
                **{"exit_code": 0, "check": patched_one, "uninstall_entry": "Editor 1.0", **fields})


def nothing_of_editor_one(folder: Path) -> Optional[str]:
    program = folder.parents[1] / "Program Files (x86)" / "Editor 1.0"
    return f"{program} exists" if program.exists() else None


def not_patched(folder: Path) -> Optional[str]:
    program = folder.parents[1] / "Program Files (x86)" / "Editor 1.0"
    touched = [name for name in ("kvopatch.dat", "KVOun1.dat", "OverwriteFileBackups") if (program / name).exists()]
    if (program / "readme.txt").read_bytes() != b"original\r\n":
        touched.append("readme.txt")
    return f"the cancelled patch left {touched}" if touched else None


def patch_taken_off(folder: Path) -> Optional[str]:
    """The patch's own uninstall ran: 1.0's file as it was, the patch's
    link, register line and entry gone, 1.0 still installed."""
    program = folder.parents[1] / "Program Files (x86)" / "Editor 1.0"
    if (program / "readme.txt").read_bytes() != b"original\r\n":
        return f"1.0's readme.txt after the patch's removal: {(program / 'readme.txt').read_bytes()!r}"
    if (program / "kvopatch.dat").exists() or (program / "OverwriteFileBackups").exists():
        return f"the patch left {sorted(p.name for p in program.iterdir())}"
    lines = (folder / "pkg" / "linkcheck-results.txt").read_text(encoding="utf-8").splitlines()
    if lines[:1] != ["uninstall exit=0"] or not all(line.endswith("gone") for line in lines[1:]):
        return f"linkcheck after the patch's removal: {lines}"
    if not (program / "KVOun.dat").exists():
        return "1.0 went with its patch"
    return None


def patched_one(folder: Path) -> Optional[str]:
    program = folder.parents[1] / "Program Files (x86)" / "Editor 1.0"
    if (program / "readme.txt").read_bytes() != b"fixed\r\n":
        return "the patch's file is not in 1.0's folder"
    register = (program / "kvopatch.dat").read_bytes()
    if "Fix 1/*\\" not in register.decode("utf-16" if register[:2] == b"\xff\xfe" else "cp1252"):
        return f"kvopatch.dat: {register!r}"
    # Wine keeps "hidden" (2) beside the file, and "read-only" as a file
    # nobody may write.
    hidden = int(os.getxattr(program / "kvopatch.dat", "user.DOSATTRIB").rstrip(b"\0"), 16) & 2
    writable = (program / "kvopatch.dat").stat().st_mode & 0o222
    if not hidden or writable:
        return f"kvopatch.dat is {'not hidden' if not hidden else 'writable'}"
    uninstall = (program / "KVOun.dat").read_bytes()
    lines = uninstall.decode("utf-16" if uninstall[:2] == b"\xff\xfe" else "cp1252").splitlines()
    section = lines.index("<RUNPROGRAMS>") if "<RUNPROGRAMS>" in lines else -1
    want = (f'"C:\\Program Files (x86)\\Editor 1.0\\Uninstall-Editor.exe" '
            f'"C:\\Program Files (x86)\\Editor 1.0\\KVOun1.dat" /AUTO')
    if section < 0 or lines[section + 1] != want:
        return f"1.0's RUNPROGRAMS does not start with the patch's removal: {lines[section:section + 3]}"
    if not (folder.parents[1] / PATCH_UNINSTALL_LINK).is_file():
        return "the patch's uninstall link is not among 1.0's updates"
    return None


def one_and_two_side_by_side(folder: Path) -> Optional[str]:
    programs = folder.parents[1] / "Program Files (x86)"
    for version in ("1.0", "2.0"):
        settings = programs / f"Editor {version}" / "settings.ini"
        if not settings.exists() or settings.read_bytes() != b"colour=green\r\n":
            return f"{version}'s settings.ini: {settings.read_bytes() if settings.exists() else 'missing'}"
    if not (programs / "Editor 1.0" / "KVOun.dat").exists():
        return "1.0's uninstall file is gone"
    return None


def all_of(*checks: Callable[[Path], object]) -> Callable[[Path], object]:
    def check(folder: Path) -> object:
        for one in checks:
            problem = one(folder)
            if problem is not None and problem is not True:
                return problem
        return None
    return check


def wizard_choices_made(folder: Path) -> Optional[str]:
    """Installed where the folder window said, with only the association left checked."""
    program = folder.parents[1] / "kvo-e2e-wizard"
    if not (program / "setup.exe").is_file():
        return f"setup.exe missing in {program}"
    log = (program / "KVOLastInstallLog.txt").read_bytes().decode("cp1252")
    if "kvowb <DISABLEDBYUSER>" not in log:
        return "the association left unchecked was not left out: " + log[-2000:]
    if "kvowa <DISABLEDBYUSER>" in log or "\\.kvowa" not in log.lower():
        return "the checked association was not made: " + log[-2000:]
    if "button: Open the Editor program when you click OK" not in (folder / "robot.txt").read_text(encoding="utf-8"):
        return "the finish screen offered no box to open the program"
    # The program starts as the engine ends, and may write a moment later.
    opened = program / "opened.txt"
    for _ in range(40):
        if opened.is_file() and opened.read_text(encoding="utf-8") == "started":
            return None
        time.sleep(0.5)
    return "OK did not start the program of the finish screen's box"


def robot_buttons(*wanted: str) -> Callable[[Path], object]:
    """The robot saw these button texts, in this order, in the first window."""
    def check(folder: Path) -> object:
        lines = (folder / "robot.txt").read_text(encoding="utf-8").splitlines()
        first = lines.index(next(line for line in lines if line.startswith("window: ")))
        rest = lines[first + 1:]
        end = next((i for i, line in enumerate(rest) if line.startswith("window: ")), len(rest))
        seen = [line.partition(": ")[2] for line in rest[:end] if line.startswith("button: ")]
        return seen == list(wanted) or f"buttons {seen}, expected {list(wanted)}"
    return check


def folder_window(tree: list[str], text: str) -> Callable[[Path], object]:
    """The "Select Folder" window showed drive C:, the tree lines in this
    order and the text; "{pkg}" stands for the package folder."""
    def check(folder: Path) -> object:
        pkg = "C:\\e2e\\" + folder.name + "\\pkg"
        run = (folder / "robot.txt").read_text(encoding="utf-8")
        if "window: Select Folder\n" not in run:
            return "no Select Folder window"
        block = run.split("window: Select Folder\n", 1)[1].split("\nwindow: ", 1)[0]
        controls = {}
        for line in block.splitlines():
            kind, _, value = line.partition(": ")
            if kind == "control":
                name, _, value = value.partition(": ")
                controls[name] = re.sub(r"\\(\\|n)", lambda m: "\n" if m.group(1) == "n" else "\\", value)
        lines = iter(controls.get("SysTreeView32", "").splitlines())
        wanted = [line.replace("{pkg}", pkg).replace("{case}", folder.name) for line in tree]
        if controls.get("ComboBox") != "C:" or controls.get("Edit") != text.replace("{pkg}", pkg) or \
                not all(any(line == want for line in lines) for want in wanted):
            return f"the window showed {controls}"
        return None
    return check


def chosen_folder(text: str) -> Callable[[Path], object]:
    """noticecheck's chosen.txt; "{pkg}" stands for the package folder."""
    def check(folder: Path) -> object:
        want = text.replace("{pkg}", "C:\\e2e\\" + folder.name + "\\pkg")
        got = (folder / "pkg" / "chosen.txt").read_text(encoding="utf-8")
        return got == want or f"chosen.txt: {got!r}, expected {want!r}"
    return check


# The engine's own message box, shown by a caller of MsgBoxCustom that exits
# with the answer, so that each answer takes its own way out.
FOLDER_QUESTION = "The folder Editor does not exist. Create it?"
AGREE = "I have read this, understand it, and agree to it"
DISCLAIMER_FILES = {
    "disclaimer.txt": "GERMAN<USE>lizenz.txt\r\nDEFAULT<USE>licence.txt\r\nDISCLAIMERTYPE:1\r\n".encode(),
    "licence.txt": utf16_lines("Licence of Editor", "Use it well."),
    "lizenz.txt": "\ufeffLizenz von Editor".encode("utf-8"),
}
NOTICE_CASES = [
    Case("msgbox-yes-no-answered-no", program="noticecheck.exe", args=f"/TYPE:4 -- {FOLDER_QUESTION}",
         press=["No"], exit_code=7, windows=[("Notice", FOLDER_QUESTION)], check=robot_buttons("Yes", "No")),
    # Swapped: Yes on the right, still answering 6.
    Case("msgbox-yes-no-answered-yes", program="noticecheck.exe", args=f"/TYPE:4 /SWAP -- {FOLDER_QUESTION}",
         press=["Yes"], exit_code=6, check=robot_buttons("No", "Yes")),
    # Buttons are created left to right: Cancel, Yes, No.
    Case("msgbox-yes-no-cancel-in-german", program="noticecheck.exe", args="/LANG:GERMAN /TYPE:3 -- Weiter?",
         press=["Abbrechen"], exit_code=2, windows=[("Hinweis", "Weiter?")],
         check=robot_buttons("Abbrechen", "Ja", "Nein")),
    Case("msgbox-ok-in-german", program="noticecheck.exe", args="/LANG:GERMAN /TYPE:1 /TITLE:Editor -- Fertig.",
         exit_code=1, windows=[("Editor", "Fertig.")], check=robot_buttons("Abbrechen", "OK")),
    # The close box: refused by a question without Cancel, which then waits
    # for its answer; an OK box answers OK, an OK and Cancel box Cancel.
    Case("msgbox-close-box-of-yes-no-does-nothing", program="noticecheck.exe", args="/TYPE:4 -- Replace it?",
         press=["[close]", "No"], exit_code=7, windows=[("Notice", "Replace it?"), ("Notice", "Replace it?")]),
    Case("msgbox-close-box-of-ok-answers-ok", program="noticecheck.exe", args="/TYPE:0 -- Done.",
         press=["[close]"], exit_code=1),
    Case("msgbox-close-box-of-ok-cancel-answers-cancel", program="noticecheck.exe", args="/TYPE:1 -- Go on?",
         press=["[close]"], exit_code=2),
    # The restart choice: its check box is a real control that the robot can
    # read; the OK answer with the box left clear.
    Case("msgbox-restart-choice", program="noticecheck.exe", args="/RESTART -- Restart now?", press=["OK"],
         exit_code=1, check=robot_buttons("Do not restart now - I will restart later", "OK")),
    # The Disclaimer window of an interactive install of "Editor": the text
    # of the language's file; agreeing lets the install go on, Cancel ends
    # the run with 22.
    Case("disclaimer-agreed-install-goes-on", program="noticecheck.exe", args="/DISCLAIMER:disclaimer.txt",
         files=DISCLAIMER_FILES, press=[f"{AGREE}|Start Install"], exit_code=0,
         windows=[("Editor License Agreement", "Licence of Editor\r\nUse it well.\r\n")]),
    Case("disclaimer-cancelled-ends-with-22", program="noticecheck.exe", args="/DISCLAIMER:disclaimer.txt",
         files=DISCLAIMER_FILES, press=["Cancel"], exit_code=22, windows=[("Editor License Agreement", None)]),
    Case("disclaimer-in-german", program="noticecheck.exe", args="/LANG:GERMAN /DISCLAIMER:disclaimer.txt",
         files=DISCLAIMER_FILES, press=["Ich habe dies gelesen, verstanden und stimme zu|Installation starten"],
         exit_code=0, windows=[("Lizenzvertrag für Editor", "Lizenz von Editor\r\n")]),
    # The "Change" link of an install proposed for "{pkg}\Editor 2.0": the
    # "Select Folder" window with the drives, the tree opened at the package
    # folder and the proposed folder; a typed folder that does not exist is
    # taken after the CreateDir question; Restore Default shows after typing.
    Case("folder-window-cancelled-keeps-folder", program="noticecheck.exe", args="/BROWSE:{pkg}",
         define_on_cmdline=True, files={"Tools\\a.txt": b"a"}, press=["Cancel"], exit_code=1, timeout=120,
         check=folder_window(["C:", "  e2e", "    {case}", "      pkg", "        Tools"], "{pkg}\\Editor 2.0")),
    Case("folder-window-typed-folder-created", program="noticecheck.exe", args="/BROWSE:{pkg}",
         define_on_cmdline=True, press=["=C:\\kvo-e2e-new\\Editor|OK", "Yes"], exit_code=0, timeout=120,
         windows=[("Select Folder", None), ("Question", "The folder you selected does not exist. Would you like "
                                                         "to create this folder and install to it?")],
         check=chosen_folder("C:\\kvo-e2e-new\\Editor\n1\n")),
    Case("folder-window-restore-default", program="noticecheck.exe", args="/BROWSE:{pkg}",
         define_on_cmdline=True, press=["=C:\\Elsewhere|Restore Default|OK"], exit_code=0, timeout=120,
         check=chosen_folder("{pkg}\\Editor 2.0\n0\n")),
    # Enter is OK, Escape is Cancel; a drive's root keeps its backslash.
    Case("folder-window-enter-takes-drive-root", program="noticecheck.exe", args="/BROWSE:{pkg}",
         define_on_cmdline=True, press=["=C:\\|[Enter]"], exit_code=0, timeout=120,
         check=chosen_folder("C:\\\n0\n")),
    Case("folder-window-escape-cancels", program="noticecheck.exe", args="/BROWSE:{pkg}",
         define_on_cmdline=True, press=["=D:\\Other|[Escape]"], exit_code=1, timeout=120),
    # A passive install shows the "Installing" notice while it works.
    Case("passive-install-shows-installing-notice", args="/PASSIVE", dist_files={"rpchild.exe": "rpchild.exe"},
         resource_definition=ansi_text(*MINIMAL[:4], *LASTING_INSTALL), exit_code=0, return_error=ABSENT, check=installed_editor,
         windows=[("Installing Editor.", "Installing Editor. Please wait...")]),
    # SHOWWELCOME: the splash with the name and version, then the wizard.
    Case("welcome-splash-then-wizard",
         resource_definition=ansi_text(*MINIMAL[:4], "<GUI>", "SHOWWELCOME:1", "WELCOMEVERSION:1", "</GUI>",
                                       *INSTALL),
         press=["Cancel"], exit_code=22,
         windows=[("", "Welcome to \r\nEditor 2.0"), (WIZARD_CAPTION, WIZARD_WELCOME)]),
    Case("welcome-splash-not-in-passive-runs", args="/PASSIVE", dist_files={"rpchild.exe": "rpchild.exe"},
         resource_definition=ansi_text(*MINIMAL[:4], "<GUI>", "SHOWWELCOME:1", "</GUI>", *LASTING_INSTALL),
         exit_code=0, windows=[("Installing Editor.", None)],
         check=lambda folder: "Welcome to" not in (folder / "robot.txt").read_text(encoding="utf-8")
         or "the splash was shown"),
    # A message box shown by the engine itself, in the forced language; the
    # wizard follows in it.
    Case("msgbox-startup-message-in-german", args="/LANGFORCE:German",
         resource_definition=ansi_text(*MINIMAL[:4], "<GUI>", "MSGONSTARTUP:Hallo", "</GUI>", *INSTALL),
         press=["OK", "Abbrechen"], exit_code=22,
         windows=[("Setup", "Hallo"), ("Installation von Editor", "Willkommen beim Installations-Assistenten für Editor 2.0")],
         check=robot_buttons("OK")),
]

# A missing component and its remedies. recorder.exe stands in for the
# included installer, the download module and the browser at once; each of
# its starts is a line "program<TAB>command line" of kvo-record.txt in the
# case's temp folder. No run begins with a component in COMPONENTS.
COMPONENTS = r"C:\KVO E2E Components"
BROWSER = r"C:\KVO E2E Browser\browse.exe"
PAGE = "https://example.com/runtime"
MUST_HAVE_WIDGET = "To install this program your computer must have Widget Runtime"
WIDGET_NOT_INSTALLED = ("A required component, Widget Runtime, does not exist on the machine and was not installed. "
                        "Therefore program installation cannot proceed and will now end.")
# Wine's HKCR is HKLM\Software\Classes alone: a user's own association under
# HKCU\Software\Classes is not seen, so the browser replaces Wine's own.
URL_CLASSES = [r"HKLM\Software\Classes\https", r"HKLM\Software\Classes\http"]
EDITOR_ENTRY = [UNINSTALL_LIST + r"\Editor 2.0", "/reg:32"]


def on_drive_c(folder: Path, windows_path: str) -> Path:
    """Where a C: path of the case's prefix is on this machine."""
    drive, _, rest = windows_path.partition(":\\")
    if drive.upper() != "C":
        raise ValueError(f"not on drive C: {windows_path}")
    return folder.parents[1].joinpath(*rest.split("\\"))


def component(name: str, file: str, *body: str) -> tuple[str, ...]:
    """A prerequisite that COMPONENTS\\file meets."""
    return (f"CUSTOMPREREQUISITE:{name}", f"FILE:{COMPONENTS}\\{file}", *body, "/CUSTOMPREREQUISITE")


def installer_of(file: str) -> str:
    """An included installer that installs COMPONENTS\\file."""
    return f'RUNFILE:recorder.exe "/CREATE:{COMPONENTS}\\{file}"'


def recorded(folder: Path) -> list[tuple[str, str]]:
    path = folder / "tmp" / "kvo-record.txt"
    if not path.exists():
        return []
    return [tuple(line.split("\t", 1)) for line in path.read_text(encoding="utf-8").splitlines()]


def browser_starts(folder: Path) -> list[str]:
    """The command lines the browser was started with."""
    return [line for program, line in recorded(folder) if program.lower() == BROWSER.lower()]


def no_components(folder: Path) -> None:
    shutil.rmtree(on_drive_c(folder, COMPONENTS), ignore_errors=True)
    shutil.rmtree(on_drive_c(folder, BROWSER).parent, ignore_errors=True)


def place_browser(folder: Path) -> None:
    browser = on_drive_c(folder, BROWSER)
    browser.parent.mkdir(parents=True, exist_ok=True)
    shutil.copyfile(folder / "pkg" / "recorder.exe", browser)


def browser_opened(address: str) -> Callable[[Path], Optional[str]]:
    """The browser got the address as its one quoted argument, once; it may
    start a moment after the engine has ended."""
    def check(folder: Path) -> Optional[str]:
        for _ in range(40):
            if browser_starts(folder):
                break
            time.sleep(0.5)
        time.sleep(0.5)
        wanted = f'"{BROWSER}" "{address}"'
        starts = browser_starts(folder)
        return None if starts == [wanted] else f"browser starts {starts}, expected [{wanted!r}]"
    return check


def no_browser(folder: Path) -> Optional[str]:
    time.sleep(2)  # time for a browser the engine started as it ended
    starts = browser_starts(folder)
    return f"the browser was started: {starts}" if starts else None


def ran_privately(program: str, arguments: str) -> Callable[[Path], Optional[str]]:
    """`program` ran once with `arguments` from a copy in a private folder of
    the temp folder, which is gone now."""
    def check(folder: Path) -> Optional[str]:
        starts = [(path, line) for path, line in recorded(folder) if path.lower().endswith("\\" + program.lower())]
        if len(starts) != 1:
            return f"{program} started {len(starts)} times: {recorded(folder)}"
        path, line = starts[0]
        private = f"C:\\e2e\\{folder.name}\\tmp\\KVOCHK-"
        if not path.startswith(private):
            return f"{program} ran from {path}, not from a private copy in the temp folder"
        if not line.endswith(" " + arguments):
            return f"{program} ran as {line!r}, expected the arguments {arguments!r}"
        left = sorted(p.name for p in (folder / "tmp").glob("KVOCHK-*"))
        return f"private copies left: {left}" if left else None
    return check


def installed_in_order(*files: str) -> Callable[[Path], Optional[str]]:
    """The included installers of these components ran, in this order."""
    def check(folder: Path) -> Optional[str]:
        made = [re.search(r'/CREATE:.*\\([^\\"]+)"', line) for _, line in recorded(folder)]
        got = [m.group(1) for m in made if m]
        return None if got == list(files) else f"installers ran for {got}, expected {list(files)}"
    return check


def missing_case(name: str, *prerequisites: str, browser: bool = False,
                 check: Optional[Callable[[Path], object]] = None, **fields) -> Case:
    """A run of Editor 2.0 whose prerequisites are missing; with `browser`,
    recorder.exe is the browser for http and https addresses."""
    def checked(folder: Path) -> object:
        try:
            return check(folder) if check else None
        finally:
            no_components(folder)
    setup = {}
    if browser:
        setup = dict(registry_setup=[[key + r"\shell\open\command", "/ve", "/d", f'"{BROWSER}" "%1"', "/f"]
                                     for key in URL_CLASSES],
                     restored_keys=[[key] for key in URL_CLASSES])
    return Case(name, resource_definition=with_prerequisites(*prerequisites),
                dist_files={"recorder.exe": "recorder.exe", **fields.pop("dist_files", {})},
                before=[no_components, *([place_browser] if browser else [])], check=checked,
                cleanup_keys=[EDITOR_ENTRY], **setup, **fields)


WEBPAGE_WIDGET = component("Widget Runtime", "widget.dll", "ACTIONTOTAKE:2", f"WEBPAGE:{PAGE}")

MISSING_REQUIREMENT_CASES = [
    # The window names the component; its page goes to the browser, and
    # the run ends.
    missing_case("missing-requirement-page-opened", *WEBPAGE_WIDGET, browser=True,
                 press=["Go to download webpage"], exit_code=17,
                 windows=[("Missing Requirement", MUST_HAVE_WIDGET)],
                 check=all_of(browser_opened(PAGE), log_holds("pkg", WIDGET_NOT_INSTALLED))),
    missing_case("missing-requirement-cancelled", *WEBPAGE_WIDGET, browser=True, press=["Cancel Install"],
                 exit_code=17, windows=[("Missing Requirement", MUST_HAVE_WIDGET)],
                 check=all_of(log_holds("pkg", WIDGET_NOT_INSTALLED), no_browser)),
    missing_case("missing-requirement-close-box", *WEBPAGE_WIDGET, browser=True, press=["[close]"],
                 exit_code=17, windows=[("Missing Requirement", MUST_HAVE_WIDGET)],
                 check=all_of(log_holds("pkg", WIDGET_NOT_INSTALLED), no_browser)),
    # A page that is no web address is not opened, and the log says why.
    missing_case("missing-requirement-file-page-not-opened",
                 *component("Widget Runtime", "widget.dll", "ACTIONTOTAKE:2", "WEBPAGE:file:///C:/windows/win.ini"),
                 browser=True, press=["Go to download webpage"], exit_code=17,
                 windows=[("Missing Requirement", MUST_HAVE_WIDGET)],
                 check=all_of(no_browser, log_holds(
                     "pkg", WIDGET_NOT_INSTALLED, "The web page file:///C:/windows/win.ini was not opened: it is not "
                                                  "an http or https address."))),
    # "Start Install" runs the included installer from the engine's private
    # copy; the component is there now, and the wizard follows.
    missing_case("missing-requirement-start-install",
                 *component("Widget Runtime", "now.dll", "ACTIONTOTAKE:4", "RUNFILENOW:1", installer_of("now.dll")),
                 press=["Start Install", "Cancel"], exit_code=22,
                 windows=[("Missing Requirement", MUST_HAVE_WIDGET), (WIZARD_CAPTION, WIZARD_WELCOME)],
                 check=all_of(ran_privately("recorder.exe", f'"/CREATE:{COMPONENTS}\\now.dll"'), nothing_installed)),
    # The package's download module, run as this run's copy, is given the
    # list and the name; Wine always reports a LAN, so it is offered.
    missing_case("missing-requirement-download-and-install",
                 *component("Widget Runtime", "RT.dll", "ACTIONTOTAKE:1", "IUNAME:RT",
                            "IUFILE:https://example.com/list.txt"),
                 dist_files={"KVOInternetUpdater.exe": "recorder.exe"},
                 press=["Download & Install", "OK", "Cancel"], exit_code=22,
                 windows=[("Missing Requirement", MUST_HAVE_WIDGET), (WIZARD_CAPTION, WIZARD_WELCOME)],
                 check=all_of(ran_privately("KVOIU.exe", "/URL:https://example.com/list.txt /DL:RT"),
                              robot_read("Required component download and installation was successful!", ""))),
    # Silent runs show and open nothing.
    missing_case("missing-requirement-silent-no-remedy",
                 *component("Widget Runtime", "widget.dll", "ACTIONTOTAKE:0"), args="/SILENT", exit_code=17,
                 no_windows=True,
                 check=all_of(return_error_starts("Widget Runtime is required but has not been installed on this "
                                                  "system."),
                              log_holds("pkg", "A required component, Widget Runtime, does not exist on the machine. "
                                               "Therefore program installation cannot proceed and will now end."))),
    missing_case("missing-requirement-silent-installer-at-install",
                 *component("Widget Runtime", "silent.dll", "ACTIONTOTAKE:4", installer_of("silent.dll")),
                 args="/SILENT", exit_code=0, no_windows=True, return_error=ABSENT,
                 check=all_of(ran_privately("recorder.exe", f'"/CREATE:{COMPONENTS}\\silent.dll"'), log_holds(
                     "program", " - BEGIN Preinstall Prerequisite installations",
                     " - Success on Widget Runtime - it was successfully installed and now exists."))),
    # An installer that installs nothing ends the install with 18: taken
    # back, its log kept, and no page opened.
    missing_case("missing-requirement-silent-installer-fails",
                 *component("Widget Runtime", "widget.dll", "ACTIONTOTAKE:4", "RUNFILE:recorder.exe /EXIT:0",
                            f"WEBPAGE:{PAGE}"),
                 browser=True, args="/SILENT", exit_code=18, no_windows=True,
                 check=all_of(ran_privately("recorder.exe", "/EXIT:0"), nothing_installed, no_browser,
                              return_error_starts("Widget Runtime is required but has not been installed on this "
                                                  "system. Installation from included installation program was "
                                                  "attempted but was not successful."),
                              log_holds("pkg", " - BEGIN Program Installation",
                                        " - Failure on Widget Runtime - it was NOT successfully installed and does "
                                        "NOT exist.",
                                        " - ERROR: Because the prerequisite failed, the install cannot continue."))),
    # A component that another requires is installed first.
    missing_case("missing-requirement-silent-required-first",
                 *component("Alpha Runtime", "alpha.dll", "ACTIONTOTAKE:4", installer_of("alpha.dll"),
                            "REQUIRES:Beta Runtime"),
                 *component("Beta Runtime", "beta.dll", "ACTIONTOTAKE:4", installer_of("beta.dll")),
                 args="/SILENT", exit_code=0, no_windows=True, return_error=ABSENT,
                 check=all_of(installed_in_order("beta.dll", "alpha.dll"), log_holds(
                     "program", " - Success on Alpha Runtime - it was successfully installed and now exists."))),
]


# A program running from the program folder that a patch replaces: Editor
# 1.0's editor.exe (linger.exe). A patch, since a plain install replaces no
# file in a folder that holds another installation's uninstall data.
RUNNING_EDITOR = PROGRAM_FILES + "\\Editor 1.0\\editor.exe"


def processes_case(name: str, *more: str, flags: str = "", **fields) -> Case:
    """Editor 1.0, its editor.exe started on its own, then the patch "Fix 1"
    whose INSTALL list holds another editor.exe (rpchild.exe) with `flags`;
    afterwards lingered.txt says whether the first one still ran, and it is
    ended. Uninstalling 1.0 takes the patch too and leaves the prefix as
    before."""
    return Case(name, dist_files={"linger.exe": "linger.exe", "v1/editor.exe": "linger.exe",
                                  "v2/editor.exe": "rpchild.exe"},
                installed_before=[(ansi_text("<PROGRAMINFO>", "NAME:Editor", "VERSION:1.0", "</PROGRAMINFO>",
                                             "<INSTALL>", "setup.exe <TO> <PROGRAMFOLDER>",
                                             "v1\\editor.exe <TO> <PROGRAMFOLDER>", "</INSTALL>"), "/SILENT")],
                before=[["linger.exe", "start", RUNNING_EDITOR, "120"]],
                resource_definition=ansi_text("<PROGRAMINFO>", "NAME:Editor", "VERSION:Fix 1", "TYPE:PATCH",
                                              "PATCHTHIS:Editor 1.0", "</PROGRAMINFO>", "<INSTALL>",
                                              "v2\\editor.exe <TO> <PROGRAMFOLDER>" + flags, "</INSTALL>", *more),
                after=[["linger.exe", "end", RUNNING_EDITOR]],
                cleanup_keys=[[f"{UNINSTALL_LIST}\\Fix 1", "/reg:32"]], uninstall_entry="Editor 1.0", **fields)


def editor_lingered(state: str) -> Callable[[Path], Optional[str]]:
    """The earlier editor.exe was "running" or "gone" once the patch had ended."""
    def check(folder: Path) -> Optional[str]:
        found = folder / "pkg" / "lingered.txt"
        got = found.read_text(encoding="utf-8") if found.exists() else "never looked for"
        return None if got == state else f"the earlier editor.exe: {got}, expected {state}"
    return check


def editor_replaced(folder: Path) -> Optional[str]:
    if (editor_one(folder) / "editor.exe").read_bytes() != (folder / "pkg" / "v2" / "editor.exe").read_bytes():
        return "editor.exe was not replaced"
    return None


def patch_log_holds(*texts: str) -> Callable[[Path], Optional[str]]:
    """The patch's log, kept in 1.0's folder."""
    return file_holds(lambda folder: editor_one(folder) / "KVOLastInstallLog-Patch.txt", *texts)


PROCESS_FOUND = " - Interferring Process: " + RUNNING_EDITOR
# A program left running keeps its file from being replaced; the patch goes
# on without it.
KEEP_GOING = "<FLAGS>ERRORIGNORE"

# A program in a folder whose name only begins with the program folder's.
SIBLING_TOOL = PROGRAM_FILES + "\\Editor 1.0 Tools\\tool.exe"


def place_sibling_tool(folder: Path) -> None:
    target = on_drive_c(folder, SIBLING_TOOL)
    target.parent.mkdir(parents=True, exist_ok=True)
    shutil.copyfile(folder / "pkg" / "linger.exe", target)


def remove_sibling_tool(folder: Path) -> None:
    shutil.rmtree(on_drive_c(folder, SIBLING_TOOL).parent, ignore_errors=True)


def sibling_left_alone() -> Case:
    """PROCESSCLOSEALL ends what runs from Editor 1.0's folder, never what
    runs from "Editor 1.0 Tools" beside it."""
    case = processes_case("processes-close-all-leaves-sibling-folder", "<MISCELLANEOUS>", "PROCESSCLOSEALL:1",
                          "</MISCELLANEOUS>", args="/SILENT", timeout=60, exit_code=0, no_windows=True,
                          return_error=ABSENT,
                          check=patch_log_holds(PROCESS_FOUND, " - Check for any running programs in/under the "
                                                               "install folder"))
    case.before = [place_sibling_tool, ["linger.exe", "start", SIBLING_TOOL, "120"], *case.before]
    case.after = [["linger.exe", "end", SIBLING_TOOL], editor_lingered("running"),
                  ["linger.exe", "end", RUNNING_EDITOR], editor_lingered("gone"), remove_sibling_tool]
    return case


PROCESS_CASES = [
    # Silent: ended without a window, then replaced.
    processes_case("processes-silent-ended-and-replaced", args="/SILENT", timeout=60, exit_code=0, no_windows=True,
                   return_error=ABSENT,
                   check=all_of(patch_log_holds(PROCESS_FOUND, " - Processes killed successfully - now continuing"),
                                editor_lingered("gone"), editor_replaced)),
    # PROCESSCLOSEMODE 0: listed, never ended.
    processes_case("processes-developer-leaves-them", "<MISCELLANEOUS>", "PROCESSCLOSEMODE:0", "</MISCELLANEOUS>",
                   flags=KEEP_GOING, args="/SILENT", timeout=60, exit_code=0, no_windows=True, return_error=ABSENT,
                   check=all_of(patch_log_holds(PROCESS_FOUND, " - WARNING: Due to developer choice"),
                                editor_lingered("running"))),
    # The user sees the program's path and answers No; the patch goes on.
    processes_case("processes-user-says-no", flags=KEEP_GOING, press=["Next >", "No", f"{PATCH_DONE}=>OK"],
                   timeout=120, exit_code=0, windows=[("Question", RUNNING_EDITOR + "\r\n")],
                   check=all_of(patch_log_holds(PROCESS_FOUND, " - User doesn't want them to end, so we'll leave the "
                                                               "processes alone"), editor_lingered("running"))),
    # Yes: ended, then replaced.
    processes_case("processes-user-says-yes", press=["Next >", "Yes", f"{PATCH_DONE}=>OK"],
                   timeout=120, exit_code=0, windows=[("Question", RUNNING_EDITOR + "\r\n")],
                   check=all_of(patch_log_holds(PROCESS_FOUND, " - Processes killed successfully - now continuing"),
                                editor_lingered("gone"), editor_replaced)),
    sibling_left_alone(),
]

ACCESS_FOLDER = r"C:\e2e\access-folder-acc32\pkg\Office16"


def access_items_placed(folder: Path) -> Optional[str]:
    office = folder / "pkg" / "Office16"
    if not (office / "addin.dat").exists():
        return "the acc32 item is not in the Access folder"
    return "the acc64 item went in for a 32-bit Access" if (office / "addin64.dat").exists() else None


SYSTEM_ADJUSTMENT_CASES = [
    # Access registered in the prefix: "<ACCESSFOLDER>" is its folder, and of
    # the two items only the one for its bit-ness (a 32-bit MSACCESS.EXE) goes in.
    Case("access-folder-acc32", args="/SILENT", dist_files={"Office16/MSACCESS.EXE": "standin.exe"},
         files={"addin.dat": b"32", "addin64.dat": b"64"},
         resource_definition=ansi_text(*MINIMAL[:4], "<INSTALL>", "setup.exe <TO> <PROGRAMFOLDER>",
                                       "addin.dat <TO> <ACCESSFOLDER> <FLAGS>acc32",
                                       "addin64.dat <TO> <ACCESSFOLDER> <FLAGS>acc64", "</INSTALL>"),
         registry_setup=[[r"HKCR\Access.Application\CurVer", "/ve", "/d", "Access.Application.16", "/f"],
                         [r"HKLM\Software\Microsoft\Office\16.0\Access\InstallRoot", "/v", "Path", "/d",
                          ACCESS_FOLDER + "\\", "/f", "/reg:32"]],
         cleanup_keys=[[r"HKCR\Access.Application"], [r"HKLM\Software\Microsoft\Office\16.0", "/reg:32"]],
         exit_code=0, no_windows=True, uninstall_entry="Editor 2.0",
         check=all_of(access_items_placed,
                      program_file_holds("KVOLastInstallLog.txt", " - Access folder to use for install: " + ACCESS_FOLDER,
                                         " - Access bits to use for install: 32",
                                         " - Flag acc64 found but Access 64bit NOT found - ignoring this item."))),
    # Permission items: a grant on the program folder and a custom line on a
    # folder that was there before are saved first and put back by the
    # uninstall; an uninstall-time item waits for it. (Wine keeps no file
    # access lists, so the tool's runs and their traces are what shows.)
    Case("permissions-saved-changed-and-put-back", args="/SILENT",
         resource_definition=ansi_text(*MINIMAL, "<MISCELLANEOUS>",
                                       "ACLITEM:FOLDER", "ACLAPPLIESTO:USERS", "ACLMODE:GRANT (ADD TO)",
                                       "ACLPERMISSION:READ & EXECUTE", "ACLOBJECT:<PROGRAMFOLDER>", "/ACLITEM",
                                       "ACLITEM:CUSTOM",
                                       "ACLCUSTOMLINE:-on \"C:\\e2e\\permissions-saved-changed-and-put-back\\pkg\" "
                                       "-ot file -actn ace -ace \"n:S-1-1-0;p:read;m:grant;s:y;w:dacl\"", "/ACLITEM",
                                       "ACLITEM:FOLDER", "ACLWHEN:UNINSTALL", "ACLAPPLIESTO:EVERYONE", "ACLMODE:REVOKE",
                                       "ACLPERMISSION:READ",
                                       "ACLOBJECT:C:\\e2e\\permissions-saved-changed-and-put-back\\pkg",
                                       "/ACLITEM", "</MISCELLANEOUS>"),
         exit_code=0, no_windows=True, uninstall_entry="Editor 2.0",
         check=all_of(program_file_holds("KVOLastInstallLog.txt", " - BEGIN ACLITEM (Security Permissions) Processing",
                                         " - Success backing up security permissions",
                                         " - Success modifying security permissions",
                                         " - Attempting to modify security permissions with these custom settings: "),
                      program_file_holds("KVOun.dat",
                                         "ACLCUSTOMLINE:-on \"dummy entry\" -ot file -actn restore -bckp "
                                         "\"C:\\Program Files (x86)\\Editor 2.0\\UninstData\\kvoaclrest2.dat\"",
                                         "ACLCUSTOMLINE:-on \"C:\\e2e\\permissions-saved-changed-and-put-back\\pkg\" "
                                         "-ot file -actn ace -ace \"n:S-1-1-0;p:read;m:revoke;s:y;w:dacl\""),
                      lambda folder: (folder.parents[1] / "Program Files (x86)" / "Editor 2.0" / "UninstData" /
                                      "kvoaclrest1.dat").exists() or "kvoaclrest1.dat missing")),
    # Wine has no System Restore: "/SRY" asks for a point, its failure is
    # logged and the install goes on to fail for its own reason.
    Case("restore-point-failed-then-install-fails", args="/SILENT /SRY",
         resource_definition=ansi_text(*MINIMAL[:4], "<INSTALL>", "setup.exe <TO> <PROGRAMFOLDER>",
                                       "missing.dat <TO> <PROGRAMFOLDER>", "</INSTALL>"),
         exit_code=3, no_windows=True,
         check=log_holds("pkg", " - Create Restore Point: Installed Editor 2.0",
                         " - Restore Point creation failed (okay for non-Admins)", "ERROR NUMBER: 53")),
    # The program opened at the end asks, in its embedded manifest, for an
    # administrator: the log says so and the uninstall data records it.
    Case("open-program-asks-for-administrator", args="/SILENT", dist_files={"asadmin.exe": "asadmin.exe"},
         resource_definition=ansi_text(*MINIMAL[:4], "<INSTALL>", "setup.exe <TO> <PROGRAMFOLDER>",
                                       "asadmin.exe <TO> <PROGRAMFOLDER>", "</INSTALL>", "<MISCELLANEOUS>",
                                       "OPENPROGRAM:<PROGRAMFOLDER>\\asadmin.exe", "</MISCELLANEOUS>"),
         exit_code=0, no_windows=True, uninstall_entry="Editor 2.0",
         check=all_of(program_file_holds("KVOLastInstallLog.txt",
                                         " - OpenProgram's detected requestedExecutionLevel: requireAdministrator",
                                         " - Because the requestedExecutionLevel specifies needing admin or "
                                         "highestavailable, the program has been changed to be run as an elevated admin"),
                      program_file_holds("KVOun.dat", "REQUIRESELEVATEDADMIN:1"))),
]

CASES: list[Case] = [
    Case("help", args="/?", exit_code=0, windows=[("Installer Command-Line Help", HELP)]),
    Case("help-silent", args="/help /SILENT", exit_code=0, resource_definition=ansi_text(*MINIMAL),
         windows=[("Installer Command-Line Help", HELP)], return_error=ABSENT),
    # Whatever an earlier run left must not pass for this run's result.
    Case("stale-result-removed", args="/?", exit_code=0, temp_files={"kvoreturnerror.dat": utf16_lines("old")},
         return_error=ABSENT),
    # Before the settings are read the run mode is unknown: shown even when silent.
    Case("no-definition", args="/SILENT", exit_code=1, windows=[("Setup", FILES_MISSING)], return_error=ABSENT),
    Case("file-without-flag-is-not-used", files={"KVOset.dat": ansi_text(*MINIMAL)}, exit_code=1,
         windows=[("Setup", FILES_MISSING)]),
    Case("missing-install-end", args="/SILENT",
         resource_definition=ansi_text("<PROGRAMINFO>", "NAME:Editor", "</PROGRAMINFO>", "<INSTALL>"),
         exit_code=2, windows=[("Setup", SECTIONS_MISSING)], return_error=ABSENT,
         # A definition fault ends the run before any log exists.
         check=lambda folder: not list(folder.rglob("Install Log-*")) or "a log was left"),
    Case("no-line-feed", resource_definition=b"<PROGRAMINFO></PROGRAMINFO><INSTALL></INSTALL>",
         exit_code=2, windows=[("Setup", SECTIONS_MISSING)]),
    Case("garbage", resource_definition=bytes(range(256)) * 4, scramble=True,
         exit_code=2, windows=[("Setup", SECTIONS_MISSING)]),
    # A silent install shows nothing, installs and leaves no result file.
    Case("silent-install", args="/SILENT", resource_definition=ansi_text(*MINIMAL), exit_code=0, no_windows=True,
         return_error=ABSENT, check=installed_editor),
    # Signing is the packer's last step: the signed setup still reads its
    # definition from resource 17 and installs.
    Case("signed-package-installs", args="/SILENT", resource_definition=ansi_text(*MINIMAL), signed=True,
         exit_code=0, no_windows=True, return_error=ABSENT, check=installed_editor),
    # A double-clicked package: the wizard, cancelled on its first screen.
    Case("wizard-cancel-on-first-screen", resource_definition=ansi_text(*MINIMAL), press=["Cancel"],
         exit_code=22, windows=[(WIZARD_CAPTION, WIZARD_WELCOME)], return_error=ABSENT,
         check=nothing_installed),
    # Next, the progress, then OK on the finish screen: installed and ended.
    # Windows 7 gives the wizard the look whose buttons carry arrows.
    Case("wizard-installs-and-finishes", resource_definition=ansi_text(*MINIMAL),
         press=["Next >", f"{WIZARD_DONE}=>OK"], timeout=120, exit_code=0,
         windows=[(WIZARD_CAPTION, WIZARD_WELCOME), (WIZARD_CAPTION, WIZARD_DONE)], check=installed_editor),
    # The first look's picture buttons keep their names for the robot and
    # screen readers, and act as buttons.
    Case("wizard-picture-buttons", resource_definition=ansi_text(*MINIMAL[:4], "<GUI>", "GUITYPE:WIZARD1", "</GUI>",
                                                                 *INSTALL),
         press=["Next", f"{WIZARD_DONE}=>OK"], timeout=120, exit_code=0,
         windows=[(WIZARD_CAPTION, "When you are ready to install, click the arrow button.")], check=installed_editor),
    # The close box of the finish screen ends the run as a success.
    Case("wizard-close-box-on-finish", resource_definition=ansi_text(*MINIMAL),
         press=["Next >", f"{WIZARD_DONE}=>[close]"], timeout=120, exit_code=0,
         windows=[(WIZARD_CAPTION, WIZARD_DONE)], check=installed_editor),
    # Every choice a user makes: a folder through "Change" (created on Yes),
    # the licence agreed, one of two associations left out; OK on the finish
    # screen starts the program its box offers.
    Case("wizard-folder-licence-associations-finish", dist_files={"rpchild.exe": "rpchild.exe"},
         resource_definition=ansi_text(
             *MINIMAL[:4], "<DISCLAIMER>", "Use it kindly.", "</DISCLAIMER>", "<INSTALL>",
             "setup.exe <TO> <PROGRAMFOLDER>", "rpchild.exe <TO> <PROGRAMFOLDER>", "</INSTALL>", "<MISCELLANEOUS>",
             "FILETYPEASSOCIATE:kvowa <WITH> <PROGRAMFOLDER>\\rpchild.exe<USERCHOICE>",
             "FILETYPEASSOCIATE:kvowb <WITH> <PROGRAMFOLDER>\\rpchild.exe<USERCHOICE>",
             "OPENPROGRAM:<PROGRAMFOLDER>\\rpchild.exe opened started", "</MISCELLANEOUS>"),
         press=["Change", "=C:\\kvo-e2e-wizard|OK", "Yes", "C:\\kvo-e2e-wizard=>Next >",
                "I have read this, understand it, and agree to it|Next >", ".kvowb|Next >", f"{WIZARD_DONE}=>OK"],
         timeout=150, exit_code=0,
         windows=[(WIZARD_CAPTION, WIZARD_WELCOME), ("Select Folder", None),
                  (WIZARD_CAPTION, "Editor\r\nLicense Agreement"), (WIZARD_CAPTION, WIZARD_DONE)],
         check=wizard_choices_made),

    Case("scrambled-resource-datdiag2", args="/SILENT /DATDIAG2", scramble=True,
         resource_definition=utf16_text("<PROGRAMINFO>", "NAME:Éditeur", "</PROGRAMINFO>", "IFCONDITION: OS-XP, OS-11",
                                        "dropped on 7", "/IFCONDITION", *INSTALL)
        + "no line end".encode("utf-16-le"),
         exit_code=0, no_windows=True,
         files_exist={
             "KVOset-noenc.dat": utf16_lines("<PROGRAMINFO>", "NAME:Éditeur", "</PROGRAMINFO>",
                                             "IFCONDITION: OS-XP, OS-11", "dropped on 7", "/IFCONDITION",
                                             *INSTALL),
             "KVOset-noenc-afterprocessing.dat": utf16_lines("<PROGRAMINFO>", "NAME:Éditeur", "</PROGRAMINFO>",
                                                             *INSTALL),
         }),
    Case("flag-file-lets-file-replace-resource", args="/SILENT /DATDIAG",
         resource_definition=ansi_text("broken"),
         files={"KVOset.dat": ansi_text(*MINIMAL), "bp-kvosetflag.dat": b""},
         exit_code=0, files_exist={"KVOset-noenc.dat": b"\r\n".join(l.encode() for l in MINIMAL) + b"\r\n"}),
    Case("patch-stub-takes-the-file", args="/PS /SILENT /DATDIAG",
         resource_definition=ansi_text("broken"), files={"KVOset.dat": ansi_text(*MINIMAL)},
         exit_code=0, files_exist={"KVOset-noenc.dat": b"\r\n".join(l.encode() for l in MINIMAL) + b"\r\n"}),
    Case("log-pointer-key-lets-file-replace-resource", args="/SILENT /DATDIAG",
         resource_definition=ansi_text("broken"), files={"KVOset.dat": ansi_text(*MINIMAL)},
         registry_setup=[[LOG_POINTER_KEY, "/v", "LastInstallLogPath", "/d", r"C:\old.txt", "/f", "/reg:32"]],
         exit_code=0, files_exist={"KVOset-noenc.dat": b"\r\n".join(l.encode() for l in MINIMAL) + b"\r\n"}),
    # A quoted definition path: its folder becomes the source and working folder.
    Case("quoted-definition-on-command-line", define_on_cmdline=True,
         args='"{pkg}\\my pkg\\KVOset.dat" /SILENT /DATDIAG2',
         files={"my pkg/KVOset.dat": ansi_text(*MINIMAL), "my pkg/bp-kvosetflag.dat": b""},
         dist_files={"my pkg/setup.exe": "kvosetup.exe"},
         exit_code=0, files_exist={"my pkg/KVOset-noenc-afterprocessing.dat": None}),
    # The engine never uses a library planted beside the package under a
    # system library's name. (Wine's own user32 imports version.dll, so under
    # Wine the planted file may be loaded; what counts is that the engine's
    # calls reach the system's library.)
    Case("planted-libraries-ignored", args="/SILENT", resource_definition=ansi_text(*MINIMAL),
         dist_files={"version.dll": "planted.dll", "comctl32.dll": "planted.dll", "uxtheme.dll": "planted.dll"},
         exit_code=0, check=lambda folder: not (folder / "pkg" / "planted-called.txt").exists()
         or "the engine called a planted library"),
    # Settings: a faulty value stops with its message; corrected, the run gets past the settings.
    Case("faulty-setting-stops", args="/SILENT",
         resource_definition=ansi_text(*MINIMAL[:3], "</PROGRAMINFO>", "<PREREQUISITES>", "RAM:512",
                                       "</PREREQUISITES>", *INSTALL),
         exit_code=2, return_error=ABSENT,
         windows=[("Error", "RAM: setting must specify B,K,M, or G (for bytes, kilobytes, megabytes, gigabytes) "
                            "after number")]),
    Case("corrected-setting-goes-on", args="/SILENT",
         resource_definition=ansi_text(*MINIMAL[:3], "</PROGRAMINFO>", "<PREREQUISITES>", "RAM:512M",
                                       "</PREREQUISITES>", *INSTALL),
         exit_code=0, no_windows=True),
    Case("missing-name-stops", resource_definition=ansi_text("<PROGRAMINFO>", "VERSION:1", "</PROGRAMINFO>",
                                                             *INSTALL),
         exit_code=2, windows=[("Setup", "KVOset.dat error: You are missing the required NAME statement in the "
                                         "<PROGRAMINFO> section.")]),
    # Nothing to upgrade: a silent run leaves the reason for its caller.
    Case("upgrade-only-without-previous-silent", args="/SILENT",
         resource_definition=ansi_text("<PROGRAMINFO>", "NAME:Editor", "TYPE:UpgradeOnly", "</PROGRAMINFO>",
                                       *INSTALL),
         exit_code=20, no_windows=True, return_error=utf16_lines(NOTHING_TO_UPGRADE, "ENGLISH", "", NOTHING_TO_UPGRADE)),
    Case("upgrade-only-by-switch-normal", args="/UO",
         resource_definition=ansi_text("<PROGRAMINFO>", "NAME:Editor", "TYPE:AppWithUpgrade", "</PROGRAMINFO>",
                                       *INSTALL),
         exit_code=20, windows=[("Setup", NOTHING_TO_UPGRADE)], return_error=ABSENT),
    Case("gui-style-without-window", resource_definition=ansi_text(*MINIMAL[:3], "</PROGRAMINFO>", "<GUI>",
                                                                   "GUITYPE:WIZARD7", "</GUI>", *INSTALL),
         exit_code=0, no_windows=True),
    # Install lines: nothing to install, and wildcards into the system folder.
    Case("install-section-without-files", args="/SILENT",
         resource_definition=ansi_text(*MINIMAL[:4], "<INSTALL>", "readme.txt", "</INSTALL>"),
         exit_code=2, return_error=ABSENT, windows=[("Setup", VALUES_MISSING)]),
    Case("wildcard-into-system-folder", resource_definition=ansi_text(
        *MINIMAL[:4], "<INSTALL>", "libs\\*.dll <TO> <SYSTEMFOLDER64BIT>", "</INSTALL>"),
         exit_code=2, windows=[("Setup", "KVOset.dat error: You cannot use multi-file copy lines (i.e. *.*) with files "
                                         "going into the System folder.  You must list any System files one by one.")]),
    *LANGUAGE_CASES,
    # A forced language takes over once the definition is read; the silent
    # result names it.
    Case("langforce-spanish", args="/LANGFORCE:spanish /SILENT",
         resource_definition=ansi_text("<PROGRAMINFO>", "NAME:Editor", "TYPE:UpgradeOnly", "</PROGRAMINFO>", *INSTALL),
         exit_code=20, no_windows=True,
         return_error=utf16_lines(NOTHING_TO_UPGRADE, "SPANISH", "", language_entry(12000, 52))),
    Case("langforce-comes-after-the-definition", args="/LANGFORCE:spanish", exit_code=1,
         windows=[("Setup", FILES_MISSING)]),
    Case("langdiag", args="/LANGDIAG /?", exit_code=0,
         files_exist={"KVOSetup-SetupTranslations.txt": TRANSLATIONS.read_bytes()}),
    # The system the engine runs on: detected, named and matched.
    os_blocks_case(None, "windows 7 sp1", "64-bit"),
    os_blocks_case("win81", "windows 8.1", "64-bit"),
    os_blocks_case("win10", "windows 10 version 1903", "64-bit"),
    # A system older than Windows 2000 is named and refused before anything
    # is read, even in a silent run; a refusal is never a success.
    too_old_case("nt40", "Windows NT 4.0 SP6a"),
    too_old_case("win98", "Windows 98 SE"),
    too_old_case("winme", "Windows ME"),
    Case("excluded-system-silent", args="/SILENT",
         resource_definition=ansi_text(*MINIMAL[:3], "</PROGRAMINFO>", "<PREREQUISITES>", "NOINSTALLOS: xp, 7sp1",
                                       "</PREREQUISITES>", *INSTALL),
         exit_code=29, no_windows=True,
         return_error=utf16_lines("Your version of Windows is not supported.", "ENGLISH", "", NOT_COMPATIBLE)),
    Case("simulated-system-too-new",
         resource_definition=ansi_text(*MINIMAL, "<MISCELLANEOUS>", "OSDIAG:12.0.30000.0.1.1", "</MISCELLANEOUS>"),
         exit_code=29, windows=[("Setup", NOT_COMPATIBLE), ("Error", TOO_NEW)]),
    # 64-bit Windows: the redirection test passes and the install goes on.
    Case("64-bit-install-admitted", args="/SILENT",
         resource_definition=ansi_text(*MINIMAL[:3], "INSTALLAS64BIT:1", "</PROGRAMINFO>", *INSTALL),
         exit_code=0, no_windows=True),
    *FOLDER_CASES,
    # The file-system layer on the real system: copies, moves, long paths, a
    # file locked by another process, tree removal and the mutex wait.
    Case("file-layer-on-windows", program="fscheck.exe", exit_code=0, no_windows=True, timeout=90,
         check=fscheck_results),
    # The file phase on the real system: a silent install of nested folders, a
    # wildcard and a recursive line, read-only files and the uninstaller
    # chosen by its version; our version reading against the system's.
    Case("file-phase-on-windows", program="filecheck.exe", exit_code=0, no_windows=True, timeout=60,
         dist_files={"tiny-old.exe": "tiny-old.exe", "tiny-new.exe": "tiny-new.exe"}, check=filecheck_results),
    # "/DIAG": the diagnostic log is written beside the package and shown in
    # Notepad; nothing is installed.
    Case("diagnostic-log", args="/diag", resource_definition=ansi_text(*MINIMAL), exit_code=0, no_windows=True,
         other_window="Install Log-Editor.txt", check=diagnostic_log),
    Case("diag-with-another-switch-is-no-diagnosis", args="/DIAG /SILENT", resource_definition=ansi_text(*MINIMAL),
         exit_code=0, check=lambda folder: not (folder / "pkg" / "Install Log-Editor.txt").exists()
         or "a diagnostic log was written"),
    # Programs run through the real launcher by a check program linked with
    # the Windows back end (the installation sequence does not run them yet).
    Case("run-programs-real-launcher", program="rpcheck.exe", dist_files={"rpchild.exe": "rpchild.exe"},
         files={"docs dir/read me.kvotest": b"document", "docs dir/read me.txt": b"hello"},
         timeout=90, exit_code=0, check=check_results("rpcheck-results.txt")),
    # The uninstaller on the real system, against an installation laid down by
    # the install's own registry executor and uninstall-data writer (the
    # installation sequence does not install it yet): silently, first with a
    # file held open and then once more, and with its questions answered.
    Case("uninstaller-silent-and-repeated", program="uninstcheck.exe",
         dist_files={"kvouninst.exe": "kvouninst.exe"}, timeout=150, exit_code=0, no_windows=True,
         check=check_results("uninstcheck-results.txt")),
    Case("uninstaller-interactive", program="uninstcheck.exe", dist_files={"kvouninst.exe": "kvouninst.exe"},
         args="--interactive", press=["Yes"], timeout=90, exit_code=0,
         windows=[(UNINSTALL_TITLE, "Are you sure you want to completely remove KVO E2E Editor 2.0 and all of its "
                                    "components?"),
                  (UNINSTALL_TITLE, "KVO E2E Editor 2.0 was successfully removed from your computer.")],
         check=check_results("uninstcheck-results.txt")),
    # The permission tool as the uninstaller carries it: written out by
    # "/GETSETACL" beside a running uninstaller, then run on a file and a
    # registry key (aclcheck.cpp says what Wine keeps of their ACLs).
    Case("permission-tool-on-windows", program="aclcheck.exe",
         dist_files={"kvouninst.exe": "kvouninst.exe", "setacl-built.exe": "KVO-SetACL.exe"}, timeout=120,
         exit_code=0, no_windows=True, check=check_results("aclcheck-results.txt"),
         cleanup_keys=[[r"HKLM\SOFTWARE\KVO Test", "/reg:32"]]),
    # Programs run at the end of a silent install; one asks for a restart,
    # which "/NORESTART" turns into exit code 3010.
    Case("install-runs-programs", args="/SILENT /NORESTART", dist_files={"rpchild.exe": "rpchild.exe"},
         resource_definition=ansi_text(*MINIMAL[:4], "<INSTALL>", "setup.exe <TO> <PROGRAMFOLDER>",
                                       "rpchild.exe <TO> <PROGRAMFOLDER>", "</INSTALL>", "<RUNPROGRAMS>",
                                       "<PROGRAMFOLDER>\\rpchild.exe exit 3010 restart-asked.txt",
                                       "<PROGRAMFOLDER>\\rpchild.exe exit 0 no-wait.txt <NOWAIT>", "</RUNPROGRAMS>"),
         exit_code=3010, no_windows=True, check=programs_ran),
    # A whole install through setup.exe and its removal through the entry in
    # the list of installed programs: the prefix is then as it was before.
    Case("install-uninstall-round-trip", args="/SILENT", dist_files={"rpchild.exe": "rpchild.exe"},
         files={"readme.txt": b"Read me\r\n", "sample.kvoe2e": b"sample"},
         resource_definition=ansi_text(
             *MINIMAL[:4], "<INSTALL>", "setup.exe <TO> <PROGRAMFOLDER>", "rpchild.exe <TO> <PROGRAMFOLDER>",
             "readme.txt <TO> <PROGRAMFOLDER>\\docs\\", "sample.kvoe2e <TO> <PROGRAMFOLDER>\\docs\\", "</INSTALL>",
             "<MISCELLANEOUS>", "FILETYPEASSOCIATE:kvoe2e <WITH> <PROGRAMFOLDER>\\rpchild.exe",
             "</MISCELLANEOUS>",
             "<REGISTRY>",
             f"CREATEKEY:HKEY_LOCAL_MACHINE\\{ROUND_TRIP_KEY}\\New\\Deeper",
             f"SETKEYVALUE:HKEY_LOCAL_MACHINE\\{ROUND_TRIP_KEY}\\New<VALUE>Folder<TO><PROGRAMFOLDER>",
             f"SETKEYVALUE:HKEY_LOCAL_MACHINE\\{ROUND_TRIP_KEY}\\New<VALUE>Count<TO>42<TYPE>DWORD",
             f"SETKEYVALUE:HKEY_LOCAL_MACHINE\\{ROUND_TRIP_KEY}\\New<VALUE>Expand<TO>%SystemRoot%\\kvo",
             f"SETKEYVALUE:HKEY_LOCAL_MACHINE\\{ROUND_TRIP_KEY}\\New<VALUE>(DEFAULT)<TO>default",
             f"CREATEKEY:[64BIT]HKEY_LOCAL_MACHINE\\{ROUND_TRIP_KEY}\\Wide",
             f"SETKEYVALUE:[64BIT]HKEY_LOCAL_MACHINE\\{ROUND_TRIP_KEY}\\Wide<VALUE>Count<TO>7<TYPE>DWORD",
             f"SETKEYVALUE:HKEY_CURRENT_USER\\{ROUND_TRIP_KEY}<VALUE>Text<TO>installed",
             f"SETKEYVALUE:HKEY_CURRENT_USER\\{ROUND_TRIP_KEY}<VALUE>Number<TO>5<TYPE>DWORD",
             f"DELETEVALUE:HKEY_LOCAL_MACHINE\\{ROUND_TRIP_KEY}<VALUE>Gone",
             f"DELETEVALUE:HKEY_LOCAL_MACHINE\\{ROUND_TRIP_KEY}<VALUE>Bytes",
             f"SETKEYVALUE:HKEY_LOCAL_MACHINE\\{ROUND_TRIP_KEY}<VALUE>Lines<TO>one line now",
             f"SETKEYVALUE:HKEY_LOCAL_MACHINE\\{ROUND_TRIP_KEY}<VALUE>Big<TO>1<TYPE>DWORD",
             f"DELETEKEY:HKEY_LOCAL_MACHINE\\{ROUND_TRIP_KEY}\\Old",
             f"DELETEVALUE:[64BIT]HKEY_LOCAL_MACHINE\\{ROUND_TRIP_KEY}<VALUE>Bytes64",
             "</REGISTRY>",
             # The associated program opens the installed document.
             "<RUNPROGRAMS>", "<PROGRAMFOLDER>\\docs\\readme.txt", "<PROGRAMFOLDER>\\docs\\sample.kvoe2e",
             "</RUNPROGRAMS>",
             "<UNINSTALLFILES>", "<PROGRAMFOLDER>\\opened.txt", "</UNINSTALLFILES>",
             "<UNINSTALLRUNPROGRAMS>",
             "<PROGRAMFOLDER>\\rpchild.exe exit 0 C:\\e2e\\install-uninstall-round-trip\\uninstall-ran.txt",
             "</UNINSTALLRUNPROGRAMS>"),
         # Values of every type that the install deletes, overwrites or
         # deletes with their key come back with their type and data.
         registry_setup=[[f"HKLM\\{ROUND_TRIP_KEY}", "/v", "Gone", "/d", "was here", "/f", "/reg:32"],
                         [f"HKLM\\{ROUND_TRIP_KEY}", "/v", "Bytes", "/t", "REG_BINARY", "/d", "0102ff00", "/f",
                          "/reg:32"],
                         [f"HKLM\\{ROUND_TRIP_KEY}", "/v", "Lines", "/t", "REG_MULTI_SZ", "/d", "one\\0two", "/f",
                          "/reg:32"],
                         [f"HKLM\\{ROUND_TRIP_KEY}", "/v", "Big", "/t", "REG_QWORD", "/d", "0x100000001", "/f",
                          "/reg:32"],
                         [f"HKLM\\{ROUND_TRIP_KEY}\\Old", "/v", "Path", "/t", "REG_EXPAND_SZ", "/d",
                          "%SystemRoot%\\old", "/f", "/reg:32"],
                         [f"HKLM\\{ROUND_TRIP_KEY}\\Old", "/v", "Count", "/t", "REG_DWORD", "/d", "9", "/f",
                          "/reg:32"],
                         [f"HKLM\\{ROUND_TRIP_KEY}", "/v", "Bytes64", "/t", "REG_BINARY", "/d", "0a0b", "/f",
                          "/reg:64"],
                         [f"HKCU\\{ROUND_TRIP_KEY}", "/v", "Text", "/d", "before", "/f"],
                         [f"HKCU\\{ROUND_TRIP_KEY}", "/v", "Number", "/t", "REG_DWORD", "/d", "3", "/f"]],
         cleanup_keys=[["HKCR\\.kvoe2e"], ["HKCR\\filekvoe2e"],
                       [f"HKLM\\{ROUND_TRIP_KEY}", "/reg:64"]],
         exit_code=0, other_window="readme.txt", check=round_trip_installed,
         uninstall_entry="Editor 2.0", uninstall_check=round_trip_uninstall_ran),
    # Who made the install: the entry and the uninstall definition file name
    # the installing account and the logged-on one (under Wine the same
    # administrator), the installation mode and the language, as the
    # uninstaller reads them; then the entry's uninstall takes it all away.
    Case("uninstall-facts-of-the-installing-account", args="/SILENT", resource_definition=ansi_text(*MINIMAL),
         dist_files={"uninstcheck.exe": "uninstcheck.exe"}, exit_code=0, no_windows=True, return_error=ABSENT,
         after=[["uninstcheck.exe", "--installed", "Editor 2.0",
                 "C:\\Program Files (x86)\\Editor 2.0\\KVOun.dat"]],
         check=check_results("installed-facts-results.txt"), uninstall_entry="Editor 2.0"),
    # A right granted through the real security authority calls: Wine's
    # accepts the grant without keeping it and has no group policy refresh,
    # so this shows the calls' answers, the undoing written for the
    # uninstaller and its run, not that the right was held.
    Case("rights-granted-and-given-back", args="/SILENT",
         resource_definition=ansi_text(*MINIMAL, "<MISCELLANEOUS>",
                                       "MODIFYRIGHTS:Users <TYPE>ADD <RIGHT>sebatchlogonright", "</MISCELLANEOUS>"),
         exit_code=0, no_windows=True, return_error=ABSENT,
         check=all_of(log_holds("program", " - BEGIN ModifyRights (Privileges) Processing",
                                " - ModifyRights: Add right SeBatchLogonRight for Users", " - Success adding right",
                                " - WARNING: The user's group policy could not be refreshed (not available on this "
                                "system)"),
                      rights_undoing_written),
         uninstall_entry="Editor 2.0"),
    # A task through Wine's Task Scheduler, which registers and deletes tasks
    # but answers E_NOTIMPL for running them and for four settings of every
    # task (the principal's display name and logon type, the two idle
    # switches), so the creation reads as partial: made in its own folder,
    # written down for the uninstaller, and deleted with its folder by the
    # uninstall.
    Case("task-created-and-deleted", args="/SILENT",
         resource_definition=ansi_text(*MINIMAL, "<MISCELLANEOUS>", "TASKSCHEDULERITEM:CREATE", "TaskName:Nightly",
                                       "TaskFolder:\\Editor", "ActionExe:<PROGRAMFOLDER>\\setup.exe",
                                       "ActionExeArgs:/HELP", "TaskDesc:Runs every night", "Hidden:True",
                                       "/TASKSCHEDULERITEM", "</MISCELLANEOUS>"),
         exit_code=0, no_windows=True, return_error=ABSENT,
         check=all_of(log_holds("program", " - Total number of tasks to process: 1",
                                " - ERROR: (Partial) Creating Task (Name: Nightly)."),
                      task_created),
         uninstall_entry="Editor 2.0", uninstall_check=task_deleted),
    # An earlier installation in the list of installed programs: the same
    # version stops the install, a newer one blocks it unless told not to.
    earlier_case("same-version-installed-ends-silent-run", "2.0", args="/SILENT", exit_code=12, no_windows=True,
                 check=all_of(return_error_starts("This appears to already have been installed on your computer."),
                              nothing_installed)),
    earlier_case("newer-version-installed-blocks", "3.0", args="/SILENT", exit_code=36, no_windows=True,
                 check=all_of(return_error_starts("Another version of the software is already installed."),
                              nothing_installed)),
    earlier_case("newer-version-installed-noversblock", "3.0", args="/SILENT /NOVERSBLOCK", exit_code=0,
                 no_windows=True, return_error=ABSENT, uninstall_entry="Editor 2.0"),
    # Yes runs the installed copy's uninstaller (rpchild, which notes that it
    # ran); its entry stays, so the second look stops without asking again.
    earlier_case("same-version-yes-runs-its-uninstaller", "2.0", press=["Yes", "OK"], exit_code=12,
                 files_exist={"old/opened.txt": None}, check=nothing_installed),
    # 2.0 over 1.0: 1.0's own uninstaller removes it, the user's settings
    # reach 2.0's folder, and the external upgrade program gets that folder.
    # Uninstalling 2.0 then leaves the prefix as it was before 1.0.
    upgrade_case("upgrade-from-one-to-two", "<RUN> rpchild.exe", args="/SILENT", exit_code=0, no_windows=True,
                 return_error=ABSENT, check=upgraded_to_two(external=True)),
    # "/UO" makes it an upgrade only; UPGRADEFORCECOPY copies the settings
    # aside and removes them from 1.0 itself.
    upgrade_case("upgrade-only-force-copy", "", "UPGRADEFORCECOPY:1", args="/SILENT /UO", exit_code=0,
                 no_windows=True, return_error=ABSENT, check=upgraded_to_two(external=False)),
    # UPGRADELEAVEOLD into 2.0's own folder: 1.0 stays whole, the settings
    # are copied.
    upgrade_case("upgrade-leave-old", "", "UPGRADELEAVEOLD:1", args="/SILENT", exit_code=0, no_windows=True,
                 return_error=ABSENT, uninstall_entry=None, check=one_and_two_side_by_side),
    # The copy of the settings that the system redirected into the user's
    # VirtualStore (planted there by 1.0's own install) is the one carried.
    upgrade_case("upgrade-takes-the-virtualstore-copy", "",
                 old_install=("vs\\settings.ini <TO> <&H1C>\\VirtualStore\\Program Files (x86)\\Editor 1.0\\",),
                 args="/SILENT", exit_code=0, no_windows=True, return_error=ABSENT,
                 check=upgraded_to_two(external=False, colour=b"blue")),
    # A patch of 1.0, applied silently: recorded in 1.0's folder, listed as
    # an update with its own link in 1.0's Programs group, and taken away
    # with 1.0, which leaves the prefix as before.
    patch_case("patch-applied-and-removed-with-the-program", args="/SILENT", no_windows=True, return_error=ABSENT),
    # The same patch through its window: what it will do, Next, the closing
    # message.
    patch_case("patch-through-its-window", "PATCHINFO:Fixes the readme.", args="",
               press=["Next >", f"{PATCH_DONE}=>OK"], timeout=120,
               windows=[("Fix 1", "This update can be removed later if you so choose. Click 'Next' to apply this "
                                  "patch to Editor 1.0."),
                        ("Installing Fix 1.", "Installing Fix 1. Please wait..."), ("Setup", PATCH_DONE)]),
    # The patch taken off on its own: 1.0's file comes back from the copy
    # the patch kept, and the patch can be applied again.
    patch_case("patch-removed-on-its-own", args="/SILENT", no_windows=True, return_error=ABSENT,
               dist_files={"linkcheck.exe": "linkcheck.exe"}, timeout=60,
               after=[["linkcheck.exe", "uninstall", "Fix 1",
                       r"23:Editor\Installed Updates\Uninstall Update - Fix 1.lnk"]],
               check=patch_taken_off),
    # Applied already, or nothing to apply it to: the silent run says so by
    # its exit code alone.
    replace(patch_case("patch-already-applied", args="/SILENT", no_windows=True, exit_code=24, check=patched_one),
            installed_before=[*patch_case("").installed_before,
                              (patch_case("").resource_definition, "/SILENT")]),
    replace(patch_case("patch-with-nothing-to-patch", args="/SILENT", no_windows=True, return_error=ABSENT,
                       exit_code=25, check=nothing_of_editor_one, uninstall_entry=None),
            installed_before=[]),
    patch_case("patch-window-cancelled", args="", press=["Cancel"], timeout=60, exit_code=22, check=not_patched,
               windows=[("Fix 1", None)]),
    # The wizard's first screen names the version found.
    upgrade_case("upgrade-through-the-wizard", "", press=["Next >", f"{WIZARD_DONE}=>OK"], timeout=120, exit_code=0,
                 windows=[(WIZARD_CAPTION, "This installer found Editor 1.0 on your computer. It will be upgraded "
                                           "and located in:"), (WIZARD_CAPTION, WIZARD_DONE)],
                 check=upgraded_to_two(external=False)),
    # 1.0's uninstaller fails (rpchild, given an uninstaller's arguments,
    # ends with 2): the settings parked for 2.0 go back, 1.0 stays whole and
    # listed, and 2.0 is not installed.
    failed_upgrade_case("upgrade-old-uninstaller-fails", "rpchild.exe", exit_code=9, no_windows=True,
                        return_error=UPGRADE_FAILED_RETURN,
                        check=all_of(one_as_before, log_holds(
                            "pkg", " - CRITICAL ERROR: The OLD version could NOT be removed - the uninstall either "
                                   "could not be started or it failed!", " - " + UPGRADE_REVERSED))),
    # The engine is killed while it waits for 1.0's uninstaller, which hangs,
    # with 1.0's settings parked. The next silent run of 2.0 puts them back
    # before anything else, then fails on 1.0's uninstaller (swapped for one
    # that fails) with 1.0 whole again.
    failed_upgrade_case("upgrade-resumed-after-the-engine-was-killed", "hanguninst.exe", "hanguninst.exe",
                        "uirobot.exe", timeout=20, killed=True, return_error=UPGRADE_FAILED_RETURN,
                        after=[killed_while_waiting, run_again("upgrade-resumed-after-the-engine-was-killed")],
                        check=all_of(ran_again, one_as_before)),
    # Shortcuts of a silent install read back through the shell, then taken
    # away by the uninstall command of the program's entry.
    Case("silent-desktop-box-unchecked", args="/SILENT",
         resource_definition=ansi_text(*MINIMAL, "<GUI>", "DESKTOPCHECKVALUE:0", "</GUI>", "<LINKS>",
                                       r"<PROGRAMFOLDER>\setup.exe<LOCATION>DESKTOPALL<NAME>Editor unchecked",
                                       r"<PROGRAMFOLDER>\setup.exe<LOCATION>PROGRAMSALL<NAME>Editor unchecked",
                                       "</LINKS>"),
         exit_code=0, no_windows=True, return_error=ABSENT, check=desktop_link_left_out,
         uninstall_entry="Editor 2.0"),
    Case("links-installed-and-uninstalled", args="/SILENT", resource_definition=LINKS_DEFINITION,
         dist_files={"linkcheck.exe": "linkcheck.exe"}, exit_code=0, no_windows=True, return_error=ABSENT,
         after=[["linkcheck.exe", "show", *LINKS], ["linkcheck.exe", "uninstall", "Editor 2.0", *LINKS]],
         timeout=60, check=links_made_and_removed),
    *PROCESS_CASES,
    *SYSTEM_ADJUSTMENT_CASES,
    # Every package of examples/ (and so every example of docs/authoring.md).
    *(example_case(folder) for folder in sorted(EXAMPLES.iterdir()) if (folder / "KVOset.dat").is_file()),
    *NOTICE_CASES,
    # The restart, through the real back end: under Wine it ends the session
    # of the test's prefix, which the program's own window witnesses. Last,
    # since it ends every window of the prefix.
    Case("restart-ends-the-session", program="restartcheck.exe",
         files_exist={"restart-seen.txt": b"query\r\nend\r\n"}),
    *REQUIREMENT_CASES,
    *MISSING_REQUIREMENT_CASES,
]
