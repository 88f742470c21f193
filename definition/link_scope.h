// Whether the links are made for all users or for the current user: the
// switch of every link location between the two, and the check that the
// wizard's link option needs.
#pragma once

namespace kvo {

struct RunContext;

enum class LinkScopeChange { ToCurrentUser = 1, ToAllUsers = 2 };

// Rewrites every link location from the other kind: the keywords
// (DESKTOPALL and DESKTOPUSER, ...) and the shell folders of both kinds.
void ChangeLinkScope(RunContext& ctx, LinkScopeChange change);

// Records in LinkScope whether the links use the "ALL" or the "USER"
// keywords; with SHOWLINKCHANGEOPTION on, both kinds or neither end the run
// (exit code 2).
void CheckLinkScopeOption(RunContext& ctx);

}  // namespace kvo
