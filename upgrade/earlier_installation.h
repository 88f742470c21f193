// Installations found in the system's list of installed programs, and the
// one that this run upgrades or patches.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace kvo {

// One entry of the list of installed programs that matched a name.
struct InstalledProgramRecord {
  bool view64 = false;  // found in the 64-bit view
  RegistryRoot hive = RegistryRoot::LocalMachine;
  // Found in the logged-on user's hive while acting as him.
  bool underImpersonation = false;
  std::u16string keyName;
  std::u16string displayName;
  std::u16string displayVersion;
  std::u16string installFolder;  // no trailing backslash, no quotes
  std::u16string uninstallString;
  std::u16string quietUninstallString;
  bool madeByThisEngine = false;
  // For this engine's installations: the two halves of the uninstall string.
  std::u16string uninstallDefinitionFile;
  std::u16string uninstaller;
  int textEncoding = 1200;  // of the uninstall definition file, as it was read
  int installMode = 0;      // 0: recorded nowhere
  std::u16string loggedOnUser;
  std::u16string installUser;
};

// The installation chosen to upgrade or patch, with what its uninstall
// definition file says of it.
struct FoundInstallation {
  InstalledProgramRecord record;
  // The external program of the matching "UPGRADETHIS:" line.
  std::u16string upgradeProgram;
  std::u16string name;  // its NAME
  bool removeProgramFolder = false;
  std::u16string accessOfficeFirstRunAdded;
};

// The patched program's uninstall file as it was before a patch added its
// removal to it: put back when the patch fails later.
struct HookedUninstallFile {
  std::u16string path;
  std::vector<uint8_t> original;
  uint32_t attributes = 0;
};

// An old uninstall file that an upgrade edits, its edited working copy, and
// its copy as it was once the edited one has taken its place.
struct AffectedUninstallFile {
  std::u16string path;
  std::u16string workingCopy;
  std::u16string backup;
  bool swapped = false;
};

}  // namespace kvo
