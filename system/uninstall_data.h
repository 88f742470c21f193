// What an install leaves for the uninstaller: the uninstall definition file,
// the entry in the list of installed programs, and the sections of the
// definition that feed them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "definition/setup_settings.h"
#include "definition/statement_blocks.h"
#include "platform/registry.h"

namespace kvo {

// Where the list of installed programs keeps its entries.
inline constexpr std::u16string_view kUninstallKey = u"SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL\\";

// Held by the uninstaller while it works; a setup that started it waits for it.
inline constexpr std::u16string_view kUninstallMutex = u"KVOUNINSTALL";

inline constexpr size_t kMaxKeepFiles = 10;

struct UninstallFilesSection {
  std::vector<std::u16string> extraFiles;
  std::vector<std::u16string> keepList;
  bool tooManyKeeps = false;  // an eleventh KEEP:, or a wildcard on one
};

UninstallFilesSection ReadUninstallFilesSection(const std::vector<std::u16string_view>& lines);
std::vector<std::u16string> ReadUninstallRunProgramsSection(const std::vector<std::u16string_view>& lines);

// "KVOun.dat", then "KVOun1.dat", "KVOun2.dat"...: the first name not taken,
// up to 999.
struct UninstallFilePath {
  std::u16string path;
  int number = 0;
};
UninstallFilePath ChooseUninstallFilePath(std::u16string_view programFolder,
                                          const std::function<bool(std::u16string_view)>& exists);

struct UninstallFacts {
  const SetupSettings* settings = nullptr;
  std::u16string engineVersion;
  std::u16string programFolder;
  std::u16string uninstallerPath;  // empty without uninstall support
  std::u16string uninstallFilePath;
  // The install scope's hive: HKEY_LOCAL_MACHINE when the install registered
  // for all users, HKEY_CURRENT_USER for the current user only.
  RegistryRoot scopeRoot = RegistryRoot::LocalMachine;
  int installMode = 100;
  std::u16string installUser;
  std::u16string loggedOnUser;
  bool createdProgramFolder = false;
  bool upgradedSameFolder = false;
  bool is64BitOs = false;
  bool elevatedStandardUserInProgramFiles = false;
  std::u16string languageSeries = u"1000";  // the language file's series of the language in use
  std::u16string languageName = u"ENGLISH";
  bool mainProgramRequiresElevation = false;
  std::u16string officeFirstRunVersions;  // "14.0,16.0,"; empty when none were added
  double copiedKilobytes = 0;  // the sum over the copied files of size / 1024
  std::optional<std::u16string> patchedProgramName;  // a patch names what it updates
  std::u16string patchedUninstallFile;  // the uninstall file a patch added its removal to
  std::u16string patchesIncluded;       // SETINSTALLEDPATCH
  // The backup sets that hold the files this install replaced; 0 for none.
  int overwriteBackupSet = 0;
  int systemBackupSet = 0;
  std::vector<std::u16string> installedFiles;
  std::vector<std::u16string> extraFiles;
  std::vector<std::u16string> keepList;
  std::optional<std::u16string> keptLogPath;
  std::vector<std::u16string> createdFolders;
  std::vector<std::u16string> carriedRegistryLines;
  std::vector<std::u16string> uninstallRegistryList;
  std::vector<std::u16string> uninstallRunPrograms;
  std::vector<std::u16string> removableParentFolders;
  // After the rights step: what undoes each change; an empty Account for none.
  std::vector<RightsChange> rightsChanges;
  // The task items for the uninstaller, as written (UNINSTALL* actions).
  std::vector<TaskSchedulerItem> uninstallTasks;
  // The permission tool's commands for the uninstaller, in their order.
  std::vector<std::u16string> permissionCommands;
};

// The lines of the uninstall definition file, in their order; `keptOut`
// receives the files that a KEEP: line held back.
std::vector<std::u16string> UninstallDefinitionLines(const UninstallFacts& facts, std::vector<std::u16string>* keptOut);

struct UninstallValue {
  std::u16string name;
  Registry::Value value;
};

struct UninstallEntry {
  RegistryRoot root = RegistryRoot::LocalMachine;
  std::u16string key;  // below the root
  std::vector<UninstallValue> values;  // in the order they are written
  std::u16string restoreStatement;     // the DELETEKEY: that removes the entry
};

UninstallEntry UninstallEntryFor(const UninstallFacts& facts);

// Made by this engine: the command names a "kvoun" ".dat" file, as every
// uninstall command of its installations does.
bool IsOwnUninstallString(std::u16string_view commandLine);

// The uninstaller's command line; paths are quoted so that no prefix of a
// path with spaces can be what runs.
std::u16string UninstallString(std::u16string_view uninstallerPath, std::u16string_view uninstallFilePath);

}  // namespace kvo
