// Finding earlier installations before the wizard: the same version (which
// the user may remove first), a newer or another version (which blocks the
// install), the version this setup upgrades, or the one a patch applies to.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "upgrade/earlier_installation.h"

namespace kvo {

struct RunContext;

inline constexpr size_t kMaxInstalledProgramRecords = 39;

// The two halves of this engine's uninstall string: the uninstaller up to
// the ".exe" that ends its name, and the uninstall definition file after it,
// each without quotes. A quoted program is taken up to its closing quote, so
// that ".exe" inside a folder name cannot split it.
struct UninstallCommand {
  std::u16string uninstaller;
  std::u16string definitionFile;
};
UninstallCommand SplitUninstallString(std::u16string_view uninstallString);

// What decides whether a found installation is this user's.
struct OwnershipFacts {
  bool nonAdminInstall = false;  // ALLOWNONADMIN 1 without administrator rights
  int installMode = 100;         // this run's
  std::u16string loggedOnUser;
  std::u16string installUser;
};
bool BelongsToUser(const InstalledProgramRecord& record, const OwnershipFacts& facts);

// NAME and VERSION as the record shows them.
bool IsSameVersion(const InstalledProgramRecord& record, std::u16string_view name, std::u16string_view version);

// How long the removal of the same version may keep its mutex, by the size
// of its uninstall definition file (-1: unknown).
int SameVersionUninstallSeconds(int64_t definitionFileSize);

// Appends the installations whose display name begins with `name` (or, with
// `keyName`, the one under that key), from every hive and view, up to 39.
void FindInstalledPrograms(RunContext& ctx, std::u16string_view name, bool keyName, bool ownOnly,
                           std::vector<InstalledProgramRecord>& records);

// Sets EarlierInstallation, or stops the run (exit codes 8, 12, 30, 36, 37).
void DetectPreviousVersion(RunContext& ctx);

}  // namespace kvo
