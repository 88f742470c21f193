"""The whole-install benchmark's payload and package definitions.

  whole_install_payload.py payload ROOT SMALL_FILES BIG_FILES
      ROOT/kvo/payload: SMALL_FILES files of 4 KiB spread over 20 folders of
      10 subfolders each, and BIG_FILES incompressible files of 20 MiB.
  whole_install_payload.py definitions ROOT
      ROOT/kvo/KVOset.dat (the payload, a link, registry values) and
      ROOT/kvo-empty with one file of one byte (the engine stops on a
      definition without install lines).
"""

import os
import shutil
import sys
from pathlib import Path


def payload(root: Path, small: int, big: int) -> None:
    folder = root / "kvo" / "payload"
    shutil.rmtree(folder, ignore_errors=True)
    leaves = [folder / f"d{top:02}" / f"s{sub}" for top in range(20) for sub in range(10)]
    for leaf in leaves:
        leaf.mkdir(parents=True)
    for index in range(small):
        (leaves[index % len(leaves)] / f"f{index:05}.dat").write_bytes(os.urandom(4096))
    for index in range(big):
        (folder / f"big{index}.bin").write_bytes(os.urandom(20 * 1024 * 1024))


def write_definition(path: Path, *lines: str) -> None:
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(b"\xff\xfe" + "".join(line + "\r\n" for line in lines).encode("utf-16-le"))


def definitions(root: Path) -> None:
    write_definition(root / "kvo" / "KVOset.dat",
                     "<PROGRAMINFO>", "NAME:Bench App", "VERSION:1.0", "TYPE:Application", "</PROGRAMINFO>",
                     "<PUBLISHERINFO>", "PUBLISHER:Bench Publisher", "</PUBLISHERINFO>",
                     "<INSTALL>", r"payload\*.*<RECURSIVE> <TO> <PROGRAMFOLDER>\*.*", "</INSTALL>",
                     "<LINKS>", r"<PROGRAMFOLDER>\big0.bin <LOCATION> DesktopUser <NAME> Bench App", "</LINKS>",
                     "<REGISTRY>", r"CREATEKEY:HKEY_LOCAL_MACHINE\SOFTWARE\Bench App",
                     r"SETKEYVALUE:HKEY_LOCAL_MACHINE\SOFTWARE\Bench App<VALUE>InstallPath<TO><PROGRAMFOLDER>",
                     r"SETKEYVALUE:HKEY_LOCAL_MACHINE\SOFTWARE\Bench App<VALUE>Edition<TO>Bench",
                     "</REGISTRY>")
    write_definition(root / "kvo-empty" / "KVOset.dat",
                     "<PROGRAMINFO>", "NAME:Bench Empty", "VERSION:1.0", "TYPE:Application", "</PROGRAMINFO>",
                     "<PUBLISHERINFO>", "PUBLISHER:Bench Publisher", "</PUBLISHERINFO>",
                     "<INSTALL>", "one.txt <TO> <PROGRAMFOLDER>", "</INSTALL>")
    (root / "kvo-empty" / "one.txt").write_bytes(b"1")


if __name__ == "__main__":
    if sys.argv[1] == "payload":
        payload(Path(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]))
    else:
        definitions(Path(sys.argv[2]))
