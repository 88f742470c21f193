/*
 * Finds out who runs the engine and who is logged on, how privileged that user is and how UAC
 * stands. It then borrows the logged-on user's token so that chosen work can run as that user. The
 * state lives in the session. LoggedOnUser is read by GetAccountPrivilege and FindShellToken, so
 * GetLoggedOnUser must come first. LoggedOnUserToken, set by FindShellToken, is needed by
 * StartImpersonation and UserEnvironmentVariable, and Impersonating stays true from a successful
 * start to a successful revert.
 */
#include "inspect/user_rights.h"

#include "engine/fs/folders.h"
#include "engine/fs/numbered_error.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "startup/command_line.h"
#include "startup/run_context.h"
#include "startup/run_stop.h"
#include "startup/shutdown.h"
#include "system/registry_views.h"
#include "ui/message_box.h"

namespace kvo {

namespace {

// This is compared with the level the account query returns; any other level counts as a standard
// account.
constexpr uint32_t kAdministratorPrivilege = 2;  // USER_PRIV_ADMIN
constexpr std::u16string_view kPolicyKey = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";

// The text is cut at the first NUL, or kept whole when there is none.
std::u16string UpToNul(std::u16string_view text) { return std::u16string(text.substr(0, text.find(u'\0'))); }

bool IsShellProcess(const ListedProcess& process) {
  // The name matches anywhere in its upper-cased text, so a full path to explorer.exe counts too.
  return ToUpper(process.name).find(u"EXPLORER.EXE") != std::u16string::npos;
}

// The log's account of the bracket; a log that cannot take the line never
// keeps the identity from being given back.
void WriteImpersonationStep(RunContext& ctx, std::u16string_view text) noexcept {
  // The step is written only during an install, and only when the hook is set.
  if (!ctx.session.InstallInProgress || !ctx.hooks.writeStepLine) return;
  try {
    ctx.hooks.writeStepLine(text);
  } catch (...) {
  }
}

// A failed start or end of impersonation ends the run, unless the run only
// makes the diagnostic log.
void ImpersonationFailed(RunContext& ctx, std::u16string_view kind) {
  // In the diagnostic run, nothing here stops the run.
  if (IsDiagnosticMode(ctx.session.CommandLine)) return;
  const std::u16string text =
      u"ERROR: An unexpected error occurred trying to install as an Administrator under your Non-Admin (i.e. "
      u"Standard) account.  Please re-run Setup from within an actual Administrator account.  (" +
      std::u16string(kind) + u" error: " + Decimal(ctx.platform.accounts.LastError()) + u")";
  // Through the hooks: the uninstaller, which impersonates too, has no log.
  try {
    if (ctx.hooks.writeLogLine) ctx.hooks.writeLogLine(u"");
    if (ctx.hooks.writeStepLine) ctx.hooks.writeStepLine(u" - " + text);
  } catch (const NumberedError&) {
    // A log that cannot take the line must not keep the run from stopping.
  }
  // A known silent run reports through the return-error text and any other run through a box; both
  // then stop with the administrator-required code.
  if (ctx.session.RunModeKnown && ctx.session.RunMode == RunMode::Silent) {
    WriteReturnError(ctx,
                     u"Administrator account required to install this. (" + std::u16string(kind) +
                         u" error under non-admin account)",
                     u"");
  } else {
    MsgBoxCustom(ctx, text);
  }
  StopRun(ctx, ExitCode::AdministratorRequired);
}

// One candidate's token, kept when it belongs to the logged-on user and
// shows another profile than the engine's own.
bool TryUserToken(RunContext& ctx, uint32_t processId, std::u16string_view loggedOnSid) {
  auto& s = ctx.session;
  auto& accounts = ctx.platform.accounts;
  const auto& folders = ctx.platform.folders;
  // This is cleared first, so a rejected candidate never leaves an earlier answer behind.
  s.ProfileWritable = false;
  std::unique_ptr<UserToken> token = accounts.DuplicateProcessToken(processId);
  if (!token) return false;
  // Whatever runs in the session may belong to someone else: only the
  // logged-on user's own token may stand for him.
  if (loggedOnSid.empty() || !EqualsNoCase(accounts.TokenUserSid(*token), loggedOnSid)) return false;
  if (!accounts.Impersonate(*token)) return false;
  // This is set at once, so the handler below and the callers know that a revert is owed.
  s.Impersonating = true;
  std::u16string userProfile;
  bool writable = false;
  try {
    userProfile = folders.SpecialFolder(csidl::kProfile);
    // Written as the user: an elevated write into his profile could be sent
    // elsewhere by a link he planted there.
    writable = !TrimSpaces(userProfile).empty() && TestFolderWritable(ctx, userProfile, WriteTest::Both);
  } catch (...) {
    // On a throw, the identity is given back before rethrowing; if that revert fails,
    // Impersonating stays true.
    if (accounts.RevertToSelf()) s.Impersonating = false;
    throw;
  }
  if (!accounts.RevertToSelf()) {
    // A failed revert leaves the engine under the user's identity, so FindShellToken stops
    // searching and reports it.
    s.RevertFailed = true;
    return false;
  }
  s.Impersonating = false;
  // This is read after the revert, so it is the engine's own profile. A token with the same
  // profile, or with either path blank, is rejected.
  const std::u16string ownProfile = folders.SpecialFolder(csidl::kProfile);
  if (TrimSpaces(userProfile).empty() || TrimSpaces(ownProfile).empty() || userProfile == ownProfile) return false;

  s.ProfileWritable = writable;
  // The token is stored before the temp lookup, because UserEnvironmentVariable expands through
  // this token.
  s.LoggedOnUserToken = std::move(token);
  auto temp = UserEnvironmentVariable(ctx, u"TMP");
  if (!temp) temp = UserEnvironmentVariable(ctx, u"TEMP");
  // TMP is preferred over TEMP, and one trailing backslash is dropped: "C:\Temp\" becomes
  // "C:\Temp".
  if (temp) s.UserTempFolder = temp->ends_with(u'\\') ? temp->substr(0, temp->size() - 1) : *temp;
  return true;
}

}  // namespace

void GetProcessUser(RunContext& ctx) {
  if (const auto name = ctx.platform.accounts.ProcessAccount()) {
    ctx.session.ProcessUser = UpToNul(*name);
    return;
  }
  const auto& system = ctx.platform.system;
  const std::u16string domain = system.EnvironmentVariable(u"USERDOMAIN").value_or(u"");
  const std::u16string user = system.EnvironmentVariable(u"USERNAME").value_or(u"");
  ctx.session.ProcessUser = domain.empty() && user.empty() ? std::u16string() : domain + u"\\" + user;
}

bool IsProcessAdmin(RunContext& ctx) {
  // This call also refreshes ProcessUser.
  GetProcessUser(ctx);
  return ctx.platform.accounts.TokenHasAdministrators();
}

bool GetLoggedOnUser(RunContext& ctx) {
  auto& s = ctx.session;
  s.LoggedOnUser.clear();
  const auto name = ctx.platform.accounts.SessionUser();
  if (!name) return false;
  s.LoggedOnUser = UpToNul(*name);
  const auto parts = SplitAt(s.LoggedOnUser, u'\\');
  // A three-part name whose first two parts agree, ignoring case, is shortened: "PC\pc\ann"
  // becomes "pc\ann".
  if (parts.size() == 3 && EqualsNoCase(parts[0], parts[1]))
    s.LoggedOnUser = std::u16string(parts[1]) + u"\\" + std::u16string(parts[2]);
  return true;
}

AccountPrivilege GetAccountPrivilege(RunContext& ctx) {
  auto& s = ctx.session;
  // The code is reset first, so a name that cannot be split shows that no query ran. parts[0] is
  // taken as the domain and parts[1] as the account, and a nonzero query code gives Unknown.
  s.UserQueryCode = kNoUserQuery;
  const auto parts = SplitAt(s.LoggedOnUser, u'\\');
  if (s.LoggedOnUser.empty() || parts.size() < 2) return AccountPrivilege::Unknown;
  uint32_t privilege = 0;
  s.UserQueryCode = ctx.platform.accounts.AccountPrivilege(parts[0], parts[1], privilege);
  if (s.UserQueryCode != 0) return AccountPrivilege::Unknown;
  return privilege == kAdministratorPrivilege ? AccountPrivilege::Administrator : AccountPrivilege::Standard;
}

UacState UacStateCode(int shell, int policy) {
  // Policy and shell each run from 0 to 2, so the code is policy * 3 + shell; for example, policy
  // 1 with shell 0 gives 3. Only both unknown (2 and 2) maps to Unknown.
  if (policy == 2 && shell == 2) return UacState::Unknown;
  return static_cast<UacState>(policy * 3 + shell);
}

UacState GetUacState(RunContext& ctx) {
  if (ctx.os.MajorVersion < 6) return UacState::Unknown;
  Registry::Value value;
  // The value stays 2 when EnableLUA is missing, unreadable or not a DWORD; otherwise any nonzero
  // value gives 1.
  int policy = 2;
  if (ctx.platform.registry.ReadValue(RegistryRoot::LocalMachine, kPolicyKey, u"EnableLUA", InstallationView(ctx),
                                      value) == 0 &&
      value.type == Registry::kDword)
    policy = value.number != 0 ? 1 : 0;

  int shell = 2;
  if (const auto admin = ctx.platform.accounts.ShellSaysAdmin()) {
    shell = *admin ? 1 : 0;
  } else {
    // The shell cannot say: a writable Program Files folder answers for it.
    std::u16string programFiles = ctx.session.ProgramFilesFolder;
    if (programFiles.empty()) programFiles = ctx.platform.folders.SpecialFolder(csidl::kProgramFiles);
    // A Program Files folder that cannot be written leaves shell at 2, not 0.
    if (!programFiles.empty() && TestFolderWritable(ctx, programFiles, WriteTest::Both)) shell = 1;
  }
  return UacStateCode(shell, policy);
}

std::vector<ListedProcess> TokenCandidates(const Accounts& accounts, const std::vector<ListedProcess>& processes,
                                           uint32_t session) {
  std::vector<ListedProcess> table;
  for (const ListedProcess& process : processes) {
    const auto processSession = accounts.ProcessSession(process.id);
    if (!processSession || *processSession != session) continue;
    // The table holds at most kMaxTokenCandidates entries. Once it is full, a shell process
    // replaces the first non-shell entry, and one that finds only shell entries is dropped.
    if (table.size() < kMaxTokenCandidates) {
      table.push_back(process);
    } else if (IsShellProcess(process)) {
      for (auto& entry : table)
        if (!IsShellProcess(entry)) {
          entry = process;
          break;
        }
    }
  }
  return table;
}

ShellTokenResult FindShellToken(RunContext& ctx, const std::vector<ListedProcess>& processes) {
  auto& s = ctx.session;
  auto& accounts = ctx.platform.accounts;
  const std::vector<ListedProcess> candidates = TokenCandidates(accounts, processes, accounts.OwnSession());
  if (candidates.empty()) return ShellTokenResult::NoneFound;

  // An empty SID makes every candidate fail in TryUserToken.
  const std::u16string loggedOnSid = accounts.AccountSid(s.LoggedOnUser);
  bool found = false;
  // Shell processes are tried before the rest. The search ends at the first accepted token or at a
  // failed revert, and a failed revert is reported ahead of any find.
  for (const bool shellPass : {true, false}) {
    for (const ListedProcess& candidate : candidates) {
      if (IsShellProcess(candidate) != shellPass) continue;
      found = TryUserToken(ctx, candidate.id, loggedOnSid);
      if (found || s.RevertFailed) break;
    }
    if (found || s.RevertFailed) break;
  }
  if (s.RevertFailed) return ShellTokenResult::RevertFailed;
  return found ? ShellTokenResult::Found : ShellTokenResult::NoneFound;
}

std::optional<std::u16string> UserEnvironmentVariable(const RunContext& ctx, std::u16string_view name) {
  const auto& token = ctx.session.LoggedOnUserToken;
  if (!token) return std::nullopt;
  // The name is expanded through the user's token; text that comes back unchanged means the
  // variable is not set for that user.
  const std::u16string unexpanded = u"%" + std::u16string(name) + u"%";
  const auto expanded = ctx.platform.accounts.ExpandForUser(*token, unexpanded);
  if (!expanded) return std::nullopt;
  std::u16string value = UpToNul(*expanded);
  if (value == unexpanded) return std::nullopt;
  return value;
}

void StartImpersonation(RunContext& ctx) {
  auto& s = ctx.session;
  // A missing token counts as a failed start.
  if (s.LoggedOnUserToken && ctx.platform.accounts.Impersonate(*s.LoggedOnUserToken)) s.Impersonating = true;
  if (!s.Impersonating) ImpersonationFailed(ctx, u"Impersonate");
}

void EndImpersonation(RunContext& ctx) {
  auto& s = ctx.session;
  // When the revert fails, Impersonating stays true, and the run ends.
  if (ctx.platform.accounts.RevertToSelf()) s.Impersonating = false;
  if (s.Impersonating) ImpersonationFailed(ctx, u"Revert");
}

ImpersonationScope::ImpersonationScope(RunContext& ctx) : ctx_(ctx), exceptionsAtStart_(std::uncaught_exceptions()) {
  auto& s = ctx.session;
  // A nested scope starts nothing, so only the scope that started impersonation, as recorded in
  // started_, ends it.
  if (!s.ImpersonationOn || s.Impersonating) return;
  WriteImpersonationStep(ctx, u" - Starting Impersonation");
  StartImpersonation(ctx);
  started_ = s.Impersonating;
}

ImpersonationScope::~ImpersonationScope() noexcept(false) {
  auto& s = ctx_.session;
  if (!started_ || !s.Impersonating) return;
  WriteImpersonationStep(ctx_, u" - Ending Impersonation");
  // More uncaught exceptions than at construction mean the scope is being left by unwinding. In
  // that case ImpersonationFailed must not run, since it could throw during unwinding.
  if (std::uncaught_exceptions() > exceptionsAtStart_) {
    // Leaving through a failure that already ends the run: the identity is
    // given back quietly, and nothing may throw from here.
    if (ctx_.platform.accounts.RevertToSelf()) s.Impersonating = false;
    return;
  }
  // A normal exit reverts through EndImpersonation, whose failure ends the run; the destructor is
  // noexcept(false) so that this can propagate.
  EndImpersonation(ctx_);
}

// After this, StartImpersonation and UserEnvironmentVariable find no token.
void ReleaseUserToken(RunContext& ctx) { ctx.session.LoggedOnUserToken.reset(); }

}  // namespace kvo
