// The permission tool's exit codes. The engine learns nothing else from the
// tool: its log only goes into the install log. Each cause has its name;
// causes that the engine treats alike share a number. 12 and 13 mean the work
// was done, without what a privilege was needed for.
#pragma once

#include <cstdint>
#include <string_view>

#include "setacl/security_access.h"

namespace kvo::setacl {

namespace exit_code {
inline constexpr int kSuccess = 0;
inline constexpr int kBackupNotWritten = 2;
inline constexpr int kBackupNotRead = 2;
inline constexpr int kBackupDamaged = 2;
inline constexpr int kBackupWritableByOthers = 2;
inline constexpr int kFolderNotListed = 2;
inline constexpr int kBadParameters = 3;
inline constexpr int kObjectNotSet = 4;
inline constexpr int kObjectNotRead = 5;
inline constexpr int kTrusteeNotFound = 6;
inline constexpr int kPermissionUnknown = 7;
inline constexpr int kPermissionNotForObject = 8;
inline constexpr int kPrivilegeNotEnabled = 12;
inline constexpr int kPrivilegeNotDisabled = 13;
inline constexpr int kRegistryPathIncorrect = 20;
inline constexpr int kRegistryKeyNotOpened = 22;
inline constexpr int kRegistryKeysNotListed = 23;
inline constexpr int kWriteAccessDenied = 99;
}  // namespace exit_code

// Windows error numbers that the codes tell apart.
namespace system_error {
inline constexpr uint32_t kFileNotFound = 2;
inline constexpr uint32_t kPathNotFound = 3;
inline constexpr uint32_t kAccessDenied = 5;
inline constexpr uint32_t kNotAllAssigned = 1300;
inline constexpr uint32_t kPrivilegeNotHeld = 1314;
}  // namespace system_error

// The call that failed on an object.
enum class Step { Find, Read, Write, List };

int ExitCodeFor(Step step, ObjectType type, uint32_t error);

// The code's meaning, for the log's last line.
std::u16string_view ExitCodeMeaning(int code);

bool IsSoftFailure(int code);

}  // namespace kvo::setacl
