/*
 * Decides whether the install may run under the current account, in which mode and scope, and
 * where it goes by default. DecideInstallMode comes first: it normalises the administrator
 * settings, queries the users, and applies the ADMINBYNONADMIN rules, which may stop the run or
 * rewrite the setting. From this it sets IsAdmin, InstallMode and InstallScope.
 * ChooseDefaultFolders then picks the base folder from those results, adjusts shortcut scope and
 * the registry root, and builds the default install folder, which a "/D=" switch may replace.
 * CheckNonAdminInstall tests whether a standard user can write every target.
 */
#include "startup/install_mode.h"

#include "definition/folder_setup.h"
#include "definition/language_text.h"
#include "definition/link_scope.h"
#include "engine/fs/file_queries.h"
#include "engine/fs/folders.h"
#include "inspect/user_rights.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "startup/command_line.h"
#include "startup/run_context.h"
#include "startup/run_stop.h"
#include "system/registry_processing.h"
#include "ui/message_box.h"

namespace kvo {

namespace {

constexpr std::u16string_view kBypassConflict =
    u"KVOSET.DAT ERROR: You cannot use the BYPASSADMINCHECK:1 setting if you also use the ALLOWNONADMIN:1 setting.  "
    u"If you want to allow a non-admin to install, just use the ALLOWNONADMIN:1 setting and remove the "
    u"BYPASSADMINCHECK:1 setting.";
constexpr std::u16string_view kAdministratorRequired = u"Administrator account required to install this.";
// Last resort for the base when neither the chosen base nor the source folder is known.
constexpr std::u16string_view kFallbackBase = u"C:\\Program Files";

// "/D=" texts that the engine cannot install into.
constexpr std::u16string_view kSwitchFolderExample =
    u" Give the full path of a folder, such as /D=\"C:\\Tools\\Editor\". Setup aborted.";
constexpr std::u16string_view kSwitchFolderEmpty = u"Setup Error: The /D= switch on the command line names no folder.";
constexpr std::u16string_view kSwitchFolderUnclosed =
    u"Setup Error: The folder after /D= on the command line has no closing quote.";
constexpr std::u16string_view kSwitchFolderRelative =
    u"Setup Error: The folder after /D= on the command line is not a full path: ";

bool IsDriveLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// Accepts "C:", "C:\..." or "C:/...", and UNC paths "\\server..." whose third character is not
// another backslash. "C:tools" and "tools" are refused.
bool IsFullFolderArgument(std::u16string_view path) {
  if (path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == u':')
    return path.size() == 2 || path[2] == u'\\' || path[2] == u'/';
  return path.size() > 2 && path.starts_with(u"\\\\") && path[2] != u'\\';
}

[[noreturn]] void StopAdministratorRequired(RunContext& ctx) {
  StopWithMessage(ctx, ExitCode::AdministratorRequired, kAdministratorRequired,
                  LanguageText(ctx, entry::kAdministratorRequired));
}

// Values outside the defined ones act as the default, so that a slip in the
// definition cannot let a standard user through.
void NormaliseAdminSettings(RunContext& ctx) {
  auto& settings = ctx.settings;
  // Warnings are appended to DeferredLogLines rather than written at once.
  const auto note = [&ctx](std::u16string_view key, int16_t value, int16_t fallback) {
    ctx.session.DeferredLogLines.push_back(u"WARNING: " + std::u16string(key) + u":" + Decimal(value) +
                                           u" is not a value of the setting; " + std::u16string(key) + u":" +
                                           Decimal(fallback) + u" is used.");
  };
  if (settings.ALLOWNONADMIN != 0 && settings.ALLOWNONADMIN != 1) {
    note(u"ALLOWNONADMIN", settings.ALLOWNONADMIN, 0);
    settings.ALLOWNONADMIN = 0;
  }
  // The accepted range is 0 to 3, the numbers DecideInstallMode may later cast to InstallMode.
  if (settings.ADMINBYNONADMIN < 0 || settings.ADMINBYNONADMIN > 3) {
    note(u"ADMINBYNONADMIN", settings.ADMINBYNONADMIN, 1);
    settings.ADMINBYNONADMIN = 1;
  }
}

// The administrator test and the logged-on user with his privilege.
void QueryUsers(RunContext& ctx) {
  auto& s = ctx.session;
  // Reset first so every early return leaves the privilege Unknown. On a non-NT system IsAdmin is
  // always false.
  s.LoggedOnUserPrivilege = AccountPrivilege::Unknown;
  s.IsAdmin = ctx.os.IsNt && IsProcessAdmin(ctx);
  if (!ctx.os.IsNt) return;
  // Before major version 5, or when the logged-on user cannot be found, the privilege stays
  // Unknown.
  if (ctx.os.MajorVersion < 5 || !GetLoggedOnUser(ctx)) return;
  if (!s.LoggedOnUser.empty()) {
    s.LoggedOnUserPrivilege = GetAccountPrivilege(ctx);
  } else if (IsVersion(ctx.os, 5, 0) && s.IsAdmin) {
    s.LoggedOnUserPrivilege = AccountPrivilege::Standard;
  }
}

// ADMINBYNONADMIN 1: work in the standard user's profile while impersonating
// him, when his token can be found; otherwise the backup choice.
void UseStandardUsersProfile(RunContext& ctx, bool diagnostic) {
  auto& s = ctx.session;
  auto& settings = ctx.settings;
  // With no process list nothing is searched, and the backup setting is applied below.
  if (const auto processes = ctx.platform.accounts.Processes()) {
    switch (FindShellToken(ctx, *processes)) {
      case ShellTokenResult::RevertFailed:
        // In diagnostic mode the failure is passed over and the backup setting applies.
        if (!diagnostic) {
          const std::u16string text =
              u"ERROR: An unexpected error occurred trying to run install as an Administrator under your Non-Admin "
              u"(i.e. Standard) account.  Please re-run Setup from within an actual Administrator account.  (Revert "
              u"error: " +
              Decimal(ctx.platform.accounts.LastError()) + u")";
          StopWithMessage(ctx, ExitCode::AdministratorRequired,
                          u"Administrator account required to install this. (Revert error under non-admin account)",
                          text);
        }
        break;
      case ShellTokenResult::Found:
        // A found token alone is not enough: impersonation also needs a writable profile and a
        // known user temp folder.
        s.ImpersonationOn = s.ProfileWritable && !s.UserTempFolder.empty();
        break;
      case ShellTokenResult::NoneFound:
        break;
    }
  }
  // Example: ADMINBYNONADMIN 1 with backup 2 becomes 2 when no usable token was found.
  // AdminByNonAdminChecks then runs the checks for 2 on it.
  if (!s.ImpersonationOn) settings.ADMINBYNONADMIN = settings.ADMINBYNONADMINBACKUP;
}

void AdminByNonAdminChecks(RunContext& ctx, int16_t allowNonAdminAsRead, bool diagnostic) {
  auto& s = ctx.session;
  auto& settings = ctx.settings;
  // Elevation is judged once. The blocks below run in order on the setting as it changes, so a 1
  // rewritten to 2 or to its backup value is checked again by the later blocks.
  const bool elevated = ElevatedFromStandardUser(s);
  if (settings.ADMINBYNONADMIN == 1) {
    if (!s.IsAdmin) {
      if (!diagnostic) StopAdministratorRequired(ctx);
    } else if (elevated) {
      UseStandardUsersProfile(ctx, diagnostic);
    } else {
      // When not elevated from a standard user, 1 becomes 2, so the block for 2 below checks it.
      settings.ADMINBYNONADMIN = 2;
    }
  }
  if (settings.ADMINBYNONADMIN == 3) {
    if (!s.IsAdmin) {
      if (!diagnostic) StopAdministratorRequired(ctx);
    } else if (elevated) {
      // AdjustLinks later moves shortcuts to all users when this flag is set.
      s.AllUsersLinksForced = true;
    }
  }
  if (settings.ADMINBYNONADMIN == 2 || settings.ADMINBYNONADMIN == 0) {
    if (!s.IsAdmin) {
      if (!diagnostic) StopAdministratorRequired(ctx);
    } else if (settings.ADMINBYNONADMIN == 0 && elevated && !diagnostic) {
      // allowNonAdminAsRead holds the setting before DecideInstallMode could clear it. A
      // definition that allowed standard users tells the user to re-run without elevation;
      // otherwise the next stop asks for an administrator account.
      if (allowNonAdminAsRead == 1)
        StopWithMessage(ctx, ExitCode::ElevatedFromOtherAccount,
                        u"Cannot run as Administrator from non-admin account - simply re-run as a non-admin.",
                        LanguageText(ctx, entry::kRerunWithoutElevation));
      StopWithMessage(ctx, ExitCode::AdministratorRequired,
                      u"Cannot run as Administrator from non-admin account - you must run it directly from "
                      u"Administrator account.",
                      LanguageText(ctx, entry::kRunFromAdministratorAccount));
    }
  }
}

void DecideTreatAdminAsNonAdmin(RunContext& ctx) {
  auto& s = ctx.session;
  auto& settings = ctx.settings;
  s.UacState = GetUacState(ctx);
  s.TreatingAdminAsNonAdmin = false;
  // Applies only above major version 5, to an administrator, with ALLOWNONADMIN 1 and one of the
  // three listed UAC states.
  if (settings.ALLOWNONADMIN == 1 && settings.TREATADMINASNONADMIN && ctx.os.MajorVersion > 5 && s.IsAdmin &&
      (s.UacState == UacState::LuaOnStandard || s.UacState == UacState::LuaOnShellSilent ||
       s.UacState == UacState::NoPolicyStandard)) {
    s.TreatingAdminAsNonAdmin = true;
    // IsAdmin is cleared, so DecideInstallMode picks a non-admin mode and ChooseDefaultFolders a
    // non-admin base.
    s.IsAdmin = false;
    return;
  }
  // Cleared so that later readers see the setting off whenever it did not apply.
  settings.TREATADMINASNONADMIN = false;
}

void AdjustLinks(RunContext& ctx) {
  auto& s = ctx.session;
  if (s.AllUsersLinksForced) {
    ChangeLinkScope(ctx, LinkScopeChange::ToAllUsers);
    // Forced all-users shortcuts leave no choice, so the option is hidden.
    ctx.settings.SHOWLINKCHANGEOPTION = false;
  } else if (s.InstallScope == InstallScopes::AllUsers) {
    // If both switches are given, /ALLUSERS is applied last and wins.
    if (HasSwitch(s.CommandLine, Switch::CurrentUser)) ChangeLinkScope(ctx, LinkScopeChange::ToCurrentUser);
    if (HasSwitch(s.CommandLine, Switch::AllUsers)) ChangeLinkScope(ctx, LinkScopeChange::ToAllUsers);
  }
  // Only an all-users install offers the shortcut scope choice.
  if (s.InstallScope == InstallScopes::AllUsers && ctx.settings.SHOWLINKCHANGEOPTION) CheckLinkScopeOption(ctx);
}

// The base folder that a non-administrator's install is proposed under.
std::u16string NonAdminBase(RunContext& ctx) {
  auto& s = ctx.session;
  // With this scope, AdjustLinks changes shortcuts only when all-users links are forced, and the
  // registry root becomes the current user's.
  s.InstallScope = InstallScopes::CurrentUser;
  // This stop is made in diagnostic mode too.
  if (!CheckNonAdminInstall(ctx)) StopAdministratorRequired(ctx);
  const std::u16string initial = FolderPath(ctx.settings.INITIALBASEPATH);
  // Without INITIALBASEPATH, the base found by CheckNonAdminInstall is used.
  if (initial.empty()) return s.NonAdminBaseFolder;
  const auto holds = [&initial](const std::u16string& folder) {
    return !folder.empty() && ContainsNoCase(initial, folder);
  };
  // The test is a case-insensitive substring match. With WindowsFolder "C:\Windows", a base of
  // "C:\Windows\Tools" stops the run.
  if (holds(s.WindowsFolder) || holds(s.SystemFolder)) StopAdministratorRequired(ctx);
  // A base that does not exist, or one under Program Files, falls back to NonAdminBaseFolder.
  const bool usable = FolderExists(ctx, initial) && !holds(s.ProgramFilesFolder);
  return usable ? initial : s.NonAdminBaseFolder;
}

void ApplySwitchFolder(RunContext& ctx) {
  const SwitchFolder chosen = FolderFromSwitch(ctx.session.CommandLine);
  std::u16string refusal;
  // Absent and a full folder return; every other kind builds a refusal and stops with
  // DefinitionFaulty.
  switch (chosen.kind) {
    case SwitchFolder::Kind::Absent:
      return;
    case SwitchFolder::Kind::Folder:
      ctx.session.DefaultInstallFolder = chosen.folder;
      return;
    case SwitchFolder::Kind::Empty:
      refusal = std::u16string(kSwitchFolderEmpty);
      break;
    case SwitchFolder::Kind::Unclosed:
      refusal = std::u16string(kSwitchFolderUnclosed);
      break;
    case SwitchFolder::Kind::NotFullPath:
      refusal = std::u16string(kSwitchFolderRelative) + chosen.folder + u".";
      break;
  }
  // Installing relative to whatever the current folder is would scatter the
  // program where nobody asked for it.
  refusal += kSwitchFolderExample;
  StopWithMessage(ctx, ExitCode::DefinitionFaulty, refusal, refusal);
}

}  // namespace

std::u16string_view to_string(InstallMode mode) {
  switch (mode) {
    case InstallMode::NotAllowed: return u"Install not allowed (if you see this, there's a bug!)";
    case InstallMode::AdminForNonAdminProfile: return u"Admin install by non-admin; non-admin profile used";
    case InstallMode::AdminForAdminProfile: return u"Admin install by non-admin; admin/provided profile used";
    case InstallMode::AdminForAllUsersLinks: return u"Admin install by non-admin; shortcuts for all users";
    case InstallMode::Admin: return u"Admin/Normal install";
    case InstallMode::NonAdmin: return u"NON-ADMIN INSTALL";
    case InstallMode::AdminAsNonAdmin: return u"NON-ADMIN INSTALL (admin treated as non-admin)";
  }
  // Covers values outside the enumerators, such as a setting cast to InstallMode.
  return u"Install not allowed (if you see this, there's a bug!)";
}

bool ElevatedFromStandardUser(const SessionState& s) {
  // True when the logged-on user is standard and the process runs under another name, compared
  // without case.
  return s.LoggedOnUserPrivilege == AccountPrivilege::Standard && !EqualsNoCase(s.LoggedOnUser, s.ProcessUser);
}

std::u16string FolderPath(std::u16string_view path) {
  // Drive roots keep their backslash: "C:" and "C:\" both give "C:\". Other paths lose a trailing
  // one, so "D:\Apps\" gives "D:\Apps".
  if (path.size() >= 2 && path.size() <= 3 && IsDriveLetter(path[0]) && path[1] == u':' &&
      (path.size() == 2 || path[2] == u'\\'))
    return std::u16string(path.substr(0, 2)) + u"\\";
  return std::u16string(WithoutTrailingBackslash(path));
}

SwitchFolder FolderFromSwitch(std::u16string_view text) {
  const std::u16string_view key = SwitchText(Switch::DefaultFolder);
  const size_t at = FindNoCase(text, key);
  if (at == std::u16string_view::npos) return {};
  const size_t start = at + key.size();
  std::u16string_view value;
  if (start < text.size() && text[start] == u'"') {
    // The search starts two past the opening quote, so a quote right after it is never the close.
    // For /D="" with no later quote, close is npos and the kind is Empty. For /D="C:\x" the close
    // is the quote after x.
    const size_t close = text.find(u'"', start + 2);
    if (close == std::u16string_view::npos) {
      const bool empty = start + 1 < text.size() && text[start + 1] == u'"';
      return {empty ? SwitchFolder::Kind::Empty : SwitchFolder::Kind::Unclosed, {}};
    }
    value = text.substr(start + 1, close - start - 1);
  } else {
    // Unquoted, the value runs to the next '/' or the end. "/D=C:\Apps /SILENT" gives "C:\Apps "
    // before trimming.
    const size_t end = text.find(u'/', start);
    value = text.substr(start, end == std::u16string_view::npos ? end : end - start);
  }
  value = TrimSpaces(value);
  if (value.empty()) return {SwitchFolder::Kind::Empty, {}};
  // A relative value keeps its text for the refusal message.
  if (!IsFullFolderArgument(value)) return {SwitchFolder::Kind::NotFullPath, std::u16string(value)};
  return {SwitchFolder::Kind::Folder, FolderPath(value)};
}

void DecideInstallMode(RunContext& ctx) {
  auto& s = ctx.session;
  auto& settings = ctx.settings;
  NormaliseAdminSettings(ctx);
  const bool diagnostic = IsDiagnosticMode(s.CommandLine);
  // Read after normalisation but before ALLOWNONADMIN may be cleared below, so
  // AdminByNonAdminChecks still sees the definition's choice.
  const int16_t allowNonAdminAsRead = settings.ALLOWNONADMIN;

  // Bypass, by setting or by switch, skips the user queries and treats the run as an
  // administrator's for all users.
  if (settings.BYPASSADMINCHECK || HasSwitch(s.CommandLine, Switch::BypassAdminCheck)) {
    settings.BYPASSADMINCHECK = true;
    s.InstallScope = InstallScopes::AllUsers;
    s.IsAdmin = true;
    if (settings.ALLOWNONADMIN == 1) {
      // A fault of the definition: told in every run mode.
      MsgBoxCustom(ctx, kBypassConflict);
      StopRun(ctx, ExitCode::DefinitionFaulty);
    }
  } else {
    QueryUsers(ctx);
    // An administrator acting for a standard user may not take the
    // non-administrator's path.
    if (settings.ALLOWNONADMIN == 1 && s.IsAdmin && ElevatedFromStandardUser(s)) settings.ALLOWNONADMIN = 0;
    // With ALLOWNONADMIN 1 and no elevation from a standard user, the ADMINBYNONADMIN checks are
    // skipped.
    if (settings.ALLOWNONADMIN == 0) AdminByNonAdminChecks(ctx, allowNonAdminAsRead, diagnostic);
  }

  DecideTreatAdminAsNonAdmin(ctx);

  // A mode already set is kept. Otherwise an elevated administrator takes the ADMINBYNONADMIN
  // number as the mode, and a non-administrator without ALLOWNONADMIN 1 stays NotAllowed.
  if (s.InstallMode == InstallMode::NotAllowed) {
    if (s.IsAdmin) {
      s.InstallMode =
          ElevatedFromStandardUser(s) ? static_cast<InstallMode>(settings.ADMINBYNONADMIN) : InstallMode::Admin;
    } else if (settings.ALLOWNONADMIN == 1) {
      s.InstallMode = s.TreatingAdminAsNonAdmin ? InstallMode::AdminAsNonAdmin : InstallMode::NonAdmin;
    }
  }
  if (s.IsAdmin) s.InstallScope = InstallScopes::AllUsers;
}

void ChooseDefaultFolders(RunContext& ctx) {
  auto& s = ctx.session;
  const auto& settings = ctx.settings;
  std::u16string base;
  // Administrators, and runs where standard users are not allowed, use INITIALBASEPATH if it
  // exists, else Program Files.
  if (settings.ALLOWNONADMIN != 1 || s.IsAdmin) {
    const std::u16string initial = FolderPath(settings.INITIALBASEPATH);
    base = !initial.empty() && FolderExists(ctx, initial) ? initial : s.ProgramFilesFolder;
  } else {
    base = NonAdminBase(ctx);
  }

  // Runs after NonAdminBase, which may set the scope to the current user. The registry root then
  // follows the final scope.
  AdjustLinks(ctx);
  s.ScopeRegistryRoot =
      s.InstallScope == InstallScopes::AllUsers ? RegistryRoot::LocalMachine : RegistryRoot::CurrentUser;

  if (base.empty()) base = s.SourceFolder;
  if (base.empty()) base = kFallbackBase;
  s.DefaultBaseFolder = FolderPath(base);
  // A base that fails the write test stops the run in every mode.
  if (!TestFolderWritable(ctx, s.DefaultBaseFolder, WriteTest::Both))
    StopWithMessage(ctx, ExitCode::AdministratorRequired,
                    u"Insufficient user rights. This program can only be installed through an Administrator account.",
                    LanguageText(ctx, entry::kInsufficientRights));

  const std::u16string folder = settings.INITIALFOLDER.empty() ? NameAndVersion(settings) : settings.INITIALFOLDER;
  // A separator is added only when the base lacks one: base "C:\" with folder "Tool" gives
  // "C:\Tool", and base "C:\Apps" gives "C:\Apps\Tool".
  s.DefaultInstallFolder = s.DefaultBaseFolder + (s.DefaultBaseFolder.ends_with(u'\\') ? u"" : u"\\") + folder;
  // Runs last, so a valid /D= replaces the folder just built.
  ApplySwitchFolder(ctx);
}

bool CheckNonAdminInstall(RunContext& ctx) {
  auto& s = ctx.session;
  const auto& settings = ctx.settings;
  // Once system locations are in use, a standard user cannot install.
  if (s.SystemLocationsUsed) return false;

  // Program Files is preferred when writable. Otherwise the local application data folder is read
  // inside an ImpersonationScope.
  if (!s.ProgramFilesFolder.empty() && TestFolderWritable(ctx, s.ProgramFilesFolder, WriteTest::Both)) {
    s.NonAdminBaseFolder = s.ProgramFilesFolder;
  } else {
    ImpersonationScope asUser(ctx);
    s.NonAdminBaseFolder =
        std::u16string(WithoutTrailingBackslash(ctx.platform.folders.SpecialFolder(csidl::kLocalAppData)));
  }
  if (s.NonAdminBaseFolder.empty()) return false;

  // An earlier installation must stay writable, or upgrading it would fail.
  if (s.EarlierInstallation && !TestFolderWritable(ctx, s.EarlierInstallation->record.installFolder, WriteTest::Both))
    return false;

  // NABYPASSCHECKS skips the target and registry checks below.
  if (!settings.NABYPASSCHECKS) {
    for (const auto& item : ctx.records.installItems) {
      const std::u16string_view target = item.TargetPath;
      if (TrimSpaces(target).empty() || ContainsNoCase(target, u"<PROGRAMFOLDER>")) continue;
      const size_t slash = target.rfind(u'\\');
      // The folder is the target up to its last backslash, so "C:\Tools\a.exe" gives "C:\Tools".
      const std::u16string folder(target.substr(0, slash == std::u16string_view::npos ? 0 : slash));
      // With FONTNONADMIN, targets in the fonts folder are not tested.
      if (settings.FONTNONADMIN && IsInFolder(folder, s.FontsFolder)) continue;
      if (!TestFolderWritable(ctx, folder, WriteTest::Both)) return false;
    }

    const RegistrySection& registry = ctx.records.registry;
    // Any registry statement outside the current user's root makes the check fail.
    for (const auto* list : {&registry.deleteValues, &registry.deleteKeys, &registry.createKeys, &registry.setValues})
      for (const auto& statement : *list)
        if (SplitHive(statement.key).root != RegistryRoot::CurrentUser) return false;
  }

  // A passing check also moves every shortcut to the current user, a side effect each caller gets
  // on success.
  if (!ctx.records.links.empty()) ChangeLinkScope(ctx, LinkScopeChange::ToCurrentUser);
  return true;
}

}  // namespace kvo
