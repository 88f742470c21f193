/*
 * Carries out the tool's system access on Windows. Descriptors are read and written through the
 * named-object security functions and converted to and from SDDL. Registry names are split into a
 * predefined root and a subkey path, and file paths past a length are sent in the "\\?\" form.
 * LocalMemory, Handle and Key release what the system hands out when they leave scope. Win32Files
 * reads a backup only after checking who owns it and who may write to it, and writes a file by
 * removing whatever stood at the path and creating the file anew.
 */
#include "setacl/win32_security.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <string>

namespace kvo::setacl {

namespace {

// Longer file paths reach the security functions only in the "\\?\" form.
constexpr size_t kPlainPathLimit = MAX_PATH - 12;
// A backup is a few lines per object; anything near this is no backup.
constexpr LONGLONG kLargestFile = 64 * 1024 * 1024;
// These rights count as writing in OnlyTrustedMayWrite: an allowing entry that carries any of them
// must belong to a trusted SID.
constexpr DWORD kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE | WRITE_DAC | WRITE_OWNER |
                               GENERIC_WRITE | GENERIC_ALL;
constexpr wchar_t kTrustedInstaller[] = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

// Each UTF-16 unit is copied into a wchar_t, which is 16 bits on Windows, so the text passes
// through unchanged; Narrow does the reverse and treats null as empty.
std::wstring Wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }
std::u16string Narrow(const wchar_t* text) {
  std::u16string out;
  for (; text && *text; ++text) out += static_cast<char16_t>(*text);
  return out;
}

// Holds memory that the system calls hand back to be freed with LocalFree, and frees it at the end
// of scope. out() gives the slot to the call that fills it, and copying is disabled so the memory
// is freed only once.
template <typename T>
class LocalMemory {
 public:
  LocalMemory() = default;
  ~LocalMemory() { LocalFree(reinterpret_cast<HLOCAL>(p_)); }
  LocalMemory(const LocalMemory&) = delete;
  LocalMemory& operator=(const LocalMemory&) = delete;
  T* get() const { return p_; }
  T** out() { return &p_; }

 private:
  T* p_ = nullptr;
};

class Handle {
 public:
  // Both INVALID_HANDLE_VALUE and null count as no handle, since CreateFileW fails with the first
  // and an unopened token stays null.
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (h_ != INVALID_HANDLE_VALUE && h_ != nullptr) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }

 private:
  HANDLE h_;
};

class Key {
 public:
  Key() = default;
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY get() const { return key_; }
  HKEY* out() { return &key_; }

 private:
  HKEY key_ = nullptr;
};

std::wstring FilePath(std::u16string_view name) {
  std::wstring path = Wide(name);
  // Example: a path shorter than kPlainPathLimit is kept as it is. A longer "\\server\share\..."
  // becomes "\\?\UNC\server\share\...", and a longer "C:\..." becomes "\\?\C:\...".
  if (path.size() < kPlainPathLimit) return path;
  if (path.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + path.substr(2);
  return L"\\\\?\\" + path;
}

std::wstring ObjectPath(ObjectType type, std::u16string_view name) {
  return type == ObjectType::File ? FilePath(name) : Wide(name);
}

SE_OBJECT_TYPE SystemType(ObjectType type) { return type == ObjectType::File ? SE_FILE_OBJECT : SE_REGISTRY_KEY; }

SECURITY_INFORMATION InformationOf(unsigned parts) {
  SECURITY_INFORMATION info = 0;
  if (parts & kDacl) info |= DACL_SECURITY_INFORMATION;
  if (parts & kSacl) info |= SACL_SECURITY_INFORMATION;
  if (parts & kOwner) info |= OWNER_SECURITY_INFORMATION;
  if (parts & kGroup) info |= GROUP_SECURITY_INFORMATION;
  return info;
}

// The DACL keeps whether it takes entries from its parent: without one of
// these flags the call would decide that for it.
SECURITY_INFORMATION ProtectionOf(PSECURITY_DESCRIPTOR descriptor, unsigned parts) {
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  // If the control bits cannot be read, no protection flag is added.
  if (!GetSecurityDescriptorControl(descriptor, &control, &revision)) return 0;
  SECURITY_INFORMATION info = 0;
  if (parts & kDacl)
    info |= (control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION;
  if (parts & kSacl)
    info |= (control & SE_SACL_PROTECTED) ? PROTECTED_SACL_SECURITY_INFORMATION : UNPROTECTED_SACL_SECURITY_INFORMATION;
  return info;
}

// A registry name below "MACHINE" and the others: its root and the rest.
bool SplitKey(std::u16string_view name, HKEY& root, std::wstring& rest) {
  static const struct {
    std::u16string_view name;
    HKEY root;
  } kRoots[] = {{u"MACHINE", HKEY_LOCAL_MACHINE},
                {u"CURRENT_USER", HKEY_CURRENT_USER},
                {u"CLASSES_ROOT", HKEY_CLASSES_ROOT},
                {u"USERS", HKEY_USERS}};
  // The root is compared with ==, so its case must match exactly. A name without a backslash is
  // the root itself and leaves rest empty, so the root key is opened.
  const size_t slash = name.find(u'\\');
  const std::u16string_view first = name.substr(0, slash);
  for (const auto& entry : kRoots) {
    if (first != entry.name) continue;
    root = entry.root;
    rest = slash == std::u16string_view::npos ? std::wstring() : Wide(name.substr(slash + 1));
    return true;
  }
  return false;
}

LONG OpenKey(std::u16string_view name, REGSAM access, Key& key) {
  HKEY root = nullptr;
  std::wstring rest;
  // A name with an unknown root fails with ERROR_INVALID_NAME before any registry call.
  if (!SplitKey(name, root, rest)) return ERROR_INVALID_NAME;
  return RegOpenKeyExW(root, rest.c_str(), 0, access, key.out());
}

std::u16string SidText(PSID sid) {
  LocalMemory<wchar_t> text;
  // Empty text means the conversion failed; callers then take GetLastError.
  if (!ConvertSidToStringSidW(sid, text.out())) return {};
  return Narrow(text.get());
}

// The administrators, the system, the installer service and this process's
// account; what they can change, only an administrator could have changed.
class TrustedSids {
 public:
  // Each SID is kept as its bytes in a string. One that cannot be built or looked up is simply
  // left out, which only makes the trusted set smaller.
  TrustedSids() {
    for (const auto kind : {WinLocalSystemSid, WinBuiltinAdministratorsSid, WinCreatorOwnerRightsSid}) {
      DWORD size = SECURITY_MAX_SID_SIZE;
      // The buffer starts at the largest size a SID can have; size comes back as the real length,
      // and the copy is cut to that.
      std::string sid(size, '\0');
      if (CreateWellKnownSid(kind, nullptr, sid.data(), &size)) sids_.push_back(sid.substr(0, size));
    }
    LocalMemory<void> installer;
    if (ConvertStringSidToSidW(kTrustedInstaller, installer.out()))
      sids_.emplace_back(static_cast<const char*>(installer.get()), GetLengthSid(installer.get()));
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
      const Handle owned(token);
      DWORD size = 0;
      // The first call only asks for the size; if it gives none, the process's account is left
      // out.
      GetTokenInformation(token, TokenUser, nullptr, 0, &size);
      std::string buffer(size, '\0');
      if (size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        const PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
        sids_.emplace_back(static_cast<const char*>(user), GetLengthSid(user));
      }
    }
  }

  bool Contains(PSID sid) const {
    for (const auto& trusted : sids_)
      if (sid && EqualSid(sid, const_cast<char*>(trusted.data()))) return true;
    return false;
  }

 private:
  std::vector<std::string> sids_;
};

// An entry that the check does not understand counts against the file.
bool OnlyTrustedMayWrite(PSID owner, PACL dacl) {
  const TrustedSids trusted;
  // A file whose owner is not trusted fails at once, and so does one with a null DACL, which
  // allows everyone.
  if (!trusted.Contains(owner) || !dacl) return false;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) return false;
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    // Inherit-only entries do not apply to the file itself, and denying entries only take rights
    // away, so both are passed over. Any entry type other than allowing makes the file count as
    // writable by others.
    if ((header->AceFlags & INHERIT_ONLY_ACE) || header->AceType == ACCESS_DENIED_ACE_TYPE) continue;
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) return false;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    // Example: an allowing entry that gives another account FILE_WRITE_DATA fails the check; one
    // that gives only read rights passes.
    if ((allowed->Mask & kWriteRights) && !trusted.Contains(&allowed->SidStart)) return false;
  }
  return true;
}

}  // namespace

uint32_t Win32Security::Find(ObjectType type, std::u16string_view name, ObjectKind& kind, bool& link) {
  // Keys are never links; a key that opens with READ_CONTROL counts as found.
  if (type == ObjectType::Registry) {
    Key key;
    if (const LONG error = OpenKey(name, READ_CONTROL, key)) return static_cast<uint32_t>(error);
    kind = ObjectKind::Key;
    link = false;
    return 0;
  }
  const DWORD attributes = GetFileAttributesW(FilePath(name).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return GetLastError();
  kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? ObjectKind::Folder : ObjectKind::File;
  // Any reparse point counts as a link, so Walk passes it over.
  link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  return 0;
}

uint32_t Win32Security::ReadSddl(ObjectType type, std::u16string_view name, unsigned parts, std::u16string& sddl) {
  // The same SECURITY_INFORMATION chooses what is read and what is put into the text, so only the
  // parts asked for appear; the descriptor and the text are freed by their owners on every return.
  const SECURITY_INFORMATION info = InformationOf(parts);
  LocalMemory<void> descriptor;
  const std::wstring path = ObjectPath(type, name);
  const DWORD error = GetNamedSecurityInfoW(path.c_str(), SystemType(type), info, nullptr, nullptr, nullptr,
                                            nullptr, descriptor.out());
  if (error != ERROR_SUCCESS) return error;
  LocalMemory<wchar_t> text;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor.get(), SDDL_REVISION_1, info, text.out(),
                                                            nullptr))
    return GetLastError();
  sddl = Narrow(text.get());
  return 0;
}

uint32_t Win32Security::WriteSddl(ObjectType type, std::u16string_view name, unsigned parts,
                                  std::u16string_view sddl) {
  // The text may hold every part; `parts` chooses which ones SetNamedSecurityInfoW writes,
  // together with each ACL's protection taken from the same descriptor.
  LocalMemory<void> descriptor;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(Wide(sddl).c_str(), SDDL_REVISION_1, descriptor.out(),
                                                            nullptr))
    return GetLastError();
  PSID owner = nullptr, group = nullptr;
  PACL dacl = nullptr, sacl = nullptr;
  BOOL daclPresent = FALSE, saclPresent = FALSE, defaulted = FALSE;
  if (!GetSecurityDescriptorOwner(descriptor.get(), &owner, &defaulted) ||
      !GetSecurityDescriptorGroup(descriptor.get(), &group, &defaulted) ||
      !GetSecurityDescriptorDacl(descriptor.get(), &daclPresent, &dacl, &defaulted) ||
      !GetSecurityDescriptorSacl(descriptor.get(), &saclPresent, &sacl, &defaulted))
    return GetLastError();
  // A missing DACL handed on would give everyone full access.
  if (((parts & kDacl) && !daclPresent) || ((parts & kOwner) && !owner) || ((parts & kGroup) && !group))
    return ERROR_INVALID_SECURITY_DESCR;
  std::wstring path = ObjectPath(type, name);
  return SetNamedSecurityInfoW(path.data(), SystemType(type), InformationOf(parts) | ProtectionOf(descriptor.get(), parts),
                               owner, group, dacl, sacl);
}

AceOutcome Win32Security::AddAce(ObjectType type, std::u16string_view name, const AceEntry& entry) {
  // The current DACL is read, one entry is merged into it with SetEntriesInAclW, and the result is
  // written back with the DACL's protection kept. Only a failure of the first read counts as
  // reading; every later failure counts as writing.
  std::wstring path = ObjectPath(type, name);
  PACL old = nullptr;
  LocalMemory<void> descriptor;
  DWORD error = GetNamedSecurityInfoW(path.c_str(), SystemType(type), DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                      &old, nullptr, descriptor.out());
  if (error != ERROR_SUCCESS) return {error, false};
  LocalMemory<void> sid;
  if (!ConvertStringSidToSidW(Wide(entry.sid).c_str(), sid.out())) return {GetLastError(), true};
  // Indexed by AceMode, so the two must keep the same order: Set, Grant, Deny, Revoke.
  static constexpr ACCESS_MODE kModes[] = {SET_ACCESS, GRANT_ACCESS, DENY_ACCESS, REVOKE_ACCESS};
  EXPLICIT_ACCESS_W access{};
  access.grfAccessPermissions = entry.access;
  access.grfAccessMode = kModes[static_cast<int>(entry.mode)];
  access.grfInheritance = entry.inheritance;
  // With TRUSTEE_IS_SID, ptstrName carries the binary SID, not a name.
  access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  access.Trustee.TrusteeType = TRUSTEE_IS_UNKNOWN;
  access.Trustee.ptstrName = static_cast<LPWSTR>(sid.get());
  LocalMemory<ACL> acl;
  error = SetEntriesInAclW(1, &access, old, acl.out());
  if (error != ERROR_SUCCESS) return {error, true};
  error = SetNamedSecurityInfoW(path.data(), SystemType(type),
                                DACL_SECURITY_INFORMATION | ProtectionOf(descriptor.get(), kDacl), nullptr, nullptr,
                                acl.get(), nullptr);
  return {error, true};
}

uint32_t Win32Security::TrusteeSid(std::u16string_view trustee, bool isSid, std::u16string& sid) {
  // SID text is converted to binary and back, so the result is in the system's own text form; an
  // account name is looked up on the local machine.
  const std::wstring text = Wide(trustee);
  if (isSid) {
    LocalMemory<void> binary;
    if (!ConvertStringSidToSidW(text.c_str(), binary.out())) return GetLastError();
    sid = SidText(binary.get());
    return sid.empty() ? GetLastError() : 0;
  }
  DWORD sidSize = 0, domainSize = 0;
  SID_NAME_USE use;
  // This first lookup only gives the sizes; a SID size of zero means the call failed, and its
  // error is returned.
  LookupAccountNameW(nullptr, text.c_str(), nullptr, &sidSize, nullptr, &domainSize, &use);
  if (sidSize == 0) return GetLastError();
  std::string binary(sidSize, '\0');
  // One unit more than asked, for the name's end.
  std::wstring domain(domainSize + 1, L'\0');
  if (!LookupAccountNameW(nullptr, text.c_str(), binary.data(), &sidSize, domain.data(), &domainSize, &use))
    return GetLastError();
  sid = SidText(binary.data());
  return sid.empty() ? GetLastError() : 0;
}

uint32_t Win32Security::Children(ObjectType type, std::u16string_view name, std::vector<Child>& children) {
  children.clear();
  if (type == ObjectType::Registry) {
    Key key;
    if (const LONG error = OpenKey(name, KEY_ENUMERATE_SUB_KEYS, key)) return static_cast<uint32_t>(error);
    for (DWORD index = 0;; ++index) {
      wchar_t subkey[256];  // the longest key name, and its end
      DWORD length = 256;
      const LONG error = RegEnumKeyExW(key.get(), index, subkey, &length, nullptr, nullptr, nullptr, nullptr);
      // ERROR_NO_MORE_ITEMS ends the listing as success; any other error returns, leaving the keys
      // listed so far in `children`.
      if (error == ERROR_NO_MORE_ITEMS) return 0;
      if (error != ERROR_SUCCESS) return static_cast<uint32_t>(error);
      children.push_back({std::u16string(subkey, subkey + length), ObjectKind::Key, false});
    }
  }
  // Example: "C:\data" becomes "C:\data\*", and "C:\" becomes "C:\*".
  std::u16string pattern(name);
  if (pattern.back() != u'\\') pattern += u'\\';
  pattern += u'*';
  WIN32_FIND_DATAW found;
  const HANDLE find = FindFirstFileW(FilePath(pattern).c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? 0 : error;  // an empty drive root
  }
  DWORD error = ERROR_SUCCESS;
  for (;;) {
    const std::wstring_view child = found.cFileName;
    // The entries for the folder itself and its parent are passed over.
    if (child != L"." && child != L"..") {
      const bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      children.push_back({Narrow(found.cFileName), folder ? ObjectKind::Folder : ObjectKind::File,
                          (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0});
    }
    if (!FindNextFileW(find, &found)) {
      error = GetLastError();
      break;
    }
  }
  FindClose(find);
  // Running out of entries is success; any other error from FindNextFileW is returned after the
  // search handle is closed.
  return error == ERROR_NO_MORE_FILES ? 0 : error;
}

uint32_t Win32Security::SetPrivilege(Privilege privilege, bool enable, bool& wasEnabled) {
  // Indexed by Privilege, in the order Security, TakeOwnership, Restore.
  static constexpr const wchar_t* kNames[] = {L"SeSecurityPrivilege", L"SeTakeOwnershipPrivilege",
                                              L"SeRestorePrivilege"};
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return GetLastError();
  const Handle owned(token);
  TOKEN_PRIVILEGES wanted{};
  wanted.PrivilegeCount = 1;
  wanted.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
  if (!LookupPrivilegeValueW(nullptr, kNames[static_cast<int>(privilege)], &wanted.Privileges[0].Luid))
    return GetLastError();
  TOKEN_PRIVILEGES before{};
  DWORD size = sizeof(before);
  // `before` receives the earlier state of the privilege that was changed.
  if (!AdjustTokenPrivileges(token, FALSE, &wanted, sizeof(before), &before, &size)) return GetLastError();
  // Success with this error: the token does not hold the privilege.
  if (const DWORD error = GetLastError(); error != ERROR_SUCCESS) return error;
  // Nothing listed: it was already as asked.
  wasEnabled = before.PrivilegeCount == 0 ? enable : (before.Privileges[0].Attributes & SE_PRIVILEGE_ENABLED) != 0;
  return 0;
}

std::u16string Win32Security::ErrorText(uint32_t error) {
  LocalMemory<wchar_t> text;
  if (!FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
                      nullptr, error, 0, reinterpret_cast<LPWSTR>(text.out()), 0, nullptr))
    return u"no text";
  std::u16string message = Narrow(text.get());
  // Trailing CR, LF and spaces are cut; an error the system has no text for gives "no text".
  while (!message.empty() && (message.back() == u'\r' || message.back() == u'\n' || message.back() == u' '))
    message.pop_back();
  return message;
}

FileRead Win32Files::Read(std::u16string_view path) {
  FileRead read;
  // The descriptor is read from the open handle, so the check and the read concern the same file.
  // A file that others may write is still read; the refusal is left to the caller.
  const Handle file(CreateFileW(FilePath(path).c_str(), GENERIC_READ | READ_CONTROL, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.valid()) return {GetLastError(), {}, false};
  PSID owner = nullptr;
  PACL dacl = nullptr;
  LocalMemory<void> descriptor;
  const DWORD error = GetSecurityInfo(file.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                      &owner, nullptr, &dacl, nullptr, descriptor.out());
  if (error != ERROR_SUCCESS) return {error, {}, false};
  read.othersMayWrite = !OnlyTrustedMayWrite(owner, dacl);
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) return {GetLastError(), {}, false};
  // A file larger than kLargestFile is refused before any memory is set aside for it.
  if (size.QuadPart > kLargestFile) return {ERROR_FILE_TOO_LARGE, {}, false};
  read.bytes.resize(static_cast<size_t>(size.QuadPart));
  DWORD done = 0;
  // An empty file returns no bytes without calling ReadFile.
  if (read.bytes.empty()) return read;
  if (!ReadFile(file.get(), read.bytes.data(), static_cast<DWORD>(read.bytes.size()), &done, nullptr))
    return {GetLastError(), {}, false};
  // A short read counts as a failure.
  if (done != read.bytes.size()) return {ERROR_HANDLE_EOF, {}, false};
  return read;
}

uint32_t Win32Files::Write(std::u16string_view path, const Bytes& bytes) {
  const std::wstring file = FilePath(path);
  // Deleting first takes away a link standing at the path; the new file is
  // then made where nothing stands, or not at all.
  DeleteFileW(file.c_str());
  // CREATE_NEW fails if anything has come to stand at the path since the delete, and no sharing is
  // allowed while the file is open.
  const Handle handle(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.valid()) return GetLastError();
  DWORD done = 0;
  if (!WriteFile(handle.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr)) return GetLastError();
  // A partial write reports ERROR_WRITE_FAULT.
  return done == bytes.size() ? 0 : static_cast<uint32_t>(ERROR_WRITE_FAULT);
}

}  // namespace kvo::setacl
