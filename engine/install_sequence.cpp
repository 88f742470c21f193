#include "engine/install_sequence.h"

#include "engine/file_install.h"
#include "definition/program_paths.h"
#include "engine/fs/file_layer.h"
#include "engine/install_log.h"
#include "inspect/user_registry.h"
#include "platform/text.h"
#include "startup/build_settings.h"
#include "startup/command_line.h"
#include "startup/run_context.h"
#include "startup/run_stop.h"
#include "startup/shutdown.h"
#include "system/association_statements.h"
#include "system/links.h"
#include "system/registry_processing.h"
#include "system/run_program.h"
#include "system/run_programs.h"
#include "system/uninstall_data.h"
#include "ui/message_box.h"

namespace kvo {

namespace {

constexpr int kUninstallerResourceId = 5;
constexpr std::u16string_view kUninstallerMissing =
    u"ERROR: The uninstaller could not be located to be written for the install. The install cannot continue. This "
    u"is potentially a sign that some security software has incorrectly blocked the uninstaller - you may wish to "
    u"try disabling any such software and then trying to install again.";
constexpr std::u16string_view kUninstallInfoFailed =
    u"Error Creating the Uninstall Information file!  This program may not be able to be uninstalled!";

void Step(RunContext& ctx, std::u16string_view message) { WriteStepLine(ctx, message); }
void Blank(RunContext& ctx) { WriteLogLine(ctx, u""); }

bool Is64BitInstall(const RunContext& ctx) { return ctx.settings.INSTALLAS64BIT && ctx.os.Is64BitOs; }

void DisableRedirection(RunContext& ctx, std::u16string_view first) {
  Step(ctx, first);
  Step(ctx, ctx.platform.system.DisableRedirection()
                ? u" - 64-BIT File Redirection disabled"
                : u" - ERROR: Redirection NOT disabled - this is going to be a serious problem...");
}

void RevertRedirection(RunContext& ctx) {
  Step(ctx, u" - RE-ENABLE 64-BIT File Redirection");
  Step(ctx, ctx.platform.system.RevertRedirection()
                ? u" - 64-BIT File Redirection re-enabled"
                : u" - ERROR: Redirection NOT re-enabled - this could cause problems...");
}

bool SameBytes(RunContext& ctx, std::u16string_view path, const Bytes& expected) {
  try {
    return ReadFileBytes(ctx, path) == expected;
  } catch (const NumberedError&) {
    return false;
  }
}

void WriteBytesTo(RunContext& ctx, std::u16string_view path, const Bytes& bytes) {
  const ScopedSlot slot(ctx);
  OpenForBinaryOutput(ctx, path, slot.get());
  WriteBytes(ctx, slot.get(), bytes);
}

// The uninstaller's bytes for this run: the engine's own resource, or the test
// build's file beside the setup.
std::optional<Bytes> UninstallerBytes(RunContext& ctx) {
  const std::u16string testCopy = InFolder(ctx.session.SourceFolder, u"KVOUninstaller.exe");
  if (FileExists(ctx, testCopy)) {
    // Anyone can put a file beside a package; only a test build takes it.
    if (kUninstallerTestMode) {
      Step(ctx, u" - Uninstaller TEST mode - using KVOUninstaller.exe in current path instead of extracting from "
                u"resource");
      try {
        return ReadFileBytes(ctx, testCopy);
      } catch (const NumberedError&) {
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
  if (auto bytes = UninstallerBytes(ctx)) extracted = std::move(*bytes);
  // A stale copy of an earlier run must never pass for this run's.
  DeleteFileQuietly(ctx, s.UninstallerTempPath);
  if (!extracted.empty()) {
    try {
      WriteBytesTo(ctx, s.UninstallerTempPath, extracted);
    } catch (const NumberedError&) {
    }
  }
  if (!ctx.records.installItems.empty()) {
    ctx.records.installItems[0].SourcePath = s.UninstallerTempPath;
    ctx.records.installItems[0].TargetPath = s.UninstallerPath;
  }
  if (!extracted.empty() && SameBytes(ctx, s.UninstallerTempPath, extracted)) return;

  Step(ctx, std::u16string(kUninstallerMissing));
  if (s.RunMode == RunMode::Silent)
    WriteReturnError(ctx, kUninstallerMissing, u"");
  else
    MsgBoxCustom(ctx, std::u16string(kUninstallerMissing) + u" When you click OK, Setup will end.");
  CloseLog(ctx);
  StopRun(ctx, ExitCode::InitialisationFailed);
}

// The uninstaller installed into the program folder runs elevated later: the
// copy the file phase takes must be exactly what this run extracted, whatever
// happened to it in the temp folder since.
void RestoreExtractedUninstaller(RunContext& ctx, const Bytes& extracted) {
  auto& s = ctx.session;
  if (extracted.empty() || SameBytes(ctx, s.UninstallerTempPath, extracted)) return;
  Step(ctx, u" - WARNING: The extracted uninstaller was changed in the temp folder - writing it again");
  try {
    SetAttr(ctx, s.UninstallerTempPath, 0);
    WriteBytesTo(ctx, s.UninstallerTempPath, extracted);
  } catch (const NumberedError& e) {
    Step(ctx, u" - ERROR: The uninstaller could not be written again: " + e.Description());
  }
}

// The file phase with what the sequence knows.
void InstallTheFiles(RunContext& ctx) {
  const auto& s = ctx.session;
  FilePhaseInput input;
  input.moveThreshold = s.MoveThreshold;
  // Until the standard folders name it, the Fonts folder is the Windows one's.
  if (!s.WindowsFolder.empty()) input.fontsFolder = InFolder(s.WindowsFolder, u"Fonts");
  InstallFiles(ctx, input);
}

// Files moved rather than copied would be missing from the source folder
// when the user tries another folder.
void MoveBackToSource(RunContext& ctx) {
  auto& moved = ctx.files.MovedFiles;
  for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
    const auto& [source, target] = *it;
    try {
      if (NameU(ctx, target, source)) {
        Step(ctx, u" - Moved back to the setup folder: " + source);
        continue;
      }
    } catch (const NumberedError&) {
    }
    Step(ctx, u" - ERROR: Could not move back to the setup folder: " + target + u"<TO>" + source);
  }
  moved.clear();
}

// A file to install is already in a program folder that may not
// take it; the caller offers the choice of folder again.
void AbortInstall(RunContext& ctx) {
  auto& s = ctx.session;
  s.FileInstall.AbortFlag = false;
  MoveBackToSource(ctx);
  CloseLog(ctx);
  CloseFile(ctx, -1);
  if (s.RunMode == RunMode::Normal) DiscardLog(ctx);
  if (!s.UninstallerTempPath.empty()) DeleteFileQuietly(ctx, s.UninstallerTempPath);
  s.Installing = false;
}

// The setup program itself, for a later repair or upgrade.
void AddSetupCopy(RunContext& ctx) {
  auto& s = ctx.session;
  if (ctx.settings.DeclaredType == InstallType::Patch || ctx.settings.NOWRITEKVOFILES) return;
  const auto bigEnough = [&](const std::u16string& path) {
    try {
      return FileExists(ctx, path) && GetFileSize(ctx, path) / 1024 > 200;
    } catch (const NumberedError&) {
      return false;
    }
  };
  std::u16string chosen;
  for (const auto name : {u"Setup.exe", u"ZSet1.exe", u"ZSet2.exe", u"SetupProgram.exe"})
    if (const auto path = InFolder(s.SourceFolder, name); bigEnough(path)) chosen = path;
  if (chosen.empty() && s.DefinitionOnCommandLine)
    if (const auto path = InFolder(s.EngineFolder, u"Setup.exe"); bigEnough(path)) chosen = path;
  if (chosen.empty()) return;
  FileInstallItem item;
  item.SourcePath = chosen;
  item.TargetPath = InFolder(s.ProgramFolder, u"kvoexec.dat");
  ctx.records.installItems.push_back(std::move(item));
}

void ProcessRegistryPhase(RunContext& ctx) {
  const bool as64 = Is64BitInstall(ctx) && ctx.settings.PROCESSREGISTRYAS64BIT;
  UserRegistry registry(ctx, ctx.platform.registry);
  RegistryRun run{registry,
                  ctx.os.Is64BitOs,
                  as64,
                  std::nullopt,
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

UninstallFacts CollectUninstallFacts(RunContext& ctx) {
  const auto& s = ctx.session;
  UninstallFacts f;
  f.settings = &ctx.settings;
  f.engineVersion = s.EngineVersion.text;
  f.programFolder = s.ProgramFolder;
  f.uninstallerPath = ctx.settings.UninstallerFileName.empty() ? std::u16string() : s.UninstallerPath;
  f.uninstallFilePath = s.UninstallFilePath;
  f.languageName = s.LanguageName;
  f.is64BitOs = ctx.os.Is64BitOs;
  f.copiedKilobytes = ctx.files.CopiedKilobytes.Value();
  f.installedFiles = s.FileInstall.InstalledFilesList;
  // The program folder's own levels come first: made before the files' folders,
  // they are removed after them.
  f.createdFolders = s.CreatedProgramFolders;
  f.createdFolders.insert(f.createdFolders.end(), s.FileInstall.CreatedFoldersList.begin(),
                          s.FileInstall.CreatedFoldersList.end());
  f.createdProgramFolder = !s.CreatedProgramFolders.empty();
  f.extraFiles = ctx.records.uninstallFiles.extraFiles;
  f.extraFiles.insert(f.extraFiles.end(), s.ExtraUninstallFiles.begin(), s.ExtraUninstallFiles.end());
  f.keepList = ctx.records.uninstallFiles.keepList;
  if (s.KeepLog || HasSwitch(s.CommandLine, Switch::ShowLog))
    f.keptLogPath = InFolder(s.ProgramFolder, ctx.settings.DeclaredType == InstallType::Patch ? kKeptPatchLogName
                                                                                            : kKeptLogName);
  f.uninstallRegistryList = ctx.records.uninstallRegistryList;
  f.uninstallRunPrograms = ctx.records.uninstallRunPrograms;
  return f;
}

// The entry is complete or absent, never half written.
void RegisterUninstallEntry(RunContext& ctx) {
  const UninstallEntry entry = UninstallEntryFor(CollectUninstallFacts(ctx));
  UserRegistry registry(ctx, ctx.platform.registry);
  const RegistryView view = Is64BitInstall(ctx) && ctx.settings.PROCESSREGISTRYAS64BIT ? RegistryView::Bits64
                                                                                       : RegistryView::Default;
  bool complete = registry.CreateKeyPath(entry.root, entry.key, view) == 0;
  for (const auto& value : entry.values) {
    if (!complete) break;
    complete = registry.WriteValue(entry.root, entry.key, value.name, value.value, view) == 0;
  }
  if (!complete) {
    Step(ctx, u" - ERROR: The entry in the list of installed programs could not be written completely - removed");
    registry.DeleteKey(entry.root, entry.key, view);
    return;
  }
  ctx.records.uninstallRegistryList.push_back(entry.restoreStatement);
}

void WriteUninstallDefinitionFile(RunContext& ctx) {
  auto& s = ctx.session;
  std::vector<std::u16string> kept;
  const auto lines = UninstallDefinitionLines(CollectUninstallFacts(ctx), &kept);
  for (const auto& path : kept)
    Step(ctx, u" - WARNING: The following file was specified by the creator of this installer to NOT be uninstalled "
              u"and will not be added to be uninstalled: " + path);
  try {
    const ScopedSlot slot(ctx);
    OpenForOutput(ctx, s.UninstallFilePath, slot.get(), codepage::kDefault, true);
    for (const auto& line : lines) WriteText(ctx, slot.get(), line, codepage::kDefault, true);
  } catch (const NumberedError&) {
    MsgBoxCustom(ctx, kUninstallInfoFailed);
    return;
  }
  try {
    SetAttr(ctx, s.UninstallFilePath, file_attribute::kHidden | file_attribute::kReadOnly);
  } catch (const NumberedError&) {
  }
}

}  // namespace

FileInstallationMode ChooseFileInstallationMode(bool exeDistribution, int16_t n) {
  constexpr int64_t kMegabyte = 1024 * 1024;
  if (!exeDistribution || n == 0) return {0, u" - File installation mode: Copy"};
  if (n == 1) return {1, u" - File installation mode: Attempt move for all files"};
  if (n == 30) return {30 * kMegabyte, u" - File installation mode: Attempt move for larger files, otherwise copy"};
  return {n * kMegabyte, u" - File installation mode: Attempt move for files over " + Decimal(n) + u"MB, otherwise copy"};
}

void InstallProgram(RunContext& ctx) {
  auto& s = ctx.session;
  auto& settings = ctx.settings;
  const bool uninstallSupport = !settings.UninstallerFileName.empty();

  s.InstallInProgress = true;
  s.CancelAllowed = true;
  s.UninstallerRollbackReady = false;
  s.FileInstall.CreatedFoldersList.clear();
  CreateLog(ctx);
  WriteLogHeader(ctx, HeaderForm::Full);

  AddAssociationStatements(ctx.records.associations, s.IsAdmin, ctx.records.registry,
                           [&ctx](std::u16string_view line) { Step(ctx, line); });

  const FileInstallationMode mode = ChooseFileInstallationMode(s.ExeDistribution, settings.ALLOWINSTALLFILEMOVES);
  s.MoveThreshold = mode.moveThreshold;
  Step(ctx, mode.logLine);

  Step(ctx, u" - BEGIN inserting the user chosen program path into the KVOset.dat file");
  ResolveProgramPaths(ctx, ProgramPathsPass::Program, ChosenPaths{s.ProgramFolder, {}, {}});
  Step(ctx, u" - END inserting the user chosen program path into the KVOset.dat file");
  Blank(ctx);

  if (const auto& kept = ctx.records.uninstallFiles.keepList; !kept.empty()) {
    Step(ctx, u" - WARNING: The following files listed below were specified by the creator of this installer to NOT "
              u"be uninstalled and will not be added to be uninstalled:");
    for (const auto& path : kept) Step(ctx, u" - NOUNINSTALL: " + path);
    Blank(ctx);
  }

  // The file phase works on the real system folders of a 64-bit install.
  if (Is64BitInstall(ctx)) DisableRedirection(ctx, u" - DISABLE 64-BIT File Redirection");
  ProgressStep(ctx.hooks);

  Bytes uninstaller;
  if (uninstallSupport) PrepareUninstaller(ctx, uninstaller);

  // No earlier version was removed.
  ProgressStep(ctx.hooks);

  AddSetupCopy(ctx);

  ProgressStep(ctx.hooks);

  Step(ctx, u" - BEGIN Copying Files");
  if (uninstallSupport) RestoreExtractedUninstaller(ctx, uninstaller);
  InstallTheFiles(ctx);
  if (Is64BitInstall(ctx)) RevertRedirection(ctx);
  if (s.FileInstall.AbortFlag) {
    AbortInstall(ctx);
    return;
  }
  Step(ctx, u" - END Copying Files");
  Blank(ctx);
  // The later phases of a 64-bit install see the real system folders too.
  if (Is64BitInstall(ctx)) DisableRedirection(ctx, u" - DISABLE 64-BIT File Redirection (again)");
  ProgressStep(ctx.hooks);

  Step(ctx, u" - BEGIN Getting the Uninstall File Path");
  s.UninstallFilePath =
      ChooseUninstallFilePath(s.ProgramFolder, [&ctx](std::u16string_view path) { return FileExists(ctx, path); }).path;
  Step(ctx, u" - END Getting the Uninstall File Path");
  Blank(ctx);

  // From here until the uninstall data exists, a cancel could not be
  // taken back cleanly.
  ProgressStep(ctx.hooks);
  s.CancelAllowed = false;

  Step(ctx, u" - BEGIN Processing Links");
  ProcessLinks(ctx);
  Blank(ctx);
  Step(ctx, u" - END Processing Links");
  Blank(ctx);

  ProcessRegistryPhase(ctx);

  if (uninstallSupport) {
    Step(ctx, u" - BEGIN Putting Uninstall info in Add/Remove Programs");
    RegisterUninstallEntry(ctx);
    Step(ctx, u" - END Putting Uninstall info in Add/Remove Programs");
    Blank(ctx);
  }

  if (uninstallSupport || !settings.NOWRITEKVOFILES) {
    Step(ctx, u" - BEGIN Writing Uninstall Info File");
    WriteUninstallDefinitionFile(ctx);
    Step(ctx, u" - END Writing Uninstall Info File");
    Blank(ctx);
  }

  ProgressStep(ctx.hooks);
  s.CancelAllowed = true;
  s.UninstallerRollbackReady = true;

  Step(ctx, u" - BEGIN Processing Run Program items");
  ProcessRunPrograms(ctx, RunAsFacts{});
  Step(ctx, u" - END Processing Run Program items");
  Blank(ctx);

  Step(ctx, u" - END Program Installation");
  Blank(ctx);
  WriteLogLine(ctx, u"**PROGRAM INSTALLATION COMPLETE!**");
  if (settings.FORCESHELLUPDATE) ctx.platform.system.NotifyAssociationsChanged();
  ProgressStep(ctx.hooks);
  s.InstallInProgress = false;
}

}  // namespace kvo
