// User-facing texts by language entry number, from the interface language
// that start-up loaded.
#pragma once

#include <string>
#include <string_view>

namespace kvo {

struct RunContext;

namespace entry {
inline constexpr int kWelcome = 1;
inline constexpr int kInsufficientRights = 8;
inline constexpr int kRerunWithoutElevation = 26;
inline constexpr int kRunFromAdministratorAccount = 27;
inline constexpr int kFilesMissing = 34;
inline constexpr int kFilesExist = 36;
inline constexpr int kInstallFailed = 37;
inline constexpr int kLinksNotCreated = 38;
inline constexpr int kLinkProcessingFailed = 39;
inline constexpr int kNoPreviousInstallation = 52;
inline constexpr int kOsNotSupported = 53;
inline constexpr int kAdministratorRequired = 64;
inline constexpr int kInstallCancelled = 72;
}  // namespace entry

// The text of `entry` in the interface language, with "%1" and "%2" as placed
// by the translation; empty when the language has no such entry.
std::u16string LanguageText(const RunContext& ctx, int entry);

// The same with "%1" and "%2" replaced in one pass, so that a value holding
// "%2" stays as it is.
std::u16string LanguageText(const RunContext& ctx, int entry, std::u16string_view first,
                            std::u16string_view second = {});

}  // namespace kvo
