/*
 * Lists, ends and identifies running processes, and opens Restart Manager sessions for
 * Win32ProcessControl. List and Terminate each hold SeDebugPrivilege through a DebugPrivilegeScope
 * for their whole run. List turns a ListProcesses snapshot into RunningProcess records with start
 * time and either name or full image path. Terminate reopens a listed id and checks it with
 * IdentityOf, so a process that has since taken a reused id is left running. The Restart Manager
 * functions are looked up once; a session exists only when all five are found, and ends when its
 * object is destroyed.
 */
#include <windows.h>
// After windows.h:
#include <restartmanager.h>

#include <cwchar>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/text.h"
#include "platform/win32/handles.h"
#include "platform/win32/process_list.h"
#include "platform/win32/system_library.h"
#include "platform/win32/win32_platform.h"

namespace kvo::win32 {

namespace {

// Two seconds for TerminateProcess to take effect before Terminate reports failure.
constexpr DWORD kTerminateWaitMs = 2000;

// SeDebugPrivilege for the length of a scope, so that other users' processes
// can be opened; a privilege that was already enabled stays so.
class DebugPrivilegeScope {
 public:
  // Every early return leaves previous_.PrivilegeCount at zero, so the destructor restores
  // nothing.
  DebugPrivilegeScope() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return;
    token_.reset(token);
    TOKEN_PRIVILEGES wanted{};
    wanted.PrivilegeCount = 1;
    wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!LookupPrivilegeValueW(nullptr, L"SeDebugPrivilege", &wanted.Privileges[0].Luid)) return;
    // AdjustTokenPrivileges can succeed yet set ERROR_NOT_ALL_ASSIGNED when the privilege is not
    // held; the GetLastError check treats that as no change.
    DWORD size = sizeof(previous_);
    // The previous state names the privilege only when this call changed it.
    if (!AdjustTokenPrivileges(token_.get(), FALSE, &wanted, sizeof(previous_), &previous_, &size) ||
        GetLastError() != ERROR_SUCCESS)
      previous_.PrivilegeCount = 0;
  }
  ~DebugPrivilegeScope() {
    if (previous_.PrivilegeCount > 0) AdjustTokenPrivileges(token_.get(), FALSE, &previous_, 0, nullptr, nullptr);
  }
  DebugPrivilegeScope(const DebugPrivilegeScope&) = delete;
  DebugPrivilegeScope& operator=(const DebugPrivilegeScope&) = delete;

 private:
  OwnedHandle token_;
  TOKEN_PRIVILEGES previous_{};
};

// Bound at run time: systems before Windows Vista lack it.
std::optional<std::u16string> ImagePath(HANDLE process) {
  using QueryFn = BOOL(WINAPI*)(HANDLE, DWORD, LPWSTR, PDWORD);
  static const auto query = SystemFunction<QueryFn>(L"kernel32.dll", "QueryFullProcessImageNameW");
  if (!query) return std::nullopt;
  std::wstring path(MAX_PATH, L'\0');
  // Sizes tried run 260, 520, 1040, 2080, 4160, 8320; only a short buffer retries. On success size
  // holds the characters written, without the terminator.
  for (int tries = 0; tries < 6; ++tries) {
    DWORD size = static_cast<DWORD>(path.size());
    if (query(process, 0, path.data(), &size)) return FromWide(std::wstring_view(path.data(), size));
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
    path.resize(path.size() * 2);
  }
  return std::nullopt;
}

HANDLE OpenToRead(DWORD id) {
  // Full read rights first; if refused, the limited query right; null if both fail.
  const HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id);
  return process ? process : OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
}

// Systems before Windows Vista refuse the limited right: the full one then.
HANDLE OpenToEnd(DWORD id, DWORD& error) {
  constexpr DWORD kRights = PROCESS_TERMINATE | SYNCHRONIZE;
  HANDLE process = OpenProcess(kRights | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
  // ERROR_INVALID_PARAMETER means no process has that id, so there is no retry; Terminate reads
  // that error as already gone.
  if (!process && GetLastError() != ERROR_INVALID_PARAMETER)
    process = OpenProcess(kRights | PROCESS_QUERY_INFORMATION, FALSE, id);
  error = process ? ERROR_SUCCESS : GetLastError();
  return process;
}

bool HasExited(HANDLE process) { return WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }

// Whether the open process is the one that was listed under its id.
enum class Identity { Same, Other, Unknown };

// Checks only what the listing holds. A start time of 0 skips the time check. A path without a
// backslash, as in a names-only listing, skips the path check, which is case-insensitive.
// Unreadable facts give Unknown.
Identity IdentityOf(HANDLE opened, const RunningProcess& listed) {
  if (listed.startTime != 0) {
    const auto created = CreationTime(opened);
    if (!created) return Identity::Unknown;
    if (*created != listed.startTime) return Identity::Other;
  }
  if (listed.path.find(u'\\') != std::u16string::npos) {
    const auto path = ImagePath(opened);
    if (!path) return Identity::Unknown;
    if (!EqualsNoCase(*path, listed.path)) return Identity::Other;
  }
  return Identity::Same;
}

// The Restart Manager, bound at run time: Wine's lacks parts of it.
struct RestartManagerFunctions {
  decltype(&::RmStartSession) start = nullptr;
  decltype(&::RmEndSession) end = nullptr;
  decltype(&::RmRegisterResources) registerResources = nullptr;
  decltype(&::RmGetList) getList = nullptr;
  decltype(&::RmShutdown) shutdown = nullptr;

  bool Complete() const { return start && end && registerResources && getList && shutdown; }
};

const RestartManagerFunctions& RestartManager() {
  // Looked up once on first use; the static's initialisation runs a single time even with several
  // threads.
  static const RestartManagerFunctions functions = [] {
    constexpr wchar_t kLibrary[] = L"rstrtmgr.dll";
    RestartManagerFunctions f;
    f.start = SystemFunction<decltype(f.start)>(kLibrary, "RmStartSession");
    f.end = SystemFunction<decltype(f.end)>(kLibrary, "RmEndSession");
    f.registerResources = SystemFunction<decltype(f.registerResources)>(kLibrary, "RmRegisterResources");
    f.getList = SystemFunction<decltype(f.getList)>(kLibrary, "RmGetList");
    f.shutdown = SystemFunction<decltype(f.shutdown)>(kLibrary, "RmShutdown");
    return f;
  }();
  return functions;
}

class Win32RestartManagerSession : public RestartManagerSession {
 public:
  explicit Win32RestartManagerSession(DWORD session) : session_(session) {}
  ~Win32RestartManagerSession() override { RestartManager().end(session_); }
  Win32RestartManagerSession(const Win32RestartManagerSession&) = delete;
  Win32RestartManagerSession& operator=(const Win32RestartManagerSession&) = delete;

  // The wide strings are kept in wide so the pointers in names stay valid for the call. An empty
  // list passes null.
  bool Register(const std::vector<std::u16string>& files) override {
    std::vector<std::wstring> wide;
    wide.reserve(files.size());
    for (const auto& file : files) wide.push_back(Wide(file));
    std::vector<LPCWSTR> names;
    names.reserve(wide.size());
    for (const auto& name : wide) names.push_back(name.c_str());
    return RestartManager().registerResources(session_, static_cast<UINT>(names.size()),
                                              names.empty() ? nullptr : names.data(), 0, nullptr, 0,
                                              nullptr) == ERROR_SUCCESS;
  }

  AffectedApplications Affected() override {
    AffectedApplications result;
    UINT needed = 0;
    UINT count = 0;
    DWORD reasons = 0;
    // The first call, with no array, reports the needed count. ERROR_MORE_DATA then sizes the
    // array for up to three more tries.
    DWORD status = RestartManager().getList(session_, &needed, &count, nullptr, &reasons);
    std::vector<RM_PROCESS_INFO> infos;
    // The list may grow between the two calls.
    for (int tries = 0; status == ERROR_MORE_DATA && tries < 3; ++tries) {
      infos.assign(needed, RM_PROCESS_INFO{});
      count = needed;
      status = RestartManager().getList(session_, &needed, &count, infos.data(), &reasons);
    }
    if (status != ERROR_SUCCESS) return result;
    result.ok = true;
    result.rebootReasons = reasons;
    // Bounded by both count and the array. A first call that succeeded with no processes leaves
    // infos empty, so nothing is added.
    for (UINT i = 0; i < count && i < infos.size(); ++i) {
      const RM_PROCESS_INFO& info = infos[i];
      result.applications.push_back(
          {info.Process.dwProcessId, FromWide(std::wstring_view(info.strAppName, wcsnlen(info.strAppName,
                                                                                          CCH_RM_MAX_APP_NAME + 1)))});
    }
    return result;
  }

  // RmForceShutdown ends applications even when they do not answer the shutdown request.
  bool Shutdown() override { return RestartManager().shutdown(session_, RmForceShutdown, nullptr) == ERROR_SUCCESS; }

 private:
  DWORD session_;
};

}  // namespace

std::optional<std::vector<RunningProcess>> Win32ProcessControl::List(bool namesOnly) {
  const DebugPrivilegeScope debug;
  const auto snapshot = ListProcesses();
  if (!snapshot) return std::nullopt;
  std::vector<RunningProcess> list;
  list.reserve(snapshot->size());
  for (const SnapshotProcess& entry : *snapshot) {
    RunningProcess process;
    process.id = entry.id;
    process.parentId = entry.parent;
    const OwnedHandle opened(OpenToRead(entry.id));
    if (opened.get()) process.startTime = CreationTime(opened.get()).value_or(0);
    // Names-only records take the snapshot's name. Otherwise a process whose image path cannot be
    // read is left out of the list.
    if (namesOnly) {
      process.path = FromWide(entry.name);
    } else {
      const auto path = opened.get() ? ImagePath(opened.get()) : std::nullopt;
      if (!path) continue;
      process.path = *path;
    }
    list.push_back(std::move(process));
  }
  return list;
}

// True means the listed process is gone: no such id, already exited, another process under the id,
// or ended within the wait. Unknown identity gives false without ending anything.
bool Win32ProcessControl::Terminate(const RunningProcess& listed) {
  const DebugPrivilegeScope debug;
  DWORD error = 0;
  const OwnedHandle process(OpenToEnd(listed.id, error));
  if (!process.get()) return error == ERROR_INVALID_PARAMETER;  // no such process any more
  if (HasExited(process.get())) return true;
  switch (IdentityOf(process.get(), listed)) {
    case Identity::Other: return true;  // the id was reused: the listed one is gone
    case Identity::Unknown: return false;
    case Identity::Same: break;
  }
  // A refused TerminateProcess still counts if the process exited meanwhile.
  if (!TerminateProcess(process.get(), 0)) return HasExited(process.get());
  return WaitForSingleObject(process.get(), kTerminateWaitMs) == WAIT_OBJECT_0;
}

uint32_t Win32ProcessControl::OwnProcessId() const { return GetCurrentProcessId(); }

std::unique_ptr<RestartManagerSession> Win32ProcessControl::StartRestartManager() {
  const RestartManagerFunctions& rm = RestartManager();
  if (!rm.Complete()) return nullptr;
  DWORD session = 0;
  // RmStartSession requires the key buffer, but the key is not kept.
  WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
  if (rm.start(&session, 0, key) != ERROR_SUCCESS) return nullptr;
  return std::make_unique<Win32RestartManagerSession>(session);
}

}  // namespace kvo::win32
