// Keeping the user's files in place while the old version is removed: the
// lines of its uninstall files that would remove them are taken out before
// its uninstaller runs.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "definition/upgrade_lines.h"

namespace kvo {

// The uninstall files that a file's RUNPROGRAMS lines hand to an uninstaller:
// the text after ".EXE" up to and including the ".DAT" that follows "KVOUN".
std::vector<std::u16string> ChainedUninstallFiles(const std::vector<std::u16string>& lines);

struct KeptInPlace {
  std::vector<std::u16string> lines;           // as the old uninstaller is to read them
  std::vector<std::u16string> removedLines;    // for the new uninstall file
  std::vector<std::u16string> createdFolders;  // listed after the created-folders flag
  bool edited = false;
};

// Items whose old and new place are the same stay where they are: method 3,
// or 1 when a line of these UNINSTALLFILES would remove the file (that line
// goes). Such an item with a wildcard name is parked instead (method 2).
KeptInPlace KeepInPlace(const std::vector<std::u16string>& lines, std::vector<UpgradeItem>& items,
                        const std::function<void(std::u16string_view)>& log);

}  // namespace kvo
