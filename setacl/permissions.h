// The permission words of "-ace p:" and the access each gives a file, a
// folder and a registry key. Folders pass an entry on to what they hold and
// keys to their subkeys, as Explorer and the registry editor do by default.
//
//   word         file and folder                    key
//   full         everything                          everything
//   read         read data, attributes, permissions  query values, list subkeys
//   read_ex      read, and run or traverse           as read
//   write        write data and attributes           set values, create subkeys
//   change       read_ex, write and delete           read, write and delete
//   profile      change, and change permissions      change, and change permissions
//   list_folder  read_ex, to subfolders only         (none: exit 8)
//
// list_folder on a file is refused with exit 8 too.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "setacl/security_access.h"

namespace kvo::setacl {

enum class Permission { Full, Read, ReadExecute, Write, Change, Profile, ListFolder };

std::optional<Permission> PermissionNamed(std::u16string_view word);  // any ASCII case
std::u16string_view to_string(Permission permission);

struct Access {
  uint32_t mask = 0;
  uint32_t inheritance = 0;
};

// nullopt when the permission does not apply to that kind of object.
std::optional<Access> AccessFor(Permission permission, ObjectKind kind);

std::optional<AceMode> ModeNamed(std::u16string_view word);
std::u16string_view to_string(AceMode mode);

}  // namespace kvo::setacl
