/*
 * Checks object paths as text and turns them into the names the security calls take. File paths
 * must be a drive-letter path or a UNC path with at least a server and a share; they are kept as
 * written apart from one trailing backslash. For registry paths the root, long or short and in any
 * ASCII case, is replaced by the system's root word in name.system, while name.path keeps it as
 * typed. ChildName appends a part to both forms.
 */
#include "setacl/object_name.h"

#include "setacl/exit_codes.h"
#include "setacl/strings.h"

namespace kvo::setacl {

namespace {

struct Root {
  std::u16string_view longName;
  std::u16string_view shortName;
  std::u16string_view system;
};

constexpr Root kRoots[] = {
    {u"HKEY_LOCAL_MACHINE", u"HKLM", u"MACHINE"},
    {u"HKEY_CURRENT_USER", u"HKCU", u"CURRENT_USER"},
    {u"HKEY_CLASSES_ROOT", u"HKCR", u"CLASSES_ROOT"},
    {u"HKEY_USERS", u"HKU", u"USERS"},
};

bool IsLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// A name part of a file path: not empty, not "." or "..", none of the
// characters Windows refuses in names (a colon would name a stream).
bool IsFilePart(std::u16string_view part) {
  if (part.empty() || part == u"." || part == u"..") return false;
  for (char16_t c : part)
    if (c < 0x20 || std::u16string_view(u"<>:\"/|?*").find(c) != std::u16string_view::npos) return false;
  return true;
}

bool AllFileParts(std::u16string_view rest) {
  if (rest.empty()) return true;
  for (auto part : Split(rest, u'\\'))
    if (!IsFilePart(part)) return false;
  return true;
}

std::u16string_view WithoutTrailingBackslash(std::u16string_view text) {
  if (!text.empty() && text.back() == u'\\') text.remove_suffix(1);
  return text;
}

// "X:\rest" or "\\server\share[\rest]", as written.
bool CheckFilePath(std::u16string_view text) {
  // "C:\" alone passes with no parts. "C:\a\\b" fails on its empty part.
  if (text.size() >= 3 && IsLetter(text[0]) && text[1] == u':' && text[2] == u'\\')
    return AllFileParts(WithoutTrailingBackslash(text.substr(3)));
  if (text.size() < 2 || text[0] != u'\\' || text[1] != u'\\') return false;
  const std::u16string_view rest = WithoutTrailingBackslash(text.substr(2));
  const size_t afterServer = rest.find(u'\\');
  // A server and a share at least; "\\?\" and "\\.\" fail here too.
  return afterServer != std::u16string_view::npos && AllFileParts(rest);
}

int NameKey(std::u16string_view text, ObjectName& name) {
  const size_t slash = text.find(u'\\');
  const std::u16string_view rootText = text.substr(0, slash);
  const Root* root = nullptr;
  for (const auto& candidate : kRoots)
    if (EqualsAscii(rootText, candidate.longName) || EqualsAscii(rootText, candidate.shortName)) root = &candidate;
  if (!root) return exit_code::kBadParameters;
  // "HKLM" alone names the root key itself, with an empty rest.
  std::u16string_view rest = slash == std::u16string_view::npos ? std::u16string_view{} : text.substr(slash + 1);
  rest = WithoutTrailingBackslash(rest);
  // Key names may hold any character but the backslash.
  if (!rest.empty()) {
    // "HKLM\Software\\Sub" has an empty part and gives kRegistryPathIncorrect; a single trailing
    // backslash has already been removed.
    for (auto part : Split(rest, u'\\'))
      if (part.empty()) return exit_code::kRegistryPathIncorrect;
  }
  name.type = ObjectType::Registry;
  // "hklm\Software" gives the path "hklm\Software" and the system name "MACHINE\Software".
  name.path = std::u16string(rootText);
  name.system = std::u16string(root->system);
  if (!rest.empty()) {
    name.path += u"\\" + std::u16string(rest);
    name.system += u"\\" + std::u16string(rest);
  }
  return exit_code::kSuccess;
}

}  // namespace

int NameObject(ObjectType type, std::u16string_view text, ObjectName& name) {
  if (type == ObjectType::Registry) return NameKey(text, name);
  if (!CheckFilePath(text)) return exit_code::kBadParameters;
  name.type = ObjectType::File;
  // The root of a drive keeps its backslash: "C:" alone names a working folder.
  name.path = std::u16string(text.size() == 3 ? text : WithoutTrailingBackslash(text));
  name.system = name.path;
  return exit_code::kSuccess;
}

bool IsFullFilePath(std::u16string_view text) { return CheckFilePath(text); }

ObjectName ChildName(const ObjectName& parent, std::u16string_view child) {
  ObjectName name = parent;
  for (auto* path : {&name.path, &name.system}) {
    // A separator is added only when the path does not already end in one, so "C:\" with "Data"
    // gives "C:\Data".
    if (path->empty() || path->back() != u'\\') *path += u'\\';
    *path += child;
  }
  return name;
}

// Every type other than File maps to "reg".
std::u16string_view TypeWord(ObjectType type) { return type == ObjectType::File ? u"file" : u"reg"; }

}  // namespace kvo::setacl
