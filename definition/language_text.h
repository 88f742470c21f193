// User-facing texts by language entry number. Until the language resource is
// carried, the built-in English series answers.
#pragma once

#include <string>
#include <string_view>

namespace kvo {

struct RunContext;

namespace entry {
inline constexpr int kWelcome = 1;
inline constexpr int kFilesMissing = 34;
inline constexpr int kNoPreviousInstallation = 52;
inline constexpr int kOsNotSupported = 53;
}  // namespace entry

// The text of `entry` in the interface language, with "%1" and "%2" as placed
// by the translation.
std::u16string LanguageText(const RunContext& ctx, int entry);

}  // namespace kvo
