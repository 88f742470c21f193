// User-facing texts by language entry number, from the interface language
// that start-up loaded.
#pragma once

#include <string>
#include <string_view>

namespace kvo {

struct RunContext;

namespace entry {
inline constexpr int kWelcome = 1;
inline constexpr int kWizardCaption = 2;
inline constexpr int kWizardWelcome = 5;
inline constexpr int kCreatingRestorePoint = 7;
inline constexpr int kWizardFolderText = 6;
inline constexpr int kSelectFolder = 9;
inline constexpr int kCancel = 11;
inline constexpr int kProgramsBox = 12;
inline constexpr int kStartMenuBox = 13;
inline constexpr int kDesktopBox = 14;
inline constexpr int kRestoreDefault = 15;
inline constexpr int kQuestion = 16;
inline constexpr int kCreateFolderQuestion = 17;
inline constexpr int kYes = 18;
inline constexpr int kNo = 19;
inline constexpr int kInstallingTitle = 20;
inline constexpr int kPleaseWait = 21;
inline constexpr int kOk = 23;
inline constexpr int kLicenceTitle = 24;
inline constexpr int kInformationTitle = 25;
inline constexpr int kInstalledTitle = 31;
inline constexpr int kRunProgramBox = 32;
inline constexpr int kNotValid = 40;
inline constexpr int kRestartLaterBox = 41;
inline constexpr int kNextInstruction = 42;
inline constexpr int kArrowInstruction = 43;
inline constexpr int kChange = 44;
inline constexpr int kAgree = 45;
inline constexpr int kDisagree = 46;
inline constexpr int kRestartNeeded = 47;
inline constexpr int kUpgradeFound = 48;
inline constexpr int kUpgradeLocatedIn = 49;
inline constexpr int kUpgraded = 50;
inline constexpr int kVersionInFolder = 51;
inline constexpr int kNext = 61;
inline constexpr int kBack = 62;
inline constexpr int kReadmeBox = 63;
inline constexpr int kCurrentUserBox = 81;
inline constexpr int kAllUsersBox = 82;
inline constexpr int kDefaultFolderAdvice = 94;
inline constexpr int kAssociateInstruction = 97;
inline constexpr int kAdditionalSettings = 102;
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
