// Everything the engine reaches of the operating system, passed explicitly.
#pragma once

#include "platform/account_rights.h"
#include "platform/accounts.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/codepages.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/hardware.h"
#include "platform/language.h"
#include "platform/launcher.h"
#include "platform/missing_requirement_window.h"
#include "platform/patch_window.h"
#include "platform/process.h"
#include "platform/process_control.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/shortcuts.h"
#include "platform/system_info.h"
#include "platform/task_scheduler.h"
#include "platform/waits.h"
#include "platform/wizard_window.h"

namespace kvo {

// Holds references only, so it owns none of the services: each object it names must outlive the
// Platform and any code that holds it, and a Platform is built with every member given, never
// default-constructed or reassigned.
struct Platform {
  Process& process;
  KnownFolders& folders;
  // Reads the running executable's own RCDATA and other files' version blocks through the system;
  // VersionBlockOfImage reads a version block from an image's bytes alone.
  Resources& resources;
  Registry& registry;
  Dialogs& dialogs;
  FileSystem& files;
  CodePages& codePages;
  SystemLanguage& language;
  SystemInfo& system;
  Waits& waits;
  Clock& clock;
  Launcher& launcher;
  Accounts& accounts;
  Shortcuts& shortcuts;
  Hardware& hardware;
  AudioOutput& audio;
  WizardWindow& wizard;
  PatchWindow& patch;
  MissingRequirementWindow& missingRequirement;
  ProcessControl& processControl;
  AccountRights& accountRights;
  TaskScheduler& taskScheduler;
};

}  // namespace kvo
