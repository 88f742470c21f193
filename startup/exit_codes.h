// Every exit code the engine hands to the system, in one place.
#pragma once

#include <cstdint>

namespace kvo {

// The underlying type is fixed at 32 bits and each enumerator has an explicit number, so
// reordering the list does not change what the system receives.
enum class ExitCode : int32_t {
  Success = 0,
  DefinitionUnreadable = 1,
  DefinitionFaulty = 2,
  FileInstallFailed = 3,
  FolderTokensUnresolved = 4,
  ProgramPathsUnresolved = 5,
  LogNotCreated = 6,
  ProcessesNotEnded = 7,
  OldUninstallDataUnusable = 8,
  UpgradeAndReversalFailed = 9,
  // Its number is separate from UpgradeAndReversalFailed, so the two stopping points can be told
  // apart by the exit code.
  UpgradeAndReversalFailed2 = 10,
  PatchUninstallSettingsFailed = 11,
  AlreadyInstalled = 12,
  OldRegistryLinesUnreadable = 13,
  NotEnoughDiskSpace = 14,
  RedirectionBroken = 15,
  PrerequisiteCheckFailed = 16,
  ComponentMissing = 17,
  ComponentNotInstalled = 18,
  ComponentNotRun = 19,
  NothingToUpgrade = 20,
  WindowFailed = 21,
  UserCancelled = 22,
  PatchFailed = 23,
  PatchAlreadyInstalled = 24,
  NothingToPatch = 25,
  DisclaimerUnreadable = 26,
  OlderVersionInFolder = 27,
  InitialisationFailed = 28,
  OsNotAdmitted = 29,
  AdministratorRequired = 30,
  NotEnoughMemory = 31,
  ProcessorTooWeak = 32,
  ScreenTooSmall = 33,
  TooFewColours = 34,
  FileInstallStopped = 35,
  OtherVersionInstalled = 36,
  ElevatedFromOtherAccount = 37,
  // Stands outside the run from 0 to 37, so the values are not contiguous.
  RestartSuppressed = 3010,
};

// Every enumerator fits in int32_t, so the cast needs no range check.
constexpr int32_t ToInt(ExitCode code) { return static_cast<int32_t>(code); }

}  // namespace kvo
