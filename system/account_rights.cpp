/*
 * Maps the account and right names of rights statements to the forms the local security policy
 * uses, and checks or changes one right for one account through AccountRights. Accounts given by
 * name are turned into security identifiers, and given identifiers must belong to an account.
 * AccountHasRight compares the right's holders by identifier, so the install step can call it
 * before ChangeAccountRight to skip changes that would do nothing. RefreshGroupPolicy asks the
 * platform to refresh policy and forces it only on OS versions that allow it.
 */
#include "system/account_rights.h"

#include <vector>

#include "platform/text.h"
#include "startup/run_context.h"

namespace kvo {

namespace {

// The system's spellings; CanonicalRightName scans them in order, ignoring case.
constexpr std::u16string_view kRightNames[] = {
    u"SeAssignPrimaryTokenPrivilege", u"SeAuditPrivilege", u"SeBackupPrivilege", u"SeBatchLogonRight",
    u"SeChangeNotifyPrivilege", u"SeCreateGlobalPrivilege", u"SeCreatePagefilePrivilege",
    u"SeCreatePermanentPrivilege", u"SeCreateSymbolicLinkPrivilege", u"SeCreateTokenPrivilege", u"SeDebugPrivilege",
    u"SeDenyBatchLogonRight", u"SeDenyInteractiveLogonRight", u"SeDenyNetworkLogonRight",
    u"SeDenyServiceLogonRight", u"SeImpersonatePrivilege", u"SeIncreaseBasePriorityPrivilege",
    u"SeIncreaseQuotaPrivilege", u"SeIncreaseWorkingSetPrivilege", u"SeInteractiveLogonRight",
    u"SeLoadDriverPrivilege", u"SeLockMemoryPrivilege", u"SeMachineAccountPrivilege", u"SeManageVolumePrivilege",
    u"SeNetworkLogonRight", u"SeProfileSingleProcessPrivilege", u"SeRelabelPrivilege",
    u"SeRemoteShutdownPrivilege", u"SeRestorePrivilege", u"SeSecurityPrivilege", u"SeServiceLogonRight",
    u"SeShutdownPrivilege", u"SeSystemEnvironmentPrivilege", u"SeSystemProfilePrivilege",
    u"SeSystemtimePrivilege", u"SeTakeOwnershipPrivilege", u"SeTcbPrivilege", u"SeTimeZonePrivilege",
    u"SeTrustedCredManAccessPrivilege", u"SeUndockPrivilege", u"SeUnsolicitedInputPrivilege",
};

struct WellKnown {
  std::u16string_view name;  // upper case
  std::u16string_view sid;
};
// The names are upper case because they are compared with the upper-cased account text.
constexpr WellKnown kWellKnownGroups[] = {
    {u"ADMINISTRATORS", u"S-1-5-32-544"},      {u"USERS", u"S-1-5-32-545"},  {u"EVERYONE", u"S-1-1-0"},
    {u"AUTHENTICATED USERS", u"S-1-5-11"}, {u"GUESTS", u"S-1-5-32-546"}, {u"POWER USERS", u"S-1-5-32-547"},
};
constexpr std::u16string_view kCurrentUser = u"CURRENT USER";

// Text holding "S-1-" anywhere, not only at its start, is taken as an identifier.
bool ContainsSid(std::u16string_view account) { return account.find(u"S-1-") != std::u16string_view::npos; }

// The logged-on user stands for the current user only while the install
// acts for him.
bool CurrentUserIsLoggedOnUser(const SessionState& s) {
  // A logged-on user name that is only spaces counts as unknown.
  return s.ImpersonationOn && !TrimSpaces(s.LoggedOnUser).empty();
}

// The identifier of an account given by name or by identifier; an
// identifier must name an account.
std::optional<std::u16string> SidOf(const AccountRights& rights, std::u16string_view account) {
  // Names are resolved by SidOfAccount. An identifier is kept only when AccountOfSid finds its
  // account, so an unknown identifier gives nullopt, which the callers report as CouldNotCheck or
  // false.
  const std::u16string_view trimmed = TrimSpaces(account);
  if (!ContainsSid(trimmed)) return rights.SidOfAccount(trimmed);
  if (!rights.AccountOfSid(trimmed)) return std::nullopt;
  return std::u16string(trimmed);
}

}  // namespace

// For example, "sebackupprivilege" becomes "SeBackupPrivilege"; text not in the list comes back
// unchanged.
std::u16string CanonicalRightName(std::u16string_view right) {
  for (const std::u16string_view name : kRightNames)
    if (EqualsNoCase(name, right)) return std::u16string(name);
  return std::u16string(right);
}

std::u16string WellKnownAccount(const SessionState& session, std::u16string_view account) {
  const std::u16string upper = ToUpper(account);
  for (const WellKnown& group : kWellKnownGroups)
    if (upper == group.name) return std::u16string(group.sid);
  // For example, "users" returns "S-1-5-32-545". Any text other than a group name or "CURRENT
  // USER" returns exactly as given, untrimmed.
  if (upper != kCurrentUser) return std::u16string(account);
  if (CurrentUserIsLoggedOnUser(session)) return std::u16string(TrimSpaces(session.LoggedOnUser));
  return session.ProcessUser;
}

std::u16string_view to_string(RightHolding holding) {
  switch (holding) {
    case RightHolding::NotHeld: return u"NotHeld";
    case RightHolding::Held: return u"Held";
    case RightHolding::CouldNotCheck: return u"CouldNotCheck";
  }
  // Reached only for a value outside the enumeration.
  return u"?";
}

RightHolding AccountHasRight(AccountRights& rights, std::u16string_view account, std::u16string_view right) {
  // Holders are told apart by identifier: a name may be written in more
  // than one way, and a domain's account would never match a local form.
  const std::optional<std::u16string> wanted = SidOf(rights, account);
  // An account that cannot be resolved, or a policy that will not open, gives CouldNotCheck rather
  // than NotHeld.
  if (!wanted) return RightHolding::CouldNotCheck;
  const auto policy = rights.OpenLocalPolicy(PolicyUse::Check);
  if (!policy) return RightHolding::CouldNotCheck;
  std::vector<std::u16string> holders;
  const uint32_t status = policy->AccountsWithRight(right, holders);
  // kLsaNoMoreEntries means no account holds the right at all; any other status that is not
  // success means the holders are unknown.
  if (status == kLsaNoMoreEntries) return RightHolding::NotHeld;
  if (status != kLsaSuccess) return RightHolding::CouldNotCheck;
  // Identifiers are compared ignoring letter case.
  for (const auto& sid : holders)
    if (EqualsNoCase(sid, *wanted)) return RightHolding::Held;
  return RightHolding::NotHeld;
}

bool ChangeAccountRight(AccountRights& rights, bool add, std::u16string_view account, std::u16string_view right) {
  const std::optional<std::u16string> sid = SidOf(rights, account);
  if (!sid) return false;
  const auto policy = rights.OpenLocalPolicy(PolicyUse::Change);
  if (!policy) return false;
  // True only when the policy call returns kLsaSuccess.
  return (add ? policy->AddRight(*sid, right) : policy->RemoveRight(*sid, right)) == kLsaSuccess;
}

PolicyRefresh RefreshGroupPolicy(RunContext& ctx, bool computer, bool force) {
  const OsInfo& os = ctx.os;
  // Version 5.0 is not counted as XP or later, while 5.1 is. Version 6.0 is forced only from
  // service pack 1 on. When forcing is not allowed, a refresh is still requested, just unforced.
  const bool fromXp = os.MajorVersion > 5 || (os.MajorVersion == 5 && os.MinorVersion >= 1);
  const bool vistaWithoutServicePack = IsVersion(os, 6, 0) && os.ServicePackMajor == 0;
  return ctx.platform.accountRights.RefreshPolicy(computer, force && fromXp && !vistaWithoutServicePack);
}

}  // namespace kvo
