/*
 * Starts programs in three ways: directly (optionally capturing their error output through a
 * pipe), with another user's token, or through the shell. Each started program is wrapped in a
 * Win32StartedProcess, which waits on it, drains the pipe while waiting, reads the exit code and
 * ends named descendants. The file also lists the processes of the active console session with
 * their integrity levels.
 */
#include <windows.h>
// After windows.h:
#include <objbase.h>
#include <shellapi.h>

#include <algorithm>
#include <deque>
#include <utility>

#include "platform/text.h"
#include "platform/win32/system_library.h"
#include "platform/win32/handles.h"
#include "platform/win32/process_list.h"
#include "platform/win32/win32_platform.h"

namespace kvo::win32 {

namespace {

// A program that fills this buffer blocks until Drain reads from it.
constexpr DWORD kPipeSize = 64 * 1024;
// Captured output beyond this is still read, so the program never blocks,
// but not kept.
constexpr size_t kCaptureLimit = 1024 * 1024;
// With a pipe, Wait sleeps in slices this long so the pipe is emptied while the program runs.
constexpr DWORD kDrainSlice = 20;
constexpr UINT kEndedExitCode = 1;

// An empty value becomes null, so the API uses its default.
const wchar_t* OrNull(const std::wstring& text) { return text.empty() ? nullptr : text.c_str(); }

// The limited right is granted on more processes, so it is tried first and the full right is the
// fallback.
HANDLE OpenForQuery(DWORD id, DWORD extraRights) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | extraRights, FALSE, id);
  return process ? process : OpenProcess(PROCESS_QUERY_INFORMATION | extraRights, FALSE, id);
}

// Returns the last sub-authority of the token's mandatory label SID, which is the integrity level,
// or 0 if any step fails. The first GetTokenInformation call only asks for the size.
uint32_t IntegrityLevel(DWORD id) {
  OwnedHandle process(OpenForQuery(id, 0));
  HANDLE rawToken = nullptr;
  if (!process.get() || !OpenProcessToken(process.get(), TOKEN_QUERY, &rawToken)) return 0;
  OwnedHandle token(rawToken);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenIntegrityLevel, nullptr, 0, &size);
  if (size < sizeof(TOKEN_MANDATORY_LABEL)) return 0;
  std::vector<unsigned char> buffer(size);
  if (!GetTokenInformation(token.get(), TokenIntegrityLevel, buffer.data(), size, &size)) return 0;
  const PSID sid = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(buffer.data())->Label.Sid;
  const UCHAR count = *GetSidSubAuthorityCount(sid);
  return count == 0 ? 0 : *GetSidSubAuthority(sid, count - 1u);
}

class Win32StartedProcess : public StartedProcess {
 public:
  Win32StartedProcess(HANDLE process, HANDLE errors) : process_(process), errors_(errors) {}

  bool CanWait() const override { return process_.get() != nullptr; }

  // For 50 ms with a pipe, the slices are 20, 20 and 10. After the third, left (10) is not above
  // slice (10), so the result is TimedOut.
  WaitResult Wait(uint32_t milliseconds) override {
    if (!process_.get()) return WaitResult::Failed;
    if (!errors_.get()) return Result(WaitForSingleObject(process_.get(), milliseconds));
    for (DWORD left = milliseconds;;) {
      Drain();
      const DWORD slice = std::min(left, kDrainSlice);
      const DWORD result = WaitForSingleObject(process_.get(), slice);
      if (result != WAIT_TIMEOUT) {
        // This collects what the program wrote just before it ended.
        Drain();
        return Result(result);
      }
      if (left <= slice) return WaitResult::TimedOut;
      left -= slice;
    }
  }

  std::optional<uint32_t> ExitCode() override {
    // Draining first makes CapturedErrors match the ended program.
    Drain();
    DWORD code = 0;
    if (!process_.get() || !GetExitCodeProcess(process_.get(), &code)) return std::nullopt;
    return code;
  }

  Bytes CapturedErrors() const override { return captured_; }

  // Descendants with the given name are ended first, then the program itself if it still runs. The
  // result is false if any termination fails.
  bool EndTree(std::u16string_view descendantName) override {
    if (!process_.get()) return false;
    bool allEnded = EndDescendants(Wide(descendantName));
    DWORD code = 0;
    if (GetExitCodeProcess(process_.get(), &code) && code == kStillActive &&
        !TerminateProcess(process_.get(), kEndedExitCode))
      allEnded = false;
    return allEnded;
  }

 private:
  static WaitResult Result(DWORD waited) {
    if (waited == WAIT_OBJECT_0) return WaitResult::Ended;
    return waited == WAIT_TIMEOUT ? WaitResult::TimedOut : WaitResult::Failed;
  }

  // PeekNamedPipe reports waiting bytes without blocking, so ReadFile never waits for the program.
  // Past the limit, kept is 0 but the bytes are still read: with 1,048,000 captured and 8,192
  // read, only 576 are kept.
  void Drain() {
    if (!errors_.get()) return;
    DWORD available = 0;
    char buffer[8192];
    while (PeekNamedPipe(errors_.get(), nullptr, 0, nullptr, &available, nullptr) && available > 0) {
      DWORD read = 0;
      if (!ReadFile(errors_.get(), buffer, std::min<DWORD>(available, sizeof(buffer)), &read, nullptr) || read == 0)
        return;
      const size_t kept = std::min<size_t>(read, kCaptureLimit - std::min(kCaptureLimit, captured_.size()));
      captured_.insert(captured_.end(), buffer, buffer + kept);
    }
  }

  // Walks the processes that this one started, and theirs. A listed parent
  // id only counts for a child created after that parent, since ids of
  // ended processes are reused.
  bool EndDescendants(const std::wstring& name) {
    const auto list = ListProcesses();
    const auto rootCreated = CreationTime(process_.get());
    if (!list || !rootCreated) return false;
    bool allEnded = true;
    std::deque<std::pair<DWORD, ULONGLONG>> parents{{GetProcessId(process_.get()), *rootCreated}};
    while (!parents.empty()) {
      const auto [parent, parentCreated] = parents.front();
      parents.pop_front();
      for (const SnapshotProcess& p : *list) {
        // A process listed as its own parent would otherwise be queued again forever.
        if (p.parent != parent || p.id == parent) continue;
        OwnedHandle child(OpenForQuery(p.id, PROCESS_TERMINATE));
        const auto created = child.get() ? CreationTime(child.get()) : std::nullopt;
        // A child older than its listed parent belongs to an earlier process that had the same id.
        // A child that cannot be opened is skipped along with its descendants.
        if (!created || *created < parentCreated) continue;
        // Every real child is walked further, whatever its name; only children whose names match
        // are ended.
        parents.emplace_back(p.id, *created);
        if (_wcsicmp(p.name.c_str(), name.c_str()) == 0 && !TerminateProcess(child.get(), kEndedExitCode))
          allEnded = false;
      }
    }
    return allEnded;
  }

  OwnedHandle process_;
  OwnedHandle errors_;
  Bytes captured_;
};

// Without useShowCommand, the program chooses how its window first shows.
STARTUPINFOW StartupFor(const ProcessStart& start) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  if (start.useShowCommand) {
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = static_cast<WORD>(start.showCommand);
  }
  return startup;
}

}  // namespace

std::unique_ptr<StartedProcess> Win32Launcher::Create(const ProcessStart& start) {
  std::wstring commandLine = Wide(start.commandLine);
  const std::wstring folder = Wide(start.workingFolder);
  STARTUPINFOW startup = StartupFor(start);
  OwnedHandle errorsRead;
  OwnedHandle errorsWrite;
  if (start.captureErrors) {
    SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    // Both ends are made inheritable, and the read end is then excluded. On any return the
    // OwnedHandles close whatever this process still holds.
    if (!CreatePipe(&read, &write, &inheritable, kPipeSize)) return nullptr;
    errorsRead.reset(read);
    errorsWrite.reset(write);
    // Only the write end goes to the program.
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    startup.dwFlags |= STARTF_USESTDHANDLES;
    startup.hStdError = write;
  }
  PROCESS_INFORMATION info{};
  // Handles are inherited only when capturing. The command line must be a writable buffer, since
  // CreateProcessW may modify it.
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, start.captureErrors ? TRUE : FALSE, 0, nullptr,
                      OrNull(folder), &startup, &info))
    return nullptr;
  // Only the process handle is needed for waiting and exit codes.
  CloseHandle(info.hThread);
  // errorsWrite closes at the end of this function, so only the program holds the write end.
  return std::make_unique<Win32StartedProcess>(info.hProcess, errorsRead.release());
}

std::unique_ptr<StartedProcess> Win32Launcher::CreateAsUser(const UserToken& token, const ProcessStart& start) {
  using CreateWithTokenFn = BOOL(WINAPI*)(HANDLE, DWORD, LPCWSTR, LPWSTR, DWORD, LPVOID, LPCWSTR, LPSTARTUPINFOW,
                                          LPPROCESS_INFORMATION);
  // Looked up once at run time. The call returns null when the function is missing or the token is
  // not a Win32UserToken. Error output is not captured on this path.
  static const auto createWithToken = SystemFunction<CreateWithTokenFn>(L"advapi32.dll", "CreateProcessWithTokenW");
  const auto* userToken = dynamic_cast<const Win32UserToken*>(&token);
  if (!createWithToken || !userToken) return nullptr;
  std::wstring commandLine = Wide(start.commandLine);
  const std::wstring folder = Wide(start.workingFolder);
  STARTUPINFOW startup = StartupFor(start);
  PROCESS_INFORMATION info{};
  if (!createWithToken(userToken->get(), 0, nullptr, commandLine.data(), 0, nullptr, OrNull(folder), &startup, &info))
    return nullptr;
  CloseHandle(info.hThread);
  return std::make_unique<Win32StartedProcess>(info.hProcess, nullptr);
}

std::unique_ptr<StartedProcess> Win32Launcher::StartThroughShell(const ShellStart& start) {
  const std::wstring verb = Wide(start.verb);
  const std::wstring file = Wide(start.file);
  const std::wstring parameters = Wide(start.parameters);
  const std::wstring folder = Wide(start.workingFolder);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  // No error boxes of the shell's own: the engine reports the failure.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.hwnd = reinterpret_cast<HWND>(start.ownerWindow);
  info.lpVerb = OrNull(verb);
  info.lpFile = file.c_str();
  info.lpParameters = OrNull(parameters);
  info.lpDirectory = OrNull(folder);
  info.nShow = start.showCommand;
  // Shell handlers may need COM on this thread.
  ComScope com;
  if (!ShellExecuteExW(&info)) return nullptr;
  return std::make_unique<Win32StartedProcess>(info.hProcess, nullptr);
}

bool Win32Launcher::OpenThroughShell(const ShellStart& start) {
  const std::wstring parameters = Wide(start.parameters);
  const std::wstring folder = Wide(start.workingFolder);
  ComScope com;
  const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(reinterpret_cast<HWND>(start.ownerWindow),
                                                              Wide(start.verb).c_str(), Wide(start.file).c_str(),
                                                              OrNull(parameters), OrNull(folder), start.showCommand));
  // ShellExecuteW returns a value above 32 on success and an error code of 32 or less on failure.
  return result > 32;
}

uint32_t Win32Launcher::ExecutableType(std::u16string_view path) {
  // SHGetFileInfoW returns 0 for a file that is not an executable; the value is passed on
  // unchanged.
  return static_cast<uint32_t>(SHGetFileInfoW(Wide(path).c_str(), 0, nullptr, 0, SHGFI_EXETYPE));
}

std::optional<std::u16string> Win32Launcher::ProgramForScheme(std::u16string_view scheme) {
  using QueryFn = HRESULT(WINAPI*)(DWORD, DWORD, LPCWSTR, LPCWSTR, LPWSTR, DWORD*);
  // Looked up once at run time. The answer is the program registered for the scheme's open verb,
  // or nullopt on failure or an empty answer.
  static const auto query = SystemFunction<QueryFn>(L"shlwapi.dll", "AssocQueryStringW");
  if (!query) return std::nullopt;
  constexpr DWORD kExecutable = 2;  // ASSOCSTR_EXECUTABLE
  wchar_t program[MAX_PATH * 2] = {};
  DWORD size = static_cast<DWORD>(std::size(program));
  if (FAILED(query(0, kExecutable, Wide(scheme).c_str(), L"open", program, &size)) || program[0] == 0)
    return std::nullopt;
  return FromWide(program);
}

std::optional<std::vector<SessionProcess>> Win32Launcher::ConsoleSessionProcesses() {
  const DWORD console = WTSGetActiveConsoleSessionId();
  const auto list = ListProcesses();
  if (!list) return std::nullopt;
  std::vector<SessionProcess> result;
  for (const SnapshotProcess& p : *list) {
    DWORD session = 0;
    // Processes whose session cannot be read are left out. IntegrityLevel gives 0 for those it
    // cannot open.
    if (!ProcessIdToSessionId(p.id, &session) || session != console) continue;
    result.push_back({p.id, FromWide(p.name), IntegrityLevel(p.id)});
  }
  return result;
}

std::unique_ptr<UserToken> Win32Launcher::DuplicateProcessToken(uint32_t processId) {
  DWORD error = 0;
  // The error code is not passed on; callers see only nullptr.
  return DuplicatePrimaryToken(processId, error);
}

}  // namespace kvo::win32
