// What the permission tool reaches of the system: security descriptors of
// files, folders and registry keys as SDDL text, accounts, the objects below
// a folder or key, the process's privileges, and whole files of its own.
// Failures are Windows error numbers (0 is success), which the tool turns
// into its exit codes (exit_codes.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "setacl/strings.h"

namespace kvo::setacl {

enum class ObjectType { File, Registry };
enum class ObjectKind { File, Folder, Key };

// The parts of a security descriptor, as bits.
enum Part : unsigned {
  kDacl = 1,
  kSacl = 2,
  kOwner = 4,
  kGroup = 8,
};

enum class Privilege { Security, TakeOwnership, Restore };

// How an entry changes a DACL, as SetEntriesInAcl does: Set replaces every
// explicit entry of the trustee, Grant adds to what it is allowed, Deny adds a
// denying entry, Revoke removes what it is allowed.
enum class AceMode { Set, Grant, Deny, Revoke };

inline constexpr uint32_t kObjectInherit = 0x1;
inline constexpr uint32_t kContainerInherit = 0x2;

struct AceEntry {
  std::u16string sid;  // "S-1-..."
  uint32_t access = 0;
  uint32_t inheritance = 0;  // kObjectInherit, kContainerInherit
  AceMode mode = AceMode::Grant;
};

struct Child {
  std::u16string name;  // the last part of its path
  ObjectKind kind = ObjectKind::File;
  // A junction or symbolic link: never followed, never changed.
  bool link = false;
};

// Which call of AddAce failed: reading the DACL, or writing the new one.
struct AceOutcome {
  uint32_t error = 0;
  bool writing = false;
};

// Every `name` is the object as the system's security functions take it: a
// full file path, or a registry key below "MACHINE", "CURRENT_USER",
// "CLASSES_ROOT" or "USERS".
class SecurityAccess {
 public:
  virtual ~SecurityAccess() = default;

  virtual uint32_t Find(ObjectType type, std::u16string_view name, ObjectKind& kind, bool& link) = 0;
  // Only the `parts` asked for; a part the object lacks (no SACL) is left out.
  virtual uint32_t ReadSddl(ObjectType type, std::u16string_view name, unsigned parts, std::u16string& sddl) = 0;
  // Only the `parts` named; the DACL and SACL keep the protection from
  // inheritance that the text gives them.
  virtual uint32_t WriteSddl(ObjectType type, std::u16string_view name, unsigned parts,
                             std::u16string_view sddl) = 0;
  virtual AceOutcome AddAce(ObjectType type, std::u16string_view name, const AceEntry& entry) = 0;
  // The SID, as "S-1-...", of an account name, or of a SID given as text.
  virtual uint32_t TrusteeSid(std::u16string_view trustee, bool isSid, std::u16string& sid) = 0;
  // The folders and files in a folder, or the subkeys of a key.
  virtual uint32_t Children(ObjectType type, std::u16string_view name, std::vector<Child>& children) = 0;
  // Enables or disables a privilege of the process; `wasEnabled` tells its
  // state before. A privilege the process does not hold cannot be enabled.
  virtual uint32_t SetPrivilege(Privilege privilege, bool enable, bool& wasEnabled) = 0;
  // The system's text for an error number, without a line end.
  virtual std::u16string ErrorText(uint32_t error) = 0;
};

struct FileRead {
  uint32_t error = 0;
  Bytes bytes;
  // Someone besides the administrators, the system and this process's own
  // account may change the file, or owns it.
  bool othersMayWrite = false;
};

class FileStore {
 public:
  virtual ~FileStore() = default;
  virtual FileRead Read(std::u16string_view path) = 0;
  // Replaces the file.
  virtual uint32_t Write(std::u16string_view path, const Bytes& bytes) = 0;
};

}  // namespace kvo::setacl
