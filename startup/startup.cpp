/*
 * Starts a run and chooses its window. RunEngine owns the RunContext, calls FirstStage, and always
 * finishes through EndRun. FirstStage finds the system folders, the OS, the language, the engine's
 * identity and the command line. It then loads the definition and makes a first settings pass that
 * fixes the run mode, and prepares the animation, the sound and the welcome splash.
 * MainInitialisation follows: it decides the install mode and the folders, runs the hardware and
 * prerequisite checks, finds a previous version, and makes a second settings pass. ChooseWindow
 * passes the gathered facts to DecideWindow and starts the chosen form or stops the run.
 */
#include "startup/startup.h"

#include <optional>

#include "definition/folder_setup.h"
#include "definition/folder_tokens.h"
#include "definition/language_loader.h"
#include "definition/language_text.h"
#include "definition/settings_parser.h"
#include "engine/fs/file_queries.h"
#include "engine/fs/folders.h"
#include "engine/fs/numbered_error.h"
#include "engine/fs/text_files.h"
#include "engine/install_log.h"
#include "engine/log_pointer.h"
#include "engine/version_resource.h"
#include "inspect/custom_prerequisites.h"
#include "inspect/hardware.h"
#include "inspect/os_admission.h"
#include "inspect/os_info.h"
#include "inspect/os_list.h"
#include "platform/text.h"
#include "startup/command_line.h"
#include "startup/install_mode.h"
#include "startup/run_context.h"
#include "startup/run_stop.h"
#include "startup/shutdown.h"
#include "system/access_office.h"
#include "system/audio_player.h"
#include "system/command_line_split.h"
#include "system/run_program.h"
#include "ui/message_box.h"
#include "ui/missing_requirement.h"
#include "ui/patch_form.h"
#include "ui/welcome_splash.h"
#include "ui/wizard.h"
#include "upgrade/detection.h"
#include "upgrade/upgrade_run.h"

namespace kvo {

namespace {

// A longer description is replaced by "Setup", not truncated.
constexpr size_t kMaxTitleLength = 39;

// The extension is rebuilt in lower case: "C:\Pkg" and "Setup" give "C:\Pkg\Setup.exe".
std::u16string EnginePath(const SessionState& s) { return s.EngineFolder + u"\\" + s.EngineExeName + u".exe"; }

// Where the engine runs from and which version it is.
void IdentifyEngine(RunContext& ctx) {
  auto& s = ctx.session;
  std::u16string path = ctx.platform.process.ModulePath();
  // When the module path is empty, the program path from the process's command line stands in.
  if (path.empty()) path = SplitCommandLine(ctx.platform.process.CommandLine()).programPath;
  const size_t slash = path.rfind(u'\\');
  // A path without a backslash leaves the folder empty and makes the whole path the file name.
  s.EngineFolder = slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
  const std::u16string fileName = path.substr(slash == std::u16string::npos ? 0 : slash + 1);
  // The name is cut at the first ".exe" in any case, so "Setup.EXE" gives "Setup"; without one the
  // name is kept whole.
  s.EngineExeName = fileName.substr(0, FindNoCase(fileName, u".exe"));
  // Without a file version the numbers stay 0, which makes SetEngineVersionText look in the
  // comments.
  if (const auto version = ReadFileVersion(ctx.platform.resources, EnginePath(s))) {
    s.EngineVersion.major = version->major;
    s.EngineVersion.minor = version->minor;
    s.EngineVersion.revision = version->revision;
  }
}

// Windows 7 without a service pack asks after a setup whether it
// installed correctly; a program it has already asked about is left alone.
void QuietCompatibilityAssistant(RunContext& ctx) {
  // Only version 6.1 with service pack 0 gets the entry.
  if (!IsVersion(ctx.os, 6, 1) || ctx.os.ServicePackMajor != 0) return;
  constexpr std::u16string_view kKey =
      u"SOFTWARE\\MICROSOFT\\WINDOWS NT\\CURRENTVERSION\\APPCOMPATFLAGS\\COMPATIBILITY ASSISTANT\\PERSISTED";
  auto& registry = ctx.platform.registry;
  // The value is named by the engine's full path and set to 1, and only when the key could be
  // created or opened.
  if (registry.CreateKey(RegistryRoot::CurrentUser, kKey, RegistryView::Default))
    registry.SetDword(RegistryRoot::CurrentUser, kKey, EnginePath(ctx.session), 1, RegistryView::Default);
}

// A package that describes itself names the message boxes.
void ChooseApplicationTitle(RunContext& ctx) {
  const std::u16string description = ReadOwnVersionString(ctx.platform, EnginePath(ctx.session), u"FileDescription");
  const std::u16string_view trimmed = TrimSpaces(description);
  // An empty description, or one naming the engine itself, keeps the default "Setup".
  if (trimmed.empty() || ContainsNoCase(trimmed, u"KVO SETUP")) return;
  ctx.session.ApplicationTitle = trimmed.size() > kMaxTitleLength ? u"Setup" : std::u16string(trimmed);
}

// A build without a file version names itself in its
// comments.
void SetEngineVersionText(RunContext& ctx) {
  auto& version = ctx.session.EngineVersion;
  // Major 5 and minor 2 give "5.2"; a major of 0 goes on to the comments.
  version.text = Decimal(version.major) + u"." + Decimal(version.minor);
  if (version.major != 0) return;
  constexpr std::u16string_view kTag = u"KVO SETUP V";
  // Both strings are read, and a tag in Comments2 overrides one in Comments.
  for (const auto name : {u"Comments", u"Comments2"}) {
    const std::u16string comment = ReadOwnVersionString(ctx.platform, EnginePath(ctx.session), name);
    const size_t at = FindNoCase(comment, kTag);
    if (at == std::u16string::npos) continue;
    const size_t start = at + kTag.size();
    // The text runs from after the tag to the next space, or to the end when there is none: "built
    // by KVO SETUP V7.1 beta" gives "7.1".
    version.text = comment.substr(start, comment.find(u' ', start) - start);
  }
}

// "/DIAG": the header and the library block, shown in Notepad; nothing is
// installed.
void WriteDiagnosticLog(RunContext& ctx) {
  // A failed header is ignored, but the log is still closed so that Notepad can open it.
  CreateLog(ctx);
  try {
    WriteLogHeader(ctx, HeaderForm::Full);
  } catch (const NumberedError&) {
  }
  CloseLog(ctx);
  const std::u16string notepad = ctx.session.SystemFolder + u"\\notepad.exe";
  // An elevated run started by a standard user does not open Notepad here.
  if (FileExists(ctx, notepad) && !ElevatedFromStandardUser(ctx.session))
    ctx.platform.process.StartDetached(notepad, u"\"" + ctx.session.LogPath + u"\"");
}

// Passive and silent runs go through the wizard without showing it: its
// Load, then Next once.
[[noreturn]] void RunUnattended(RunContext& ctx) { RunWizardUnattended(ctx); }

// The picture of the animation comes from the animation support program,
// which this engine does not carry; one in the package, or in a resource 15,
// may still put "DEDEVAD.GIF" in the temporary folder, which the engine's own
// player shows.
void PrepareAnimation(RunContext& ctx) {
  auto& s = ctx.session;
  // With the setting off, only AnimationUnavailable is set; AnimationOff is left as it was.
  if (!ctx.settings.SHOWANIMATION) {
    s.AnimationUnavailable = true;
    return;
  }
  std::u16string program = InFolder(s.SourceFolder, u"KVOAnimSupport.exe");
  try {
    // A program in the package is preferred; otherwise resource 15 is written to the temp folder,
    // replacing any earlier copy.
    if (!FileExists(ctx, program)) {
      program.clear();
      if (const auto bytes = ctx.platform.resources.OwnRcData(15)) {
        program = InFolder(s.TempFolder, u"KVOAnimSupport.exe");
        if (FileExists(ctx, program)) UniRemoveFile(ctx, program);
        const ScopedSlot slot(ctx);
        OpenForBinaryOutput(ctx, program, slot.get());
        WriteBytes(ctx, slot.get(), *bytes);
      }
    }
  } catch (const NumberedError&) {
    // A failed write leaves nothing to run.
    program.clear();
  }
  try {
    // The program gets the quoted system folder as its argument; a failure to run it is ignored.
    if (!program.empty()) RunProgram(ctx, QuotedCommand(program, u"\"" + s.SystemFolder + u"\""), RunOptions{});
  } catch (const NumberedError&) {
  }
  // Whatever happened above, only the presence of the picture decides whether the animation is
  // available.
  if (!FileExists(ctx, InFolder(s.TempFolder, u"DEDEVAD.GIF"))) {
    s.AnimationUnavailable = true;
    s.AnimationOff = true;
  }
}

void PlayPackageAudio(RunContext& ctx) {
  auto& s = ctx.session;
  // Playing lets StopPackageAudio stop the sound at the end or before a stopping message.
  s.Audio = StartAudio(ctx, ctx.platform.audio, s.SourceFolder, ctx.settings.AUDIOLOOP);
  s.AudioState = AudioStates::Playing;
}

// FadeWelcome while it shows.
class SplashShowing {
 public:
  // The splash shows on construction and hides on destruction, so it goes away whether FirstStage
  // returns or unwinds; a construction failure throws out of the constructor.
  explicit SplashShowing(RunContext& ctx) : dialogs_(ctx.platform.dialogs) {
    dialogs_.RunSplash(WelcomeSplash(ctx), FadeTick);
  }
  ~SplashShowing() { dialogs_.HideSplash(); }
  SplashShowing(const SplashShowing&) = delete;
  SplashShowing& operator=(const SplashShowing&) = delete;

 private:
  Dialogs& dialogs_;
};

// The same text serves as both the return-error reason and the message for the user.
[[noreturn]] void StopForUnexpected(RunContext& ctx, ExitCode code, std::u16string text) {
  StopWithMessage(ctx, code, text, text);
}

std::u16string WindowFailureText(int32_t number) {
  return u"ERROR: An unknown serious error occurred which prevents Setup from launching.  This program cannot be "
         u"installed on your computer. Error #: " + Decimal(number) + u".";
}

}  // namespace

std::u16string ReadOwnVersionString(const Platform& platform, std::u16string_view path, std::u16string_view name) {
  // A missing version block, an unparsable resource, no translation or no such string each give an
  // empty string.
  const auto block = platform.resources.VersionBlock(path);
  if (!block) return {};
  const auto resource = VersionResource::Parse(*block);
  if (!resource) return {};
  const auto translation = resource->FirstTranslation();
  if (!translation) return {};
  // Only the first translation's table is searched, under "\StringFileInfo\<key>\<name>".
  const auto text =
      resource->QueryString(u"\\StringFileInfo\\" + TranslationKey(*translation) + u"\\" + std::u16string(name));
  return text.value_or(std::u16string());
}

WindowDecision DecideWindow(const WindowFacts& f) {
  const bool unattended = f.runMode != RunMode::Normal;
  // A patch takes the patch form, or its unattended run, before any other fact is weighed, the
  // diagnostic switch included.
  if (f.effectiveType == InstallType::Patch)
    return {unattended ? WindowChoice::UnattendedPatch : WindowChoice::PatchForm, InstallType::Patch};

  InstallType effective = f.effectiveType;
  // Upgrade support turns into a patch when a previous installation exists, and into a plain
  // application install otherwise.
  if (effective == InstallType::ApplicationWithUpgradeSupport)
    effective = f.previousFound ? InstallType::Patch : InstallType::Application;
  if (effective == InstallType::UpgradeOnly) {
    // An upgrade with nothing to upgrade stops even in diagnostic mode, since this test comes
    // first.
    if (!f.previousFound) return {WindowChoice::NothingToUpgrade, effective};
    effective = InstallType::Patch;
  }
  if (f.diagnostic) return {WindowChoice::Diagnostic, effective};
  // A normal run shows a window only for a wizard style.
  if (!unattended) return {f.wizardStyle ? WindowChoice::Wizard : WindowChoice::NoWindow, effective};
  // For example, an unattended run declared ApplicationWithUpgradeSupport that found a previous
  // version is now a patch, so it gets UnattendedUpgrade.
  if (effective != InstallType::Patch) return {WindowChoice::UnattendedInstall, effective};
  if (f.declaredType == InstallType::ApplicationWithUpgradeSupport) return {WindowChoice::UnattendedUpgrade, effective};
  if (f.declaredType == InstallType::UpgradeOnly) return {WindowChoice::UnattendedUpgradeOnly, effective};
  // An upgrade declared otherwise has no unattended form to start.
  return {WindowChoice::NoWindow, effective};
}

void FirstStage(RunContext& ctx) {
  auto& s = ctx.session;
  auto& platform = ctx.platform;

  ctx.files.TextEncoding = 0;
  platform.dialogs.InitCommonControls();
  ctx.files.LongPathPrefixes = true;
  ctx.files.KeepTargetPathsShort = true;

  // The return-error file is read by whoever started this run; one left by an
  // earlier run must not answer for it.
  s.TempFolder = WithoutTrailingBackslash(platform.folders.Temp());
  s.WindowsFolder = WithoutTrailingBackslash(platform.folders.Windows());
  s.SystemFolder = WithoutTrailingBackslash(platform.folders.System());
  // The temp folder has to be known first, since the stale file is looked for there.
  RemoveStaleReturnError(ctx);

  // No list is given here; MainInitialisation detects again with OSDIAG when the settings name
  // one.
  DetectOs(ctx.os, platform.system, {});
  RefuseOldSystem(ctx);

  // The system's language, until the settings may name another.
  LoadLanguage(ctx, u"");

  IdentifyEngine(ctx);
  QueryThemeActive(ctx.os, platform.system);
  QueryDepPolicy(ctx.os, platform.system);
  ChooseApplicationTitle(ctx);
  QuietCompatibilityAssistant(ctx);
  // The switch checks below read s.CommandLine, so they come after this call.
  PrepareCommandLine(ctx);

  if (HasSwitch(s.CommandLine, Switch::LangDiag)) WriteLanguageDiagnostic(ctx);

  if (HasSwitch(s.CommandLine, Switch::Question) || HasSwitch(s.CommandLine, Switch::Help)) {
    ShowHelp(ctx);
    // Help ends the run with success before any definition is loaded.
    StopRun(ctx, ExitCode::Success);
  }

  ResetLastLogPointer(ctx);
  // The loader gets a test that matches an OS list against the system just detected.
  LoadDefinition(ctx, [&ctx](std::u16string_view list) { return OsListMatches(ctx.os, list); });
  BuildSectionIndex(ctx);

  // The run mode becomes known here.
  ParseSettings(ctx, SettingsPass::First);

  LoadConfiguredLanguage(ctx);
  SetupFolders(ctx);

  // A case-insensitive containment test, not a prefix test: a temp folder "C:\Temp" with the
  // source in "C:\Temp\pkg" counts, unless the definition came from the command line.
  s.ExeDistribution = !s.DefinitionOnCommandLine && !s.TempFolder.empty() &&
                      ContainsNoCase(s.SourceFolder, s.TempFolder);
  // The startup message shows only in normal runs, and only when it is not blank.
  if (s.RunMode == RunMode::Normal && !TrimSpaces(ctx.settings.MSGONSTARTUP).empty())
    MsgBoxCustom(ctx, ctx.settings.MSGONSTARTUP);
  s.FromCdFlag = FileExists(ctx, std::u16string(WithoutTrailingBackslash(s.SourceFolder)) + u"\\cdflag.dat");
  PrepareAnimation(ctx);
  // Without the splash the sound waits until the prerequisites are met.
  if (ctx.settings.AUDIOPLAY && s.RunMode == RunMode::Normal) {
    if (ctx.settings.SHOWWELCOME)
      PlayPackageAudio(ctx);
    else
      s.AudioState = AudioStates::AfterPrerequisites;
  }

  DisableGhosting(ctx.os, platform.system);
  // The welcome splash fades in and stays a moment; the main initialisation
  // follows it, and it stays until the run has chosen its window or ended.
  std::optional<SplashShowing> splash;
  // The splash shows only in normal runs with SHOWWELCOME; a failure to build it stops the run
  // with WindowFailed.
  if (s.RunMode == RunMode::Normal && ctx.settings.SHOWWELCOME) {
    try {
      splash.emplace(ctx);
    } catch (const std::exception& e) {
      StopForUnexpected(ctx, ExitCode::WindowFailed, WindowFailureText(ErrorNumberOf(e)));
    }
  }
  // The splash, held in the optional, stays up through initialisation and the window choice and
  // hides when FirstStage is left.
  MainInitialisation(ctx);
  try {
    ChooseWindow(ctx);
  } catch (const RunStopped&) {
    throw;
  } catch (const std::exception& e) {
    StopForUnexpected(ctx, ExitCode::WindowFailed, WindowFailureText(ErrorNumberOf(e)));
  }
}

namespace {

// This run's copy of the internet update module: the engine's own, or the
// one that came with the package.
void PrepareUpdateModule(RunContext& ctx) {
  const auto& s = ctx.session;
  const std::u16string module = InFolder(s.TempFolder, u"KVOIU.exe");
  try {
    // The old copy is deleted first, so a stale module does not survive when neither source is
    // present.
    DeleteFileQuietly(ctx, module);
    // Resource 16 wins over the package's file; the return skips the copy.
    if (const auto bytes = ctx.platform.resources.OwnRcData(16)) {
      const ScopedSlot slot(ctx);
      OpenForBinaryOutput(ctx, module, slot.get());
      WriteBytes(ctx, slot.get(), *bytes);
      return;
    }
    const std::u16string packaged = InFolder(s.SourceFolder, u"KVOInternetUpdater.exe");
    if (FileExists(ctx, packaged)) CopyFileApi(ctx, packaged, module, false);
  } catch (const NumberedError&) {
  }
}

// A 64-bit install's checks see the real system folder.
void CheckPrerequisitesAtStart(RunContext& ctx) {
  // Redirection is turned off only for a 64-bit install on 64-bit Windows.
  const bool redirect = ctx.settings.INSTALLAS64BIT && ctx.os.Is64BitOs;
  if (redirect) ctx.platform.system.DisableRedirection();
  try {
    CheckCustomPrerequisites(ctx, 0);
    // Diagnostic mode checks the prerequisites but does not act on failures.
    if (!IsDiagnosticMode(ctx.session.CommandLine)) HandleFailedPrerequisites(ctx);
  } catch (...) {
    if (redirect) ctx.platform.system.RevertRedirection();
    throw;
  }
  if (redirect) ctx.platform.system.RevertRedirection();
}

}  // namespace

void MainInitialisation(RunContext& ctx) {
  try {
    auto& s = ctx.session;
    auto& settings = ctx.settings;
    SetEngineVersionText(ctx);
    // The folder is stored without its trailing backslash from here on.
    s.SourceFolder = WithoutTrailingBackslash(s.SourceFolder);

    // The system, with what the custom prerequisites exclude too.
    if (!settings.OSDIAG.empty()) DetectOs(ctx.os, ctx.platform.system, settings.OSDIAG);
    std::vector<std::u16string> prerequisiteOsLists;
    // Each prerequisite's NoInstallOs list takes part in the admission check.
    for (const auto& record : ctx.records.prerequisites) prerequisiteOsLists.push_back(record.NoInstallOs);
    CheckOsAdmission(ctx, prerequisiteOsLists);

    // For whom, and the folders as that identity finds them.
    DecideInstallMode(ctx);
    // The folders are set up again, now as the decided identity finds them.
    SetupFolders(ctx);
    PrepareUpdateModule(ctx);
    CheckHardwareRequirements(ctx);
    FindProgramFiles(ctx);
    ResolveDefinitionTokens(ctx);

    // Once the rights are known, which decide whose record of parked data
    // may be trusted.
    ReverseLeftOverUpgrade(ctx);
    DetectPreviousVersion(ctx);
    // The admin values decided before this pass stand after it.
    s.IgnoreUpgradeFolderLines =
        settings.EffectiveType == InstallType::ApplicationWithUpgradeSupport && !s.EarlierInstallation;
    const auto allowNonAdmin = settings.ALLOWNONADMIN;
    const auto adminByNonAdmin = settings.ADMINBYNONADMIN;
    const auto treatAdminAsNonAdmin = settings.TREATADMINASNONADMIN;
    ParseSettings(ctx, SettingsPass::Second);
    settings.ALLOWNONADMIN = allowNonAdmin;
    settings.ADMINBYNONADMIN = adminByNonAdmin;
    settings.TREATADMINASNONADMIN = treatAdminAsNonAdmin;
    // KeepLog follows the KEEPLOGFILE value from the second pass.
    s.KeepLog = settings.KEEPLOGFILE;

    // The BypassChecks switch skips the prerequisite checks entirely.
    if (!HasSwitch(s.CommandLine, Switch::BypassChecks)) CheckPrerequisitesAtStart(ctx);
    // After the checks: an Access checker may name the folder.
    if (UsesAccessSupport(ctx)) FindAccessFolder(ctx);
    // Sound held back by FirstStage starts only once the checks have passed.
    if (s.AudioState == AudioStates::AfterPrerequisites) PlayPackageAudio(ctx);

    // Comes last, because the folders depend on the install mode and on the second pass.
    ChooseDefaultFolders(ctx);
  } catch (const RunStopped&) {
    // A deliberate stop passes through; any other error becomes InitialisationFailed carrying its
    // error number.
    throw;
  } catch (const std::exception& e) {
    StopForUnexpected(ctx, ExitCode::InitialisationFailed,
                      u"An unknown error occurred in the initial loading of Setup. The program cannot be installed. "
                      u"Error #" + Decimal(ErrorNumberOf(e)) + u".");
  }
}

void ChooseWindow(RunContext& ctx) {
  auto& s = ctx.session;
  WindowFacts facts;
  facts.declaredType = ctx.settings.DeclaredType;
  facts.effectiveType = ctx.settings.EffectiveType;
  facts.runMode = s.RunMode;
  facts.previousFound = s.EarlierInstallation.has_value();
  facts.diagnostic = IsDiagnosticMode(s.CommandLine);
  const auto& style = ctx.settings.GUITYPE;
  // The comparison is exact and case-sensitive; any other value, empty included, yields NoWindow
  // in a normal run.
  facts.wizardStyle = style == u"WIZARD1" || style == u"WIZARD2" || style == u"WIZARD3";
  const WindowDecision decision = DecideWindow(facts);
  // The resolved type is written back, so the later forms see an upgrade support install that
  // found a previous version as a patch.
  ctx.settings.EffectiveType = decision.effectiveType;

  switch (decision.choice) {
    case WindowChoice::NothingToUpgrade: {
      const std::u16string message = LanguageText(ctx, entry::kNoPreviousInstallation);
      StopWithMessage(ctx, ExitCode::NothingToUpgrade,
                      u"Error: No previous installation could be found to upgrade. This installation is an upgrade "
                      u"for prior versions and no such version could be found.",
                      message);
    }
    case WindowChoice::NoWindow:
      StopRun(ctx, ExitCode::Success);
    case WindowChoice::Diagnostic:
      WriteDiagnosticLog(ctx);
      StopRun(ctx, ExitCode::Success);
    case WindowChoice::PatchForm:
      RunPatchWindow(ctx);
    case WindowChoice::UnattendedPatch:
      RunPatchUnattended(ctx);
    case WindowChoice::Wizard:
      // AFormLoaded is set before the wizard or an unattended form is started.
      s.AFormLoaded = true;
      RunWizardWindow(ctx);
    case WindowChoice::UnattendedUpgrade:
    case WindowChoice::UnattendedUpgradeOnly:
    case WindowChoice::UnattendedInstall:
      s.AFormLoaded = true;
      RunUnattended(ctx);
  }
}

int32_t RunEngine(Platform& platform) {
  // The context lives until EndRun has used it.
  RunContext ctx(platform);
  try {
    FirstStage(ctx);
  } catch (const RunStopped&) {
  } catch (const std::exception& e) {
    try {
      // The RunStopped that this stop throws is caught at once, so control still reaches EndRun.
      StopForUnexpected(ctx, ExitCode::WindowFailed, WindowFailureText(ErrorNumberOf(e)));
    } catch (const RunStopped&) {
    }
  }
  // Reached on every path, so cleanup always runs and the stored ExitCode is returned.
  return EndRun(ctx);
}

}  // namespace kvo
