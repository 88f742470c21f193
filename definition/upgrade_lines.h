// The UPGRADEFILES lines: the files that an upgrade carries from the earlier
// installation into the new one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kvo {

// How an item reaches its new place.
enum class UpgradeMethod {
  Temp = 0,        // parked in the temporary folder while the old version goes
  KeptByFile = 1,  // the old uninstall file was edited to leave it alone
  TempForced = 2,  // parked, because a rule asks for it
  KeptInPlace = 3, // same place, and the old uninstaller does not remove it
};

struct UpgradeItem {
  std::u16string oldPath;  // a file, or a folder's "*.*" or "*.ext"
  std::u16string newPath;
  bool recursive = false;  // "<RECURSIVE>" after the old path
  // The old path is the copy the system redirected into the user's
  // VirtualStore: read as the user, and copied, never moved.
  bool fromVirtualStore = false;
  UpgradeMethod method = UpgradeMethod::Temp;

  bool Parked() const { return method == UpgradeMethod::Temp || method == UpgradeMethod::TempForced; }
  // The old path names files by a wildcard name.
  bool Wildcard() const;
};

struct UpgradeLines {
  std::vector<UpgradeItem> items;
  // A wildcard line into the system folder: the setup must stop.
  bool systemFolderWildcard = false;
  // Lines that climb out of their folder with "..": never followed.
  std::vector<std::u16string> refused;
};

// The lines that hold "<TO>", with a single leading backslash taken off
// either path.
UpgradeLines ReadUpgradeLines(const std::vector<std::u16string>& lines, std::u16string_view systemFolder);

}  // namespace kvo
