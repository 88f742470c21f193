// The permission tool's system on Windows: the named-object security
// functions, SDDL conversion, account lookup, folder and key listing, token
// privileges, and its own files.
#pragma once

#include "setacl/security_access.h"

namespace kvo::setacl {

class Win32Security : public SecurityAccess {
 public:
  uint32_t Find(ObjectType type, std::u16string_view name, ObjectKind& kind, bool& link) override;
  uint32_t ReadSddl(ObjectType type, std::u16string_view name, unsigned parts, std::u16string& sddl) override;
  uint32_t WriteSddl(ObjectType type, std::u16string_view name, unsigned parts, std::u16string_view sddl) override;
  AceOutcome AddAce(ObjectType type, std::u16string_view name, const AceEntry& entry) override;
  uint32_t TrusteeSid(std::u16string_view trustee, bool isSid, std::u16string& sid) override;
  uint32_t Children(ObjectType type, std::u16string_view name, std::vector<Child>& children) override;
  uint32_t SetPrivilege(Privilege privilege, bool enable, bool& wasEnabled) override;
  std::u16string ErrorText(uint32_t error) override;
};

// Files are replaced, never written through a link that stands at their
// path; a file is read through the handle whose owner and DACL are judged.
class Win32Files : public FileStore {
 public:
  FileRead Read(std::u16string_view path) override;
  uint32_t Write(std::u16string_view path, const Bytes& bytes) override;
};

}  // namespace kvo::setacl
