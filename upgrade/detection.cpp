/*
 * Looks through the registry's uninstall entries for earlier installations of the program before
 * it is installed. It then either stops the run, offers to remove an installation of this very
 * version, or records the installation that an upgrade or patch will build on.
 * DetectPreviousVersion drives it: FindInstalledPrograms runs ScanPass over each hive and view
 * that PassesFor lists, and ReadRecord turns each matching key into an InstalledProgramRecord. All
 * passes append to one vector capped at kMaxInstalledProgramRecords. The records then go through
 * SameVersionRecord, CheckVersions or the patch and upgrade choosers, then CheckChosen, and
 * ReadEarlierInstallation stores the result in ctx.session.EarlierInstallation.
 */
#include "upgrade/detection.h"

#include <algorithm>
#include <optional>

#include "definition/language_text.h"
#include "definition/value_forms.h"
#include "engine/file_install_rules.h"
#include "engine/fs/file_queries.h"
#include "engine/fs/numbered_error.h"
#include "engine/fs/text_files.h"
#include "engine/versions.h"
#include "inspect/user_rights.h"
#include "platform/text.h"
#include "startup/command_line.h"
#include "startup/run_context.h"
#include "startup/run_stop.h"
#include "system/run_program.h"
#include "system/uninstall_data.h"
#include "ui/message_box.h"

namespace kvo {

namespace {

constexpr int kUninstallerResourceId = 5;
constexpr std::u16string_view kParagraph = u"\r\n\r\n";
constexpr int kShowNormal = 1;

std::u16string Trimmed(std::u16string_view text) { return std::u16string(TrimSpaces(text)); }

// Unlike stripping only the ends, this drops every quote anywhere in the text and then trims the
// result: " "C:\P\KVOun.dat" " gives C:\P\KVOun.dat.
std::u16string Unquoted(std::u16string_view text) {
  std::u16string out;
  for (const char16_t c : TrimSpaces(text))
    if (c != u'"') out += c;
  return Trimmed(out);
}

// The text of the first line of `lines` that begins with `key`, before
// "</PROGRAMINFO>".
std::optional<std::u16string> ProgramInfoValue(const std::vector<std::u16string>& lines, std::u16string_view key) {
  for (const auto& line : lines) {
    // The closing tag is tested before the key, so the search never reads past the program-info
    // block, and a key found only after it gives nullopt.
    if (StartsWithNoCase(TrimSpaces(line), u"</PROGRAMINFO>")) break;
    const auto trimmed = TrimSpaces(line);
    // The key is matched as a prefix without regard to case, and the rest is trimmed: "NAME:  Foo
    // " gives Foo.
    if (StartsWithNoCase(trimmed, key)) return Trimmed(trimmed.substr(key.size()));
  }
  return std::nullopt;
}

struct DefinitionFileText {
  std::vector<std::u16string> lines;
  int encoding = codepage::kUtf16Le;
};

// Only a numbered error from the file layer is turned into nullopt, and the detected encoding is
// kept with the lines.
std::optional<DefinitionFileText> ReadDefinitionFile(RunContext& ctx, std::u16string_view path) {
  try {
    const FileContents contents = GetContents(ctx, path, codepage::kDefault);
    DefinitionFileText out;
    out.encoding = contents.codePage;
    out.lines = TextLines(contents.text);
    return out;
  } catch (const NumberedError&) {
    return std::nullopt;
  }
}

// An installation mode as written; 0 for anything else.
int ModeNumber(const std::optional<std::u16string>& value) {
  // Anything that is not a whole number from 0 to 999 gives 0, as does a value WholeNumber cannot
  // read: "102" gives 102, while "1000" and "-1" give 0.
  const auto number = value ? WholeNumber(*value) : std::nullopt;
  return number && *number >= 0 && *number <= 999 && *number == static_cast<int>(*number) ? static_cast<int>(*number)
                                                                                       : 0;
}

// One pass over a hive in a view: the records it adds.
struct Pass {
  RegistryRoot hive;
  RegistryView view;
  bool view64;
  bool impersonating;
};

// The order decides which records come first in the shared vector, and so which survive its cap
// and which ChooseForUpgrade prefers among machine-wide entries. On a 64-bit system the 32-bit
// view is scanned before the 64-bit one, and within a view the machine hive comes before the user
// hives. That makes six passes at most, and three on a 32-bit system.
std::vector<Pass> PassesFor(const RunContext& ctx) {
  std::vector<Pass> passes;
  const auto add = [&](RegistryView view, bool view64) {
    passes.push_back({RegistryRoot::LocalMachine, view, view64, false});
    // The logged-on user's own hive first, then the engine's.
    if (ctx.session.ImpersonationOn) passes.push_back({RegistryRoot::CurrentUser, view, view64, true});
    passes.push_back({RegistryRoot::CurrentUser, view, view64, false});
  };
  if (ctx.os.Is64BitOs) {
    add(RegistryView::Bits32, false);
    add(RegistryView::Bits64, true);
  } else {
    add(RegistryView::Default, false);
  }
  return passes;
}

// Fills a record from its key; nullopt when it is to be dropped.
std::optional<InstalledProgramRecord> ReadRecord(RunContext& ctx, const Pass& pass, std::u16string_view uninstallKey,
                                                 std::u16string_view keyName, bool ownOnly) {
  const Registry& registry = ctx.platform.registry;
  const std::u16string key = std::u16string(uninstallKey) + u"\\" + std::u16string(keyName);
  // Reads one string value of this key, trimmed; a missing value reads as empty.
  const auto text = [&](std::u16string_view name) {
    return Trimmed(registry.GetString(pass.hive, key, name, pass.view).value_or(u""));
  };
  InstalledProgramRecord r;
  r.view64 = pass.view64;
  r.hive = pass.hive;
  r.underImpersonation = pass.impersonating;
  r.keyName = keyName;
  r.displayName = text(u"DisplayName");
  r.displayVersion = text(u"DisplayVersion");
  r.uninstallString = text(u"UninstallString");
  r.quietUninstallString = text(u"QuietUninstallString");
  r.installFolder = WithoutTrailingBackslash(Unquoted(text(u"InstallLocation")));
  Registry::Value mode;
  // The mode is taken from the registry only when the value reads with status 0 and is a DWORD.
  // Otherwise it keeps its default, and when that is 0 the definition file may supply it below.
  if (registry.ReadValue(pass.hive, key, u"KVOSetupInstallMode", pass.view, mode) == 0 &&
      mode.type == Registry::kDword)
    r.installMode = static_cast<int>(mode.number);
  r.loggedOnUser = text(u"KVOSetupInstallLOUser");
  r.installUser = text(u"KVOSetupInstallUser");

  r.madeByThisEngine = IsOwnUninstallString(r.uninstallString);
  // With ownOnly set, entries written by other installers are dropped at once.
  if (!r.madeByThisEngine && ownOnly) return std::nullopt;
  if (r.madeByThisEngine) {
    const UninstallCommand command = SplitUninstallString(r.uninstallString);
    r.uninstaller = command.uninstaller;
    r.uninstallDefinitionFile = command.definitionFile;
    // An own entry is dropped when its uninstall string names no definition file or that file no
    // longer exists.
    if (r.uninstallDefinitionFile.empty() || !FileExists(ctx, r.uninstallDefinitionFile)) return std::nullopt;
    // The registry's values win, and the file's PROGRAMINFO lines only fill those left empty or 0.
    // A file that cannot be read keeps the record with what the registry gave.
    if (const auto file = ReadDefinitionFile(ctx, r.uninstallDefinitionFile)) {
      r.textEncoding = file->encoding;
      if (r.installMode == 0) r.installMode = ModeNumber(ProgramInfoValue(file->lines, u"USEDINSTALLMODE:"));
      if (r.loggedOnUser.empty())
        r.loggedOnUser = ProgramInfoValue(file->lines, u"LOGGEDON_USER_ACCOUNT:").value_or(u"");
      if (r.installUser.empty()) r.installUser = ProgramInfoValue(file->lines, u"INSTALLED_UNDER_USER:").value_or(u"");
    }
    // An own record without InstallLocation takes the definition file's folder.
    if (r.installFolder.empty()) r.installFolder = SplitAtLastBackslash(r.uninstallDefinitionFile).folder;
  } else if (r.installFolder.empty()) {
    const size_t exe = FindNoCase(r.uninstallString, u".exe");
    if (exe != std::u16string::npos)
      r.installFolder = SplitAtLastBackslash(Unquoted(r.uninstallString.substr(0, exe))).folder;
  }
  // Every kept record has an install folder that exists, so an entry pointing at a removed folder
  // is left out.
  if (r.installFolder.empty() || !FolderExists(ctx, r.installFolder)) return std::nullopt;
  return r;
}

void ScanPass(RunContext& ctx, const Pass& pass, std::u16string_view name, bool keyName, bool ownOnly,
              std::vector<InstalledProgramRecord>& records) {
  // The scope is held until the pass ends, so every read in an impersonating pass is done as the
  // logged-on user.
  std::optional<ImpersonationScope> as;
  if (pass.impersonating) as.emplace(ctx);
  const Registry& registry = ctx.platform.registry;
  const std::u16string_view uninstallKey = WithoutTrailingBackslash(kUninstallKey);
  const std::u16string wanted = Trimmed(name);
  std::vector<std::u16string> candidates;
  // By key name, the one subkey is looked up directly and taken only when it has a DisplayName. By
  // display name, every subkey is listed and filtered below.
  if (keyName) {
    const std::u16string key = std::u16string(uninstallKey) + u"\\" + wanted;
    if (!registry.GetString(pass.hive, key, u"DisplayName", pass.view).value_or(u"").empty())
      candidates.push_back(wanted);
  } else {
    candidates = registry.SubkeyNames(pass.hive, uninstallKey, pass.view);
  }
  for (const auto& candidate : candidates) {
    // The cap counts the records of earlier passes too, since all passes share the vector. Once it
    // is reached, this pass and every later one add nothing.
    if (records.size() >= kMaxInstalledProgramRecords) return;
    const std::u16string key = std::u16string(uninstallKey) + u"\\" + candidate;
    const std::u16string display = registry.GetString(pass.hive, key, u"DisplayName", pass.view).value_or(u"");
    // The prefix test applies only to the display-name search, so searching "Foo" also finds "Foo
    // 2.0" and "Foobar".
    if (!keyName && !StartsWithNoCase(display, wanted)) continue;
    // A patch's own entry.
    if (ContainsNoCase(display, u"- UPDATE: ")) continue;
    // An entry without an uninstall string is skipped before its record is read.
    if (TrimSpaces(registry.GetString(pass.hive, key, u"UninstallString", pass.view).value_or(u"")).empty()) continue;
    if (auto record = ReadRecord(ctx, pass, uninstallKey, candidate, ownOnly)) records.push_back(std::move(*record));
  }
}

bool NonAdminInstall(const RunContext& ctx) { return ctx.settings.ALLOWNONADMIN == 1 && !ctx.session.IsAdmin; }

// The facts that BelongsToUser compares a record with, taken from this run's session.
OwnershipFacts OwnershipOf(const RunContext& ctx) {
  const auto& s = ctx.session;
  return {NonAdminInstall(ctx), static_cast<int>(s.InstallMode), s.LoggedOnUser, s.ProcessUser};
}

bool VersionChecksOff(const RunContext& ctx) {
  const auto& commandLine = ctx.session.CommandLine;
  // Either switch is found anywhere in the command line, without regard to case.
  return ctx.settings.ALLOWMULTIPLEVERSIONS || ContainsNoCase(commandLine, u"/BYPASSCHECKS") ||
         ContainsNoCase(commandLine, u"/NOVERSBLOCK");
}

// A record of the current user's hive first.
const InstalledProgramRecord* SameVersionRecord(const std::vector<InstalledProgramRecord>& records,
                                                const RunContext& ctx) {
  const auto& name = ctx.settings.NAME;
  const auto& version = ctx.settings.VERSION;
  // A current-user record is taken without an ownership check, while a machine-wide one needs
  // BelongsToUser. The returned pointer points into `records` and is valid only as long as that
  // vector lives.
  for (const auto& r : records)
    if (r.hive == RegistryRoot::CurrentUser && IsSameVersion(r, name, version)) return &r;
  const OwnershipFacts facts = OwnershipOf(ctx);
  for (const auto& r : records)
    if (IsSameVersion(r, name, version) && BelongsToUser(r, facts)) return &r;
  return nullptr;
}

std::u16string Described(const InstalledProgramRecord& r) {
  // The version is added in brackets unless the name already holds it: "Foo" with 2.0 gives "Foo
  // [2.0]", and "Foo 2.0" with 2.0 stays "Foo 2.0".
  if (r.displayVersion.empty() || ContainsNoCase(r.displayName, r.displayVersion)) return r.displayName;
  return r.displayName + u" [" + r.displayVersion + u"]";
}

[[noreturn]] void StopForOtherVersion(RunContext& ctx, int entry, const InstalledProgramRecord& r) {
  StopWithMessage(ctx, ExitCode::OtherVersionInstalled, u"Another version of the software is already installed.",
                  LanguageText(ctx, entry, Described(r)));
}

void CheckVersions(RunContext& ctx, const std::vector<InstalledProgramRecord>& records, bool upgradeKind,
                   bool chosen) {
  const OwnershipFacts facts = OwnershipOf(ctx);
  std::u16string version = ctx.settings.VERSION;
  for (const auto& r : records) {
    // Only records that belong to this user and carry both versions are compared, and the first
    // newer one ends the run with language entry 98.
    if (!BelongsToUser(r, facts) || r.displayVersion.empty() || version.empty()) continue;
    std::u16string found = r.displayVersion;
    std::u16string ours = version;
    if (CompareVersions(found, ours) == VersionOrder::Newer) StopForOtherVersion(ctx, 98, r);
  }
  // An application is blocked only by a newer version; an upgrade by any
  // version that it does not upgrade.
  if (!upgradeKind || chosen) return;
  // Any installation of this user's then ends the run with entry 99.
  for (const auto& r : records)
    if (BelongsToUser(r, facts)) StopForOtherVersion(ctx, 99, r);
}

// Writes the uninstaller back from the engine's own copy.
bool RepairUninstaller(RunContext& ctx, std::u16string_view path) {
  if (path.empty()) return false;
  // An existing file is accepted as it is, without checking its contents.
  if (FileExists(ctx, path)) return true;
  // Only the engine's embedded copy can be written back, so without it there is nothing to repair
  // from.
  const auto bytes = ctx.platform.resources.OwnRcData(kUninstallerResourceId);
  if (!bytes || bytes->empty()) return false;
  try {
    const ScopedSlot slot(ctx);
    OpenForBinaryOutput(ctx, path, slot.get());
    WriteBytes(ctx, slot.get(), *bytes);
  } catch (const NumberedError&) {
    return false;
  }
  // Success is judged by the file being there afterwards, not only by the write raising no error.
  return FileExists(ctx, path);
}

[[noreturn]] void StopAlreadyInstalled(RunContext& ctx, std::u16string_view text) {
  StopWithMessage(ctx, ExitCode::AlreadyInstalled, text, text);
}

// The user chose to remove the installed copy of this very version; returns
// once its uninstaller has finished.
void UninstallSameVersion(RunContext& ctx, const InstalledProgramRecord& r) {
  // Without a usable uninstaller the user is told why, unless the run is silent, and then the run
  // stops.
  if (!RepairUninstaller(ctx, r.uninstaller)) {
    if (ctx.session.RunMode != RunMode::Silent) {
      MsgBoxOptions options;
      options.title = u"Error";
      MsgBoxCustom(ctx,
                   u"Error: The uninstaller could not be found and could not be repaired. If you have any security "
                   u"software running, you may wish to try temporarily disabling it and trying again in case it is "
                   u"wrongly interferring.",
                   options);
    }
    StopRun(ctx, ExitCode::AlreadyInstalled);
  }
  if (!FileExists(ctx, r.uninstallDefinitionFile))
    StopAlreadyInstalled(ctx, u"Error: The uninstaller definition file could not be found.");

  RunOutcome outcome;
  if (r.underImpersonation) {
    // Found in the standard user's own hive: its uninstaller lies where he
    // can write, so it runs as him, never elevated.
    outcome = RunAsLoggedOnUser(ctx, ctx.session.LoggedOnUserToken.get(), r.uninstallString, {}, false, true);
  } else {
    RunOptions options;
    options.method = StartMethod::Shell;
    options.wait = true;
    options.showCommand = kShowNormal;
    // Elevation is asked for unless this is a non-administrator install and the entry is
    // machine-wide.
    options.elevate = !(NonAdminInstall(ctx) && r.hive == RegistryRoot::LocalMachine);
    outcome = RunProgram(ctx, r.uninstallString, options);
  }
  // Exit code 2 is the uninstaller's Incomplete. Any other code that was returned goes on to the
  // wait.
  if (!outcome.started || outcome.exitCode == 2u)
    StopAlreadyInstalled(ctx, u"Error: The uninstall could not be started or at least partially failed.");
  // The larger the definition file, the longer the wait: a 12,000-byte file gives 275 seconds.
  const int limit = SameVersionUninstallSeconds(GetFileSize(ctx, r.uninstallDefinitionFile));
  // The uninstaller holds this mutex until its clean-up helper is done as well, so the wait also
  // covers the removal of its own files. A mutex still held after the limit stops the run.
  if (WaitWhileMutexExists(ctx, kUninstallMutex, limit) != 0)
    StopAlreadyInstalled(ctx, u"Error: The uninstall seems to be taking a long time and may have crashed.");
}

// Asks whether to remove the same version first; returns when it was removed.
void OfferToUninstall(RunContext& ctx, const InstalledProgramRecord& r, bool askedBefore) {
  const std::u16string installed = LanguageText(ctx, 68);
  // Only this engine's installation, with both its uninstaller and its definition file known, can
  // be removed from here.
  const bool removable = r.madeByThisEngine && !r.uninstaller.empty() && !r.uninstallDefinitionFile.empty();
  // Unattended runs ask nothing; nor does a second round, so that an
  // uninstaller that leaves its entry behind cannot make the run go round.
  if (ctx.session.RunMode != RunMode::Normal || !removable || askedBefore)
    StopWithMessage(ctx, ExitCode::AlreadyInstalled, u"This appears to already have been installed on your computer.",
                    installed);
  MsgBoxOptions options;
  options.buttonsToShow = buttons::kYesNo;
  // The question is entry 68, a blank line, then entry 96 with the installed name.
  const int choice =
      MsgBoxCustom(ctx, installed + std::u16string(kParagraph) + LanguageText(ctx, 96, r.displayName), options);
  // Any answer but Yes stops the run with nothing removed.
  if (choice != answer::kYes) StopRun(ctx, ExitCode::AlreadyInstalled);
  UninstallSameVersion(ctx, r);
}

// Steps 6 to 9 for the installation chosen; nullopt when it is ignored.
std::optional<InstalledProgramRecord> CheckChosen(RunContext& ctx, std::optional<InstalledProgramRecord> chosen) {
  const auto& s = ctx.session;
  // A run without administrator rights that chose a machine-wide installation stops, unless it is
  // in diagnostic mode. The one exception is an own installation that belongs to another user,
  // which is set aside instead.
  if (chosen && !s.IsAdmin && chosen->hive == RegistryRoot::LocalMachine) {
    // Another program's installation is never known to be someone else's.
    if (!chosen->madeByThisEngine || BelongsToUser(*chosen, OwnershipOf(ctx))) {
      if (!IsDiagnosticMode(s.CommandLine))
        StopWithMessage(ctx, ExitCode::AdministratorRequired, u"Administrator account required to install this.",
                        LanguageText(ctx, entry::kAdministratorRequired));
    } else {
      chosen.reset();
    }
  }
  // This check comes after the rights check, so a foreign machine-wide installation still demands
  // administrator rights before it is dropped. Only this engine's installations go on.
  if (chosen && !chosen->madeByThisEngine) chosen.reset();
  return chosen;
}

// An administrator standing in for a standard user cannot see that user's
// own installations without acting as him.
void RefuseBlindElevation(RunContext& ctx) {
  const auto& s = ctx.session;
  // All five must hold: administrator rights, non-administrator installs allowed, a process user
  // other than the logged-on one, a logged-on user who is a standard user, and no impersonation in
  // force.
  if (s.IsAdmin && ctx.settings.ALLOWNONADMIN == 1 && !EqualsNoCase(s.LoggedOnUser, s.ProcessUser) &&
      s.LoggedOnUserPrivilege == AccountPrivilege::Standard && !s.ImpersonationOn)
    StopWithMessage(ctx, ExitCode::ElevatedFromOtherAccount,
                    u"Cannot run as Administrator from non-admin account - simply re-run as a non-admin.",
                    LanguageText(ctx, entry::kRerunWithoutElevation));
}

FoundInstallation ReadEarlierInstallation(RunContext& ctx, const InstalledProgramRecord& r,
                                          std::u16string upgradeProgram) {
  FoundInstallation found{r, std::move(upgradeProgram), {}, false, {}};
  const auto file = ReadDefinitionFile(ctx, r.uninstallDefinitionFile);
  if (file) {
    found.name = ProgramInfoValue(file->lines, u"NAME:").value_or(u"");
    // Only the exact text "1" after trimming sets this; "01" or "yes" do not.
    found.removeProgramFolder = ProgramInfoValue(file->lines, u"REMPROGFOLDER:").value_or(u"") == u"1";
    found.accessOfficeFirstRunAdded = ProgramInfoValue(file->lines, u"ACCESSOFFICEFIRSTRUNADDED:").value_or(u"");
  }
  // An unreadable file, or one without NAME, stops the run, since the upgrade or patch has no old
  // installation to go on.
  if (!file || found.name.empty())
    StopWithMessage(ctx, ExitCode::OldUninstallDataUnusable,
                    u"The OLD version's uninstall information could not be accessed.",
                    u"Error: The OLD version's uninstall information could not be accessed.  The patch or upgrade has "
                    u"failed.  You may wish to try backing up all your important data relating to this program and "
                    u"then try removing the old version manually. Then re-run this setup program.");
  // The old version's uninstaller must exist or be written back from the engine's copy; otherwise
  // the run stops.
  if (!RepairUninstaller(ctx, r.uninstaller)) {
    const std::u16string text =
        r.displayName +
        u" was found to upgrade or patch, however the uninstaller for that version could not be found and an "
        u"attempted uninstaller replacement failed. If you have any security software running, you may wish to try "
        u"temporarily disabling it and trying again in case it is wrongly interferring. This install cannot proceed.";
    StopWithMessage(ctx, ExitCode::OldUninstallDataUnusable, text, text);
  }
  return found;
}

struct Chosen {
  std::optional<InstalledProgramRecord> record;
  std::u16string upgradeProgram;
};

Chosen ChooseForPatch(RunContext& ctx, std::vector<InstalledProgramRecord>& records) {
  for (const auto& entry : ctx.settings.Targets) {
    // Each target is looked up by key name among this engine's entries only, and gathering stops
    // once more than four records are found.
    FindInstalledPrograms(ctx, entry.name, true, true, records);
    if (records.size() > 4) break;
  }
  Chosen chosen;
  // A current-user record is preferred to a machine-wide one, and within a hive the first one
  // found wins.
  for (const RegistryRoot hive : {RegistryRoot::CurrentUser, RegistryRoot::LocalMachine}) {
    const auto it = std::find_if(records.begin(), records.end(), [&](const auto& r) { return r.hive == hive; });
    if (it != records.end()) {
      chosen.record = *it;
      break;
    }
  }
  // A patch that found a current-user installation needs this run to be a non-administrator
  // install. When ALLOWNONADMIN is 1, this run must therefore be an administrator's, and it is
  // told to rerun without elevation. Otherwise the patch allows no such installs and says so.
  if (chosen.record && chosen.record->hive == RegistryRoot::CurrentUser && !NonAdminInstall(ctx)) {
    constexpr std::u16string_view kNotForAdministrators =
        u"Error: This update patch detected a version that was installed without administrator credentials (a "
        u"nonadmin installing as themselves) but yet this update patch was created to not allow for the same. This "
        u"version cannot be patched by this update.";
    if (ctx.settings.ALLOWNONADMIN == 1)
      StopWithMessage(ctx, ExitCode::ElevatedFromOtherAccount,
                      u"Cannot run as Administrator from your account - simply re-run as a non-admin.",
                      LanguageText(ctx, entry::kRerunWithoutElevation));
    StopWithMessage(ctx, ExitCode::ElevatedFromOtherAccount, kNotForAdministrators, kNotForAdministrators);
  }
  return chosen;
}

Chosen ChooseForUpgrade(RunContext& ctx, const std::vector<InstalledProgramRecord>& records) {
  Chosen chosen;
  for (const auto& entry : ctx.settings.Targets) {
    for (const auto& r : records) {
      // A target matches the display name alone, or the name and version joined by a space: target
      // "Foo 1.0" matches a record named Foo with version 1.0.
      const bool named = EqualsNoCase(r.displayName, entry.name) ||
                         EqualsNoCase(r.displayName + u" " + r.displayVersion, entry.name);
      if (!named) continue;
      // The first current-user match is returned at once; otherwise the first match found is kept.
      if (r.hive == RegistryRoot::CurrentUser) return {r, entry.programPath};
      if (!chosen.record) chosen = {r, entry.programPath};
    }
  }
  return chosen;
}

}  // namespace

UninstallCommand SplitUninstallString(std::u16string_view text) {
  const std::u16string_view trimmed = TrimSpaces(text);
  UninstallCommand command;
  // In the quoted form, the quoted program must end in .exe, or nothing is set. Everything after
  // the closing quote, with all quotes removed, is the definition file.
  if (trimmed.starts_with(u'"')) {
    const size_t close = trimmed.find(u'"', 1);
    if (close == std::u16string_view::npos) return command;
    const std::u16string_view program = trimmed.substr(1, close - 1);
    if (!EndsWithNoCase(TrimSpaces(program), u".exe")) return command;
    command.uninstaller = Trimmed(program);
    command.definitionFile = Unquoted(trimmed.substr(close + 1));
    return command;
  }
  // Unquoted: the first ".exe" that ends a name.
  for (size_t at = FindNoCase(trimmed, u".exe"); at != std::u16string_view::npos;
       at = FindNoCase(trimmed, u".exe", at + 1)) {
    const size_t end = at + 4;
    if (end < trimmed.size() && trimmed[end] != u' ' && trimmed[end] != u'"') continue;
    command.uninstaller = Trimmed(trimmed.substr(0, end));
    command.definitionFile = Unquoted(trimmed.substr(end));
    break;
  }
  return command;
}

bool BelongsToUser(const InstalledProgramRecord& r, const OwnershipFacts& f) {
  // A record belongs to the user when this run is not a non-administrator install, when the record
  // sits in the current user's hive, or when its mode is 3.
  if (!f.nonAdminInstall || r.hive == RegistryRoot::CurrentUser || r.installMode == 3) return true;
  // An own machine-wide record of mode 1 belongs to the user who was logged on when it was made,
  // compared without regard to case.
  if (r.madeByThisEngine && r.hive == RegistryRoot::LocalMachine && r.installMode == 1 &&
      EqualsNoCase(r.loggedOnUser, f.loggedOnUser))
    return true;
  // Otherwise, only a run of mode 102 owns records of mode 2 or 100 made by the same installing
  // account.
  return f.installMode == 102 && (r.installMode == 2 || r.installMode == 100) &&
         EqualsNoCase(r.installUser, f.installUser);
}

bool IsSameVersion(const InstalledProgramRecord& r, std::u16string_view name, std::u16string_view version) {
  const std::u16string nameAndVersion = std::u16string(name) + u" " + std::u16string(version);
  // Either the display name holds the name and version joined by a space, or both match
  // separately, all without regard to case. So "Foo 2.0" alone, and "Foo" with version 2.0, both
  // match name Foo, version 2.0.
  return EqualsNoCase(r.displayName, nameAndVersion) ||
         (EqualsNoCase(r.displayName, name) && EqualsNoCase(r.displayVersion, version));
}

int SameVersionUninstallSeconds(int64_t size) {
  // A negative size gets 315 seconds, the same as a file between 35,000 and 70,000 bytes.
  if (size < 0) return 315;
  if (size <= 7000) return 240;
  if (size <= 10000) return 255;
  if (size <= 15000) return 275;
  // Bounds up to 35,000 are inclusive and those above are exclusive: 35,000 bytes give 300
  // seconds, and 70,000 give 335.
  if (size <= 35000) return 300;
  if (size < 70000) return 315;
  if (size < 100000) return 335;
  if (size < 150000) return 360;
  if (size < 300000) return 410;
  return 500;
}

void FindInstalledPrograms(RunContext& ctx, std::u16string_view name, bool keyName, bool ownOnly,
                           std::vector<InstalledProgramRecord>& records) {
  // A blank name would match every entry in the display-name search, so nothing is searched.
  if (TrimSpaces(name).empty()) return;
  // Every pass appends to the same vector, so records already in it count toward the cap.
  for (const Pass& pass : PassesFor(ctx)) ScanPass(ctx, pass, name, keyName, ownOnly, records);
}

void DetectPreviousVersion(RunContext& ctx) {
  const InstallType kind = ctx.settings.EffectiveType;
  const bool upgradeKind = kind == InstallType::ApplicationWithUpgradeSupport || kind == InstallType::UpgradeOnly;
  // The first round runs with askedBefore false and every later one with true. The same version is
  // therefore offered for removal once, and finding it a second time stops the run.
  for (bool askedBefore = false;; askedBefore = true) {
    // Cleared at each round, so a choice from an earlier round never survives.
    ctx.session.EarlierInstallation.reset();
    std::vector<InstalledProgramRecord> records;
    Chosen chosen;
    const InstalledProgramRecord* same = nullptr;
    // A patch skips the same-version and version checks and looks only at its targets' key names.
    if (kind == InstallType::Patch) {
      chosen = ChooseForPatch(ctx, records);
    } else {
      const std::u16string name = Trimmed(ctx.settings.NAME);
      FindInstalledPrograms(ctx, name, false, false, records);
      if (upgradeKind) {
        // Targets whose names start with NAME are already covered by the NAME prefix search, so
        // only the others are searched again.
        for (const auto& entry : ctx.settings.Targets)
          if (!StartsWithNoCase(Trimmed(entry.name), name))
            FindInstalledPrograms(ctx, entry.name, false, false, records);
      }
      same = SameVersionRecord(records, ctx);
      if (upgradeKind) chosen = ChooseForUpgrade(ctx, records);
      // Version checks are left out when this very version is installed, since the offer to remove
      // it handles that case.
      if (!same && !VersionChecksOff(ctx)) CheckVersions(ctx, records, upgradeKind, chosen.record.has_value());
    }
    if (same) {
      OfferToUninstall(ctx, *same, askedBefore);
      // OfferToUninstall returns only after the removal, and the search then starts over on fresh
      // records.
      continue;  // removed: look again
    }
    chosen.record = CheckChosen(ctx, std::move(chosen.record));
    // An application keeps no earlier installation.
    if (kind == InstallType::Application) return;
    if (!chosen.record) {
      // With nothing to build on, the run may still be refused when an administrator acts for a
      // standard user without impersonation.
      RefuseBlindElevation(ctx);
      return;
    }
    ctx.session.EarlierInstallation =
        ReadEarlierInstallation(ctx, *chosen.record, std::move(chosen.upgradeProgram));
    return;
  }
}

}  // namespace kvo
