// The install's rights step, apart from the calls it makes: the uninstaller
// makes the same calls and so need not carry the step and the install log.
#include "system/account_rights.h"

#include <string>

#include "engine/install_log.h"
#include "inspect/user_rights.h"
#include "platform/text.h"
#include "startup/run_context.h"

namespace kvo {

namespace {

// The step's log lines.
constexpr std::u16string_view kNeedsWindows2000 =
    u" - ERROR: ModifyRights (Privileges) processing requires Windows 2000 or greater.  All processing skipped.";
constexpr std::u16string_view kAddRight = u" - ModifyRights: Add right ";
constexpr std::u16string_view kRemoveRight = u" - ModifyRights: Remove right ";
constexpr std::u16string_view kAlreadyHeld = u" - User/group already has right.  No modifications made.";
constexpr std::u16string_view kAlreadyNotHeld =
    u" - User/group already does not have this right.  No modifications made.";
constexpr std::u16string_view kCouldNotCheck =
    u" - ERROR: An error occurred checking to see what users/groups have this right, therefore for the protection "
    u"of the user/group, the modification will not be made.";
constexpr std::u16string_view kAdded = u" - Success adding right";
constexpr std::u16string_view kRemoved = u" - Success removing right";
constexpr std::u16string_view kAddFailed = u" - ERROR: Failure adding right";
constexpr std::u16string_view kRemoveFailed = u" - ERROR: Failure removing right";
constexpr std::u16string_view kRefreshing =
    u" - At least one success, so refreshing policy for both the computer and the user";
constexpr std::u16string_view kRefreshFailedUser = u" - WARNING: The user's group policy could not be refreshed";
constexpr std::u16string_view kRefreshFailedComputer =
    u" - WARNING: The computer's group policy could not be refreshed";
constexpr std::u16string_view kRefreshMissing = u" (not available on this system)";

void Step(RunContext& ctx, std::u16string_view line) { WriteStepLine(ctx, line); }

// Uses the same rule as WellKnownAccount, so the name shown is the account that "CURRENT USER"
// resolves to.
bool ActsForLoggedOnUser(const SessionState& s) { return s.ImpersonationOn && !TrimSpaces(s.LoggedOnUser).empty(); }

// Only "CURRENT USER", in any letter case, is decorated with the user it resolves to; other text
// is shown as written.
std::u16string DisplayName(const SessionState& s, std::u16string_view account) {
  if (!EqualsNoCase(account, u"CURRENT USER")) return std::u16string(account);
  if (ActsForLoggedOnUser(s))
    return u"Current User (Logged-On User: " + std::u16string(TrimSpaces(s.LoggedOnUser)) + u")";
  return u"Current User (" + s.ProcessUser + u")";
}

// Always asks for a forced refresh. Done is silent; any other result logs a warning, with an extra
// note when the refresh is Missing.
void Refresh(RunContext& ctx, bool computer) {
  const PolicyRefresh result = RefreshGroupPolicy(ctx, computer, true);
  if (result == PolicyRefresh::Done) return;
  std::u16string line(computer ? kRefreshFailedComputer : kRefreshFailedUser);
  if (result == PolicyRefresh::Missing) line += kRefreshMissing;
  Step(ctx, line);
}

}  // namespace

void ProcessRightsChanges(RunContext& ctx) {
  auto& items = ctx.records.rightsChanges;
  // Before Windows 2000 every item is dropped, so the uninstaller has nothing to undo.
  if (ctx.os.MajorVersion < 5) {
    Step(ctx, kNeedsWindows2000);
    items.clear();
    return;
  }
  // A run that bypassed the administrator check never asked who it is.
  if (ctx.session.ProcessUser.empty()) GetProcessUser(ctx);
  AccountRights& rights = ctx.platform.accountRights;
  bool changed = false;
  for (RightsChange& item : items) {
    // The right and account are normalised before the check, so the uninstaller receives the same
    // resolved text.
    item.Right = CanonicalRightName(item.Right);
    // The display name is taken before Account is replaced by what it resolves to.
    const std::u16string display = DisplayName(ctx.session, item.Account);
    item.Account = WellKnownAccount(ctx.session, item.Account);
    Step(ctx, std::u16string(item.Add ? kAddRight : kRemoveRight) + item.Right + u" for " + display);
    const RightHolding holding = AccountHasRight(rights, item.Account, item.Right);
    // Skips the item when the check failed or the account already is as asked. For example, Add
    // with Held gives true equal to true, so kAlreadyHeld is logged and nothing changes.
    if (holding == RightHolding::CouldNotCheck || (holding == RightHolding::Held) == item.Add) {
      Step(ctx, holding == RightHolding::CouldNotCheck ? kCouldNotCheck : item.Add ? kAlreadyHeld : kAlreadyNotHeld);
      item.Account.clear();
    } else if (ChangeAccountRight(rights, item.Add, item.Account, item.Right)) {
      Step(ctx, item.Add ? kAdded : kRemoved);
      // Flipping Add turns the item into its own undo: a granted right is recorded as a removal.
      item.Add = !item.Add;
      changed = true;
    } else {
      Step(ctx, item.Add ? kAddFailed : kRemoveFailed);
      item.Account.clear();
    }
    // NoUninstall clears the account even after a success, so the change stays in place, is left
    // out of the uninstall, and still counts toward the refresh.
    if (item.NoUninstall) item.Account.clear();
  }
  // Policy is refreshed only after at least one success, the user's first and then the computer's.
  if (!changed) return;
  Step(ctx, kRefreshing);
  Refresh(ctx, false);
  Refresh(ctx, true);
}

}  // namespace kvo
