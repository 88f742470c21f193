// The objects the tool works on: full file paths and registry keys, checked
// as text and named as the system's security functions take them.
//
//   file:  X:\folder\file   or   \\server\share\folder
//   reg:   ROOT\key\subkey, where ROOT is HKEY_LOCAL_MACHINE (HKLM),
//          HKEY_CURRENT_USER (HKCU), HKEY_CLASSES_ROOT (HKCR) or
//          HKEY_USERS (HKU), in any case
//
// One trailing backslash is dropped. Relative, drive-relative ("C:foo"),
// device ("\\?\", "\\.\") and stream ("x:y") file paths are refused, as are
// empty, "." and ".." parts of a file path and empty parts of a key path: an
// elevated tool must change exactly the object named.
#pragma once

#include <string>
#include <string_view>

#include "setacl/security_access.h"

namespace kvo::setacl {

struct ObjectName {
  ObjectType type = ObjectType::File;
  std::u16string path;    // as written, without a trailing backslash
  std::u16string system;  // "C:\...", "\\server\...", "MACHINE\...", "CURRENT_USER\...", ...
};

// exit_code::kSuccess with `name` filled; kBadParameters for text that is no
// full path of its type; kRegistryPathIncorrect for a key whose root is known
// and whose rest is not a key path.
int NameObject(ObjectType type, std::u16string_view text, ObjectName& name);

// A full file path as above, for the tool's own files.
bool IsFullFilePath(std::u16string_view text);

// `name` below `parent`.
ObjectName ChildName(const ObjectName& parent, std::u16string_view child);

std::u16string_view TypeWord(ObjectType type);  // "file", "reg"

}  // namespace kvo::setacl
