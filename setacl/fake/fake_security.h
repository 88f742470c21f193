// The permission tool's system held in memory, for the unit tests: objects
// with an owner, a group, a DACL of entries and a SACL text, accounts,
// privileges and files. Its SDDL writes every access mask in hexadecimal and
// knows the flags OI, CI and ID; what it writes it reads back.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "setacl/security_access.h"

namespace kvo::setacl::fake {

inline constexpr uint32_t kInherited = 0x10;  // INHERITED_ACE

struct FakeAce {
  bool allow = true;
  uint32_t flags = 0;  // kObjectInherit, kContainerInherit, kInherited
  uint32_t mask = 0;
  std::u16string sid;

  bool operator==(const FakeAce&) const = default;
};

struct FakeObject {
  std::u16string name;  // the system's name, as added
  ObjectKind kind = ObjectKind::File;
  bool link = false;
  std::u16string owner = u"S-1-5-32-544";
  std::u16string group = u"S-1-5-18";
  std::u16string daclFlags = u"AI";
  std::vector<FakeAce> dacl;
  std::optional<std::u16string> sacl;  // after "S:"; none: the object has no SACL
  // Every later call of that kind on the object fails so.
  uint32_t findError = 0;
  uint32_t readError = 0;
  uint32_t saclReadError = 0;  // only reads that ask for the SACL
  uint32_t writeError = 0;
  uint32_t listError = 0;
};

class FakeSecurity : public SecurityAccess {
 public:
  // Test set-up. Parents are not made: a test adds what it needs.
  FakeObject& Add(ObjectType type, std::u16string_view name, ObjectKind kind);
  FakeObject* Find(ObjectType type, std::u16string_view name);
  // The object's parts as this fake writes them.
  std::u16string SddlOf(ObjectType type, std::u16string_view name, unsigned parts = kDacl | kOwner | kGroup | kSacl);

  std::map<std::u16string, std::u16string> accounts;  // upper-case name -> SID
  std::set<Privilege> held;
  std::set<Privilege> enabled;
  std::set<Privilege> stuck;  // cannot be disabled once enabled
  // "AddAce NAME MODE MASK INHERITANCE SID", "WriteSddl NAME PARTS", in order.
  std::vector<std::u16string> calls;

  uint32_t Find(ObjectType type, std::u16string_view name, ObjectKind& kind, bool& link) override;
  uint32_t ReadSddl(ObjectType type, std::u16string_view name, unsigned parts, std::u16string& sddl) override;
  uint32_t WriteSddl(ObjectType type, std::u16string_view name, unsigned parts, std::u16string_view sddl) override;
  AceOutcome AddAce(ObjectType type, std::u16string_view name, const AceEntry& entry) override;
  uint32_t TrusteeSid(std::u16string_view trustee, bool isSid, std::u16string& sid) override;
  uint32_t Children(ObjectType type, std::u16string_view name, std::vector<Child>& children) override;
  uint32_t SetPrivilege(Privilege privilege, bool enable, bool& wasEnabled) override;
  std::u16string ErrorText(uint32_t error) override;

 private:
  std::map<std::u16string, FakeObject> objects_;  // by type and upper-case name
};

class FakeFiles : public FileStore {
 public:
  struct File {
    Bytes bytes;
    bool othersMayWrite = false;
  };
  std::map<std::u16string, File> files;  // by path as written
  std::map<std::u16string, uint32_t> writeErrors;

  FileRead Read(std::u16string_view path) override;
  uint32_t Write(std::u16string_view path, const Bytes& bytes) override;
};

// The lines of a file written by the tool (UTF-16 with its mark, CR LF).
std::vector<std::u16string> LinesOf(const Bytes& bytes);

}  // namespace kvo::setacl::fake
