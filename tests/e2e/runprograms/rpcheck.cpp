// Runs programs through the engine's real launcher and records what came of
// it in rpcheck-results.txt beside itself, one "PASS name" or "FAIL name: why" per
// check. Exits with 0 when every check passed. Needs rpchild.exe, and
// "docs dir\read me.kvotest" and "docs dir\read me.txt", beside itself.
#include <windows.h>
// After windows.h:
#include <tlhelp32.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/fs/file_queries.h"
#include "platform/text.h"
#include "platform/win32/win32_platform.h"
#include "startup/run_context.h"
#include "system/open_at_end.h"
#include "system/run_program.h"
#include "system/run_programs.h"

namespace kvo {
namespace {

using Lines = std::vector<std::u16string>;


// Collects the report in memory until Save writes it. Once any check fails, Failed stays true.
class Results {
 public:
  // Appends one CRLF-terminated line; why is used only on failure. For example Expect(false, "x",
  // "y") adds "FAIL x: y\r\n".
  void Expect(bool ok, const std::string& name, const std::string& why = "") {
    lines_ += (ok ? "PASS " + name : "FAIL " + name + ": " + why) + "\r\n";
    failed_ = failed_ || !ok;
  }
  bool Failed() const { return failed_; }
  // Replaces any earlier file and shares it with no one while writing. It reports success only
  // when every byte was written.
  bool Save(const std::u16string& path) const {
    const HANDLE file = CreateFileW(win32::Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    WriteFile(file, lines_.data(), static_cast<DWORD>(lines_.size()), &written, nullptr);
    CloseHandle(file);
    return written == lines_.size();
  }

 private:
  std::string lines_;
  bool failed_ = false;
};

// Brackets each line so empty lines and trailing spaces show in failure text; {"a", ""} gives
// "[a][]".
std::string Show(const Lines& lines) {
  std::string text;
  for (const auto& line : lines) {
    text += '[';
    text += ToUtf8(line);
    text += ']';
  }
  return text;
}

// Polls every 100 ms, so the default 10,000 ms makes up to 100 tries. A last try comes after the
// final sleep, so a condition that turns true right at the deadline still counts.
bool Eventually(const std::function<bool()>& condition, DWORD milliseconds = 10'000) {
  for (DWORD waited = 0; waited < milliseconds; waited += 100) {
    if (condition()) return true;
    Sleep(100);
  }
  return condition();
}

// Matches the executable name alone, ignoring case, so every process of that name counts, wherever
// it came from. A failed snapshot gives -1, which matches no count the checks expect.
int CountProcesses(const wchar_t* name) {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  int count = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
    if (_wcsicmp(entry.szExeFile, name) == 0) ++count;
  CloseHandle(snapshot);
  return count;
}

// Creates the key under HKEY_CLASSES_ROOT if needed and sets its default value. The size includes
// the terminating null.
bool SetClassValue(const std::u16string& key, std::u16string_view value) {
  HKEY handle = nullptr;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, win32::Wide(key).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle,
                      nullptr) != ERROR_SUCCESS)
    return false;
  const std::wstring data = win32::Wide(value);
  const LONG result = RegSetValueExW(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                                     static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(handle);
  return result == ERROR_SUCCESS;
}

// A file type for the checks, removed again afterwards: the test documents
// open with rpchild, which records what it was given; a new Wine prefix also
// lacks the ".txt" type that Windows has.
class DocumentType {
 public:
  // An empty openCommand only points the extension at an existing type, and the type is then not
  // owned. Ready is true only if every write succeeded; the && stops at the first failure.
  DocumentType(std::u16string_view extension, std::u16string_view type, std::u16string_view openCommand)
      : extension_(extension), type_(type) {
    ready_ = SetClassValue(extension_, type_) &&
             (openCommand.empty() || SetClassValue(type_ + u"\\shell\\open\\command", openCommand));
    ownsType_ = !openCommand.empty();
  }
  // Deletes the deepest key first, since RegDeleteKeyW does not remove a key that still has
  // subkeys. A type that is not owned is left in place and only the extension key goes.
  ~DocumentType() {
    std::vector<std::u16string> keys{extension_};
    if (ownsType_)
      keys = {type_ + u"\\shell\\open\\command", type_ + u"\\shell\\open", type_ + u"\\shell", type_, extension_};
    for (const std::u16string& key : keys) RegDeleteKeyW(HKEY_CLASSES_ROOT, win32::Wide(key).c_str());
  }
  bool Ready() const { return ready_; }

 private:
  std::u16string extension_;
  std::u16string type_;
  bool ownsType_ = false;
  bool ready_ = false;
};

bool ClassExists(std::u16string_view key) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, win32::Wide(key).c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
  RegCloseKey(handle);
  return true;
}

// Reads at most 4096 bytes in one call. A missing file gives "<missing>", which shows up plainly
// in a failure message.
std::u16string ReadUtf8(const std::u16string& path) {
  const HANDLE file = CreateFileW(win32::Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return u"<missing>";
  std::string bytes(4096, '\0');
  DWORD read = 0;
  ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
  CloseHandle(file);
  bytes.resize(read);
  return FromUtf8(bytes);
}

// Looks for a window whose title holds a text, each time the engine lets the
// windows run while it waits.
struct WindowWatch {
  std::wstring text;
  bool seen = false;

  // Passes itself through the LPARAM to the static callback. Once seen is set it stays true.
  void Look() { EnumWindows(Visit, reinterpret_cast<LPARAM>(this)); }

  // Returning TRUE keeps the enumeration going over all top-level windows. Titles longer than 511
  // characters are cut.
  static BOOL CALLBACK Visit(HWND window, LPARAM self) {
    auto* watch = reinterpret_cast<WindowWatch*>(self);
    wchar_t title[512] = {};
    GetWindowTextW(window, title, 512);
    if (std::wstring(title).find(watch->text) != std::wstring::npos) watch->seen = true;
    return TRUE;
  }
};

// Runs three item lines through ProcessRunPrograms: a console program, a document opened through
// its file association, and a program not waited for. Each step line the engine writes is
// captured. The check expects the document's open command to leave the document's full path in
// opened.txt.
void CheckRunProgramItems(RunContext& ctx, const std::u16string& folder, Results& results) {
  Lines log;
  // The hook captures log by reference, so it is cleared again before the function returns and
  // later checks do not append to it.
  ctx.hooks.writeStepLine = [&](std::u16string_view line) { log.emplace_back(line); };
  DocumentType association(u".kvotest", u"KvoE2E.Document", u"\"" + folder + u"\\rpchild.exe\" opened \"%1\"");
  results.Expect(association.Ready(), "document association registered");
  ctx.records.runProgramItems = ParseRunProgramLines({u"rpchild.exe exit 3010 marker.txt",
                                                      u"\"docs dir\\read me.kvotest\"",
                                                      u"rpchild.exe exit 5 later.txt <NOWAIT>"});
  // Starting from the temp folder means the later current-directory check passes only if the run
  // itself leaves the setup folder current.
  ctx.platform.process.SetCurrentDirectory(ctx.session.TempFolder);
  ProcessRunPrograms(ctx, {});
  ctx.hooks.writeStepLine = nullptr;

  // The expected log shows relative commands resolved against the setup folder, the <NOWAIT> tag
  // dropped from the command and shown in the prefix instead, and 3010 reported as a restart.
  const Lines want{
      u" - RUN PROGRAM (runmode 0): " + folder + u"\\rpchild.exe exit 3010 marker.txt",
      u" - RUN PROGRAM SUCCESSFUL",
      u" - RUN PROGRAM EXIT CODE: 3010 (restart needed)",
      u" - RUN PROGRAM: \"" + folder + u"\\docs dir\\read me.kvotest\"",
      u" - RUN PROGRAM SUCCESSFUL",
      u" - RUN PROGRAM (NO WAIT, runmode 0): " + folder + u"\\rpchild.exe exit 5 later.txt",
      u" - RUN PROGRAM SUCCESSFUL",
  };
  results.Expect(log == want, "run program log", "got " + Show(log) + " wanted " + Show(want));
  results.Expect(ctx.session.RebootNeeded, "exit code 3010 asks for a restart");
  results.Expect(FileExists(ctx, folder + u"\\marker.txt"), "console program wrote its marker");
  const std::u16string opened = ReadUtf8(folder + u"\\opened.txt");
  results.Expect(opened == folder + u"\\docs dir\\read me.kvotest", "document with spaces opened by its verb",
                 "opened.txt holds " + ToUtf8(opened));
  // Polled because the program started without waiting may still be running when
  // ProcessRunPrograms returns.
  results.Expect(Eventually([&] { return FileExists(ctx, folder + u"\\later.txt"); }),
                 "program without waiting ran");
  results.Expect(EqualsNoCase(ctx.platform.process.CurrentDirectory(), folder), "setup folder current again",
                 ToUtf8(ctx.platform.process.CurrentDirectory()));

  // Removed first so the OpenAtEnd check cannot pass on the file left by the earlier run.
  DeleteFileW(win32::Wide(folder + u"\\opened.txt").c_str());
  OpenAtEnd(ctx, {}, folder + u"\\docs dir\\read me.kvotest");
  results.Expect(Eventually([&] { return FileExists(ctx, folder + u"\\opened.txt"); }),
                 "OpenAtEnd opened the document");
}

// The child writes 4,000,000 bytes to standard error. The check expects exactly 1,048,576 of them
// kept and the run finished well inside its 30-second time-out. The 20-second bound shows that
// reading the captured output let the program go on.
void CheckCapturedErrors(RunContext& ctx, const std::u16string& folder, Results& results) {
  RunOptions options;
  options.method = StartMethod::Direct;
  options.capture = CaptureMode::StandardError;
  options.timeoutSeconds = 30;
  options.endOnTimeout = true;
  const DWORD started = GetTickCount();
  const RunOutcome outcome = RunProgram(ctx, QuotedCommand(folder + u"\\rpchild.exe", u"stderr 4000000"), options);
  std::string why = "timed out ";
  why += std::to_string(outcome.timedOut);
  why += ", exit ";
  // 999 marks a missing exit code in the failure text.
  why += std::to_string(outcome.exitCode.value_or(999));
  results.Expect(outcome.Succeeded() && outcome.exitCode == 0u, "a program writing 4 MB to captured stderr ends", why);
  results.Expect(outcome.capturedErrors.size() == 1024 * 1024, "the first MiB of it is kept",
                 std::to_string(outcome.capturedErrors.size()));
  results.Expect(GetTickCount() - started < 20'000, "captured output did not hold the program up");
}

// The bystander runs the same executable but is started here, not by the engine. A count of one
// rpchild.exe afterwards means each timed-out child was ended. The final wait shows the survivor
// is the bystander.
void CheckTimeOuts(RunContext& ctx, const std::u16string& folder, Results& results) {
  const std::u16string child = folder + u"\\rpchild.exe";
  std::wstring bystanderLine = win32::Wide(QuotedCommand(child, u"sleep 60"));
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION bystander{};
  // The process and thread handles are kept so the bystander can be checked and ended at the end.
  const bool bystanderStarted = CreateProcessW(nullptr, bystanderLine.data(), nullptr, nullptr, FALSE,
                                               CREATE_NO_WINDOW, nullptr, nullptr, &startup, &bystander);
  results.Expect(bystanderStarted, "a process of the same name runs beside the engine");
  if (!bystanderStarted) return;

  RunOptions options;
  options.method = StartMethod::Direct;
  options.timeoutSeconds = 2;
  options.endOnTimeout = true;
  const RunOutcome direct = RunProgram(ctx, QuotedCommand(child, u"sleep 60"), options);
  results.Expect(direct.started && direct.timedOut && !direct.Succeeded(), "a time-out fails the run");
  results.Expect(Eventually([] { return CountProcesses(L"rpchild.exe") == 1; }, 5000),
                 "the timed-out program was ended", std::to_string(CountProcesses(L"rpchild.exe")) + " running");

  // Copies the 2-second time-out. Runs the child through cmd.exe /C, so ending on time-out must
  // also reach the program the command processor started.
  RunOptions viaCmd = options;
  viaCmd.arguments = u"/C " + QuotedCommand(child, u"sleep 60");
  const RunOutcome cmd = RunProgram(ctx, ctx.session.SystemFolder + u"\\cmd.exe", viaCmd);
  results.Expect(cmd.timedOut, "a command processor's program times out");
  results.Expect(Eventually([] { return CountProcesses(L"rpchild.exe") == 1; }, 5000),
                 "the program the command processor ran was ended",
                 std::to_string(CountProcesses(L"rpchild.exe")) + " running");
  // A zero wait gives WAIT_TIMEOUT only while the process is still running.
  results.Expect(WaitForSingleObject(bystander.hProcess, 0) == WAIT_TIMEOUT, "the other process of that name survived");
  TerminateProcess(bystander.hProcess, 0);
  CloseHandle(bystander.hThread);
  CloseHandle(bystander.hProcess);
}

// No start method is set and the path is a document, so its file association picks the program.
// The processPendingMessages hook looks over the windows each time the engine lets messages run
// while it waits. A time-out is the expected result because the editor stays open.
void CheckTextDocument(RunContext& ctx, const std::u16string& folder, Results& results) {
  WindowWatch watch;
  watch.text = L"read me";
  ctx.hooks.processPendingMessages = [&] { watch.Look(); };
  std::optional<DocumentType> textType;
  // Only maps .txt to the txtfile type when no .txt class exists, and the optional's destructor
  // removes it at the end of the check.
  if (!ClassExists(u".txt")) textType.emplace(u".txt", u"txtfile", u"");
  const int before = CountProcesses(L"notepad.exe");
  RunOptions options;
  options.timeoutSeconds = 3;
  options.endOnTimeout = true;
  const RunOutcome outcome = RunProgram(ctx, folder + u"\\docs dir\\read me.txt", options);
  std::string why = "started ";
  why += std::to_string(outcome.started);
  why += ", exit ";
  why += std::to_string(outcome.exitCode.value_or(999));
  results.Expect(outcome.started && outcome.timedOut, "a text document opens in its program and stays open", why);
  // Cleared while watch is still alive, so no later wait calls into it.
  ctx.hooks.processPendingMessages = nullptr;
  results.Expect(watch.seen, "its window names the document");
  // Compares with the count taken before the run, so editors already open elsewhere do not matter.
  results.Expect(Eventually([&] { return CountProcesses(L"notepad.exe") == before; }, 5000),
                 "the time-out closed it again");
}

// First checks that the launcher lists this process among the console session's processes. Then it
// duplicates this process's own token and runs a child with it. The child must exit with 7 and
// leave asuser.txt in the setup folder.
void CheckAsUser(RunContext& ctx, const std::u16string& folder, Results& results) {
  Launcher& launcher = ctx.platform.launcher;
  const auto processes = launcher.ConsoleSessionProcesses();
  bool self = false;
  if (processes)
    for (const SessionProcess& p : *processes) self = self || p.id == GetCurrentProcessId();
  results.Expect(self, "the console session's processes include this one");

  const auto token = launcher.DuplicateProcessToken(GetCurrentProcessId());
  results.Expect(token != nullptr, "a process token can be duplicated");
  if (!token) return;
  const RunOutcome outcome =
      RunAsLoggedOnUser(ctx, token.get(), folder + u"\\rpchild.exe exit 7 asuser.txt", {}, true, true);
  results.Expect(outcome.Succeeded() && outcome.exitCode == 7u, "a program runs with a user's token",
                 "started " + std::to_string(outcome.started));
  results.Expect(FileExists(ctx, folder + u"\\asuser.txt"), "it ran in its own folder");
}

}  // namespace
}  // namespace kvo

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  using namespace kvo;
  win32::Win32Platform platform;
  RunContext ctx(platform.Get());
  const std::u16string self = ctx.platform.process.ModulePath();
  const std::u16string folder = self.substr(0, self.rfind(u'\\'));
  ctx.session.SourceFolder = folder;
  ctx.session.TempFolder = ctx.platform.folders.Temp();
  ctx.session.SystemFolder = ctx.platform.folders.System();
  ctx.session.WindowsFolder = ctx.platform.folders.Windows();
  ctx.os.MajorVersion = 10;

  Results results;
  CheckRunProgramItems(ctx, folder, results);
  CheckCapturedErrors(ctx, folder, results);
  CheckTimeOuts(ctx, folder, results);
  CheckTextDocument(ctx, folder, results);
  CheckAsUser(ctx, folder, results);
  // Saved whatever the outcome, so failures are recorded too.
  const bool saved = results.Save(folder + u"\\rpcheck-results.txt");
  return saved && !results.Failed() ? 0 : 1;
}
