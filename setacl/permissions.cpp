/*
 * Maps permission and mode words to their enum values by a table lookup that ignores ASCII case,
 * and maps a permission and an object kind to an access mask with inheritance flags. Each row
 * holds a file mask, a folder mask with its inheritance, and a key mask; a zero file or key mask
 * means the permission does not apply. Keys always get container inheritance and files none.
 */
#include "setacl/permissions.h"

#include "setacl/strings.h"

namespace kvo::setacl {

namespace {

// File access rights.
constexpr uint32_t kFileRead = 0x120089;     // FILE_GENERIC_READ
constexpr uint32_t kFileWrite = 0x120116;    // FILE_GENERIC_WRITE
constexpr uint32_t kFileExecute = 0x1200A0;  // FILE_GENERIC_EXECUTE
constexpr uint32_t kFileAll = 0x1F01FF;      // FILE_ALL_ACCESS
// Registry key access rights.
constexpr uint32_t kKeyRead = 0x20019;  // KEY_READ, which is also KEY_EXECUTE
constexpr uint32_t kKeyWrite = 0x20006;  // KEY_WRITE
constexpr uint32_t kKeyAll = 0xF003F;    // KEY_ALL_ACCESS
// Standard rights.
constexpr uint32_t kDelete = 0x10000;
constexpr uint32_t kWriteDac = 0x40000;

struct Row {
  Permission permission;
  std::u16string_view word;
  uint32_t file;  // 0: not for files
  uint32_t folder;
  uint32_t folderInheritance;
  uint32_t key;  // 0: not for keys
};

constexpr uint32_t kBoth = kObjectInherit | kContainerInherit;

// read_ex on a folder gives 0x120089 | 0x1200A0 = 0x1200A9 with OI|CI; change on a key gives
// 0x20019 | 0x20006 | 0x10000 = 0x3001F.
constexpr Row kRows[] = {
    {Permission::Full, u"full", kFileAll, kFileAll, kBoth, kKeyAll},
    {Permission::Read, u"read", kFileRead, kFileRead, kBoth, kKeyRead},
    {Permission::ReadExecute, u"read_ex", kFileRead | kFileExecute, kFileRead | kFileExecute, kBoth, kKeyRead},
    {Permission::Write, u"write", kFileWrite, kFileWrite, kBoth, kKeyWrite},
    {Permission::Change, u"change", kFileRead | kFileExecute | kFileWrite | kDelete,
     kFileRead | kFileExecute | kFileWrite | kDelete, kBoth, kKeyRead | kKeyWrite | kDelete},
    {Permission::Profile, u"profile", kFileRead | kFileExecute | kFileWrite | kDelete | kWriteDac,
     kFileRead | kFileExecute | kFileWrite | kDelete | kWriteDac, kBoth, kKeyRead | kKeyWrite | kDelete | kWriteDac},
    {Permission::ListFolder, u"list_folder", 0, kFileRead | kFileExecute, kContainerInherit, 0},
};

struct ModeRow {
  AceMode mode;
  std::u16string_view word;
};

constexpr ModeRow kModes[] = {
    {AceMode::Set, u"set"},
    {AceMode::Grant, u"grant"},
    {AceMode::Deny, u"deny"},
    {AceMode::Revoke, u"revoke"},
};

}  // namespace

std::optional<Permission> PermissionNamed(std::u16string_view word) {
  for (const auto& row : kRows)
    if (EqualsAscii(word, row.word)) return row.permission;
  return std::nullopt;
}

std::u16string_view to_string(Permission permission) {
  for (const auto& row : kRows)
    if (row.permission == permission) return row.word;
  // A value not in the table gives an empty word.
  return {};
}

std::optional<Access> AccessFor(Permission permission, ObjectKind kind) {
  for (const auto& row : kRows) {
    if (row.permission != permission) continue;
    switch (kind) {
      case ObjectKind::File:
        // Only list_folder has a zero file mask, so it is the permission refused here.
        if (row.file == 0) return std::nullopt;
        return Access{row.file, 0};
      case ObjectKind::Folder:
        // Every row has a folder mask, so folders never get nullopt.
        return Access{row.folder, row.folderInheritance};
      case ObjectKind::Key:
        if (row.key == 0) return std::nullopt;
        // Container inheritance passes the entry on to subkeys.
        return Access{row.key, kContainerInherit};
    }
  }
  // Reached only for a value that is not in the table.
  return std::nullopt;
}

std::optional<AceMode> ModeNamed(std::u16string_view word) {
  for (const auto& row : kModes)
    if (EqualsAscii(word, row.word)) return row.mode;
  return std::nullopt;
}

std::u16string_view to_string(AceMode mode) {
  for (const auto& row : kModes)
    if (row.mode == mode) return row.word;
  return {};
}

}  // namespace kvo::setacl
