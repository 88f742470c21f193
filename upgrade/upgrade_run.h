// The upgrade of an earlier installation inside the install sequence: the
// files the user keeps are parked while the old version's own uninstaller
// removes it, and put in their new places once the new files are installed;
// when the old version cannot be removed they go back where they were.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kvo {

struct RunContext;

// An application setup upgrading the installation that start-up found.
bool IsUpgradeRun(const RunContext& ctx);

// Completes the items' relative paths with the old and the new program folder.
void CompleteUpgradePaths(RunContext& ctx);

// Parks the carried files and removes the old version; ends the run with
// exit code 9 (not removed) or 10 (its uninstaller timed out) after the
// parked files went back.
void PreinstallUpgrade(RunContext& ctx);

// Puts the parked files in their new places; the external upgrade program
// goes first among the programs to run.
void PostcopyUpgrade(RunContext& ctx);

// The first line of the folder's "upgfilelist.dat", trimmed; empty when it
// cannot be read.
std::u16string ReadUpgradeListHeader(RunContext& ctx, std::u16string_view folder);

enum class RestoreDirection { Forward = 0, Back = 1 };

// Moves (or, with UPGRADEFORCECOPY, copies) the parked files to their new or
// their old places. True unless a file whose parked copy exists failed.
bool RestoreUpgradeFiles(RunContext& ctx, std::u16string_view folder, RestoreDirection direction);

// Start-up: parked files that an earlier run of this very setup left behind
// (it was ended while the old version was being removed) go back first. Only
// a parking folder that a run with the same rights recorded is trusted.
void ReverseLeftOverUpgrade(RunContext& ctx);

// How long the old version's uninstaller may keep its mutex, by the size of
// its uninstall definition file (-1: unknown).
int RemovalWaitSeconds(int64_t definitionFileSize);

// The old uninstall file's REGISTRY lines that the new one takes over,
// without the tags and the old entry's own removal.
std::vector<std::u16string> CarriedRegistryLines(const std::vector<std::u16string>& oldDefinitionLines);

}  // namespace kvo
