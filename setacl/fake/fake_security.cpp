/*
 * Keeps an in-memory table of security objects, keyed by type word and upper-cased name, and
 * answers the SecurityAccess calls from it. Writes go through SplitSddl and ParseDacl, which
 * accept only the narrow SDDL that AceText and SddlOf produce: A or D entries, the flags OI, CI
 * and ID, a hexadecimal mask and a SID. Each object's error fields are checked before anything
 * changes, so a test can make a find, read, write or listing fail. WriteSddl and AddAce append to
 * calls before any check, so failing calls are recorded too. SACL access needs Privilege::Security
 * in enabled, which SetPrivilege fills only from held.
 */
#include "setacl/fake/fake_security.h"

#include <algorithm>

#include "setacl/exit_codes.h"
#include "setacl/object_name.h"
#include "setacl/permissions.h"
#include "setacl/sddl.h"
#include "setacl/strings.h"

namespace kvo::setacl::fake {

namespace {

// WriteSddl returns this when SplitSddl or ParseDacl rejects the text.
constexpr uint32_t kInvalidDescriptor = 1338;  // ERROR_INVALID_SECURITY_DESCR
// TrusteeSid returns this for a name that is not in accounts.
constexpr uint32_t kNoneMapped = 1332;         // ERROR_NONE_MAPPED

struct FlagWord {
  uint32_t flag;
  std::u16string_view word;
};

// The order here fixes the order AceText writes flags in, e.g. OI and CI give "OICI". ParseAce
// accepts the words in any order, repeats included; a flag string of odd length fails on its last
// lone character.
constexpr FlagWord kFlagWords[] = {{kObjectInherit, u"OI"}, {kContainerInherit, u"CI"}, {kInherited, u"ID"}};

std::u16string Upper(std::u16string_view text) {
  std::u16string upper(text);
  for (auto& c : upper) c = AsciiUpper(c);
  return upper;
}

// A folder C:\Data becomes "file:C:\DATA", so lookups ignore ASCII case. Children finds children
// because their keys continue this key after a backslash.
std::u16string Key(ObjectType type, std::u16string_view name) {
  return std::u16string(TypeWord(type)) + u":" + Upper(name);
}

std::u16string AceText(const FakeAce& ace) {
  std::u16string flags;
  for (const auto& word : kFlagWords)
    if (ace.flags & word.flag) flags += word.word;
  // An allow entry with OI and CI for S-1-5-18 is written as (A;OICI;0x followed by the hex
  // mask;;;S-1-5-18).
  return u"(" + std::u16string(ace.allow ? u"A" : u"D") + u";" + flags + u";0x" + Hex(ace.mask, 1) + u";;;" +
         ace.sid + u")";
}

// The inverse of AceText, for the text between the parentheses: exactly six fields, type A or D,
// empty fourth and fifth fields, and a SID that passes IsSidText.
bool ParseAce(std::u16string_view text, FakeAce& ace) {
  const auto fields = Split(text, u';');
  if (fields.size() != 6 || (fields[0] != u"A" && fields[0] != u"D") || !fields[3].empty() || !fields[4].empty())
    return false;
  ace.allow = fields[0] == u"A";
  ace.flags = 0;
  for (std::u16string_view flags = fields[1]; !flags.empty(); flags.remove_prefix(2)) {
    const auto word = std::find_if(std::begin(kFlagWords), std::end(kFlagWords),
                                   [&](const FlagWord& w) { return flags.substr(0, 2) == w.word; });
    if (word == std::end(kFlagWords)) return false;
    ace.flags |= word->flag;
  }
  const std::u16string_view mask = fields[2];
  // At least one digit must follow a lower-case "0x". Digits of either case are read, and a mask
  // of more than eight digits keeps only its low 32 bits.
  if (mask.size() < 3 || mask.substr(0, 2) != u"0x") return false;
  ace.mask = 0;
  for (char16_t c : mask.substr(2)) {
    const char16_t u = AsciiUpper(c);
    const int digit = u >= u'0' && u <= u'9' ? u - u'0' : u >= u'A' && u <= u'F' ? u - u'A' + 10 : -1;
    if (digit < 0) return false;
    ace.mask = ace.mask * 16 + static_cast<uint32_t>(digit);
  }
  ace.sid = fields[5];
  return IsSidText(ace.sid);
}

// Everything before the first '(' becomes the flags, e.g. "AI" in "AI(A;;0x1;;;S-1-1-0)". Text
// with no '(' is all flags and no entries. Entries must follow each other directly: any character
// between ')' and the next '(' fails.
bool ParseDacl(std::u16string_view text, std::u16string& flags, std::vector<FakeAce>& aces) {
  const size_t open = text.find(u'(');
  flags = text.substr(0, open);
  aces.clear();
  for (size_t at = open; at != std::u16string_view::npos && at < text.size();) {
    if (text[at] != u'(') return false;
    const size_t close = text.find(u')', at);
    if (close == std::u16string_view::npos) return false;
    FakeAce ace;
    if (!ParseAce(text.substr(at + 1, close - at - 1), ace)) return false;
    aces.push_back(std::move(ace));
    at = close + 1;
  }
  return true;
}

// Explicit entries first, denials before grants; inherited ones keep their place after them.
void Insert(std::vector<FakeAce>& dacl, FakeAce ace) {
  // Stops at the first inherited entry or, for a denial, at the first grant. Inserting a denial
  // into [grant, grant, inherited] goes to index 0; a grant goes to index 2, just before the
  // inherited entry.
  auto at = std::find_if(dacl.begin(), dacl.end(), [&](const FakeAce& other) {
    return (other.flags & kInherited) || (!ace.allow && other.allow);
  });
  dacl.insert(at, std::move(ace));
}

}  // namespace

// Adding the same type and name again, in any case, reuses the object: it replaces the name and
// kind but keeps the owner, DACL and error fields.
FakeObject& FakeSecurity::Add(ObjectType type, std::u16string_view name, ObjectKind kind) {
  FakeObject& object = objects_[Key(type, name)];
  object.name = name;
  object.kind = kind;
  return object;
}

FakeObject* FakeSecurity::Find(ObjectType type, std::u16string_view name) {
  const auto found = objects_.find(Key(type, name));
  return found == objects_.end() ? nullptr : &found->second;
}

// Parts come in the order O, G, D, S. A missing object gives an empty string. The SACL is left out
// when the object has none, and no error field or privilege is consulted.
std::u16string FakeSecurity::SddlOf(ObjectType type, std::u16string_view name, unsigned parts) {
  const FakeObject* object = Find(type, name);
  if (!object) return {};
  std::u16string sddl;
  if (parts & kOwner) sddl += u"O:" + object->owner;
  if (parts & kGroup) sddl += u"G:" + object->group;
  if (parts & kDacl) {
    sddl += u"D:" + object->daclFlags;
    for (const auto& ace : object->dacl) sddl += AceText(ace);
  }
  if ((parts & kSacl) && object->sacl) sddl += u"S:" + *object->sacl;
  return sddl;
}

// A missing object is always kFileNotFound; findError applies only to objects that exist.
uint32_t FakeSecurity::Find(ObjectType type, std::u16string_view name, ObjectKind& kind, bool& link) {
  const FakeObject* object = Find(type, name);
  if (!object) return system_error::kFileNotFound;
  if (object->findError) return object->findError;
  kind = object->kind;
  link = object->link;
  return 0;
}

uint32_t FakeSecurity::ReadSddl(ObjectType type, std::u16string_view name, unsigned parts, std::u16string& sddl) {
  const FakeObject* object = Find(type, name);
  if (!object) return system_error::kFileNotFound;
  // readError is checked before the privilege test, so a test sees it even when
  // Privilege::Security is not enabled.
  if (object->readError) return object->readError;
  if ((parts & kSacl) && !enabled.count(Privilege::Security)) return system_error::kPrivilegeNotHeld;
  if ((parts & kSacl) && object->saclReadError) return object->saclReadError;
  sddl = SddlOf(type, name, parts);
  return 0;
}

uint32_t FakeSecurity::WriteSddl(ObjectType type, std::u16string_view name, unsigned parts,
                                 std::u16string_view sddl) {
  calls.push_back(u"WriteSddl " + std::u16string(name) + u" " + Decimal(parts));
  FakeObject* object = Find(type, name);
  if (!object) return system_error::kFileNotFound;
  if (object->writeError) return object->writeError;
  if ((parts & kSacl) && !enabled.count(Privilege::Security)) return system_error::kPrivilegeNotHeld;
  // Writing the owner needs Privilege::Restore enabled.
  if ((parts & kOwner) && !enabled.count(Privilege::Restore)) return system_error::kAccessDenied;
  SddlParts given;
  std::u16string daclFlags;
  std::vector<FakeAce> dacl;
  // The whole text is parsed before any field changes, so a rejected write leaves the object as it
  // was. Only the DACL is checked entry by entry; owner, group and SACL are stored as given.
  if (!SplitSddl(sddl, given) || ((parts & kDacl) && !ParseDacl(given.dacl, daclFlags, dacl)))
    return kInvalidDescriptor;
  // If parts asks for the owner but the text has no O: part, the owner becomes empty; the same
  // holds for the group and the DACL.
  if (parts & kOwner) object->owner = given.owner;
  if (parts & kGroup) object->group = given.group;
  if (parts & kDacl) {
    object->daclFlags = std::move(daclFlags);
    object->dacl = std::move(dacl);
  }
  // Asking for the SACL when the text has no S: part removes the object's SACL.
  if (parts & kSacl) object->sacl = (given.present & kSacl) ? std::optional<std::u16string>(given.sacl) : std::nullopt;
  return 0;
}

AceOutcome FakeSecurity::AddAce(ObjectType type, std::u16string_view name, const AceEntry& entry) {
  calls.push_back(u"AddAce " + std::u16string(name) + u" " + std::u16string(to_string(entry.mode)) + u" 0x" +
                  Hex(entry.access, 1) + u" " + Decimal(entry.inheritance) + u" " + entry.sid);
  FakeObject* object = Find(type, name);
  if (!object) return {system_error::kFileNotFound, false};
  // A read error comes back with false in the second member and a write error with true; neither
  // changes the DACL.
  if (object->readError) return {object->readError, false};
  if (object->writeError) return {object->writeError, true};
  auto& dacl = object->dacl;
  // Matches non-inherited entries of the entry's SID with the given type. No mode ever touches
  // inherited entries.
  const auto explicitOf = [&](bool allow) {
    return [&, allow](const FakeAce& ace) {
      return !(ace.flags & kInherited) && ace.sid == entry.sid && ace.allow == allow;
    };
  };
  switch (entry.mode) {
    case AceMode::Set:
      // Set removes both grants and denials of the SID and then adds one grant.
      std::erase_if(dacl, explicitOf(true));
      std::erase_if(dacl, explicitOf(false));
      Insert(dacl, {true, entry.inheritance, entry.access, entry.sid});
      break;
    case AceMode::Grant:
    case AceMode::Deny: {
      const bool allow = entry.mode == AceMode::Grant;
      // Merges only with an entry whose flags equal the inheritance exactly. A grant of 0x2 with
      // OI|CI on an OI|CI grant of 0x1 gives 0x3; with OI alone, a second entry is inserted.
      const auto same = std::find_if(dacl.begin(), dacl.end(), [&](const FakeAce& ace) {
        return explicitOf(allow)(ace) && ace.flags == entry.inheritance;
      });
      if (same != dacl.end()) {
        same->mask |= entry.access;
      } else {
        Insert(dacl, {allow, entry.inheritance, entry.access, entry.sid});
      }
      break;
    }
    case AceMode::Revoke:
      // Revoke removes only grants; the SID's denials stay.
      std::erase_if(dacl, explicitOf(true));
      break;
  }
  return {};
}

// With isSid the text becomes the SID unchecked. Otherwise the name is upper-cased, so tests must
// key accounts in upper case.
uint32_t FakeSecurity::TrusteeSid(std::u16string_view trustee, bool isSid, std::u16string& sid) {
  if (isSid) {
    sid = trustee;
    return 0;
  }
  const auto found = accounts.find(Upper(trustee));
  if (found == accounts.end()) return kNoneMapped;
  sid = found->second;
  return 0;
}

uint32_t FakeSecurity::Children(ObjectType type, std::u16string_view name, std::vector<Child>& children) {
  const FakeObject* parent = Find(type, name);
  if (!parent) return system_error::kFileNotFound;
  if (parent->listError) return parent->listError;
  const std::u16string prefix = Key(type, name) + u"\\";
  children.clear();
  for (const auto& [key, object] : objects_) {
    // Only direct children count: for file:C:\A, file:C:\A\B is a child and file:C:\A\B\C is not.
    // The parent itself is skipped by the length test.
    if (key.size() <= prefix.size() || key.compare(0, prefix.size(), prefix) != 0) continue;
    if (key.find(u'\\', prefix.size()) != std::u16string::npos) continue;
    // The child's name is the stored name after its last backslash, in the case the test added it.
    children.push_back({object.name.substr(object.name.rfind(u'\\') + 1), object.kind, object.link});
  }
  return 0;
}

uint32_t FakeSecurity::SetPrivilege(Privilege privilege, bool enable, bool& wasEnabled) {
  // wasEnabled is set before any check, so it is filled even when the call fails.
  wasEnabled = enabled.count(privilege) != 0;
  if (enable) {
    if (!held.count(privilege)) return system_error::kNotAllAssigned;
    enabled.insert(privilege);
  } else {
    // A stuck privilege stays enabled and the call reports access denied.
    if (stuck.count(privilege)) return system_error::kAccessDenied;
    enabled.erase(privilege);
  }
  return 0;
}

// Error 5 becomes "text of 5".
std::u16string FakeSecurity::ErrorText(uint32_t error) { return u"text of " + Decimal(error); }

FileRead FakeFiles::Read(std::u16string_view path) {
  const auto found = files.find(std::u16string(path));
  // Paths are matched exactly, with no folding of case.
  if (found == files.end()) return {system_error::kFileNotFound, {}, false};
  return {0, found->second.bytes, found->second.othersMayWrite};
}

uint32_t FakeFiles::Write(std::u16string_view path, const Bytes& bytes) {
  const auto error = writeErrors.find(std::u16string(path));
  // A configured write error leaves the stored file untouched. A successful write resets
  // othersMayWrite to false.
  if (error != writeErrors.end()) return error->second;
  files[std::u16string(path)] = {bytes, false};
  return 0;
}

std::vector<std::u16string> LinesOf(const Bytes& bytes) {
  std::u16string text;
  // Skips the two-byte mark and joins little-endian byte pairs; an odd last byte is dropped.
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) text += static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
  std::vector<std::u16string> lines;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find(u"\r\n", start);
    lines.push_back(text.substr(start, end - start));
    // A last line without CR LF is still returned, and a closing CR LF adds no empty line:
    // "a\r\nb" gives "a" and "b", while "a\r\n" gives only "a".
    start = end == std::u16string::npos ? text.size() : end + 2;
  }
  return lines;
}

}  // namespace kvo::setacl::fake
