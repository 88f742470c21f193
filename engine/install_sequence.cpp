/*
 * Runs one program installation as a fixed table of phases that InstallProgram walks in order,
 * each row pairing an optional applies test with a run function over one shared SequenceRun. The
 * SequenceRun carries the RunContext, whether an uninstaller is wanted, the uninstaller bytes
 * extracted for this run and a Redirection guard that tracks whether 64-bit file redirection is
 * off. Early phases open the log and stage the uninstaller and other extra install items, the
 * middle phase copies the files, and later phases write links, registry, the installed-programs
 * entry and the uninstall definition file, the last two from the same collected facts. Between
 * phases the loop logs BEGIN/END lines, advances progress and acts on a pending Cancel only where
 * that row allows it. A file phase that aborts ends the sequence at once, after undoing its moves.
 */
#include "engine/install_sequence.h"

#include <optional>

#include "engine/file_install.h"
#include "definition/folder_setup.h"
#include "definition/program_paths.h"
#include "engine/fs/file_layer.h"
#include "engine/install_cancel.h"
#include "engine/install_log.h"
#include "inspect/user_registry.h"
#include "inspect/user_rights.h"
#include "platform/text.h"
#include "startup/build_settings.h"
#include "startup/command_line.h"
#include "startup/install_mode.h"
#include "startup/run_context.h"
#include "startup/run_stop.h"
#include "startup/shutdown.h"
#include "system/access_office.h"
#include "system/account_rights.h"
#include "system/association_statements.h"
#include "system/conflicting_processes.h"
#include "system/execution_level.h"
#include "system/links.h"
#include "system/permission_items.h"
#include "system/registry_processing.h"
#include "system/restore_point.h"
#include "system/run_program.h"
#include "system/run_programs.h"
#include "system/tasks.h"
#include "system/uninstall_data.h"
#include "ui/message_box.h"
#include "ui/missing_requirement.h"
#include "upgrade/patch.h"
#include "upgrade/upgrade_run.h"

namespace kvo {

namespace {

// Resource number passed to OwnRcData to fetch the engine's built-in uninstaller bytes.
constexpr int kUninstallerResourceId = 5;
// Logged, then shown in a message box or, in a silent run, passed as both arguments of
// WriteReturnError.
constexpr std::u16string_view kUninstallerMissing =
    u"ERROR: The uninstaller could not be located to be written for the install. The install cannot continue. This "
    u"is potentially a sign that some security software has incorrectly blocked the uninstaller - you may wish to "
    u"try disabling any such software and then trying to install again.";
// Shown when the uninstall definition file cannot be written; the install then goes on without it.
constexpr std::u16string_view kUninstallInfoFailed =
    u"Error Creating the Uninstall Information file!  This program may not be able to be uninstalled!";

// Thin wrappers for the phases: Step writes a timestamped line, Blank an empty separator line; per
// the header, plain lines are dropped while no log is open.
void Step(RunContext& ctx, std::u16string_view message) { WriteStepLine(ctx, message); }
void Blank(RunContext& ctx) { WriteLogLine(ctx, u""); }

// A 64-bit install needs both the package setting and a 64-bit OS; on a 32-bit OS INSTALLAS64BIT
// has no effect.
bool Is64BitInstall(const RunContext& ctx) { return ctx.settings.INSTALLAS64BIT && ctx.os.Is64BitOs; }

// The sequence's switch of 64-bit redirection, each change logged. An
// exception that leaves the sequence turns it back on; a completed install
// keeps it off for the steps after it.
class Redirection {
 public:
  explicit Redirection(RunContext& ctx) : ctx_(ctx) {}
  // Turns redirection back on only when off_ still says this object switched it off, e.g. when a
  // phase throws InstallCancelled between RedirectionOffForFiles and the revert in CopyFiles.
  ~Redirection() {
    if (off_) ctx_.platform.system.RevertRedirection();
  }
  Redirection(const Redirection&) = delete;
  Redirection& operator=(const Redirection&) = delete;

  // off_ becomes true on the first successful Disable and stays true if a later Disable fails
  // while redirection is already off.
  void Disable(std::u16string_view first) {
    Step(ctx_, first);
    const bool done = ctx_.platform.system.DisableRedirection();
    off_ = off_ || done;
    Step(ctx_, done ? u" - 64-BIT File Redirection disabled"
                    : u" - ERROR: Redirection NOT disabled - this is going to be a serious problem...");
  }
  // off_ is cleared only by a successful revert, so after a failed one the destructor still tries
  // again.
  void Revert() {
    Step(ctx_, u" - RE-ENABLE 64-BIT File Redirection");
    const bool done = ctx_.platform.system.RevertRedirection();
    off_ = off_ && !done;
    Step(ctx_, done ? u" - 64-BIT File Redirection re-enabled"
                    : u" - ERROR: Redirection NOT re-enabled - this could cause problems...");
  }
  // Called once the whole sequence has completed, so the destructor leaves redirection off for the
  // steps after it.
  void KeepOff() { off_ = false; }

 private:
  RunContext& ctx_;
  // True while redirection is off by this object's own doing and not yet reverted or handed over
  // with KeepOff.
  bool off_ = false;
};

// A file that is missing or cannot be read counts as different, so the callers treat it like
// changed content.
bool SameBytes(RunContext& ctx, std::u16string_view path, const Bytes& expected) {
  try {
    return ReadFileBytes(ctx, path) == expected;
  } catch (const NumberedError&) {
    return false;
  }
}

// The slot is held for the open and the write; errors from either reach the caller as
// NumberedError.
void WriteBytesTo(RunContext& ctx, std::u16string_view path, const Bytes& bytes) {
  const ScopedSlot slot(ctx);
  OpenForBinaryOutput(ctx, path, slot.get());
  WriteBytes(ctx, slot.get(), bytes);
}

// The uninstaller's bytes for this run: the engine's own resource, or the test
// build's file beside the setup.
std::optional<Bytes> UninstallerBytes(RunContext& ctx) {
  const std::u16string testCopy = InFolder(ctx.session.SourceFolder, u"KVOUninstaller.exe");
  // The test copy is looked for beside the package first; without test mode it is only noted and
  // the resource is used.
  if (FileExists(ctx, testCopy)) {
    // Anyone can put a file beside a package; only a test build takes it.
    if (kUninstallerTestMode) {
      Step(ctx, u" - Uninstaller TEST mode - using KVOUninstaller.exe in current path instead of extracting from "
                u"resource");
      try {
        return ReadFileBytes(ctx, testCopy);
      } catch (const NumberedError&) {
        // An unreadable test copy yields nothing, which leaves the extracted bytes empty and makes
        // PrepareUninstaller stop the run.
        return std::nullopt;
      }
    }
    Step(ctx, u" - KVOUninstaller.exe beside the setup is ignored: this build has no uninstaller test mode");
  }
  Step(ctx, u" - Extract the uninstall program and temporarily place in user's temp folder");
  return ctx.platform.resources.OwnRcData(kUninstallerResourceId);
}

// The uninstaller becomes the first file to install.
void PrepareUninstaller(RunContext& ctx, Bytes& extracted) {
  auto& s = ctx.session;
  const std::u16string& name = ctx.settings.UninstallerFileName;
  s.UninstallerTempPath = InFolder(s.TempFolder, u"S-" + name);
  s.UninstallerPath = InFolder(s.ProgramFolder, name);
  // With no bytes returned, `extracted` keeps its value, which is empty at the start of a run
  // because SequenceRun begins with no bytes.
  if (auto bytes = UninstallerBytes(ctx)) extracted = std::move(*bytes);
  // A stale copy of an earlier run must never pass for this run's.
  DeleteFileQuietly(ctx, s.UninstallerTempPath);
  // A failed write is not reported here; the read-back check below turns it into the stop path.
  if (!extracted.empty()) {
    try {
      WriteBytesTo(ctx, s.UninstallerTempPath, extracted);
    } catch (const NumberedError&) {
    }
  }
  // The first install item's source and target are overwritten so that the file phase copies the
  // staged temp copy into the program folder.
  if (!ctx.records.installItems.empty()) {
    ctx.records.installItems[0].SourcePath = s.UninstallerTempPath;
    ctx.records.installItems[0].TargetPath = s.UninstallerPath;
  }
  // Success needs bytes that were obtained and a temp file that reads back byte for byte the same.
  if (!extracted.empty() && SameBytes(ctx, s.UninstallerTempPath, extracted)) return;

  Step(ctx, std::u16string(kUninstallerMissing));
  if (s.RunMode == RunMode::Silent)
    WriteReturnError(ctx, kUninstallerMissing, kUninstallerMissing);
  else
    MsgBoxCustom(ctx, std::u16string(kUninstallerMissing) + u" When you click OK, Setup will end.");
  // The log is closed before StopRun ends the run with InitialisationFailed.
  CloseLog(ctx);
  StopRun(ctx, ExitCode::InitialisationFailed);
}

// The uninstaller installed into the program folder runs elevated later: the
// copy the file phase takes must be exactly what this run extracted, whatever
// happened to it in the temp folder since.
void RestoreExtractedUninstaller(RunContext& ctx, const Bytes& extracted) {
  auto& s = ctx.session;
  // Nothing to do when no bytes were staged or the temp copy still matches.
  if (extracted.empty() || SameBytes(ctx, s.UninstallerTempPath, extracted)) return;
  Step(ctx, u" - WARNING: The extracted uninstaller was changed in the temp folder - writing it again");
  try {
    // Attributes are cleared first so that a read-only flag set meanwhile does not block the
    // rewrite.
    SetAttr(ctx, s.UninstallerTempPath, 0);
    WriteBytesTo(ctx, s.UninstallerTempPath, extracted);
  } catch (const NumberedError& e) {
    // Only logged; the file phase then copies whatever the temp file holds.
    Step(ctx, u" - ERROR: The uninstaller could not be written again: " + e.Description());
  }
}

// The folder of the earlier installation this run found, when it found one.
std::optional<std::u16string> PreviousFolder(const SessionState& s) {
  // An earlier installation with an empty recorded folder counts as none.
  if (!s.EarlierInstallation || s.EarlierInstallation->record.installFolder.empty()) return std::nullopt;
  return s.EarlierInstallation->record.installFolder;
}

// An upgrade: an earlier installation is found and replaced, not patched.
std::optional<std::u16string> UpgradedFolder(const RunContext& ctx) {
  const auto& settings = ctx.settings;
  // Returns the earlier folder only when the effective type is Patch while the declared type is
  // not, and an earlier installation with a folder was found.
  if (settings.EffectiveType != InstallType::Patch || settings.DeclaredType == InstallType::Patch) return std::nullopt;
  return PreviousFolder(ctx.session);
}

// The file phase with what the sequence knows.
void InstallTheFiles(RunContext& ctx) {
  const auto& s = ctx.session;
  FilePhaseInput input;
  input.moveThreshold = s.MoveThreshold;
  // Empty when the run is not such an upgrade.
  input.previousProgramFolder = UpgradedFolder(ctx).value_or(u"");
  input.fontsFolder = s.FontsFolder;
  input.accessFolder = s.AccessFolder;
  input.accessBits = s.AccessBits;
  InstallFiles(ctx, input);
}

// Files moved rather than copied would be missing from the source folder
// when the user tries another folder.
void MoveBackToSource(RunContext& ctx) {
  auto& moved = ctx.files.MovedFiles;
  // Walks the moves in reverse so that the last file moved is the first one put back.
  for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
    const auto& [source, target] = *it;
    try {
      // NameU renames target back to source; a false result and a thrown error are both logged as
      // failures and the loop goes on.
      if (NameU(ctx, target, source)) {
        Step(ctx, u" - Moved back to the setup folder: " + source);
        continue;
      }
    } catch (const NumberedError&) {
    }
    Step(ctx, u" - ERROR: Could not move back to the setup folder: " + target + u"<TO>" + source);
  }
  // Cleared even when some moves failed, so a later abort does not try them again.
  moved.clear();
}

// A file to install is already in a program folder that may not
// take it; the caller offers the choice of folder again.
void AbortInstall(RunContext& ctx) {
  auto& s = ctx.session;
  // Reset so that a retry in another folder starts without the abort pending.
  s.FileInstall.AbortFlag = false;
  MoveBackToSource(ctx);
  CloseLog(ctx);
  CloseFile(ctx, -1);
  // Only a Normal run discards the log; other run modes keep it.
  if (s.RunMode == RunMode::Normal) DiscardLog(ctx);
  // The staged uninstaller is removed; a retry stages it again.
  if (!s.UninstallerTempPath.empty()) DeleteFileQuietly(ctx, s.UninstallerTempPath);
  s.Installing = false;
}

// The setup program itself, for a later repair or upgrade.
void AddSetupCopy(RunContext& ctx) {
  auto& s = ctx.session;
  // Patches and packages with NOWRITEKVOFILES get no setup copy.
  if (ctx.settings.DeclaredType == InstallType::Patch || ctx.settings.NOWRITEKVOFILES) return;
  const auto bigEnough = [&](const std::u16string& path) {
    try {
      // Uses whole kilobytes rounded down, so 204,800 bytes (200 KB) is too small and 205,824
      // bytes (201 KB) qualifies; a size error counts as too small.
      return FileExists(ctx, path) && GetFileSize(ctx, path) / 1024 > 200;
    } catch (const NumberedError&) {
      return false;
    }
  };
  std::u16string chosen;
  // Every qualifying name overwrites `chosen`, so the last one wins, e.g. with both Setup.exe and
  // SetupProgram.exe large enough, SetupProgram.exe is taken.
  for (const auto name : {u"Setup.exe", u"ZSet1.exe", u"ZSet2.exe", u"SetupProgram.exe"})
    if (const auto path = InFolder(s.SourceFolder, name); bigEnough(path)) chosen = path;
  // The engine's own Setup.exe is a fallback only when the definition came from the command line.
  if (chosen.empty() && s.DefinitionOnCommandLine)
    if (const auto path = InFolder(s.EngineFolder, u"Setup.exe"); bigEnough(path)) chosen = path;
  if (chosen.empty()) return;
  FileInstallItem item;
  item.SourcePath = chosen;
  // Installed under the fixed name kvoexec.dat whichever source was chosen.
  item.TargetPath = InFolder(s.ProgramFolder, u"kvoexec.dat");
  ctx.records.installItems.push_back(std::move(item));
}

// The package's update module goes with the program, for its later updates.
void AddUpdateModule(RunContext& ctx) {
  const auto& s = ctx.session;
  const std::u16string module = InFolder(s.TempFolder, u"KVOIU.exe");
  // Added only when the package asks for it, the run is not the patch stub and the module exists
  // in the temp folder.
  if (!ctx.settings.INSTALLIU || HasSwitch(s.CommandLine, Switch::PatchStub) || !FileExists(ctx, module)) return;
  Step(ctx, u" - Internet Update Module was detected and has been added to be installed");
  Blank(ctx);
  FileInstallItem item;
  item.SourcePath = module;
  item.TargetPath = InFolder(s.ProgramFolder, u"KVOInternetUpdater.exe");
  ctx.records.installItems.push_back(std::move(item));
}

void ProcessRegistryPhase(RunContext& ctx) {
  // The registry is processed in 64-bit form only for a 64-bit install that also sets
  // PROCESSREGISTRYAS64BIT.
  const bool as64 = Is64BitInstall(ctx) && ctx.settings.PROCESSREGISTRYAS64BIT;
  UserRegistry registry(ctx, ctx.platform.registry);
  RegistryRun run{registry,
                  ctx.os.Is64BitOs,
                  as64,
                  PreviousFolder(ctx.session),
                  [&ctx](std::u16string_view line) { Step(ctx, line); },
                  [&ctx](std::u16string_view path, int number) -> std::optional<std::u16string> {
                    try {
                      const ScopedSlot slot(ctx);
                      OpenForInput(ctx, path, slot.get(), codepage::kDefault);
                      std::u16string line;
                      for (int n = 1; n <= number; ++n) {
                        const bool more = ReadLine(ctx, slot.get(), line, codepage::kDefault, true);
                        if (n == number) return std::u16string(TrimSpaces(line));
                        if (!more) return std::nullopt;
                      }
                    } catch (const NumberedError&) {
                    }
                    return std::nullopt;
                  },
                  ctx.records.uninstallRegistryList};
  ProcessRegistry(run, ctx.records.registry);
  Blank(ctx);
}

// Who the install was made by and for, as start-up decided it.
void AddAccountFacts(RunContext& ctx, UninstallFacts& f) {
  auto& s = ctx.session;
  // A run that bypassed the administrator check never asked who it is.
  if (s.ProcessUser.empty()) GetProcessUser(ctx);
  f.scopeRoot = s.ScopeRegistryRoot;
  f.installMode = static_cast<int>(s.InstallMode);
  f.installUser = s.ProcessUser;
  f.loggedOnUser = s.LoggedOnUser;
  // Set only when a standard user's run was elevated and the program folder lies inside a known
  // Program Files folder.
  f.elevatedStandardUserInProgramFiles = ElevatedFromStandardUser(s) && !s.ProgramFilesFolder.empty() &&
                                         IsInFolder(s.ProgramFolder, s.ProgramFilesFolder);
}

UninstallFacts CollectUninstallFacts(RunContext& ctx) {
  const auto& s = ctx.session;
  UninstallFacts f;
  f.settings = &ctx.settings;
  AddAccountFacts(ctx, f);
  if (!s.LanguageTable.series.empty()) f.languageSeries = s.LanguageTable.series;
  f.mainProgramRequiresElevation = ctx.settings.REQUIRESELEVATEDADMIN;
  f.officeFirstRunVersions = s.OfficeFirstRunVersions;
  f.engineVersion = s.EngineVersion.text;
  f.programFolder = s.ProgramFolder;
  // Left empty when the package names no uninstaller, even if UninstallerPath holds a value.
  f.uninstallerPath = ctx.settings.UninstallerFileName.empty() ? std::u16string() : s.UninstallerPath;
  f.uninstallFilePath = s.UninstallFilePath;
  f.languageName = s.LanguageName;
  f.is64BitOs = ctx.os.Is64BitOs;
  f.copiedKilobytes = ctx.files.CopiedKilobytes.Value();
  f.installedFiles = s.FileInstall.InstalledFilesList;
  const FileBackups& backups = s.FileInstall.Backups;
  // A backup set number is recorded only when that set holds at least one backup.
  if (backups.overwrite.held > 0) f.overwriteBackupSet = backups.overwrite.number;
  if (backups.system.held > 0) f.systemBackupSet = backups.system.number;
  // The program folder's own levels come first: made before the files' folders,
  // they are removed after them.
  f.createdFolders = s.CreatedProgramFolders;
  f.createdFolders.insert(f.createdFolders.end(), s.FileInstall.CreatedFoldersList.begin(),
                          s.FileInstall.CreatedFoldersList.end());
  // True when start-up created at least one level of the program folder.
  f.createdProgramFolder = !s.CreatedProgramFolders.empty();
  const auto upgraded = UpgradedFolder(ctx);
  // Compared without case and trailing backslash, so "C:\App\" and "c:\app" count as the same
  // folder.
  f.upgradedSameFolder = upgraded && EqualsNoCase(WithoutTrailingBackslash(*upgraded),
                                                  WithoutTrailingBackslash(s.ProgramFolder));
  f.extraFiles = ctx.records.uninstallFiles.extraFiles;
  f.extraFiles.insert(f.extraFiles.end(), s.ExtraUninstallFiles.begin(), s.ExtraUninstallFiles.end());
  f.keepList = ctx.records.uninstallFiles.keepList;
  f.carriedRegistryLines = s.CarriedRegistryLines;
  f.patchesIncluded = ctx.settings.SETINSTALLEDPATCH;
  // A patch records the program it patched, taken from the earlier installation's record.
  if (ctx.settings.DeclaredType == InstallType::Patch && s.EarlierInstallation) {
    f.patchedProgramName = s.EarlierInstallation->record.displayName;
    f.patchedUninstallFile = s.EarlierInstallation->record.uninstallDefinitionFile;
  }
  // The kept log's path is recorded only when the log will be kept, under the patch name for a
  // declared patch.
  if (s.KeepLog || HasSwitch(s.CommandLine, Switch::ShowLog))
    f.keptLogPath = InFolder(s.ProgramFolder, ctx.settings.DeclaredType == InstallType::Patch ? kKeptPatchLogName
                                                                                            : kKeptLogName);
  f.uninstallRegistryList = ctx.records.uninstallRegistryList;
  f.uninstallRunPrograms = ctx.records.uninstallRunPrograms;
  f.rightsChanges = ctx.records.rightsChanges;
  f.uninstallTasks = UninstallTaskItems(ctx);
  f.permissionCommands = UninstallPermissionCommands(ctx.records.aclItems);
  return f;
}

// The entry is complete or absent, never half written.
void RegisterUninstallEntry(RunContext& ctx) {
  const UninstallEntry entry = UninstallEntryFor(CollectUninstallFacts(ctx));
  UserRegistry registry(ctx, ctx.platform.registry);
  // Uses the same view choice as ProcessRegistryPhase, so the entry lands beside the package's own
  // 64-bit keys.
  const RegistryView view = Is64BitInstall(ctx) && ctx.settings.PROCESSREGISTRYAS64BIT ? RegistryView::Bits64
                                                                                       : RegistryView::Default;
  // A result of 0 is taken as success, both here and for each value below.
  bool complete = registry.CreateKeyPath(entry.root, entry.key, view) == 0;
  for (const auto& value : entry.values) {
    // Stops at the first failed write; the key is then deleted whole.
    if (!complete) break;
    complete = registry.WriteValue(entry.root, entry.key, value.name, value.value, view) == 0;
  }
  if (!complete) {
    Step(ctx, u" - ERROR: The entry in the list of installed programs could not be written completely - removed");
    registry.DeleteKey(entry.root, entry.key, view);
    return;
  }
  // The restore statement is recorded only after a complete write; the definition file, written in
  // a later phase, collects it from this list.
  ctx.records.uninstallRegistryList.push_back(entry.restoreStatement);
}

void WriteUninstallDefinitionFile(RunContext& ctx) {
  auto& s = ctx.session;
  std::vector<std::u16string> kept;
  // The builder reports, through `kept`, each file it left out because the keep list protects it.
  const auto lines = UninstallDefinitionLines(CollectUninstallFacts(ctx), &kept);
  for (const auto& path : kept)
    Step(ctx, u" - WARNING: The following file was specified by the creator of this installer to NOT be uninstalled "
              u"and will not be added to be uninstalled: " + path);
  try {
    WriteLines(ctx, s.UninstallFilePath, lines, codepage::kDefault, true);
  } catch (const NumberedError&) {
    // A failed write ends this phase without setting attributes; the install continues.
    MsgBoxCustom(ctx, kUninstallInfoFailed);
    return;
  }
  try {
    // Hidden and read-only are best effort; a failure leaves the file as written.
    SetAttr(ctx, s.UninstallFilePath, file_attribute::kHidden | file_attribute::kReadOnly);
  } catch (const NumberedError&) {
  }
}

// What the phases of one install share.
struct SequenceRun {
  RunContext& ctx;
  // True when the package names an uninstaller file; gates staging, the installed-programs entry
  // and permission items.
  bool uninstallSupport;
  Bytes uninstaller;  // as extracted, for the file phase to install unchanged
  // The guard lives as long as the sequence, so an exception leaving InstallProgram reverts
  // redirection it had turned off.
  Redirection redirection;
};

// Aborted makes InstallProgram return at once, skipping all later phases.
enum class PhaseEnd { Done, Aborted };

// One phase of the sequence. The loop writes its BEGIN and END lines (none
// without a name), takes the progress step after it and then acts on a Cancel
// asked for meanwhile, if the phase allows one. A phase that does not apply
// is left out, its progress step and cancel check not.
struct InstallPhase {
  std::u16string_view name;
  bool cancelAllowed;
  bool progressStep;
  // A null test means the phase always runs.
  bool (*applies)(const SequenceRun&);
  PhaseEnd (*run)(SequenceRun&);
};

PhaseEnd StartLog(SequenceRun& run) {
  RunContext& ctx = run.ctx;
  // Must be the first phase: every later phase writes to this log.
  CreateLog(ctx);
  WriteLogHeader(ctx, HeaderForm::Full);
  // Association statements join the registry records here, before the registry phase processes
  // them.
  AddAssociationStatements(ctx.records.associations, ctx.session.IsAdmin, ctx.records.registry,
                           [&ctx](std::u16string_view line) { Step(ctx, line); });
  const FileInstallationMode mode =
      ChooseFileInstallationMode(ctx.session.ExeDistribution, ctx.settings.ALLOWINSTALLFILEMOVES);
  // Stored for InstallTheFiles, which hands it to the file phase.
  ctx.session.MoveThreshold = mode.moveThreshold;
  Step(ctx, mode.logLine);
  return PhaseEnd::Done;
}

PhaseEnd InsertProgramFolder(SequenceRun& run) {
  // Only the program folder is passed; the other two chosen paths are left empty for this pass.
  ResolveProgramPaths(run.ctx, ProgramPathsPass::Program, ChosenPaths{run.ctx.session.ProgramFolder, {}, {}});
  return PhaseEnd::Done;
}

// A phase that is one step of the run and always goes on.
template <void (*Act)(RunContext&)>
PhaseEnd Just(SequenceRun& run) {
  // Wraps a plain step so it fits the table's run signature.
  Act(run.ctx);
  return PhaseEnd::Done;
}

bool Upgrading(const SequenceRun& run) { return IsUpgradeRun(run.ctx); }
bool Patching(const SequenceRun& run) {
  // A declared patch also needs an earlier installation to patch.
  return run.ctx.settings.DeclaredType == InstallType::Patch && run.ctx.session.EarlierInstallation;
}

PhaseEnd WarnOfKeptFiles(SequenceRun& run) {
  RunContext& ctx = run.ctx;
  if (const auto& kept = ctx.records.uninstallFiles.keepList; !kept.empty()) {
    Step(ctx, u" - WARNING: The following files listed below were specified by the creator of this installer to NOT "
              u"be uninstalled and will not be added to be uninstalled:");
    for (const auto& path : kept) Step(ctx, u" - NOUNINSTALL: " + path);
    Blank(ctx);
  }
  return PhaseEnd::Done;
}

bool Is64Bit(const SequenceRun& run) { return Is64BitInstall(run.ctx); }
bool HasRightsChanges(const SequenceRun& run) { return !run.ctx.records.rightsChanges.empty(); }
bool HasUninstaller(const SequenceRun& run) { return run.uninstallSupport; }
bool HasPermissionItems(const SequenceRun& run) { return run.uninstallSupport && !run.ctx.records.aclItems.empty(); }
bool WritesUninstallFile(const SequenceRun& run) {
  // The definition file is written when there is an uninstaller or the package does not suppress
  // its own files.
  return run.uninstallSupport || !run.ctx.settings.NOWRITEKVOFILES;
}

// A 64-bit install's targets are found where they really are.
PhaseEnd CloseConflictingPrograms(SequenceRun& run) {
  // Redirection is off only around the process check and turned back on straight after it.
  const bool is64 = Is64BitInstall(run.ctx);
  if (is64) run.redirection.Disable(u" - DISABLE 64-BIT File Redirection");
  CheckConflictingProcesses(run.ctx);
  if (is64) run.redirection.Revert();
  return PhaseEnd::Done;
}

// The file phase works on the real system folders of a 64-bit install.
PhaseEnd RedirectionOffForFiles(SequenceRun& run) {
  run.redirection.Disable(u" - DISABLE 64-BIT File Redirection");
  return PhaseEnd::Done;
}

PhaseEnd StageUninstaller(SequenceRun& run) {
  PrepareUninstaller(run.ctx, run.uninstaller);
  return PhaseEnd::Done;
}

PhaseEnd CopyFiles(SequenceRun& run) {
  RunContext& ctx = run.ctx;
  // Runs just before the copy so that the installed uninstaller is exactly the staged bytes.
  if (run.uninstallSupport) RestoreExtractedUninstaller(ctx, run.uninstaller);
  InstallTheFiles(ctx);
  // Turned back on after the file phase; a Postcopy Upgrade runs with redirection on, then
  // RedirectionOffAgain turns it off.
  if (Is64BitInstall(ctx)) run.redirection.Revert();
  // An abort undoes moves and closes the log through AbortInstall, then ends the sequence.
  if (!ctx.session.FileInstall.AbortFlag) return PhaseEnd::Done;
  AbortInstall(ctx);
  return PhaseEnd::Aborted;
}

// The later phases of a 64-bit install see the real system folders too.
PhaseEnd RedirectionOffAgain(SequenceRun& run) {
  run.redirection.Disable(u" - DISABLE 64-BIT File Redirection (again)");
  return PhaseEnd::Done;
}

PhaseEnd ChooseUninstallFile(SequenceRun& run) {
  RunContext& ctx = run.ctx;
  // The path of the first matching candidate is found by asking FileExists through the callback.
  ctx.session.UninstallFilePath =
      ChooseUninstallFilePath(ctx.session.ProgramFolder, [&ctx](std::u16string_view path) {
        return FileExists(ctx, path);
      }).path;
  return PhaseEnd::Done;
}

PhaseEnd Links(SequenceRun& run) {
  ProcessLinks(run.ctx);
  Blank(run.ctx);
  return PhaseEnd::Done;
}

PhaseEnd RunTasks(SequenceRun& run) {
  // The uninstall data exists: from here a Cancel runs the installed uninstaller.
  run.ctx.session.UninstallerRollbackReady = true;
  ProcessTaskRuns(run.ctx);
  return PhaseEnd::Done;
}

PhaseEnd RunPrograms(SequenceRun& run) {
  ProcessRunPrograms(run.ctx, RunAsFactsFor(run.ctx));
  return PhaseEnd::Done;
}

constexpr std::u16string_view kOnePointADay =
    u" - Note: On Windows 8 or greater OS's, a restore point might not actually have been created despite what it "
    u"says above if a restore point had already been created on the system within the previous 24 hours. This is 'by "
    u"design' functionality of these OS's.";

PhaseEnd OpenRestorePoint(SequenceRun& run) {
  RunContext& ctx = run.ctx;
  auto& s = ctx.session;
  // Stored so CloseRestorePoint finalizes only a point this run tried to create.
  s.RestorePointAttempted = RestorePointWanted(ctx);
  if (!s.RestorePointAttempted) {
    Step(ctx, u" - Restore Point not created for this install.");
    return PhaseEnd::Done;
  }
  Step(ctx, u" - Create Restore Point: Installed " + NameAndVersion(ctx.settings));
  const auto& inProgress = ctx.hooks.restorePointInProgress;
  // The hook, when set, is told the creation is running and then that it has ended, also on
  // failure.
  if (inProgress) inProgress(true);
  const bool created = CreateRestorePoint(ctx);
  if (inProgress) inProgress(false);
  if (!created) {
    Step(ctx, u" - Restore Point creation failed (okay for non-Admins)");
    return PhaseEnd::Done;
  }
  Step(ctx, u" - Restore Point created successfully");
  if (MayKeepOnePointADay(ctx)) Step(ctx, kOnePointADay);
  return PhaseEnd::Done;
}

PhaseEnd CloseRestorePoint(SequenceRun& run) {
  RunContext& ctx = run.ctx;
  // Nothing to finalize when no creation was tried.
  if (!ctx.session.RestorePointAttempted) return PhaseEnd::Done;
  Step(ctx, u" - Finalize Restore Point: " + NameAndVersion(ctx.settings) + u" Install");
  if (FinalizeRestorePoint(ctx)) {
    Step(ctx, u" - Restore Point finalization succeeded");
    if (MayKeepOnePointADay(ctx)) Step(ctx, kOnePointADay);
  } else {
    Step(ctx, u" - Restore Point finalization failed (okay for non-Admins)");
  }
  Blank(ctx);
  return PhaseEnd::Done;
}

PhaseEnd Complete(SequenceRun& run) {
  RunContext& ctx = run.ctx;
  Step(ctx, u" - END Program Installation");
  Blank(ctx);
  WriteLogLine(ctx, u"**PROGRAM INSTALLATION COMPLETE!**");
  // Associations are announced to the shell only when the package forces it.
  if (ctx.settings.FORCESHELLUPDATE) ctx.platform.system.NotifyAssociationsChanged();
  return PhaseEnd::Done;
}

// The install, in order. From the uninstall file path until the uninstall
// data exists a Cancel could not be taken back cleanly: it is dropped there.
// The phase still to come (files in use) takes its row here.
constexpr InstallPhase kPhases[] = {
    {u"", true, false, nullptr, StartLog},
    {u"inserting the user chosen program path into the KVOset.dat file", true, false, nullptr, InsertProgramFolder},
    {u"", true, false, Upgrading, Just<CompleteUpgradePaths>},
    {u"", true, false, nullptr, WarnOfKeptFiles},
    {u"", true, false, nullptr, CloseConflictingPrograms},
    {u"", true, true, nullptr, OpenRestorePoint},
    {u"", true, true, Is64Bit, RedirectionOffForFiles},
    {u"", true, false, nullptr, Just<RunPreinstallPrerequisites>},
    {u"", true, false, nullptr, Just<InsertAccessPaths>},
    {u"Preinstall Upgrade Processing", true, false, Upgrading, Just<PreinstallUpgrade>},
    {u"", true, false, Patching, Just<UsePatchedUninstallerName>},
    {u"", true, true, HasUninstaller, StageUninstaller},
    {u"", true, true, nullptr, Just<AddSetupCopy>},
    {u"", true, false, nullptr, Just<AddUpdateModule>},
    {u"", true, false, nullptr, Just<AddAccessAndOfficeStatements>},
    {u"Copying Files", true, false, nullptr, CopyFiles},
    {u"Postcopy Upgrade Processing", true, false, Upgrading, Just<PostcopyUpgrade>},
    {u"", true, true, Is64Bit, RedirectionOffAgain},
    {u"Getting the Uninstall File Path", true, true, nullptr, ChooseUninstallFile},
    {u"Special Patch Processing", false, false, Patching, Just<HookPatchIntoProgramUninstall>},
    {u"ModifyRights (Privileges) Processing", false, false, HasRightsChanges, Just<ProcessRightsChanges>},
    {u"", false, false, Patching, Just<AddPatchUninstallLink>},
    {u"Processing Task Scheduler CREATE/DELETE Tasks", false, false, nullptr, Just<ProcessTaskCreateDelete>},
    {u"Processing Links", false, false, nullptr, Links},
    {u"", false, false, nullptr, Just<ProcessRegistryPhase>},
    {u"ACLITEM (Security Permissions) Processing", false, false, HasPermissionItems, Just<ApplyPermissionItems>},
    {u"Putting Uninstall info in Add/Remove Programs", false, false, HasUninstaller, Just<RegisterUninstallEntry>},
    {u"OpenProgram requestedExecutionLevel Processing", false, false, nullptr, Just<CheckOpenProgramLevel>},
    {u"Writing Uninstall Info File", false, true, WritesUninstallFile, Just<WriteUninstallDefinitionFile>},
    {u"Processing Task Scheduler RUN Tasks", true, false, nullptr, RunTasks},
    {u"Processing Run Program items", true, false, nullptr, RunPrograms},
    {u"", true, false, nullptr, Just<RecordInstalledPatches>},
    {u"", true, false, nullptr, CloseRestorePoint},
    {u"", true, true, nullptr, Complete},
};

}  // namespace

FileInstallationMode ChooseFileInstallationMode(bool exeDistribution, int16_t n) {
  constexpr int64_t kMegabyte = 1024 * 1024;
  // Not an exe distribution or 0 means copy; e.g. n = 5 gives a threshold of 5,242,880 with text
  // "over 5MB", and 30 gets its own wording.
  if (!exeDistribution || n == 0) return {0, u" - File installation mode: Copy"};
  if (n == 1) return {1, u" - File installation mode: Attempt move for all files"};
  if (n == 30) return {30 * kMegabyte, u" - File installation mode: Attempt move for larger files, otherwise copy"};
  return {n * kMegabyte, u" - File installation mode: Attempt move for files over " + Decimal(n) + u"MB, otherwise copy"};
}

void ActOnCancel(SessionState& session) {
  // The request is consumed even when a Cancel is not allowed, so a Cancel asked for in a closed
  // window is dropped, not deferred.
  if (!session.CancelRequested) return;
  session.CancelRequested = false;
  // Throws only inside the install loop and only where the current row allows a Cancel.
  if (session.CancelAllowed && session.InstallInProgress) throw InstallCancelled();
}

void InstallProgram(RunContext& ctx) {
  auto& s = ctx.session;
  s.InstallInProgress = true;
  // Cleared so that a Cancel before RunTasks does not run the installed uninstaller.
  s.UninstallerRollbackReady = false;
  s.FileInstall.CreatedFoldersList.clear();
  // The Redirection is built directly into the aggregate, since its copy is deleted.
  SequenceRun run{ctx, !ctx.settings.UninstallerFileName.empty(), {}, Redirection(ctx)};
  for (const InstallPhase& phase : kPhases) {
    // Once the old version is being removed, a cancel could not give it back.
    s.CancelAllowed = phase.cancelAllowed && !s.OldVersionRemoving;
    if (!phase.applies || phase.applies(run)) {
      if (!phase.name.empty()) Step(ctx, u" - BEGIN " + std::u16string(phase.name));
      // Returns before KeepOff, so the Redirection destructor still runs on this path.
      if (phase.run(run) == PhaseEnd::Aborted) return;
      if (!phase.name.empty()) {
        Step(ctx, u" - END " + std::u16string(phase.name));
        Blank(ctx);
      }
    }
    // The progress step and the cancel check run even for a phase whose test skipped it.
    if (phase.progressStep) ProgressStep(ctx.hooks);
    ActOnCancel(s);
  }
  // A completed run hands redirection over, so the destructor does not turn it back on.
  run.redirection.KeepOff();
  s.InstallInProgress = false;
}

}  // namespace kvo
