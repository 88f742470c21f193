/*
 * Answers questions about accounts, sessions and processes: the account this process runs as,
 * whether its token lists the built-in Administrators group, the user of the current terminal
 * session, and a user's privilege level from the network user database. It also duplicates another
 * process's primary token, impersonates it, and expands environment strings from that user's
 * profile. Functions that not every system has are bound at run time from their libraries and kept
 * in function-local statics, so each is looked up only once. Failures of the token and
 * impersonation calls are stored in lastError_ for the caller.
 */
#include <windows.h>
// After windows.h:
#include <lm.h>
#include <sddl.h>
#include <wtsapi32.h>

#include <vector>

#include "platform/win32/handles.h"
#include "platform/win32/process_list.h"
#include "platform/win32/security_ids.h"
#include "platform/win32/system_library.h"
#include "platform/win32/win32_platform.h"

namespace kvo::win32 {

namespace {

// The token must be a Win32UserToken, because the downcast is not checked.
HANDLE HandleOf(const UserToken& token) { return static_cast<const Win32UserToken&>(token).get(); }

// The token information of one class, or an empty buffer.
std::vector<BYTE> TokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind) {
  // Asks once with no buffer to learn the size, then again to fill it; a size of 0 or a failed
  // second call gives the empty buffer that callers test for.
  DWORD size = 0;
  GetTokenInformation(token, kind, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<BYTE> buffer(size);
  if (!GetTokenInformation(token, kind, buffer.data(), size, &size)) return {};
  return buffer;
}

// A null pointer gives an empty string.
std::u16string UpToNul(const wchar_t* text) { return text ? FromWide(std::wstring_view(text)) : std::u16string(); }

}  // namespace

std::optional<std::u16string> Win32Accounts::ProcessAccount() const {
  using Fn = BOOLEAN(WINAPI*)(int, LPWSTR, PULONG);
  static const auto getUserNameEx = SystemFunction<Fn>(L"secur32.dll", "GetUserNameExW");
  if (!getUserNameEx) return std::nullopt;
  constexpr int kNameSamCompatible = 2;
  // A name longer than 512 characters makes the call fail, which gives nullopt.
  std::wstring buffer(512, L'\0');
  ULONG size = static_cast<ULONG>(buffer.size());
  if (!getUserNameEx(kNameSamCompatible, buffer.data(), &size)) return std::nullopt;
  return UpToNul(buffer.c_str());
}

// Every listed group counts, whatever its attributes, so a group that is present only for deny
// checks still makes this true. Any failure to read the token gives false.
bool Win32Accounts::TokenHasAdministrators() const {
  HANDLE opened = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &opened)) return false;
  const OwnedHandle token(opened);
  const std::vector<BYTE> buffer = TokenInformation(token.get(), TokenGroups);
  if (buffer.empty()) return false;
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  // The built-in Administrators group: two sub-authorities, the built-in domain and its
  // administrators alias.
  if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                &administrators))
    return false;
  const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
  bool found = false;
  // Entries with invalid SIDs are skipped, and the loop stops at the first match.
  for (DWORD i = 0; i < groups->GroupCount && !found; ++i)
    found = IsValidSid(groups->Groups[i].Sid) && EqualSid(groups->Groups[i].Sid, administrators);
  FreeSid(administrators);
  return found;
}

std::optional<std::u16string> Win32Accounts::SessionUser() const {
  using QueryFn = BOOL(WINAPI*)(HANDLE, DWORD, WTS_INFO_CLASS, LPWSTR*, DWORD*);
  using FreeFn = void(WINAPI*)(PVOID);
  static const auto query = SystemFunction<QueryFn>(L"wtsapi32.dll", "WTSQuerySessionInformationW");
  static const auto release = SystemFunction<FreeFn>(L"wtsapi32.dll", "WTSFreeMemory");
  if (!query || !release) return std::nullopt;
  // Each buffer from the query is copied before it is released through the library's own free
  // function.
  const auto read = [&](WTS_INFO_CLASS kind) -> std::optional<std::u16string> {
    LPWSTR text = nullptr;
    DWORD size = 0;
    if (!query(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, kind, &text, &size)) return std::nullopt;
    std::u16string out = UpToNul(text);
    release(text);
    return out;
  };
  const auto user = read(WTSUserName);
  if (!user) return std::nullopt;
  if (user->empty()) return std::u16string();
  const auto domain = read(WTSDomainName);
  if (!domain || domain->empty()) return user;
  return *domain + u"\\" + *user;
}

// Sets privilege only on success and leaves it untouched otherwise. Returns the network API
// status, or ERROR_PROC_NOT_FOUND when either export is missing. Level 2 asks for the USER_INFO_2
// record, which carries the privilege level.
int32_t Win32Accounts::AccountPrivilege(std::u16string_view server, std::u16string_view user,
                                        uint32_t& privilege) const {
  using GetInfoFn = NET_API_STATUS(WINAPI*)(LPCWSTR, LPCWSTR, DWORD, LPBYTE*);
  using FreeFn = NET_API_STATUS(WINAPI*)(LPVOID);
  static const auto getInfo = SystemFunction<GetInfoFn>(L"netapi32.dll", "NetUserGetInfo");
  static const auto release = SystemFunction<FreeFn>(L"netapi32.dll", "NetApiBufferFree");
  if (!getInfo || !release) return ERROR_PROC_NOT_FOUND;
  LPBYTE buffer = nullptr;
  const NET_API_STATUS status = getInfo(Wide(server).c_str(), Wide(user).c_str(), 2, &buffer);
  if (status == NERR_Success && buffer) privilege = reinterpret_cast<const USER_INFO_2*>(buffer)->usri2_priv;
  // Freed even when the status reports failure.
  if (buffer) release(buffer);
  return static_cast<int32_t>(status);
}

std::optional<bool> Win32Accounts::ShellSaysAdmin() const {
  // IsUserAnAdmin, exported by its ordinal.
  using Fn = BOOL(WINAPI*)();
  static const auto isUserAnAdmin = SystemFunction<Fn>(L"shell32.dll", MAKEINTRESOURCEA(680));
  if (!isUserAnAdmin) return std::nullopt;
  return isUserAnAdmin() != FALSE;
}

// Copies the snapshot into the engine's type and converts each name; nullopt when no snapshot can
// be taken.
std::optional<std::vector<ListedProcess>> Win32Accounts::Processes() const {
  const auto snapshot = ListProcesses();
  if (!snapshot) return std::nullopt;
  std::vector<ListedProcess> list;
  for (const SnapshotProcess& p : *snapshot) list.push_back({p.id, FromWide(p.name)});
  return list;
}

uint32_t Win32Accounts::OwnSession() const {
  DWORD session = 0;
  // A failed lookup leaves session at 0.
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  return session;
}

// Gives a session only for processes whose token this process can open. The token is opened just
// as an access check and is closed at once.
std::optional<uint32_t> Win32Accounts::ProcessSession(uint32_t processId) const {
  const OwnedHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId));
  HANDLE token = nullptr;
  if (!process.get() || !OpenProcessToken(process.get(), TOKEN_QUERY, &token)) return std::nullopt;
  CloseHandle(token);
  DWORD session = 0;
  if (!ProcessIdToSessionId(processId, &session)) return std::nullopt;
  return session;
}

std::unique_ptr<UserToken> Win32Accounts::DuplicateProcessToken(uint32_t processId) {
  DWORD error = 0;
  auto token = DuplicatePrimaryToken(processId, error);
  // lastError_ changes only on failure, so it holds the cause of the latest failed call.
  if (!token) lastError_ = error;
  return token;
}

std::u16string Win32Accounts::TokenUserSid(const UserToken& token) const {
  const std::vector<BYTE> buffer = TokenInformation(HandleOf(token), TokenUser);
  // An unreadable token user gives an empty string.
  if (buffer.empty()) return {};
  return SidText(reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid);
}

std::u16string SidText(PSID sid) {
  LPWSTR text = nullptr;
  // The system's string is freed with LocalFree after it is copied; a failed conversion gives an
  // empty string.
  if (!ConvertSidToStringSidW(sid, &text)) return {};
  std::u16string out = FromWide(text);
  LocalFree(text);
  return out;
}

// Uses the same two-step lookup as AccountName: sizes first, then the SID itself. A name that
// resolves to nothing gives an empty string.
std::u16string SidOfAccountName(std::u16string_view account) {
  const std::wstring name = Wide(account);
  DWORD sidSize = 0;
  DWORD domainSize = 0;
  SID_NAME_USE use{};
  LookupAccountNameW(nullptr, name.c_str(), nullptr, &sidSize, nullptr, &domainSize, &use);
  if (sidSize == 0) return {};
  std::vector<BYTE> sid(sidSize);
  std::wstring domain(domainSize + 1, L'\0');
  if (!LookupAccountNameW(nullptr, name.c_str(), sid.data(), &sidSize, domain.data(), &domainSize, &use)) return {};
  return SidText(sid.data());
}

std::u16string Win32Accounts::AccountSid(std::u16string_view account) const { return SidOfAccountName(account); }

// The calling thread acts as the token's user until RevertToSelf; a failure stores the system
// error in lastError_.
bool Win32Accounts::Impersonate(const UserToken& token) {
  if (ImpersonateLoggedOnUser(HandleOf(token))) return true;
  lastError_ = GetLastError();
  return false;
}

bool Win32Accounts::RevertToSelf() {
  if (::RevertToSelf()) return true;
  lastError_ = GetLastError();
  return false;
}

// Expands environment variables from the token user's profile; nullopt when the export is missing
// or the expansion fails.
std::optional<std::u16string> Win32Accounts::ExpandForUser(const UserToken& token, std::u16string_view text) const {
  using Fn = BOOL(WINAPI*)(HANDLE, LPCWSTR, LPWSTR, DWORD);
  static const auto expand = SystemFunction<Fn>(L"userenv.dll", "ExpandEnvironmentStringsForUserW");
  if (!expand) return std::nullopt;
  std::wstring buffer(32000, L'\0');
  if (!expand(HandleOf(token), Wide(text).c_str(), buffer.data(), static_cast<DWORD>(buffer.size())))
    return std::nullopt;
  // The result is read up to its first null, so the rest of the 32000-character buffer is ignored.
  return UpToNul(buffer.c_str());
}

}  // namespace kvo::win32
