/*
 * Switches link locations between their all-users and current-user forms, and checks the mix that
 * the wizard's link option needs. Both functions work on the links already read into
 * ctx.records.links. ChangeLinkScope collects each pair of common and own shell-folder paths while
 * impersonating the install user, then rewrites every location, first by the keyword pairs and
 * then by the folder paths. CheckLinkScopeOption records LinkScope from the keywords found and,
 * with SHOWLINKCHANGEOPTION set, ends the run when both kinds or neither appear.
 */
#include "definition/link_scope.h"

#include <array>
#include <string>
#include <string_view>

#include "definition/folder_setup.h"
#include "inspect/user_rights.h"
#include "platform/text.h"
#include "startup/run_context.h"
#include "startup/run_stop.h"
#include "ui/message_box.h"

namespace kvo {

namespace {

struct KeywordPair {
  std::u16string_view all;
  std::u16string_view user;
};
constexpr std::array<KeywordPair, 4> kKeywords{{
    {u"DESKTOPALL", u"DESKTOPUSER"},
    {u"STARTMENUALL", u"STARTMENUUSER"},
    {u"PROGRAMSALL", u"PROGRAMSUSER"},
    {u"STARTUPALL", u"STARTUPUSER"},
}};

constexpr std::u16string_view kBothKinds =
    u"ERROR: You currently have specified both ALL and USER shortcut/link locations. This is not recommended - you "
    u"should pick one or the other. Normally Setup will allow a mixture (though not recommended) but because you have "
    u"specified the SHOWLINKCHANGEOPTION:1 setting, you cannot continue. Setup will now end.";
constexpr std::u16string_view kNoKeywords =
    u"ERROR: You specified to use the SHOWLINKCHANGEOPTION:1, but in order for this to work, you must have at least 1 "
    u"shortcut/link location that uses one of the built-in keywords (DesktopALL, DesktopUser, ProgramsALL, etc.) Setup "
    u"will now end.";

// The location from `from` on becomes `to` and what followed the match.
// `whole` asks that a folder match ends where a path part ends.
void Switch(std::u16string& location, std::u16string_view from, std::u16string_view to, bool whole) {
  // The location is trimmed, and whatever came before the match is dropped: "DesktopALL\Tools"
  // switched to DESKTOPUSER gives "DESKTOPUSER\Tools". Only the first match is replaced, and the
  // spelling comes from `to`.
  const std::u16string trimmed(TrimSpaces(location));
  const size_t at = FindNoCase(trimmed, from);
  if (at == std::u16string::npos) return;
  const size_t end = at + from.size();
  // With `whole` set, folder "C:\A" switches "C:\A" and "C:\A\x" but leaves "C:\AB\x" alone.
  if (whole && end < trimmed.size() && trimmed[end] != u'\\') return;
  location = std::u16string(to) + trimmed.substr(end);
}

}  // namespace

void ChangeLinkScope(RunContext& ctx, LinkScopeChange change) {
  auto& links = ctx.records.links;
  if (links.empty()) return;
  const bool toUser = change == LinkScopeChange::ToCurrentUser;
  std::array<std::pair<std::u16string, std::u16string>, kCommonAndOwnFolders.size()> folders;
  {
    // The user's own folders are those of the user the install is made for.
    ImpersonationScope asUser(ctx);
    for (size_t i = 0; i < kCommonAndOwnFolders.size(); ++i)
      folders[i] = {ShellFolderPath(ctx, kCommonAndOwnFolders[i].first),
                    ShellFolderPath(ctx, kCommonAndOwnFolders[i].second)};
  }
  for (auto& link : links) {
    for (const auto& [all, user] : kKeywords) Switch(link.Location, toUser ? all : user, toUser ? user : all, false);
    for (const auto& [all, user] : folders) {
      // A pair with either path empty is skipped.
      if (all.empty() || user.empty()) continue;
      Switch(link.Location, toUser ? all : user, toUser ? user : all, true);
    }
  }
}

void CheckLinkScopeOption(RunContext& ctx) {
  bool allKind = false;
  bool userKind = false;
  auto& scope = ctx.session.LinkScope;
  scope.clear();
  for (const auto& link : ctx.records.links) {
    // A link holding both kinds sets LinkScope to USER. Overall, LinkScope ends as the kind of the
    // last link that has a keyword.
    bool all = false;
    bool user = false;
    for (const auto& keywords : kKeywords) {
      all = all || ContainsNoCase(link.Location, keywords.all);
      user = user || ContainsNoCase(link.Location, keywords.user);
    }
    if (all) scope = u"ALL";
    if (user) scope = u"USER";
    allKind = allKind || all;
    userKind = userKind || user;
  }
  // The run goes on unless the option is set and allKind equals userKind, that is, both are true
  // or both are false.
  if (!ctx.settings.SHOWLINKCHANGEOPTION || allKind != userKind) return;
  // A fault of the definition: told in every run mode.
  MsgBoxCustom(ctx, allKind ? kBothKinds : kNoKeywords);
  StopRun(ctx, ExitCode::DefinitionFaulty);
}

}  // namespace kvo
