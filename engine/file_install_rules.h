// The decisions of the file phase that depend on nothing but their inputs:
// where an item goes, whether an existing target is replaced, and where the
// progress steps fall. Path tests ignore letter case.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "definition/install_lines.h"
#include "definition/setup_settings.h"

namespace kvo {

// `path` is `folder` or lies below it, compared by whole folder names
// ("C:\App" holds "C:\App\x" but not "C:\Apps\x") and without any "\\?\"
// prefix on either side.
bool IsAtOrBelow(std::u16string_view path, std::u16string_view folder);

struct PathParts {
  std::u16string folder;  // before the last backslash; empty without one
  std::u16string name;
};
PathParts SplitAtLastBackslash(std::u16string_view path);

// A multiple-file source names a pattern: its file name holds "*.".
bool IsPattern(std::u16string_view fileName);

enum class ItemRoute {
  AccessSkipped,   // an Access item without that Access
  UpgradeSkipped,  // its target comes from the upgraded installation's data
  FolderNotFound,  // its target folder does not exist on this computer
  Font,            // its target folder is the Fonts folder
  SystemFile,
  MultipleFiles,
  Uninstaller,
  Library,  // ".DLL" or ".OCX" anywhere in the target
  SingleFile,
};
std::u16string_view to_string(ItemRoute route);

struct RouteFacts {
  bool uninstallerItem = false;
  std::u16string_view accessFolder;  // empty: no Access installation known
  std::u16string_view accessBits;    // "32" or "64"
  std::u16string_view systemFolder;
  std::u16string_view fontsFolder;  // empty: not known
};

// The way the file phase takes for `item`, in the order of its tests.
ItemRoute RouteOf(const FileInstallItem& item, const RouteFacts& facts);

struct ProgramFolderFacts {
  const SetupSettings* settings = nullptr;  // NAME, PROGRAMFOLDEROVERWRITE, the two types
  std::u16string_view programFolder;
  std::u16string_view previousProgramFolder;  // the upgraded installation's folder
  // The program folder holds a "kvoun*.dat": another installation's uninstall data.
  bool holdsUninstallData = false;
};

// Files already in or below the program folder may be replaced: always for
// a patch; with PROGRAMFOLDEROVERWRITE, when the folder holds no uninstall
// data and either bears the program's NAME or is the folder of the
// installation being upgraded.
bool ProgramFolderOverwriteAllowed(const ProgramFolderFacts& facts);

enum class ExistingTarget { Overwrite, Keep, Abort };
std::u16string_view to_string(ExistingTarget decision);

struct ExistingTargetFacts {
  bool patch = false;  // DeclaredType "Patch"
  bool inProgramFolder = false;
  bool programFolderOverwriteAllowed = false;
  bool ofMultipleFileItem = false;
  int overwriteMode = 0;
};

// What becomes of a target that exists. A multiple-file item's file in the
// program folder without permission ends the install; a single file is kept.
ExistingTarget DecideExistingTarget(const ExistingTargetFacts& facts);

// Which of `entries` numbered entries take one of `steps` progress steps:
// entries 1, 1 + width, 1 + 2 x width..., at most `steps` of them, the width
// being entries / steps when there are at least as many entries as steps.
struct StepMarks {
  size_t width = 1;
  size_t count = 0;
  bool Marked(size_t entry) const { return entry >= 1 && (entry - 1) % width == 0 && (entry - 1) / width < count; }
};
StepMarks SpreadSteps(size_t entries, size_t steps);

}  // namespace kvo
