"""End-to-end test cases for the setup engine, one Case per row of CASES.

A case is run by run_e2e.py: its files go into a fresh package folder, the
engine is started there under the UI robot, and the expectations below are
checked afterwards. Fields left at their defaults are not checked.
"""

from __future__ import annotations

from dataclasses import dataclass, field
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
    # When set, setup.exe is built by the packer with this definition embedded.
    resource_definition: Optional[bytes] = None
    # A program of the build's dist folder run as setup.exe in the engine's place.
    program: Optional[str] = None
    scramble: bool = False
    # Raw argument text after the engine path, passed on byte-exact.
    args: str = ""
    # Enables the {pkg} placeholder in args (the package folder's Windows path).
    define_on_cmdline: bool = False
    # Each entry is the argument list of one `wine reg add`; its key (first
    # argument) is deleted before and after the case. Add "/reg:32" to reach
    # the view the 32-bit engine sees under HKLM\Software.
    registry_setup: list[list[str]] = field(default_factory=list)
    # Button texts to press, one per window in order ('&' and case ignored);
    # windows beyond these get "OK", else their first button.
    press: list[str] = field(default_factory=list)
    timeout: float = 30.0  # seconds the engine may run

    # Expectations.
    exit_code: Optional[int] = None
    # (title, text) pairs that must each match a window that appeared; text is
    # compared with the window's static (and other non-button) control texts
    # and None accepts any text.
    windows: list[tuple[str, Optional[str]]] = field(default_factory=list)
    no_windows: bool = False
    # Exact bytes of kvoreturnerror.dat in the case's temp folder, or ABSENT.
    return_error: Union[bytes, _Absent, None] = None
    # Relative path in the package folder -> exact bytes, or None for "exists".
    files_exist: dict[str, Optional[bytes]] = field(default_factory=dict)
    # Called with the case folder (holding pkg/, tmp/, robot.txt); returning a
    # string or False, or raising, fails the case.
    check: Optional[Callable[[Path], object]] = None




def utf16_text(*lines: str) -> bytes:
    """UTF-16LE with BOM and CR LF line ends, as a builder may store a definition."""
    return utf16_lines(*lines)


def ansi_text(*lines: str) -> bytes:
    return "".join(line + "\n" for line in lines).encode("cp1252")


MINIMAL = ("<PROGRAMINFO>", "NAME:Editor", "VERSION:2.0", "</PROGRAMINFO>", "<INSTALL>", "</INSTALL>")

FILES_MISSING = (
    "Setup Error! This setup program could not access one or more of the files it needed. If you received "
    "this program as a .ZIP file, make sure you EXTRACT all of the files to the same folder before running Setup."
)
SECTIONS_MISSING = (
    "Setup Error: The Setup definition file is missing the <PROGRAMINFO> and/or <INSTALL> sections.  Setup aborted."
)
# The wizard and the unattended install are not in the engine yet: a run that
# reaches the window choice fails openly with exit code 21.
WINDOW_FAILED = (
    "ERROR: An unknown serious error occurred which prevents Setup from launching.  This program cannot be "
    "installed on your computer. Error #: -2147220991."
)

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

LOG_POINTER_KEY = r"HKLM\SOFTWARE\KVO Setup"


def fscheck_results(folder: Path) -> Optional[str]:
    """The failed checks that fscheck.exe wrote, or None when all passed."""
    results = folder / "pkg" / "fscheck-results.txt"
    if not results.exists():
        return "fscheck-results.txt missing"
    lines = results.read_text(encoding="utf-8").splitlines()
    failed = [line for line in lines if not line.startswith(("PASS ", "SKIP "))]
    if failed or not lines:
        return "; ".join(failed) or "no checks ran"
    return None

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
         exit_code=2, windows=[("Setup", SECTIONS_MISSING)], return_error=ABSENT),
    Case("no-line-feed", resource_definition=b"<PROGRAMINFO></PROGRAMINFO><INSTALL></INSTALL>",
         exit_code=2, windows=[("Setup", SECTIONS_MISSING)]),
    Case("garbage", resource_definition=bytes(range(256)) * 4, scramble=True,
         exit_code=2, windows=[("Setup", SECTIONS_MISSING)]),
    # A silent stop shows nothing and leaves its result for the caller.
    Case("silent-stop-writes-result", args="/SILENT", resource_definition=ansi_text(*MINIMAL),
         exit_code=21, no_windows=True, return_error=utf16_lines(WINDOW_FAILED, "ENGLISH", "", WINDOW_FAILED)),
    Case("normal-stop-shows-message", resource_definition=ansi_text(*MINIMAL),
         exit_code=21, windows=[("Setup", WINDOW_FAILED)], return_error=ABSENT),
    Case("scrambled-resource-datdiag2", args="/SILENT /DATDIAG2", scramble=True,
         resource_definition=utf16_text("<PROGRAMINFO>", "NAME:Éditeur", "</PROGRAMINFO>", "IFCONDITION: OS-XP, OS-11",
                                        "kept", "/IFCONDITION", "<INSTALL>", "</INSTALL>")
        + "no line end".encode("utf-16-le"),
         exit_code=21, no_windows=True,
         files_exist={
             "KVOset-noenc.dat": utf16_lines("<PROGRAMINFO>", "NAME:Éditeur", "</PROGRAMINFO>",
                                             "IFCONDITION: OS-XP, OS-11", "kept", "/IFCONDITION", "<INSTALL>",
                                             "</INSTALL>"),
             "KVOset-noenc-afterprocessing.dat": utf16_lines("<PROGRAMINFO>", "NAME:Éditeur", "</PROGRAMINFO>",
                                                             "kept", "<INSTALL>", "</INSTALL>"),
         }),
    Case("flag-file-lets-file-replace-resource", args="/SILENT /DATDIAG",
         resource_definition=ansi_text("broken"),
         files={"KVOset.dat": ansi_text(*MINIMAL), "bp-kvosetflag.dat": b""},
         exit_code=21, files_exist={"KVOset-noenc.dat": b"\r\n".join(l.encode() for l in MINIMAL) + b"\r\n"}),
    Case("patch-stub-takes-the-file", args="/PS /SILENT /DATDIAG",
         resource_definition=ansi_text("broken"), files={"KVOset.dat": ansi_text(*MINIMAL)},
         exit_code=21, files_exist={"KVOset-noenc.dat": b"\r\n".join(l.encode() for l in MINIMAL) + b"\r\n"}),
    Case("log-pointer-key-lets-file-replace-resource", args="/SILENT /DATDIAG",
         resource_definition=ansi_text("broken"), files={"KVOset.dat": ansi_text(*MINIMAL)},
         registry_setup=[[LOG_POINTER_KEY, "/v", "LastInstallLogPath", "/d", r"C:\old.txt", "/f", "/reg:32"]],
         exit_code=21, files_exist={"KVOset-noenc.dat": b"\r\n".join(l.encode() for l in MINIMAL) + b"\r\n"}),
    # A quoted definition path: its folder becomes the source and working folder.
    Case("quoted-definition-on-command-line", define_on_cmdline=True,
         args='"{pkg}\\my pkg\\KVOset.dat" /SILENT /DATDIAG2',
         files={"my pkg/KVOset.dat": ansi_text(*MINIMAL), "my pkg/bp-kvosetflag.dat": b""},
         exit_code=21, files_exist={"my pkg/KVOset-noenc-afterprocessing.dat": None}),
    # The engine never uses a library planted beside the package under a
    # system library's name. (Wine's own user32 imports version.dll, so under
    # Wine the planted file may be loaded; what counts is that the engine's
    # calls reach the system's library.)
    Case("planted-libraries-ignored", args="/SILENT", resource_definition=ansi_text(*MINIMAL),
         dist_files={"version.dll": "planted.dll", "comctl32.dll": "planted.dll"},
         exit_code=21, check=lambda folder: not (folder / "pkg" / "planted-called.txt").exists()
         or "the engine called a planted library"),
    # The file-system layer on the real system: copies, moves, long paths, a
    # file locked by another process, tree removal and the mutex wait.
    Case("file-layer-on-windows", program="fscheck.exe", exit_code=0, no_windows=True, timeout=90,
         check=fscheck_results),
]
