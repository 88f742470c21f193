#include <windows.h>

#include "platform/win32/win32_platform.h"

namespace kvo::win32 {

namespace {

HKEY RootKey(RegistryRoot root) {
  switch (root) {
    case RegistryRoot::ClassesRoot: return HKEY_CLASSES_ROOT;
    case RegistryRoot::CurrentUser: return HKEY_CURRENT_USER;
    case RegistryRoot::LocalMachine: return HKEY_LOCAL_MACHINE;
    case RegistryRoot::Users: return HKEY_USERS;
  }
  return HKEY_LOCAL_MACHINE;
}

REGSAM ViewFlag(RegistryView view) {
  switch (view) {
    case RegistryView::Bits32: return KEY_WOW64_32KEY;
    case RegistryView::Bits64: return KEY_WOW64_64KEY;
    case RegistryView::Default: return 0;
  }
  return 0;
}

// Closes the key on every path out.
class OpenKey {
 public:
  OpenKey(RegistryRoot root, std::u16string_view key, REGSAM access, RegistryView view) {
    if (RegOpenKeyExW(RootKey(root), Wide(key).c_str(), 0, access | ViewFlag(view), &key_) != ERROR_SUCCESS)
      key_ = nullptr;
  }
  ~OpenKey() {
    if (key_) RegCloseKey(key_);
  }
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;
  explicit operator bool() const { return key_ != nullptr; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

}  // namespace

bool Win32Registry::KeyExists(RegistryRoot root, std::u16string_view key, RegistryView view) const {
  return static_cast<bool>(OpenKey(root, key, KEY_READ, view));
}

bool Win32Registry::CreateKey(RegistryRoot root, std::u16string_view key, RegistryView view) {
  HKEY created = nullptr;
  if (RegCreateKeyExW(RootKey(root), Wide(key).c_str(), 0, nullptr, 0, KEY_WRITE | ViewFlag(view), nullptr, &created,
                      nullptr) != ERROR_SUCCESS)
    return false;
  RegCloseKey(created);
  return true;
}

bool Win32Registry::SetString(RegistryRoot root, std::u16string_view key, std::u16string_view name,
                              std::u16string_view value, RegistryView view) {
  const OpenKey open(root, key, KEY_SET_VALUE, view);
  if (!open) return false;
  const std::wstring text = Wide(value);
  return RegSetValueExW(open.get(), Wide(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool Win32Registry::SetDword(RegistryRoot root, std::u16string_view key, std::u16string_view name, uint32_t value,
                             RegistryView view) {
  const OpenKey open(root, key, KEY_SET_VALUE, view);
  if (!open) return false;
  const DWORD data = value;
  return RegSetValueExW(open.get(), Wide(name).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                        sizeof(data)) == ERROR_SUCCESS;
}

std::optional<std::u16string> Win32Registry::GetString(RegistryRoot root, std::u16string_view key,
                                                       std::u16string_view name, RegistryView view) const {
  const OpenKey open(root, key, KEY_QUERY_VALUE, view);
  if (!open) return std::nullopt;
  const std::wstring valueName = Wide(name);
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(open.get(), valueName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
    if (type != REG_SZ && type != REG_EXPAND_SZ) break;
    std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
    DWORD got = size;
    const LONG rc =
        RegQueryValueExW(open.get(), valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &got);
    if (rc == ERROR_MORE_DATA) continue;  // grew between the two calls
    if (rc != ERROR_SUCCESS) break;
    data.resize(got / sizeof(wchar_t));
    if (const size_t nul = data.find(L'\0'); nul != std::wstring::npos) data.resize(nul);
    return FromWide(data);
  }
  return std::nullopt;
}

}  // namespace kvo::win32
