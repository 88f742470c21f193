/*
 * Answers questions about the running system and performs a few system-wide actions. It reports
 * the true version, WOW64 status, DEP policy, theme, environment variables and network state. It
 * also turns file system redirection off and on, enables the shutdown privilege, requests a
 * restart, sends a shell notice and manages restore points. Most system functions are bound at run
 * time through KernelFunction or SystemFunction, and a missing one reads as nullopt or false.
 * DisableRedirection stores the state RevertRedirection needs in redirectionState_, so it must be
 * called first.
 */
#include <windows.h>
#include <shlobj.h>
#include <srrestoreptapi.h>

#include "platform/win32/system_library.h"
#include "platform/win32/win32_platform.h"
#include "platform/win32/win32_system_info.h"

namespace kvo::win32 {

namespace {

// Absent from some of the systems the engine must still identify, so every
// one of these is looked up at run time.
template <typename Fn>
Fn KernelFunction(const char* name) {
  // kernel32 is loaded in every process, so GetModuleHandleW is enough here without loading the
  // library.
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}

// RtlGetVersion answers the true version; GetVersionExW answers at most the
// newest version the manifest declares, which would defeat the upper limit.
template <typename Info>
bool QueryVersion(Info& info) {
  // Serves both OSVERSIONINFOW and OSVERSIONINFOEXW: the size field tells the callee which layout
  // to fill, and RtlGetVersion returns a status where 0 means success.
  info = Info{};
  info.dwOSVersionInfoSize = sizeof(Info);
  using RtlGetVersionFn = LONG(WINAPI*)(Info*);
  const auto rtlGetVersion = reinterpret_cast<RtlGetVersionFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
  if (rtlGetVersion) return rtlGetVersion(&info) == 0;
  return GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info)) != FALSE;
}

class TokenHandle {
 public:
  // Closes the token on every return from EnableShutdownPrivilege, the early failures included.
  ~TokenHandle() {
    if (handle_) CloseHandle(handle_);
  }
  HANDLE* Receive() { return &handle_; }
  HANDLE Get() const { return handle_; }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace

std::optional<OsVersionReport> Win32SystemInfo::Version() const {
  OSVERSIONINFOW info;
  if (!QueryVersion(info)) return std::nullopt;
  return OsVersionReport{info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber, info.dwPlatformId,
                         FromWide(std::wstring_view(info.szCSDVersion, std::size(info.szCSDVersion)))};
}

std::optional<OsVersionDetails> Win32SystemInfo::VersionDetails() const {
  OSVERSIONINFOEXW info;
  if (!QueryVersion(info)) return std::nullopt;
  return OsVersionDetails{info.wServicePackMajor, info.wServicePackMinor, info.wSuiteMask, info.wProductType};
}

bool Win32SystemInfo::IsWow64() const {
  using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, BOOL*);
  const auto isWow64Process = KernelFunction<IsWow64ProcessFn>("IsWow64Process");
  BOOL wow64 = FALSE;
  // False when IsWow64Process is missing or fails; true only for a 32-bit process running on
  // 64-bit Windows.
  return isWow64Process && isWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

std::optional<int32_t> Win32SystemInfo::SystemDepPolicy() const {
  using GetSystemDepPolicyFn = int(WINAPI*)();
  const auto getPolicy = KernelFunction<GetSystemDepPolicyFn>("GetSystemDEPPolicy");
  if (!getPolicy) return std::nullopt;
  return getPolicy();
}

bool Win32SystemInfo::IsThemeActive() const {
  const auto isThemeActive = SystemFunction<BOOL(WINAPI*)()>(L"uxtheme.dll", "IsThemeActive");
  return isThemeActive && isThemeActive();
}

void Win32SystemInfo::DisableWindowsGhosting() {
  if (const auto disable = SystemFunction<void(WINAPI*)()>(L"user32.dll", "DisableProcessWindowsGhosting")) disable();
}

std::optional<std::u16string> Win32SystemInfo::EnvironmentVariable(std::u16string_view name) const {
  const std::wstring wideName = Wide(name);
  std::wstring value(64, L'\0');
  for (;;) {
    // Cleared first because a variable that exists but is empty also returns 0, and only the last
    // error tells it apart from a missing one. Other errors also give an empty string.
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::u16string();
    }
    // A buffer that is too small makes the call return the size needed, terminator included. A
    // 100-character value gives 101 against 64, the buffer grows to 101, and the next call returns
    // 100.
    if (n < value.size()) return FromWide(std::wstring_view(value.data(), n));
    value.resize(n);
  }
}

bool Win32SystemInfo::DisableRedirection() {
  using DisableFn = BOOL(WINAPI*)(void**);
  const auto disable = KernelFunction<DisableFn>("Wow64DisableWow64FsRedirection");
  // The saved state must be passed back to RevertRedirection on this same object.
  return disable && disable(&redirectionState_);
}

bool Win32SystemInfo::RevertRedirection() {
  using RevertFn = BOOL(WINAPI*)(void*);
  const auto revert = KernelFunction<RevertFn>("Wow64RevertWow64FsRedirection");
  return revert && revert(redirectionState_);
}

bool Win32SystemInfo::EnableShutdownPrivilege() {
  TokenHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.Receive())) return false;
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (!LookupPrivilegeValueW(nullptr, L"SeShutdownPrivilege", &privileges.Privileges[0].Luid)) return false;
  // Succeeds even when the token lacks the privilege; only the last error tells.
  if (!AdjustTokenPrivileges(token.Get(), FALSE, &privileges, 0, nullptr, nullptr)) return false;
  return GetLastError() != ERROR_NOT_ALL_ASSIGNED;
}

bool Win32SystemInfo::RequestRestart() { return ExitWindowsEx(EWX_REBOOT, 0) != FALSE; }

void Win32SystemInfo::NotifyAssociationsChanged() {
  using NotifyFn = void(WINAPI*)(LONG, UINT, const void*, const void*);
  static const auto notify = SystemFunction<NotifyFn>(L"shell32.dll", "SHChangeNotify");
  // SHCNF_IDLIST with both items null sends a general association change.
  if (notify) notify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}

namespace {

using SetRestorePointFn = BOOL(WINAPI*)(PRESTOREPOINTINFOW, PSTATEMGRSTATUS);

SetRestorePointFn SetRestorePoint() {
  return SystemFunction<SetRestorePointFn>(L"srclient.dll", "SRSetRestorePointW");
}

}  // namespace

std::optional<int64_t> Win32SystemInfo::BeginRestorePoint(std::u16string_view description) {
  const auto set = SetRestorePoint();
  if (!set) return std::nullopt;
  RESTOREPOINTINFOW info{};
  info.dwEventType = BEGIN_SYSTEM_CHANGE;
  info.dwRestorePtType = APPLICATION_INSTALL;
  // Cut to MAX_DESC_W - 1 characters so the zeroed array keeps its terminator.
  const std::wstring text = Wide(description.substr(0, MAX_DESC_W - 1));
  text.copy(info.szDescription, text.size());
  STATEMGRSTATUS status{};
  if (!set(&info, &status)) return std::nullopt;
  // This sequence number is what EndRestorePoint and RemoveRestorePoint take to close or drop this
  // restore point.
  return status.llSequenceNumber;
}

bool Win32SystemInfo::EndRestorePoint(int64_t sequence) {
  const auto set = SetRestorePoint();
  if (!set) return false;
  RESTOREPOINTINFOW info{};
  info.dwEventType = END_SYSTEM_CHANGE;
  info.dwRestorePtType = APPLICATION_INSTALL;
  info.llSequenceNumber = sequence;
  STATEMGRSTATUS status{};
  return set(&info, &status) != FALSE;
}

bool Win32SystemInfo::RemoveRestorePoint(int64_t sequence) {
  using RemoveFn = DWORD(WINAPI*)(DWORD);
  const auto remove = SystemFunction<RemoveFn>(L"srclient.dll", "SRRemoveRestorePoint");
  // A missing srclient.dll or function counts as failure.
  return remove && remove(static_cast<DWORD>(sequence)) != static_cast<DWORD>(-1);
}

// Both libraries are bound at run time: a system without them is offline.
std::optional<uint32_t> Win32SystemInfo::InternetConnection() const {
  using ConnectedFn = BOOL(WINAPI*)(LPDWORD, DWORD);
  const auto connected = SystemFunction<ConnectedFn>(L"wininet.dll", "InternetGetConnectedState");
  DWORD flags = 0;
  // Returns the connection flags; nullopt both when the function is missing and when it reports no
  // connection.
  if (!connected || !connected(&flags, 0)) return std::nullopt;
  return flags;
}

std::optional<uint32_t> Win32SystemInfo::NetworkAlive() const {
  using AliveFn = BOOL(WINAPI*)(LPDWORD);
  const auto alive = SystemFunction<AliveFn>(L"sensapi.dll", "IsNetworkAlive");
  DWORD flags = 0;
  // Returns the network flags; nullopt when sensapi.dll or the function is missing or the call
  // reports failure.
  if (!alive || !alive(&flags)) return std::nullopt;
  return flags;
}

}  // namespace kvo::win32
