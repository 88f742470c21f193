/*
 * Reads and writes registry keys and values for Win32Registry under a chosen root and view. Every
 * call opens its key afresh through OpenKey, which maps the root and view with RootKey and
 * ViewFlag, reaches the current user's hive through Root, and closes the handle when the call
 * returns, so no key stays open between calls. Public methods answer bool or optional, or pass the
 * Windows error code through. The typed setters go through WriteValue, and GetString goes through
 * ReadValue, which turns the stored bytes into a Value with FromStoredBytes.
 */
#include <windows.h>

#include <vector>

#include "platform/win32/win32_platform.h"

namespace kvo::win32 {

namespace {

// Maps the portable root to its predefined key; a value outside the four named ones falls through
// the switch to HKEY_LOCAL_MACHINE.
HKEY RootKey(RegistryRoot root) {
  switch (root) {
    case RegistryRoot::ClassesRoot: return HKEY_CLASSES_ROOT;
    case RegistryRoot::CurrentUser: return HKEY_CURRENT_USER;
    case RegistryRoot::LocalMachine: return HKEY_LOCAL_MACHINE;
    case RegistryRoot::Users: return HKEY_USERS;
  }
  return HKEY_LOCAL_MACHINE;
}

// Turns the view into the WOW64 access flag that is ORed into every open or create; Default adds
// nothing, so the process's own view is used.
REGSAM ViewFlag(RegistryView view) {
  switch (view) {
    case RegistryView::Bits32: return KEY_WOW64_32KEY;
    case RegistryView::Bits64: return KEY_WOW64_64KEY;
    case RegistryView::Default: return 0;
  }
  return 0;
}

// The root key. The current user's hive is opened for the identity the
// thread has now: the predefined key stays with the first user that used it,
// while an impersonating thread must reach its user's own hive.
class Root {
 public:
  // When RegOpenCurrentUser fails, key_ keeps the predefined HKEY_CURRENT_USER and opened_ stays
  // null, so the destructor closes only a handle this class opened itself.
  explicit Root(RegistryRoot root) : key_(RootKey(root)) {
    if (root == RegistryRoot::CurrentUser && RegOpenCurrentUser(MAXIMUM_ALLOWED, &opened_) == ERROR_SUCCESS)
      key_ = opened_;
  }
  ~Root() {
    if (opened_) RegCloseKey(opened_);
  }
  Root(const Root&) = delete;
  Root& operator=(const Root&) = delete;
  HKEY get() const { return key_; }

 private:
  HKEY key_;
  HKEY opened_ = nullptr;
};

// Closes the key on every path out.
class OpenKey {
 public:
  OpenKey(RegistryRoot root, std::u16string_view key, REGSAM access, RegistryView view) {
    // The temporary Root lives only to the end of this statement, so the hive handle it opened is
    // closed once the subkey is open. The error is kept so callers can return it.
    error_ = RegOpenKeyExW(Root(root).get(), Wide(key).c_str(), 0, access | ViewFlag(view), &key_);
    if (error_ != ERROR_SUCCESS) key_ = nullptr;
  }
  LONG error() const { return error_; }
  ~OpenKey() {
    if (key_) RegCloseKey(key_);
  }
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;
  explicit operator bool() const { return key_ != nullptr; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
  LONG error_ = ERROR_SUCCESS;
};

}  // namespace

// True only when the key opens with read access, so a key that exists but denies reading counts as
// absent.
bool Win32Registry::KeyExists(RegistryRoot root, std::u16string_view key, RegistryView view) const {
  return static_cast<bool>(OpenKey(root, key, KEY_READ, view));
}

bool Win32Registry::HasSubkeys(RegistryRoot root, std::u16string_view key, RegistryView view) const {
  const OpenKey open(root, key, KEY_READ, view);
  DWORD subkeys = 0;
  // Short-circuits on a failed open, so a missing key or a failed query reads as having no
  // subkeys.
  return open && RegQueryInfoKeyW(open.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
         subkeys > 0;
}

std::vector<std::u16string> Win32Registry::SubkeyNames(RegistryRoot root, std::u16string_view key,
                                                      RegistryView view) const {
  std::vector<std::u16string> names;
  const OpenKey open(root, key, KEY_ENUMERATE_SUB_KEYS, view);
  if (!open) return names;
  wchar_t name[256];  // a key name has at most 255 characters
  for (DWORD index = 0;; ++index) {
    DWORD size = static_cast<DWORD>(std::size(name));
    const LONG rc = RegEnumKeyExW(open.get(), index, name, &size, nullptr, nullptr, nullptr, nullptr);
    // Each index is asked once. A name longer than the buffer (ERROR_MORE_DATA) is skipped and
    // enumeration moves on to the next index, while any other error ends the list with what was
    // gathered so far.
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc == ERROR_SUCCESS) names.push_back(FromWide(std::wstring_view(name, size)));
    else if (rc != ERROR_MORE_DATA) break;
  }
  return names;
}

// Opens the key if it exists, else creates it along with any missing parents. The handle is needed
// only to learn of success, so it is closed at once.
bool Win32Registry::CreateKey(RegistryRoot root, std::u16string_view key, RegistryView view) {
  HKEY created = nullptr;
  if (RegCreateKeyExW(Root(root).get(), Wide(key).c_str(), 0, nullptr, 0, KEY_WRITE | ViewFlag(view), nullptr, &created,
                      nullptr) != ERROR_SUCCESS)
    return false;
  RegCloseKey(created);
  return true;
}

bool Win32Registry::SetString(RegistryRoot root, std::u16string_view key, std::u16string_view name,
                              std::u16string_view value, RegistryView view) {
  return WriteValue(root, key, name, Value{kString, std::u16string(value), 0}, view) == ERROR_SUCCESS;
}

bool Win32Registry::SetDword(RegistryRoot root, std::u16string_view key, std::u16string_view name, uint32_t value,
                             RegistryView view) {
  return WriteValue(root, key, name, Value{kDword, {}, value}, view) == ERROR_SUCCESS;
}

std::optional<std::u16string> Win32Registry::GetString(RegistryRoot root, std::u16string_view key,
                                                       std::u16string_view name, RegistryView view) const {
  Value value;
  // Both plain and expandable strings come back as text; any other stored type, like a failed
  // read, gives nullopt.
  if (ReadValue(root, key, name, view, value) != ERROR_SUCCESS || (value.type != kString && value.type != kExpandString))
    return std::nullopt;
  return value.text;
}

int32_t Win32Registry::ReadValue(RegistryRoot root, std::u16string_view key, std::u16string_view name,
                                 RegistryView view, Value& value) const {
  const OpenKey open(root, key, KEY_QUERY_VALUE, view);
  if (!open) return open.error();
  const std::wstring valueName = Wide(name);
  // The first query, with a null buffer, only asks the size. If the value grows before the second
  // query reads it, the loop starts over, giving up with ERROR_MORE_DATA after four tries.
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD type = 0;
    DWORD size = 0;
    LONG rc = RegQueryValueExW(open.get(), valueName.c_str(), nullptr, &type, nullptr, &size);
    if (rc != ERROR_SUCCESS) return rc;
    std::vector<uint8_t> data(size);
    DWORD got = size;
    rc = RegQueryValueExW(open.get(), valueName.c_str(), nullptr, &type, data.data(), &got);
    if (rc == ERROR_MORE_DATA) continue;  // grew between the two calls
    if (rc != ERROR_SUCCESS) return rc;
    data.resize(got);
    value = FromStoredBytes(type, std::move(data));
    return ERROR_SUCCESS;
  }
  return ERROR_MORE_DATA;
}

int32_t Win32Registry::ReadValues(RegistryRoot root, std::u16string_view key, RegistryView view,
                                  std::vector<NamedValue>& values) const {
  const OpenKey open(root, key, KEY_QUERY_VALUE, view);
  if (!open) return open.error();
  values.clear();
  DWORD index = 0;
  // The buffers are sized from the key's longest value name (plus one for the terminator) and its
  // largest data. attempt counts only restarts after ERROR_MORE_DATA, and index is not reset, so a
  // restart resumes at the value that did not fit and keeps the values already gathered.
  for (int attempt = 0; attempt < 4;) {
    DWORD nameLength = 0;
    DWORD dataSize = 0;
    LONG rc = RegQueryInfoKeyW(open.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &nameLength,
                               &dataSize, nullptr, nullptr);
    if (rc != ERROR_SUCCESS) return rc;
    std::wstring name(nameLength + 1, L'\0');
    std::vector<uint8_t> data(dataSize);
    for (;; ++index) {
      DWORD nameSize = static_cast<DWORD>(name.size());
      DWORD type = 0;
      DWORD got = static_cast<DWORD>(data.size());
      rc = RegEnumValueW(open.get(), index, name.data(), &nameSize, nullptr, &type, data.data(), &got);
      if (rc == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
      if (rc != ERROR_SUCCESS) break;
      values.push_back({FromWide(std::wstring_view(name.data(), nameSize)),
                        FromStoredBytes(type, std::vector<uint8_t>(data.begin(), data.begin() + got))});
    }
    // A value that grew since the sizes were asked: ask again and go on.
    if (rc != ERROR_MORE_DATA) return rc;
    ++attempt;
  }
  return ERROR_MORE_DATA;
}

int32_t Win32Registry::CreateKeyPath(RegistryRoot root, std::u16string_view key, RegistryView view) {
  HKEY created = nullptr;
  // Does what CreateKey does but hands back the Windows error code; REG_OPTION_NON_VOLATILE keeps
  // the key across restarts.
  const LONG rc = RegCreateKeyExW(Root(root).get(), Wide(key).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_WRITE | ViewFlag(view), nullptr, &created, nullptr);
  if (rc == ERROR_SUCCESS) RegCloseKey(created);
  return rc;
}

int32_t Win32Registry::DeleteKey(RegistryRoot root, std::u16string_view key, RegistryView view) {
  // Splits off the last path part, leaving the final character out of the search. Software\Kvo\App
  // gives parent Software\Kvo and subkey App; a key with no backslash is deleted straight from the
  // root, opened through an empty parent path.
  const size_t slash = key.substr(0, key.empty() ? 0 : key.size() - 1).rfind(u'\\');
  const std::u16string_view parent = slash == std::u16string_view::npos ? std::u16string_view{} : key.substr(0, slash);
  const std::u16string_view subkey = slash == std::u16string_view::npos ? key : key.substr(slash + 1);
  const OpenKey open(root, parent, KEY_WRITE, view);
  if (!open) return open.error();
  // RegDeleteKeyExW chooses the view of the key itself; it never deletes a
  // key that has subkeys, nor does RegDeleteKeyW.
  using DeleteKeyExFn = LONG(WINAPI*)(HKEY, LPCWSTR, REGSAM, DWORD);
  // Looked up by name once and kept in the static. It is used only for a non-default view; a
  // Default view, or a system without the function, falls back to RegDeleteKeyW.
  static const auto deleteKeyEx = reinterpret_cast<DeleteKeyExFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"advapi32.dll"), "RegDeleteKeyExW")));
  if (deleteKeyEx && view != RegistryView::Default) return deleteKeyEx(open.get(), Wide(subkey).c_str(), ViewFlag(view), 0);
  return RegDeleteKeyW(open.get(), Wide(subkey).c_str());
}

int32_t Win32Registry::DeleteValue(RegistryRoot root, std::u16string_view key, std::u16string_view name,
                                   RegistryView view) {
  const OpenKey open(root, key, KEY_SET_VALUE, view);
  if (!open) return open.error();
  return RegDeleteValueW(open.get(), Wide(name).c_str());
}

int32_t Win32Registry::WriteValue(RegistryRoot root, std::u16string_view key, std::u16string_view name,
                                  const Value& value, RegistryView view) {
  const OpenKey open(root, key, KEY_SET_VALUE, view);
  if (!open) return open.error();
  // A DWORD is stored as its four bytes. Only the plain and expandable string types are written as
  // text; any other type is refused with ERROR_INVALID_PARAMETER.
  if (value.type == REG_DWORD) {
    const DWORD data = value.number;
    return RegSetValueExW(open.get(), Wide(name).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                          sizeof(data));
  }
  if (value.type != REG_SZ && value.type != REG_EXPAND_SZ) return ERROR_INVALID_PARAMETER;
  const std::wstring text = Wide(value.text);
  // The size counts the terminating null, so abc is written as 4 wide characters, which is 8
  // bytes.
  return RegSetValueExW(open.get(), Wide(name).c_str(), 0, value.type, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

int32_t Win32Registry::WriteRawValue(RegistryRoot root, std::u16string_view key, std::u16string_view name,
                                     uint32_t type, const std::vector<uint8_t>& bytes, RegistryView view) {
  const OpenKey open(root, key, KEY_SET_VALUE, view);
  if (!open) return open.error();
  // The bytes go out exactly as given, with no terminator added whatever the type.
  return RegSetValueExW(open.get(), Wide(name).c_str(), 0, type, bytes.data(), static_cast<DWORD>(bytes.size()));
}

}  // namespace kvo::win32
