// Every fixed text of the tool's report ("-log"), which the engine copies into
// its install log as it stands. "%1" and "%2" are filled in.
#pragma once

#include <string_view>

namespace kvo::setacl::text {

// Faults of the command line.
inline constexpr std::u16string_view kUnknownOption = u"Unknown option: %1";
// Texts with a %1 take one value; those without, such as kNoAction, stand as written.
inline constexpr std::u16string_view kOptionTwice = u"Option given twice: %1";
inline constexpr std::u16string_view kOptionWithoutValue = u"Option without a value: %1";
inline constexpr std::u16string_view kNoAction = u"No action given (-actn)";
inline constexpr std::u16string_view kUnknownAction = u"Unknown action: %1";
inline constexpr std::u16string_view kOptionMissing = u"Option missing for this action: %1";
inline constexpr std::u16string_view kOptionNotForAction = u"Option not used by this action: %1";
inline constexpr std::u16string_view kUnknownType = u"Unknown object type: %1";
inline constexpr std::u16string_view kNotFullObjectPath = u"Not a full path of a file, folder or registry key: %1";
inline constexpr std::u16string_view kBadKeyPath = u"Registry path incorrect: %1";
inline constexpr std::u16string_view kNotFullFilePath = u"Not a full file path: %1";
inline constexpr std::u16string_view kBadAce = u"ACE not understood: %1";
inline constexpr std::u16string_view kUnknownPermission = u"Unknown permission: %1";
inline constexpr std::u16string_view kUnknownMode = u"Unknown mode: %1";
inline constexpr std::u16string_view kBadList = u"List format not understood: %1";
inline constexpr std::u16string_view kUnknownRecursion = u"Unknown recursion: %1";

// The run.
inline constexpr std::u16string_view kCommand = u"KVO-SetACL %1";
// Failures in the run start with "ERROR:" and parts left out with "WARNING:", so these words pick
// them out of the install log.
inline constexpr std::u16string_view kCommandFault = u"ERROR: %1";
inline constexpr std::u16string_view kTrustee = u"Trustee %1: %2";
inline constexpr std::u16string_view kTrusteeNotFound = u"ERROR: No SID found for trustee %1: %2";
inline constexpr std::u16string_view kAceSet = u"ACE set on %1: %2";
// %2 comes before %1 in this sentence, so the filling must replace each marker by its number, not
// by order of appearance.
inline constexpr std::u16string_view kPermissionNotForObject = u"ERROR: Permission %2 does not apply to %1";
inline constexpr std::u16string_view kListed = u"SDDL of %1: %2";
inline constexpr std::u16string_view kRestored = u"Restored %1: %2";
inline constexpr std::u16string_view kLinkPassedOver = u"Link not followed: %1";
inline constexpr std::u16string_view kFindFailed = u"ERROR: Could not open %1: %2";
inline constexpr std::u16string_view kReadFailed = u"ERROR: Could not read the permissions of %1: %2";
inline constexpr std::u16string_view kWriteFailed = u"ERROR: Could not write the permissions of %1: %2";
inline constexpr std::u16string_view kListFailed = u"ERROR: Could not list the contents of %1: %2";
// It has no prefix and is no sentence of its own, unlike the ERROR and WARNING lines around it.
inline constexpr std::u16string_view kSystemError = u"system error %1 (%2)";
inline constexpr std::u16string_view kSaclLeftOut = u"WARNING: The SACL of %1 was left out: %2";
// The text itself says the work goes on without the part named by %2.
inline constexpr std::u16string_view kPrivilegeNotEnabled = u"WARNING: %1 could not be enabled, so the %2 is left out";
inline constexpr std::u16string_view kPrivilegeNotDisabled = u"WARNING: %1 could not be disabled again";
inline constexpr std::u16string_view kBackupWritten = u"Backup written to %1: %2 objects";
inline constexpr std::u16string_view kBackupNotWritten = u"ERROR: Could not write the backup %1: %2";
inline constexpr std::u16string_view kBackupNotRead = u"ERROR: Could not read the backup %1: %2";
// Together with kBackupDamaged, the text states that nothing is restored.
inline constexpr std::u16string_view kBackupWritableByOthers =
    u"ERROR: The backup %1 can be changed by others than the administrators: nothing restored";
inline constexpr std::u16string_view kBackupDamaged = u"ERROR: The backup %1 is damaged (%2): nothing restored";
inline constexpr std::u16string_view kBackupRead = u"Backup %1: %2 objects";
// It pairs the number with a text, so a reader need not know the codes.
inline constexpr std::u16string_view kExit = u"Exit code %1: %2";

}  // namespace kvo::setacl::text
