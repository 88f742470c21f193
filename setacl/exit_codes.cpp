/*
 * Maps a failed call on an object to the exit code the engine sees, gives each code its text for
 * the log, and tells which codes are soft. ExitCodeFor chooses by step, object type and Windows
 * error; ExitCodeMeaning looks the code up in kMeanings.
 */
#include "setacl/exit_codes.h"

namespace kvo::setacl {

namespace {

struct Meaning {
  int code;
  std::u16string_view text;
};

// Codes sharing a number appear once: ExitCodeMeaning(kFolderNotListed) gives "general error"
// because its number is kBackupDamaged's.
constexpr Meaning kMeanings[] = {
    {exit_code::kSuccess, u"success"},
    {exit_code::kBackupDamaged, u"general error"},
    {exit_code::kBadParameters, u"parameters incorrect"},
    {exit_code::kObjectNotSet, u"object could not be set"},
    {exit_code::kObjectNotRead, u"permissions could not be read"},
    {exit_code::kTrusteeNotFound, u"the SID for a trustee could not be found"},
    {exit_code::kPermissionUnknown, u"permissions specified are invalid"},
    {exit_code::kPermissionNotForObject, u"permissions specified are invalid for the object"},
    {exit_code::kPrivilegeNotEnabled, u"privilege could not be enabled"},
    {exit_code::kPrivilegeNotDisabled, u"privilege could not be disabled"},
    {exit_code::kRegistryPathIncorrect, u"registry path is incorrect"},
    {exit_code::kRegistryKeyNotOpened, u"registry key could not be opened"},
    {exit_code::kRegistryKeysNotListed, u"enumeration of registry keys failed"},
    {exit_code::kWriteAccessDenied, u"permissions could not be written, access denied"},
};

bool NotFound(uint32_t error) {
  return error == system_error::kFileNotFound || error == system_error::kPathNotFound;
}

}  // namespace

int ExitCodeFor(Step step, ObjectType type, uint32_t error) {
  const bool registry = type == ObjectType::Registry;
  // Access denied is tested before not-found: a registry Find failing with error 5 gives
  // kObjectNotRead, not kRegistryKeyNotOpened. A failed listing gives its code whatever the error.
  switch (step) {
    case Step::List:
      return registry ? exit_code::kRegistryKeysNotListed : exit_code::kFolderNotListed;
    case Step::Write:
      if (error == system_error::kAccessDenied) return exit_code::kWriteAccessDenied;
      if (registry && NotFound(error)) return exit_code::kRegistryKeyNotOpened;
      return exit_code::kObjectNotSet;
    case Step::Find:
    case Step::Read:
      if (error == system_error::kAccessDenied) return exit_code::kObjectNotRead;
      // For a key, any Find failure other than access denied means the key could not be opened;
      // for files, Find and Read both end in kObjectNotRead.
      if (registry && (NotFound(error) || step == Step::Find)) return exit_code::kRegistryKeyNotOpened;
      return exit_code::kObjectNotRead;
  }
  // Reached only for a Step value outside its four enumerators.
  return exit_code::kObjectNotRead;
}

// Numbers absent from kMeanings, such as 1, give "unknown".
std::u16string_view ExitCodeMeaning(int code) {
  for (const auto& meaning : kMeanings)
    if (meaning.code == code) return meaning.text;
  return u"unknown";
}

// Only the two privilege codes are soft.
bool IsSoftFailure(int code) {
  return code == exit_code::kPrivilegeNotEnabled || code == exit_code::kPrivilegeNotDisabled;
}

}  // namespace kvo::setacl
