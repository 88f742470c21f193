/*
 * Runs the file phase of an install. FilePhase goes through the definition's install items in
 * order, routes each one and creates missing target folders. It backs up and removes files that
 * are to be overwritten, then copies the new file, recording installed files and created folders
 * in the session's file-install state. Each item runs under its error mode through Guarded; any
 * exception other than RunStopped that reaches RunItem stops the whole install with a rollback.
 * After the loop, the backup indexes are closed and redirection is switched back. Then either the
 * existing-files stop is reported, or the backup sets are sealed and the progress bar is filled.
 */
#include "engine/file_install.h"

#include "definition/language_text.h"
#include "engine/install_cancel.h"
#include "engine/file_backups.h"
#include "engine/file_install_phase.h"
#include "engine/folder_creation.h"
#include "engine/fs/file_layer.h"
#include "engine/install_log.h"
#include "engine/versions.h"
#include "platform/text.h"
#include "startup/run_context.h"
#include "startup/run_stop.h"
#include "startup/shutdown.h"
#include "ui/message_box.h"
#include "upgrade/rollback.h"

namespace kvo {

namespace file_phase {

namespace {

// These reasons are written for silent mode, and kPhaseSource names this phase in numbered errors.
constexpr std::u16string_view kFilesExistReason =
    u"One or more of the files that need to be installed already exist in the target folder.";
constexpr std::u16string_view kInstallErrorReason = u"An error occurred while trying to install.";
constexpr std::u16string_view kUninstallerMissing =
    u"ERROR: The uninstaller could not be located to be written for the install. The install cannot continue. This "
    u"is potentially a sign that some security software has incorrectly blocked the uninstaller - you may wish to "
    u"try disabling any such software and then trying to install again.";
constexpr std::u16string_view kSetupWillEnd = u" When you click OK, Setup will end.";
constexpr std::u16string_view kPhaseSource = u"InstallFiles";
// These are the error numbers for a target folder that could not be resolved and for a redirection
// that could not be switched back.
constexpr int32_t kUnresolvedFolder = 255;
constexpr int32_t kRedirectionFailed = 250;

// Bits that a folder takes over from its source folder.
constexpr uint32_t kFolderAttributes =
    file_attribute::kReadOnly | file_attribute::kHidden | file_attribute::kSystem | file_attribute::kArchive;

}  // namespace

// uninstallerItem_ is the 1-based number of the uninstaller item: item 1 when an uninstaller name
// is set, and 0 otherwise, so no item number matches it.
FilePhase::FilePhase(RunContext& ctx, const FilePhaseInput& input)
    : ctx_(ctx),
      input_(input),
      state_(ctx.session.FileInstall),
      patch_(ctx.settings.DeclaredType == InstallType::Patch),
      install64_(ctx.settings.INSTALLAS64BIT && ctx.os.Is64BitOs),
      uninstallerItem_(ctx.settings.UninstallerFileName.empty() ? 0 : 1) {}

void FilePhase::Run() {
  // The state is reset so the phase starts with an empty installed list, fresh backup sets and no
  // abort.
  state_.InstalledFilesList.clear();
  state_.Backups = {};
  state_.AbortFlag = false;
  const std::u16string& programFolder = ctx_.session.ProgramFolder;
  // Uninstall data already in the target folder (kvoun*.dat files) feeds the overwrite permission,
  // together with the settings and the previous program folder.
  const bool uninstallDataThere = !EnumerateEntries(ctx_, programFolder, u"kvoun*.dat", ListKind::Files).files.empty();
  programFolderOverwriteAllowed_ =
      ProgramFolderOverwriteAllowed({&ctx_.settings, programFolder, input_.previousProgramFolder, uninstallDataThere});
  // When overwriting in the program folder is not allowed, any existing single-file target stops
  // the install before any item runs.
  if (!programFolderOverwriteAllowed_ && ExistingFilesStopTheInstall()) return;

  auto& items = ctx_.records.installItems;
  // itemMarks picks which item numbers take a progress step. What remains of kProgressSteps is
  // kept in folderStepsLeft_ and filled at the end.
  const StepMarks itemMarks = SpreadSteps(items.size(), kProgressSteps);
  folderStepsLeft_ = kProgressSteps - itemMarks.count;
  // The loop ends early once AbortFlag is set, for example by InstallFile meeting a target that
  // may not be overwritten.
  for (size_t i = 0; i < items.size() && !state_.AbortFlag; ++i) {
    if (itemMarks.Marked(i + 1)) TakeProgressStep();
    RunItem(i + 1, items[i]);
    // Between items nothing is open; a system file's redirection is put back first.
    if (!state_.RedirectionChanged) ActOnCancel(ctx_.session);
  }

  // The indexes are closed, with log lines, whether or not the loop aborted.
  CloseBackupIndexes(ctx_, true);
  try {
    // A failure to switch redirection back raises ReportedError, which stops the install here.
    RestoreRedirection(true);
  } catch (const ReportedError& error) {
    StopInstall(error);
  }
  // The message and exit code come from StopForExistingFiles, and the backup sets are left
  // unsealed.
  if (state_.AbortFlag) {
    // An upgrade in progress is reversed here once upgrades exist.
    StopForExistingFiles();
    return;
  }
  // Sealing happens only after a complete loop. The remaining steps are then taken so the bar ends
  // at kProgressSteps.
  SealBackupSets(ctx_);
  while (stepsTaken_ < kProgressSteps) TakeProgressStep();
}

bool FilePhase::ExistingFilesStopTheInstall() {
  Step(u" - Overwriting in or under the program installation folder has been disallowed either by install creator's "
       u"choice or because the program folder to install to does not contain the program name or already has an "
       u"KVO Setup installed program in it.");
  Step(u" - Check to see if any single-file install lines for files to install already exist in the path the user "
       u"wants to install to");
  const auto& items = ctx_.records.installItems;
  bool found = false;
  // An item is checked only when it is not the uninstaller and not marked NoUpgrade::Confirmed.
  // Its source must not be a pattern, and its target must lie outside the system folder but inside
  // the program folder and must already exist. Every such file is logged, not only the first.
  for (size_t i = 0; i < items.size(); ++i) {
    const FileInstallItem& item = items[i];
    if (i + 1 == uninstallerItem_ || item.NoUpgrade == NoUpgrade::Confirmed || IsPattern(item.SourcePath) ||
        IsAtOrBelow(item.TargetPath, ctx_.session.SystemFolder) ||
        !IsAtOrBelow(item.TargetPath, ctx_.session.ProgramFolder) || !FileExists(ctx_, item.TargetPath))
      continue;
    Step(u" - File already exists: " + item.TargetPath);
    found = true;
  }
  // StopForExistingFiles sets AbortFlag and the exit code, and Run returns at once on true.
  if (found) StopForExistingFiles();
  return found;
}

void FilePhase::StopForExistingFiles() {
  const std::u16string message = LanguageText(ctx_, entry::kFilesExist);
  // Normal mode shows a message box and silent mode writes the return error. Any other run mode
  // only gets the exit code and the flag.
  if (ctx_.session.RunMode == RunMode::Normal) MsgBoxCustom(ctx_, message);
  if (ctx_.session.RunMode == RunMode::Silent) WriteReturnError(ctx_, kFilesExistReason, message);
  ctx_.session.ExitCode = ToInt(ExitCode::FileInstallStopped);
  state_.AbortFlag = true;
}

void FilePhase::RunItem(size_t number, FileInstallItem& item) {
  EmptyLine();
  Step(u" - Processing file (ERROR MODE " + Decimal(item.ErrorGenerate) + u"): " + item.SourcePath + u"<TO>" +
       item.TargetPath);
  // errorMode_ holds the current item's mode for NoteIgnored's log line.
  errorMode_ = item.ErrorGenerate;
  try {
    Guarded([&] { ProcessItem(number, item); });
  } catch (const RunStopped&) {
    throw;
  } catch (const std::exception& error) {
    StopInstall(error);
  }
}

void FilePhase::ProcessItem(size_t number, FileInstallItem& item) {
  // foldersMadeForItem_ holds only this item's new folders. InstallFile uses them to skip
  // existence tests.
  foldersMadeForItem_.clear();
  // Item numbers are 1-based, so item 1 matches uninstallerItem_ when an uninstaller is set.
  const RouteFacts facts{number == uninstallerItem_, input_.accessFolder, input_.accessBits,
                         ctx_.session.SystemFolder, input_.fontsFolder};
  const ItemRoute route = RouteOf(item, facts);
  LogAccessDecision(item, route);
  switch (route) {
    case ItemRoute::AccessSkipped:
      return;
    case ItemRoute::UpgradeSkipped:
      Step(u" - Ignoring this item since <NOUPGRADE> flag found. This is an upgrade install and target will likely "
           u"exist from upgraded data.");
      return;
    case ItemRoute::FolderNotFound:
      Step(u" - ERROR: The folder could not be located - NOT copied.");
      throw NumberedError(kUnresolvedFolder, std::u16string(kPhaseSource),
                          u"The target folder could not be located on this computer.");
    default:
      break;
  }
  Step(u" - Getting just the folder path and just the filename of the TARGET");
  const PathParts target = SplitAtLastBackslash(item.TargetPath);
  Step(u" - Getting just the folder path and just the filename of the SOURCE");
  const PathParts source = SplitAtLastBackslash(item.SourcePath);
  // Fonts, system files and libraries are routed but not installed: RouteNotAvailable logs a line
  // and throws an engine error.
  if (route == ItemRoute::Font)
    RouteNotAvailable(u" - ERROR: The target is in the Fonts folder and installing fonts is not available yet - NOT "
                      u"copied.",
                      u"Installing fonts");

  Step(u" - Starting Conditional Testing");
  // Redirection changed for an earlier item is switched back before this item's tests.
  RestoreRedirection(false);
  if (route == ItemRoute::SystemFile) {
    Step(u" - File is a system file");
    RouteNotAvailable(u" - ERROR: Installing system files is not available yet - NOT copied.",
                      u"Installing system files");
  }
  // An item that gets here is not a system file, since that route threw above.
  Step(u" - File is not a system file");
  // The item's registration bit-ness is chosen here once libraries are registered.
  if (!target.folder.empty() && !FolderExists(ctx_, target.folder)) {
    Step(u" - The target folder does not exist");
    CreateTargetFolder(target.folder, source.folder, item.ErrorGenerate);
  }

  // MultipleFiles and Uninstaller have their own handlers, and Library throws. Every other route
  // copies the one source to the one target.
  switch (route) {
    case ItemRoute::MultipleFiles:
      InstallMultipleFiles(item, source, target);
      return;
    case ItemRoute::Uninstaller:
      InstallUninstaller(item);
      return;
    case ItemRoute::Library:
      RouteNotAvailable(u" - ERROR: Installing DLL/OCX files is not available yet - NOT copied.",
                        u"Installing DLL/OCX files");
    default:
      InstallFile(item, item.SourcePath, item.TargetPath, false);
      return;
  }
}

void FilePhase::LogAccessDecision(const FileInstallItem& item, ItemRoute route) {
  // Only items flagged for 32-bit or 64-bit Access are logged, whichever route they took.
  if (item.AccessBits != 32 && item.AccessBits != 64) return;
  const std::u16string bits = Decimal(item.AccessBits);
  if (route == ItemRoute::AccessSkipped)
    Step(u" - Flag acc" + bits + u" found but Access " + bits + u"bit NOT found - ignoring this item.");
  else
    Step(u" - Flag acc" + bits + u" found and Access " + bits + u"bit was found - proceeding.");
}

void FilePhase::RestoreRedirection(bool afterLoop) {
  if (!state_.RedirectionChanged) return;
  // The flag is cleared before the switch, so a failed switch is not attempted again by a later
  // call.
  state_.RedirectionChanged = false;
  // A 64-bit install runs with redirection off, a 32-bit one with it on.
  struct Restore {
    std::u16string_view previously;
    bool (SystemInfo::*call)();
    std::u16string_view done, failed;
  };
  static constexpr Restore kBackOff{
      u" turned on 64-bit filesystem redirection so it must be turned back off", &SystemInfo::DisableRedirection,
      u" - 64-bit filesystem redirection turned back off successfully",
      u" - ERROR: 64-bit redirection could not be turned back off.  Install MUST be cancelled as the installation "
      u"otherwise will not be correct!"};
  static constexpr Restore kBackOn{
      u" turned off 64-bit filesystem redirection so it must be re-enabled", &SystemInfo::RevertRedirection,
      u" - 64-bit filesystem redirection turned back on successfully",
      u" - ERROR: 64-bit redirection could not be re-enabled.  Install MUST be cancelled as the installation "
      u"otherwise will not be correct!"};
  // Each table entry pairs its log lines with the SystemInfo member called through the
  // pointer-to-member below.
  const Restore& restore = install64_ ? kBackOff : kBackOn;
  Step(std::u16string(afterLoop ? u" - Previously a system file" : u" - Previously a file") +
       std::u16string(restore.previously));
  if ((ctx_.platform.system.*restore.call)()) {
    Step(restore.done);
    return;
  }
  Step(restore.failed);
  // Thrown as ReportedError, it propagates from ProcessItem inside an item, and Run catches it
  // after the loop.
  throw ReportedError(NumberedError(kRedirectionFailed, std::u16string(kPhaseSource),
                                    u"The 64-bit file-system redirection could not be switched back."));
}

void FilePhase::CreateTargetFolder(const std::u16string& folder, const std::u16string& sourceFolder, int errorMode,
                                   bool parentExists) {
  Step(u" - Creating target folder: " + folder);
  FolderTreeOptions options;
  options.parentExists = parentExists;
  // With the FromCd flag set, no attributes are taken from the source folder.
  if (!ctx_.session.FromCdFlag) {
    try {
      // Only the read-only, hidden, system and archive bits carry over. A hidden, read-only source
      // folder gives hidden, read-only new folders.
      options.attributes = GetAttr(ctx_, sourceFolder) & kFolderAttributes;
      // A new folder has normal attributes already.
      options.applyAttributes = options.attributes != 0;
    } catch (const NumberedError&) {
      // A source folder that cannot be asked gives the new folders nothing.
    }
  }
  const auto& created = state_.CreatedFoldersList;
  // Entries appended to CreatedFoldersList during CreateFolderTree are this item's new folders.
  // They are stored upper-cased so later lookups ignore case.
  const size_t before = created.size();
  CreateFolderTree(ctx_, folder, errorMode, options);
  for (size_t i = before; i < created.size(); ++i) foldersMadeForItem_.insert(ToUpper(created[i]));
  // A folder-creation error recorded in the state is raised here and ends the item.
  if (state_.FolderCreationError) throw ReportedError(*state_.FolderCreationError);
}

bool FilePhase::InstallFile(const FileInstallItem& item, const std::u16string& source, const std::u16string& target,
                            bool ofMultipleFiles) {
  bool overwritten = false;
  uint32_t originalAttributes = 0;
  // A folder made for this item holds none of its files yet: the existence
  // test, the dearest step of a fresh install's copy, is spared.
  const std::u16string targetFolder = SplitAtLastBackslash(target).folder;
  // The lookup upper-cases the folder to match the upper-cased set.
  const bool folderIsNew = foldersMadeForItem_.count(ToUpper(targetFolder)) != 0;
  if (!folderIsNew && FileExists(ctx_, target)) {
    // For a multiple-files item the target's folder decides whether it lies in the program folder;
    // for a single file the target path itself decides.
    const bool inProgramFolder = IsAtOrBelow(ofMultipleFiles ? targetFolder : target, ctx_.session.ProgramFolder);
    const ExistingTarget decision = DecideExistingTarget(
        {patch_, inProgramFolder, programFolderOverwriteAllowed_, ofMultipleFiles, item.OverwriteMode});
    // Abort sets AbortFlag and returns false. Run's loop then stops and reports the existing
    // files.
    if (decision == ExistingTarget::Abort) {
      Step(u" - File: " + target +
           u" already exists in program folder and overwriting was disallowed - we're going to abort and bring up "
           u"message.");
      state_.AbortFlag = true;
      return false;
    }
    // Keep leaves the existing file in place and counts as success.
    if (decision == ExistingTarget::Keep) {
      Step(ofMultipleFiles ? u" - File: " + target +
                                 u" already exists in the folder. Overwrite mode is not enabled, so this file will not "
                                 u"be overwritten. This may possibly lead to unpredictable results for the user."
                           : u" - File already exists. Overwrite mode is not enabled or was disallowed, so this file "
                             u"will not be overwritten. This may possibly lead to unpredictable results for the user.");
      return true;
    }
    if (!ofMultipleFiles)
      Step(u" - The file already exists but this is either a patch install or overwriting has otherwise been enabled or "
           u"allowed");
    else if (patch_)
      Step(u" - This is a patch install and file already exists - we're gonna overwrite it.");
    else
      Step(u" - File: " + target +
           u" already exists in the folder. Since overwrite mode is enabled or automatically allowed, we will "
           u"overwrite the existing file.");
    // The original is backed up and removed before the copy, and its attributes are kept for a
    // patch.
    originalAttributes = RemoveExistingFile(target);
    overwritten = true;
  }
  if (!ofMultipleFiles)
    Step(u" - Copying file");
  else
    Step((patch_ ? u" - Patch Copy file: " : u" - Copy file: ") + source + u"<TO>" + target);
  // After the copy, a patch that overwrote a file, for an item with negative Attributes, gives the
  // new file the overwritten file's attributes.
  CopyToTarget(item, source, target);
  // A font is added to the system's font table here once fonts are installed.
  if (patch_ && overwritten && item.Attributes < 0) MatchOverwrittenAttributes(target, originalAttributes);
  return true;
}

uint32_t FilePhase::RemoveExistingFile(const std::u16string& target) {
  // The count rises before any step, so a file whose backup or removal then fails is still
  // counted.
  ++state_.OverwrittenFileCount;
  Step(u" - Change original file attribute to normal");
  uint32_t original = 0;
  try {
    // Attributes that cannot be read are logged as 0 and later put back as 0.
    original = GetAttr(ctx_, target);
  } catch (const NumberedError&) {
    // Attribute changes that fail are ignored.
  }
  Step(u" - Original file attributes: " + Decimal(original));
  SetAttr(ctx_, target, 0);
  try {
    // The backup comes before the removal. If either throws, the original attributes are restored
    // and the error propagates, so the file stays.
    BackupOverwrittenFile(ctx_, target);
  } catch (const NumberedError&) {
    // Without its copy the original stays: the item fails as its mode says.
    SetAttr(ctx_, target, original);
    throw;
  }
  Step(u" - Remove original file");
  try {
    UniRemoveFile(ctx_, target);
  } catch (const NumberedError&) {
    // A file in use is handed to the replacement at restart here, once that exists.
    Step(u" - ERROR: The existing file could not be removed (it may be in use) and replacing files in use is not "
         u"available yet - NOT copied.");
    SetAttr(ctx_, target, original);
    throw;
  }
  ProcessPendingMessages(ctx_.hooks);
  return original;
}

void FilePhase::CopyToTarget(const FileInstallItem& item, const std::u16string& source, const std::u16string& target) {
  bool verify = true;
  bool copied = false;
  std::optional<NumberedError> failure;
  try {
    // Negative item attributes mean kNoAttributes. The CD flag and the move threshold pass through
    // from the session and the phase input.
    copied = BestFileCopy(ctx_, source, target, verify, ctx_.session.FromCdFlag,
                          item.Attributes < 0 ? kNoAttributes : item.Attributes, input_.moveThreshold);
  } catch (const NumberedError& error) {
    failure = error;
  }
  // Only a copy that succeeded, or a failed copy that left a file behind, is recorded.
  if (copied) {
    Step(u" - File copied successfully");
    state_.InstalledFilesList.push_back(target);
    return;
  }
  Step(u" - Warning: File was not copied successfully.");
  // What a failed copy left at the target (a moved file of the wrong size)
  // is still this install's to remove.
  if (FileExists(ctx_, target)) state_.InstalledFilesList.push_back(target);
  // The file layer's own error is rethrown when there was one. Otherwise a generic engine error
  // names the source and the target.
  if (failure) throw *failure;
  throw NumberedError(error_number::kEngine, u"BestFileCopy function",
                      u"The file " + source + u" could not be copied to " + target + u".");
}

void FilePhase::MatchOverwrittenAttributes(const std::u16string& target, uint32_t attributes) {
  Step(u" - Since this is a patch install, we're going to set the file attributes to match the overwritten file");
  Step(u" - File attributes to set: " + Decimal(attributes));
  SetAttr(ctx_, target, attributes);
  bool set = false;
  try {
    // The attributes are read back to log whether they took; a read failure logs them as not set.
    set = GetAttr(ctx_, target) == attributes;
  } catch (const NumberedError&) {
  }
  Step(set ? u" - Attributes set" : u" - Attributes NOT set");
}

void FilePhase::InstallUninstaller(const FileInstallItem& item) {
  const std::u16string& source = item.SourcePath;
  const std::u16string& target = item.TargetPath;
  Step(u" - This is the uninstall file");
  Step(u" - Check to see if uninstall file already exists");
  bool copy = true;
  if (FileExists(ctx_, target)) {
    Step(u" - Uninstall file already exists");
    Step(u" - Getting version info of the SOURCE Uninstall file");
    std::u16string sourceVersion = VersionTextOf(source, u" - Source version: ");
    Step(u" - Getting version info of the already existing Uninstall file");
    std::u16string targetVersion = VersionTextOf(target, u" - Target version: ");
    // Only a strictly newer source replaces an existing uninstaller; the same or an older version
    // leaves it. CompareVersions logs through the Step lambda.
    switch (CompareVersions(sourceVersion, targetVersion, [this](std::u16string_view line) { Step(line); })) {
      case VersionOrder::Same:
        Step(u" - They are the same versions - don't copy this file");
        copy = false;
        break;
      case VersionOrder::Older:
        Step(u" - The source is older than the already existing file - don't copy");
        copy = false;
        break;
      case VersionOrder::Newer:
        Step(u" - The source Uninstall file is a greater version than the already existing one");
        Step(u" - Set file attributes of already existing Uninstall file to normal");
        SetAttr(ctx_, target, 0);
        Step(u" - Delete the already existing Uninstall file");
        try {
          UniRemoveFile(ctx_, target);
        } catch (const NumberedError&) {
          // The copy below replaces it or the old one stays.
        }
        break;
    }
  } else {
    Step(u" - Uninstall file does not already exist");
  }
  if (copy) {
    Step(u" - Copy the source Uninstall file to the target");
    bool verify = true;
    bool copied = false;
    try {
      copied = BestFileCopy(ctx_, source, target, verify, false, kNoAttributes, 0);
    } catch (const NumberedError&) {
    }
    // Copy failures are only logged. The existence test below decides, so an old uninstaller left
    // in place still passes.
    if (!copied) Step(u" - Warning: File was not copied successfully.");
  }
  // With no uninstaller at the target, the run is stopped with InitialisationFailed.
  if (!FileExists(ctx_, target)) StopForMissingUninstaller();
  Step(u" - Uninstall file processed successfully");
  Step(u" - Removing source uninstall file");
  try {
    // The source uninstaller is removed whenever this point is reached, and errors are ignored.
    UniRemoveFile(ctx_, source);
  } catch (const NumberedError&) {
  }
}

std::u16string FilePhase::VersionTextOf(const std::u16string& path, std::u16string_view label) {
  const auto version = ReadFileVersion(ctx_.platform.resources, path);
  // A file without version info gives the text of an empty FileVersionInfo. That text is not
  // logged but is still compared.
  const std::u16string text = VersionText(version.value_or(FileVersionInfo{}));
  if (version) Step(std::u16string(label) + text);
  return text;
}

void FilePhase::StopForMissingUninstaller() {
  Step(u" - " + std::u16string(kUninstallerMissing));
  // An upgrade in progress is reversed here once upgrades exist.
  CloseLog(ctx_);
  if (ctx_.session.RunMode == RunMode::Silent)
    WriteReturnError(ctx_, kUninstallerMissing, kUninstallerMissing);
  else
    MsgBoxCustom(ctx_, std::u16string(kUninstallerMissing) + std::u16string(kSetupWillEnd));
  StopRun(ctx_, ExitCode::InitialisationFailed);
}

void FilePhase::RouteNotAvailable(std::u16string_view logLine, std::u16string_view what) {
  Step(logLine);
  throw NumberedError(error_number::kEngine, std::u16string(kPhaseSource),
                      std::u16string(what) + u" is not available in this version of the engine.");
}

void FilePhase::NoteIgnored(const NumberedError& error) {
  Step(u" - Error ignored (ERROR MODE " + Decimal(errorMode_) + u"): " + Decimal(error.Number()) + u" " +
       error.Description());
}

void FilePhase::StopInstall(const std::exception& error) {
  // Order of steps: the indexes are closed without log lines, the error block is written, the log
  // is closed, then this run's installs are rolled back and the run stops with FileInstallFailed.
  CloseBackupIndexes(ctx_, false);
  WriteCriticalErrorBlock(ctx_, error);
  CloseLog(ctx_);
  // No uninstall data exists yet: what this run installed is taken back here.
  RollBackInstall(ctx_);
  // The passive notice is hidden here once it exists.
  StopWithMessage(ctx_, ExitCode::FileInstallFailed, kInstallErrorReason, LanguageText(ctx_, entry::kInstallFailed));
}

void FilePhase::TakeProgressStep() {
  // stepsTaken_ lets Run fill the bar up to kProgressSteps at the end.
  ++stepsTaken_;
  ProgressStep(ctx_.hooks);
}

void FilePhase::Step(std::u16string_view message) { WriteStepLine(ctx_, message); }

void FilePhase::EmptyLine() { WriteLogLine(ctx_, u""); }

}  // namespace file_phase

// A FilePhase lives for a single call, while its results stay in the session.
void InstallFiles(RunContext& ctx, const FilePhaseInput& input) { file_phase::FilePhase(ctx, input).Run(); }

}  // namespace kvo
