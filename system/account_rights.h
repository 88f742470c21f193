// Account rights and privileges that an install grants or takes away
// (MODIFYRIGHTS), and the accounts that the security statements name. Each
// change that took effect leaves its opposite for the uninstaller.
#pragma once

#include <string>
#include <string_view>

#include "platform/account_rights.h"

namespace kvo {

struct RunContext;
struct SessionState;

// A right the system knows, written in any letter case, in the system's
// spelling; any other text as written.
std::u16string CanonicalRightName(std::u16string_view right);

// The account a statement's account text stands for, compared in upper
// case: the well-known groups by their security identifiers, "CURRENT USER"
// by the logged-on user while impersonation is on and that user is known,
// else by the engine's own account; anything else as written.
std::u16string WellKnownAccount(const SessionState& session, std::u16string_view account);

enum class RightHolding { NotHeld = 0, Held = 1, CouldNotCheck = 2 };
std::u16string_view to_string(RightHolding holding);

// Whether `account` (a name, "DOMAIN\name", or a security identifier) holds
// `right` on this computer, compared by identifier; a name is resolved as
// the system resolves it (the computer's accounts, then the domain's).
RightHolding AccountHasRight(AccountRights& rights, std::u16string_view account, std::u16string_view right);

// Grants the one right, or takes it away leaving the account's others; true
// when the policy accepted the change.
bool ChangeAccountRight(AccountRights& rights, bool add, std::u16string_view account, std::u16string_view right);

// The user's or the computer's group policy refreshed; forcing it where the
// system can (from Windows XP on, except Vista without a service pack).
PolicyRefresh RefreshGroupPolicy(RunContext& ctx, bool computer, bool force);

// The install's rights step over `ctx.records.rightsChanges`: each item's
// Account becomes what it stood for, its Right the system's spelling. An
// item that changed something is turned into its undoing (Add inverted);
// one that changed nothing, failed, or may not be undone is left with an
// empty Account, so that the uninstaller leaves it alone.
void ProcessRightsChanges(RunContext& ctx);

}  // namespace kvo
