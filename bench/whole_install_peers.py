"""The peers' build scripts for the whole-install benchmark, printed for
ROOT/kvo/payload: an NSIS script (its compression, output and folder given
to makensis as COMPRESS, OUT and DIR) or a wixl source for an MSI.

  whole_install_peers.py nsis|wixl ROOT
"""

import sys
import uuid
from pathlib import Path
from xml.sax.saxutils import quoteattr

NAMESPACE = uuid.UUID("5d3c1f0e-8b1a-4c55-9e0b-6a0f7e2d4b11")


def nsis(root: Path) -> str:
    payload = root / "kvo" / "payload"
    return f"""Unicode true
!if "${{COMPRESS}}" == "off"
SetCompress off
!endif
; Comparing every 4 KiB file with every other one of its size takes minutes.
SetDatablockOptimize off
Name "Bench NSIS"
OutFile "${{OUT}}"
InstallDir "${{DIR}}"
RequestExecutionLevel admin
Page directory
Page instfiles
Section
  SetOutPath "$INSTDIR"
  File /r "{payload}/*"
  WriteRegStr HKLM "Software\\Bench NSIS" "InstallPath" "$INSTDIR"
  WriteRegStr HKLM "Software\\Bench NSIS" "Edition" "Bench"
  CreateShortcut "$DESKTOP\\Bench NSIS.lnk" "$INSTDIR\\big0.bin"
  WriteUninstaller "$INSTDIR\\uninstall.exe"
  WriteRegStr HKLM "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Bench NSIS" "DisplayName" "Bench NSIS"
  WriteRegStr HKLM "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Bench NSIS" "UninstallString" '"$INSTDIR\\uninstall.exe"'
SectionEnd
Section "Uninstall"
  RMDir /r "$INSTDIR"
SectionEnd
"""


def wixl(root: Path) -> str:
    payload = root / "kvo" / "payload"
    components: list[str] = []

    def directory(folder: Path, depth: int) -> str:
        parts = []
        for entry in sorted(folder.iterdir()):
            relative = entry.relative_to(root).as_posix()
            key = "x" + uuid.uuid5(NAMESPACE, relative).hex[:24]
            if entry.is_dir():
                parts.append(f'<Directory Id="D{key}" Name={quoteattr(entry.name)}>{directory(entry, depth + 1)}</Directory>')
            else:
                components.append(key)
                parts.append(f'<Component Id="C{key}" Guid="{uuid.uuid5(NAMESPACE, relative)}">'
                             f'<File Id="F{key}" Source={quoteattr(relative)} KeyPath="yes"/></Component>')
        return "".join(parts)

    tree = directory(payload, 0)
    refs = "".join(f'<ComponentRef Id="C{key}"/>' for key in components)
    return f"""<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
<Product Id="*" Name="Bench MSI" Language="1033" Version="1.0.0" Manufacturer="Bench Publisher"
         UpgradeCode="{uuid.uuid5(NAMESPACE, 'upgrade')}">
<Package InstallerVersion="200" Compressed="yes" InstallScope="perMachine"/>
<Media Id="1" Cabinet="bench.cab" EmbedCab="yes"/>
<Directory Id="TARGETDIR" Name="SourceDir"><Directory Id="ProgramFilesFolder">
<Directory Id="INSTALLDIR" Name="Bench MSI">{tree}
<Component Id="Registry" Guid="{uuid.uuid5(NAMESPACE, 'registry')}">
<RegistryValue Root="HKLM" Key="Software\\Bench MSI" Name="InstallPath" Type="string" Value="[INSTALLDIR]" KeyPath="yes"/>
<RegistryValue Root="HKLM" Key="Software\\Bench MSI" Name="Edition" Type="string" Value="Bench"/>
</Component>
</Directory></Directory></Directory>
<Feature Id="Main" Level="1">{refs}<ComponentRef Id="Registry"/></Feature>
</Product>
</Wix>
"""


if __name__ == "__main__":
    print(nsis(Path(sys.argv[2])) if sys.argv[1] == "nsis" else wixl(Path(sys.argv[2])))
