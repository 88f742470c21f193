// The folder tokens of the definition: "<WINDOWSFOLDER>", special folders by
// number, registry values, environment variables and the like, replaced in
// the definition's lines once the installation mode is known.
#pragma once

#include <string>
#include <string_view>

namespace kvo {

struct RunContext;

inline constexpr std::u16string_view kFolderNotFound = u"<FOLDERNOTFOUND>";

enum class TokenLines {
  All = 0,           // every line of the definition
  UpgradeFiles = 1,  // the UPGRADEFILES lines kept apart
};

// Replaces the tokens that do not depend on the user's choices, in place.
// Values that the logged-on user controls (his environment and his part of
// the registry, read while impersonating him) are taken as data and refused
// when they hold the definition's own syntax. Failures are raised.
void correctfolders(RunContext& ctx, TokenLines lines);

// The start-up step: the designated temporary folder made under the engine's
// own identity when a line asks for it, then every line resolved (as the
// logged-on user when impersonation is in use, and the upgrade-file lines
// once more as the engine); a failure ends the run with exit code 4.
void ResolveDefinitionTokens(RunContext& ctx);

// The run's private folder in the temp folder, made on first use under a
// fresh, unpredictable name that no one else can have made first; empty when
// it cannot be made.
std::u16string DesignatedTempFolder(RunContext& ctx);

}  // namespace kvo
