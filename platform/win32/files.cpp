/*
 * Carries the platform's file operations onto Win32 calls. Paths arrive as UTF-16 views and are
 * widened for each call, and open files and searches go out as integer handles, with zero meaning
 * failure. Every path-taking call first rejects an embedded NUL through Usable, which also sets
 * the last error so that LastError has a cause to give. The security calls enable a privilege only
 * while one call runs, through a scoped guard that restores the token and keeps the last error
 * across its own cleanup. Failures come back as false, -1, zero or an empty optional, with the
 * detail left in the thread's last error.
 */
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shellapi.h>

#include "platform/text.h"
#include "platform/win32/security_ids.h"
#include "platform/win32/win32_platform.h"

namespace kvo::win32 {

namespace {

// The handle types travel as uint64_t; going through uintptr_t gives back the same HANDLE bits on
// both 32-bit and 64-bit builds.
HANDLE ToHandle(uint64_t value) { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value)); }
uint64_t FromHandle(HANDLE handle) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle)); }

// A NUL inside a path would end it early and name another file.
bool Usable(std::u16string_view path) {
  if (path.find(u'\0') == std::u16string_view::npos) return true;
  SetLastError(ERROR_INVALID_NAME);
  return false;
}

// The size is rebuilt from two 32-bit halves: a high part of 1 and a low part of 5 give 4294967301
// bytes.
FindEntry EntryOf(const WIN32_FIND_DATAW& data) {
  return FindEntry{FromWide(data.cFileName), data.dwFileAttributes,
                   static_cast<int64_t>((uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow)};
}

// Enables one privilege of the process token and puts its earlier state back
// when it goes, so that no later child process inherits it enabled.
class EnabledPrivilege {
 public:
  explicit EnabledPrivilege(const wchar_t* name) {
    // If the token cannot be opened, token_ stays null and adjusted_ stays false, so the
    // destructor does nothing and the guarded call runs without the privilege.
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token_)) {
      token_ = nullptr;
      return;
    }
    TOKEN_PRIVILEGES wanted{};
    wanted.PrivilegeCount = 1;
    wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    // On a failed lookup the token stays open for the destructor to close, but nothing is
    // adjusted.
    if (!LookupPrivilegeValueW(nullptr, name, &wanted.Privileges[0].Luid)) return;
    DWORD size = sizeof(previous_);
    // AdjustTokenPrivileges also succeeds when the privilege is not held, and then leaves
    // ERROR_NOT_ALL_ASSIGNED as the last error. Only ERROR_SUCCESS counts as a change, so the
    // destructor restores only a change that was really made.
    adjusted_ = AdjustTokenPrivileges(token_, FALSE, &wanted, sizeof(previous_), &previous_, &size) &&
                GetLastError() == ERROR_SUCCESS;
  }
  ~EnabledPrivilege() {
    // The restore and the close could overwrite the last error left by the guarded call, so that
    // error is saved here and put back at the end.
    const DWORD error = GetLastError();
    if (adjusted_) AdjustTokenPrivileges(token_, FALSE, &previous_, 0, nullptr, nullptr);
    if (token_) CloseHandle(token_);
    SetLastError(error);
  }
  EnabledPrivilege(const EnabledPrivilege&) = delete;
  EnabledPrivilege& operator=(const EnabledPrivilege&) = delete;

 private:
  HANDLE token_ = nullptr;
  // The privilege's earlier state as AdjustTokenPrivileges reported it, replayed unchanged by the
  // destructor.
  TOKEN_PRIVILEGES previous_{};
  bool adjusted_ = false;
};

// Silent, no confirmation, no confirmation for new folders, no error window,
// no copying of security attributes.
constexpr FILEOP_FLAGS kShellMoveFlags = 0x0E14;
// The access reset's security information.
constexpr SECURITY_INFORMATION kResetInformation = 132;

}  // namespace

// Meaningful only when read straight after the failed call, because any Win32 call made in between
// may replace it.
uint32_t Win32FileSystem::LastError() const { return GetLastError(); }

// Only the read and write bits are mapped, so an access of 0 opens the file for its attributes
// alone, and any other bits in access or share are dropped.
FileHandle Win32FileSystem::Open(std::u16string_view path, uint32_t access, uint32_t share, Disposition disposition,
                                 bool sequentialScan) {
  if (!Usable(path)) return 0;
  DWORD desired = 0;
  if (access & file_access::kRead) desired |= GENERIC_READ;
  if (access & file_access::kWrite) desired |= GENERIC_WRITE;
  DWORD sharing = 0;
  if (share & file_share::kRead) sharing |= FILE_SHARE_READ;
  if (share & file_share::kWrite) sharing |= FILE_SHARE_WRITE;
  if (share & file_share::kDelete) sharing |= FILE_SHARE_DELETE;
  DWORD how = OPEN_EXISTING;
  switch (disposition) {
    case Disposition::CreateNew: how = CREATE_NEW; break;
    case Disposition::CreateAlways: how = CREATE_ALWAYS; break;
    case Disposition::OpenExisting: how = OPEN_EXISTING; break;
    case Disposition::OpenAlways: how = OPEN_ALWAYS; break;
  }
  const DWORD flags = FILE_ATTRIBUTE_NORMAL | (sequentialScan ? FILE_FLAG_SEQUENTIAL_SCAN : 0);
  const HANDLE file = CreateFileW(Wide(path).c_str(), desired, sharing, nullptr, how, flags, nullptr);
  // INVALID_HANDLE_VALUE becomes 0, the failure value of every handle this class hands out.
  return file == INVALID_HANDLE_VALUE ? 0 : FromHandle(file);
}

bool Win32FileSystem::Read(FileHandle file, uint8_t* buffer, size_t size, size_t& done) {
  DWORD got = 0;
  // There is one ReadFile of at most 2^30 bytes, which keeps the count inside a DWORD. A larger
  // request gives a short read, so callers loop on done; true with done at 0 is the end of the
  // file.
  const DWORD ask = static_cast<DWORD>(std::min<size_t>(size, 0x40000000));
  const bool ok = ReadFile(ToHandle(file), buffer, ask, &got, nullptr) != FALSE;
  done = got;
  return ok;
}

bool Win32FileSystem::Write(FileHandle file, const uint8_t* data, size_t size, size_t& done) {
  done = 0;
  // This loops until everything is written. A write that reports zero bytes ends the loop with
  // true and done below size, so callers compare done with size.
  while (done < size) {
    DWORD written = 0;
    const DWORD ask = static_cast<DWORD>(std::min<size_t>(size - done, 0x40000000));
    if (!WriteFile(ToHandle(file), data + done, ask, &written, nullptr)) return false;
    if (written == 0) break;
    done += written;
  }
  return true;
}

int64_t Win32FileSystem::Position(FileHandle file) {
  LARGE_INTEGER zero{}, position{};
  // Moving zero bytes from the current position reports the position without changing it. -1 marks
  // failure because no real position is negative.
  if (!SetFilePointerEx(ToHandle(file), zero, &position, FILE_CURRENT)) return -1;
  return position.QuadPart;
}

bool Win32FileSystem::SetPosition(FileHandle file, int64_t position) {
  LARGE_INTEGER to{};
  to.QuadPart = position;
  return SetFilePointerEx(ToHandle(file), to, nullptr, FILE_BEGIN) != FALSE;
}

int64_t Win32FileSystem::Size(FileHandle file) {
  LARGE_INTEGER size{};
  // -1 on failure, as for Position.
  if (!GetFileSizeEx(ToHandle(file), &size)) return -1;
  return size.QuadPart;
}

bool Win32FileSystem::Flush(FileHandle file) { return FlushFileBuffers(ToHandle(file)) != FALSE; }

bool Win32FileSystem::Close(FileHandle file) { return CloseHandle(ToHandle(file)) != FALSE; }

bool Win32FileSystem::GetAttributes(std::u16string_view path, uint32_t& attributes) {
  if (!Usable(path)) return false;
  const DWORD value = GetFileAttributesW(Wide(path).c_str());
  if (value == INVALID_FILE_ATTRIBUTES) return false;
  attributes = value;
  return true;
}

bool Win32FileSystem::GetInfo(std::u16string_view path, FileInfo& info) {
  if (!Usable(path)) return false;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data)) return false;
  info.attributes = data.dwFileAttributes;
  info.size = static_cast<int64_t>((uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow);
  return true;
}

bool Win32FileSystem::SetAttributes(std::u16string_view path, uint32_t attributes) {
  return Usable(path) && SetFileAttributesW(Wide(path).c_str(), attributes) != FALSE;
}

FindHandle Win32FileSystem::FindFirst(std::u16string_view pattern, FindEntry& entry) {
  if (!Usable(pattern)) return 0;
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileW(Wide(pattern).c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return 0;
  entry = EntryOf(data);
  return FromHandle(find);
}

bool Win32FileSystem::FindNext(FindHandle find, FindEntry& entry) {
  WIN32_FIND_DATAW data;
  if (!FindNextFileW(ToHandle(find), &data)) return false;
  entry = EntryOf(data);
  return true;
}

void Win32FileSystem::FindClose(FindHandle find) { ::FindClose(ToHandle(find)); }

bool Win32FileSystem::Copy(std::u16string_view source, std::u16string_view target, bool failIfExists) {
  // With failIfExists set, an existing target makes the copy fail instead of being overwritten.
  return Usable(source) && Usable(target) &&
         CopyFileW(Wide(source).c_str(), Wide(target).c_str(), failIfExists ? TRUE : FALSE) != FALSE;
}

bool Win32FileSystem::Move(std::u16string_view source, std::u16string_view target) {
  return Usable(source) && Usable(target) &&
         MoveFileExW(Wide(source).c_str(), Wide(target).c_str(), MOVEFILE_COPY_ALLOWED) != FALSE;
}

ShellMoveResult Win32FileSystem::ShellMove(std::u16string_view source, std::u16string_view target) {
  // The shell takes wildcards and lists of names; only one plain name may pass.
  for (const auto path : {source, target})
    if (path.find_first_of(u"*?") != std::u16string_view::npos || !Usable(path)) return {ERROR_INVALID_NAME, false};
  // Each name is ended by an extra NUL.
  std::wstring from = Wide(source) + L'\0';
  std::wstring to = Wide(target) + L'\0';
  SHFILEOPSTRUCTW operation{};
  operation.wFunc = FO_MOVE;
  operation.pFrom = from.c_str();
  operation.pTo = to.c_str();
  operation.fFlags = kShellMoveFlags;
  // The shell's return code goes back unchanged. Whether any part of the operation was aborted is
  // reported separately, because it can be set even when the code is zero.
  const int code = SHFileOperationW(&operation);
  return {static_cast<uint32_t>(code), operation.fAnyOperationsAborted != FALSE};
}

bool Win32FileSystem::Delete(std::u16string_view path) { return Usable(path) && DeleteFileW(Wide(path).c_str()) != FALSE; }

bool Win32FileSystem::CreateFolder(std::u16string_view path) {
  return Usable(path) && CreateDirectoryW(Wide(path).c_str(), nullptr) != FALSE;
}

bool Win32FileSystem::RemoveFolder(std::u16string_view path) {
  return Usable(path) && RemoveDirectoryW(Wide(path).c_str()) != FALSE;
}

AccessReset Win32FileSystem::ResetToInheritedAccess(std::u16string_view path) {
  if (!Usable(path)) return AccessReset::ListNotSet;
  const EnabledPrivilege restore(L"SeRestorePrivilege");
  // The buffer holds only an ACL header, so the list built in it has no entries.
  alignas(DWORD) BYTE buffer[sizeof(ACL)];
  auto* acl = reinterpret_cast<PACL>(buffer);
  if (!InitializeAcl(acl, sizeof(buffer), ACL_REVISION)) return AccessReset::ListNotBuilt;
  // This is a modifiable copy, because SetNamedSecurityInfoW takes a non-const string.
  std::wstring name = Wide(path);
  const DWORD result =
      SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, kResetInformation, nullptr, nullptr, acl, nullptr);
  // The function returns its error instead of setting the last error, so the error is stored there
  // for LastError.
  if (result != ERROR_SUCCESS) {
    SetLastError(result);
    return AccessReset::ListNotSet;
  }
  return AccessReset::Done;
}

bool Win32FileSystem::CreatePrivateFolder(std::u16string_view path) {
  if (!Usable(path)) return false;
  // Protected from inheritance; full control for the system and the
  // administrators, passed on to what is made inside.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // The conversion allocates the descriptor, which must be released with LocalFree on every path
  // after this.
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", SDDL_REVISION_1,
                                                            &descriptor, nullptr))
    return false;
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
  const bool created = CreateDirectoryW(Wide(path).c_str(), &attributes) != FALSE;
  // LocalFree may change the last error, so CreateDirectoryW's error, such as
  // ERROR_ALREADY_EXISTS, is kept across it.
  const DWORD error = GetLastError();
  LocalFree(descriptor);
  SetLastError(error);
  return created;
}

bool Win32FileSystem::DeleteAtRestart(std::u16string_view path) {
  // A null target with MOVEFILE_DELAY_UNTIL_REBOOT only registers the file for deletion at the
  // next restart; nothing is removed now.
  return Usable(path) && MoveFileExW(Wide(path).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
}

// Bit 0 stands for A:, bit 1 for B: and so on, so a value of 0b1100 means that C: and D: exist.
uint32_t Win32FileSystem::LogicalDrives() { return GetLogicalDrives(); }

// Lists the allow entries that apply to the object itself, with generic bits mapped to file
// rights. Deny entries and other entry types are skipped, so the list is not the effective access.
std::optional<std::vector<AllowedAccess>> Win32FileSystem::AllowedAccessOf(std::u16string_view path) {
  if (!Usable(path)) return std::nullopt;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  std::wstring name = Wide(path);
  // dacl points into descriptor, so the descriptor is freed only after the loop has read every
  // entry.
  const DWORD result = GetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                             nullptr, &dacl, nullptr, &descriptor);
  if (result != ERROR_SUCCESS) {
    SetLastError(result);
    return std::nullopt;
  }
  std::vector<AllowedAccess> entries;
  // A missing DACL grants all access to everyone, so a single entry with full access stands for
  // it.
  if (!dacl) entries.push_back({u"S-1-1-0", FILE_ALL_ACCESS});
  GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) continue;
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    // Inherit-only entries apply only to objects created inside, not to this one.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE)) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    std::u16string sid = SidText(reinterpret_cast<PSID>(&allowed->SidStart));
    // An entry whose SID cannot be turned into text is dropped rather than listed with an empty
    // name.
    if (sid.empty()) continue;
    DWORD mask = allowed->Mask;
    // A generic bit such as GENERIC_READ becomes FILE_GENERIC_READ here, so the masks can be
    // compared directly with file rights.
    MapGenericMask(&mask, &mapping);
    entries.push_back({std::move(sid), mask});
  }
  LocalFree(descriptor);
  return entries;
}

bool Win32FileSystem::OnNetwork(std::u16string_view path) {
  // \\?\UNC\server\share and a plain \\server\share count as network paths. A \\?\C:\x path is
  // stripped to C:\x below and judged by its drive.
  if (path.starts_with(u"\\\\?\\UNC\\") || (path.starts_with(u"\\\\") && !path.starts_with(u"\\\\?\\")))
    return true;
  const std::u16string_view plain = path.starts_with(u"\\\\?\\") ? path.substr(4) : path;
  // A relative path, or any path without a drive letter, is taken as local.
  if (plain.size() < 2 || plain[1] != u':') return false;
  const std::wstring root = Wide(plain.substr(0, 2)) + L"\\";
  // Only the drive root is asked about: Z:\data\x is checked as Z:\, which gives DRIVE_REMOTE when
  // Z: is mapped to a share.
  return GetDriveTypeW(root.c_str()) == DRIVE_REMOTE;
}

}  // namespace kvo::win32
