// The state of one run, shared by the parts of the engine through RunContext.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "definition/language_table.h"
#include "engine/fs/file_state.h"
#include "platform/registry.h"
#include "platform/user_token.h"
#include "engine/install_state.h"
#include "inspect/hardware_facts.h"
#include "upgrade/earlier_installation.h"

namespace kvo {

enum class RunMode { Normal = 0, Passive = 1, Silent = 2 };

struct EngineVersionInfo {
  int major = 0;
  int minor = 0;
  int revision = 0;
  std::u16string text;  // "major.minor", or the text found in the comments
};

enum class AudioStates { None = 0, Playing = 1, AfterPrerequisites = 2 };

// The package's sound while it plays, for the stop.
struct AudioPlaying {
  std::u16string File;  // empty: nothing plays
  bool Wave = false;
};

// For whom the engine installs; the log prints the mode's text.
enum class InstallMode : int {
  NotAllowed = 0,
  AdminForNonAdminProfile = 1,
  AdminForAdminProfile = 2,
  AdminForAllUsersLinks = 3,
  Admin = 100,
  NonAdmin = 101,
  AdminAsNonAdmin = 102,
};
std::u16string_view to_string(InstallMode mode);

enum class InstallScopes { AllUsers = 1, CurrentUser = 2 };

// The logged-on user's rights, as the account database reports them.
enum class AccountPrivilege : int { Standard = 0, Administrator = 1, Unknown = 2 };

// User-account control: the EnableLUA policy (off, on, missing) times three
// plus the shell's answer whether the process is an administrator (no, yes,
// cannot say). Both unknown, or a system before Vista, is Unknown.
enum class UacState : int {
  Unknown = -1,
  LuaOffStandard = 0,
  LuaOffElevated = 1,
  LuaOffShellSilent = 2,
  LuaOnStandard = 3,
  LuaOnElevated = 4,
  LuaOnShellSilent = 5,
  NoPolicyStandard = 6,
  NoPolicyElevated = 7,
};
inline constexpr int32_t kNoUserQuery = -991213;

struct SessionState {
  kvo::RunMode RunMode = kvo::RunMode::Normal;
  // Until the first settings pass every message is shown, whatever the mode.
  bool RunModeKnown = false;

  std::u16string CommandLine;  // the switch text, as typed
  std::u16string SourceFolder;
  std::u16string EngineFolder;
  std::u16string EngineExeName;
  bool DefinitionOnCommandLine = false;
  EngineVersionInfo EngineVersion;

  int32_t ExitCode = 0;
  bool ExeDistribution = false;
  bool FromCdFlag = false;
  bool AnimationOff = false;
  bool AnimationUnavailable = false;
  // The installing notice shows no animation.
  bool NoInstallAnimation = false;
  AudioStates AudioState = AudioStates::None;
  AudioPlaying Audio;
  bool AFormLoaded = false;

  // Caption of the system message boxes.
  std::u16string ApplicationTitle = u"Setup";
  // The interface language's name, as the return-error file reports it.
  std::u16string LanguageName = u"ENGLISH";
  kvo::LanguageTable LanguageTable;

  // Who the engine installs for, and with which rights (IsAdmin below).
  std::u16string LoggedOnUser;  // "DOMAIN\user"
  std::u16string ProcessUser;
  AccountPrivilege LoggedOnUserPrivilege = AccountPrivilege::Unknown;
  int32_t UserQueryCode = kNoUserQuery;
  // Only a permission: each per-user operation takes and gives back the identity.
  bool ImpersonationOn = false;
  bool TreatingAdminAsNonAdmin = false;
  kvo::UacState UacState = kvo::UacState::Unknown;
  InstallScopes InstallScope = InstallScopes::AllUsers;
  kvo::InstallMode InstallMode = kvo::InstallMode::NotAllowed;
  bool AllUsersLinksForced = false;
  RegistryRoot ScopeRegistryRoot = RegistryRoot::LocalMachine;  // the program's own per-install data
  std::u16string NonAdminBaseFolder;
  std::u16string DefaultBaseFolder;
  // The folder the wizard proposes, and the one an unattended run takes.
  std::u16string DefaultInstallFolder;
  // The logged-on user's token, found in the engine's session; released at the end.
  std::shared_ptr<UserToken> LoggedOnUserToken;
  bool Impersonating = false;
  bool RevertFailed = false;
  bool ProfileWritable = false;
  std::u16string UserTempFolder;

  // The folders found at start-up.
  std::u16string TempFolder;
  std::u16string WindowsFolder;
  std::u16string SystemFolder;
  std::u16string SystemWow64Folder;  // the 32-bit system folder of 64-bit Windows
  std::u16string FontsFolder;
  std::u16string CommonAppDataFolder;
  std::u16string ScratchFolder;
  std::u16string ProgramFilesFolder;
  std::u16string CommonFilesFolder;
  // The definition writes where a non-administrator cannot.
  bool SystemLocationsUsed = false;
  // "ALL", "USER" or empty: the links' kind, for the wizard's link option.
  std::u16string LinkScope;
  // The wizard's link check boxes (chkDesktop, chkStartMenu, chkPrograms); an
  // unattended run leaves them checked.
  bool DesktopLinksChecked = true;
  bool StartMenuLinksChecked = true;
  bool ProgramsLinksChecked = true;
  // The program folder of this install, once it is chosen.
  std::u16string ProgramFolder;

  // Start-up found no previous installation to upgrade: the second settings
  // pass blanks the "<UPGRADEFOLDER>" lines.
  bool IgnoreUpgradeFolderLines = false;
  // The installation this run upgrades or patches, once start-up found it.
  std::optional<FoundInstallation> EarlierInstallation;
  std::optional<HookedUninstallFile> PatchHookedFile;
  // An upgrade's parking folder, while files are parked in it.
  std::u16string UpgradeTempFolder;
  bool UpgradeFilesParked = false;
  // The old version's uninstaller was started: from here a cancel or a
  // rollback would lose what it removed, so neither happens.
  bool OldVersionRemoving = false;
  // The files an upgrade carried into the new installation; no rollback
  // deletes them.
  std::vector<std::u16string> CarriedFiles;
  // The old uninstall file's REGISTRY lines, kept with UPGRADELEAVEOLDREGISTRY.
  std::vector<std::u16string> CarriedRegistryLines;
  // The old uninstall files edited so that files kept in place stay.
  std::vector<AffectedUninstallFile> AffectedUninstallFiles;
  // Their lines taken out, for the new uninstall file to list.
  std::vector<std::u16string> UpgradeKeptLines;
  // The folders the old version made, as its uninstall files list them.
  std::vector<std::u16string> UpgradeOldCreatedFolders;
  // The old version's sets of copies of the files it replaced.
  std::vector<int> UpgradeOldBackupSets;
  bool OldVersionRemoved = false;
  // Warnings of start-up that a silent run does not show; the log takes them.
  std::vector<std::u16string> DeferredLogLines;

  bool LogPointerKeyExists = false;
  std::u16string LogPath;
  int LogSlot = 0;  // the open log's file slot; 0 while none is open
  // Keep the log after a successful install (KEEPLOGFILE, or the wizard).
  bool KeepLog = true;
  bool ShowLogAtExit = false;
  // Alt+F11 in the wizard: a restore point before the install, or none at
  // all where the system has no System Restore.
  bool RestorePointRequested = false;
  bool RestorePointsOff = false;
  // The install decided on a restore point, and the sequence number of the
  // one it opened and has not closed.
  bool RestorePointAttempted = false;
  std::optional<int64_t> RestorePointSequence;
  bool InstallInProgress = false;
  // The programs found in the install's way, each once.
  int ConflictingProcessCount = 0;
  // The level OPENPROGRAM's manifest asks for; empty when none.
  std::u16string OpenProgramLevel;
  // The Microsoft Access installation the program goes into: its folder
  // without a trailing backslash, and "32", "64" or empty.
  std::u16string AccessFolder;
  std::u16string AccessBits;
  // The Office versions given first-run statements, each followed by ",".
  std::u16string OfficeFirstRunVersions;
  // The engine runs with administrator rights (after the install-mode decision).
  bool IsAdmin = true;
  // Set by the caller of the installation sequence; cleared when the file
  // engine aborts the install.
  bool Installing = false;
  // A user cancel is honoured while set.
  bool CancelAllowed = false;
  // The wizard's Cancel was clicked; acted on at the install's next safe point.
  bool CancelRequested = false;
  // The uninstall data exists: a cancel runs the installed uninstaller.
  bool UninstallerRollbackReady = false;
  int64_t MoveThreshold = 0;
  std::u16string UninstallerTempPath;
  std::u16string UninstallerPath;
  std::u16string UninstallFilePath;
  // The levels of the program folder that this run created, parents first.
  std::vector<std::u16string> CreatedProgramFolders;
  // Files the uninstaller removes besides the installed ones (links among them).
  std::vector<std::u16string> ExtraUninstallFiles;
  // The shell's local application-data folder, one of the log's places.
  std::u16string LocalAppDataFolder;
  // The private folder made for <TEMPFOLDERDESIGNATED>; removed at the end.
  std::u16string DesignatedTempFolder;
  // The names of this run's files in the temp folder, the helpers' from the
  // start and the staged uninstaller's once it is named; EndRun removes them.
  std::vector<std::u16string> TempFileNames{u"KVOTICA5.GIF",   u"KVOAnimSupport.exe", u"KVOIU.EXE",
                                            u"DEDEVAD.GIF",    u"KVO-SetACL.exe",     u"kvoun-if.dat",
                                            u"kvoun-cf.dat",   u"kvoiuinterproc.dat"};

  // A program that the engine ran asked for a restart (exit code 3010).
  bool RebootNeeded = false;

  // The file phase's records, counters and flags.
  FileInstallState FileInstall;

  // What the measurements of the computer and the prerequisite checks found.
  HardwareFacts Hardware;
  PrerequisiteFindings Prerequisites;
};

}  // namespace kvo
