// The one owner of a run's state, passed explicitly to every step.
#pragma once

#include "definition/file_associations.h"
#include "definition/install_lines.h"
#include "definition/link_lines.h"
#include "definition/setup_definition.h"
#include "definition/setup_settings.h"
#include "definition/statement_blocks.h"
#include "definition/upgrade_lines.h"
#include "engine/fs/file_layer.h"
#include "inspect/os_info.h"
#include "platform/platform.h"
#include "system/registry_processing.h"
#include "system/uninstall_data.h"
#include "startup/session_state.h"
#include "system/run_programs.h"

namespace kvo {

// The records read from the definition, each list in definition order.
struct DefinitionRecords {
  std::vector<FileInstallItem> installItems;  // item 1 is reserved for the uninstaller
  std::vector<FileAssociation> associations;
  std::vector<CustomPrerequisite> prerequisites;
  std::vector<RightsChange> rightsChanges;
  std::vector<TaskSchedulerItem> tasks;
  std::vector<AclItem> aclItems;
  std::vector<LinkItem> links;
  RegistrySection registry;
  // Statements for the uninstaller: the UNINSTALLREGISTRY lines, then what
  // undoes each change the install makes.
  std::vector<std::u16string> uninstallRegistryList;
  // Task entries for the uninstaller added as the install runs
  // (UninstallTaskList): the deletion of each task it created.
  std::vector<TaskSchedulerItem> uninstallTasks;
  UninstallFilesSection uninstallFiles;
  std::vector<std::u16string> uninstallRunPrograms;
  std::vector<RunProgramItem> runProgramItems;
  // An upgrade's UPGRADEFILES items; their methods are decided as it runs.
  std::vector<UpgradeItem> upgradeItems;
};

struct RunContext {
  explicit RunContext(Platform& p) : platform(p), files(p.files, p.waits, p.codePages) {}
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  // Every step may use the file layer: the run context stands for it.
  operator FileLayer&() { return files; }
  operator const FileLayer&() const { return files; }

  Platform& platform;
  FileLayer files;
  RunHooks& hooks = files.hooks;
  SessionState session;
  SetupDefinition definition;
  SetupSettings settings;
  DefinitionRecords records;
  OsInfo os;  // written by DetectOs only
};

}  // namespace kvo
