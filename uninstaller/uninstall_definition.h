// The uninstall definition file as the uninstaller reads it: what the install
// recorded for its removal, section by section, in the file's order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "definition/statement_blocks.h"

namespace kvo {

struct FileLayer;

// A TASKSCHEDULERITEM block: the action (UNINSTALLCREATE, UNINSTALLRUN or
// UNINSTALLDELETE) and its lines, each after CR LF.
struct UninstallTask {
  std::u16string action;
  std::u16string blockText;
  bool adminContext = false;  // NADoWhere: ADMIN, not as the logged-on user
  bool operator==(const UninstallTask&) const = default;
};

struct UninstallDefinition {
  std::u16string name;
  std::u16string version;
  bool patch = false;  // TYPE:Patch
  std::u16string installedPath;
  std::u16string languageName;     // as the language file names it
  std::u16string languageSeries;   // its series number in the language file
  // A patch's: the patched program's uninstall file, which runs this one's.
  std::u16string addedAutorunTo;
  // Who made the install and for whom: the installation mode's number, the
  // account that ran it and the account logged on, each "DOMAIN\user".
  bool adminRequired = true;  // registered for all users, or into Program Files for a standard user
  int installMode = 100;
  std::u16string installUser;
  std::u16string loggedOnUser;
  int bitMode = 0;                 // 1: 64-bit files and registry, 2: 64-bit files only
  // The set of copies of the files the install replaced, under its folder; 0 for none.
  int overwriteBackupSet = 0;
  std::vector<std::u16string> files;           // UNINSTALLFILES before the created-folders flag
  std::vector<std::u16string> createdFolders;  // after it, deepest first
  std::vector<std::u16string> registryLines;
  std::vector<std::u16string> runPrograms;
  std::vector<std::u16string> removableFolders;  // REMOVEPROGRAMFOLDERS
  // The MODIFYRIGHTS lines: the changes that undo the install's.
  std::vector<RightsChange> rightsChanges;
  // The ACLCUSTOMLINE lines: the permission tool's commands, in their order.
  std::vector<std::u16string> permissionCommands;
  std::vector<UninstallTask> tasks;

  // NAME, and VERSION after a space when there is one.
  std::u16string DisplayName() const;
  // The account whose hive the install's HKEY_CURRENT_USER was: the
  // logged-on user's when the install impersonated him, else the installing
  // account's; empty when the file does not say.
  std::u16string CurrentUserAccount() const;
};

// nullopt when the lines name no program: they are no uninstall definition
// file. Empty lines are passed over and every line is trimmed of spaces. A
// file or folder that is no full path names nothing definite (it would be
// taken from wherever the uninstaller works) and is passed over too.
std::optional<UninstallDefinition> ReadUninstallDefinition(const std::vector<std::u16string>& lines);

// The first `maxLines` lines of a text file, its encoding detected, as the
// text-file layer reads them (CR LF, CR or LF end a line). Raises the
// layer's numbered errors.
std::vector<std::u16string> ReadTextLines(FileLayer& layer, std::u16string_view path, size_t maxLines = SIZE_MAX);

}  // namespace kvo
