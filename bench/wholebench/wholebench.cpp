// The whole-install benchmark's helper under Wine: the plain loops that an
// install is measured against, and a timer that starts a command, waits for
// it and reports its time and peak working set.
//   wholebench copy SOURCE TARGET   CreateDirectoryW + CopyFileW over a tree
//   wholebench delete FOLDER        DeleteFileW + RemoveDirectoryW over a tree
//   wholebench nothing              starts and exits
//   wholebench time PROGRAM [ARG...]
#include <windows.h>

#include <psapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Creates the target (an existing one is accepted), then copies each file and recurses into each
// folder. `ok = X && ok` runs X before testing `ok`, so one failure does not stop the remaining
// copies.
bool CopyTree(const std::wstring& source, const std::wstring& target) {
  if (!CreateDirectoryW(target.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((source + L"\\*").c_str(), &found);
  // A source that cannot be listed fails after the target folder has already been made.
  if (search == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  do {
    const std::wstring name = found.cFileName;
    // The search also returns "." and "..", which would otherwise recurse forever.
    if (name == L"." || name == L"..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      ok = CopyTree(source + L"\\" + name, target + L"\\" + name) && ok;
    else
      ok = CopyFileW((source + L"\\" + name).c_str(), (target + L"\\" + name).c_str(), FALSE) && ok;
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return ok;
}

// Deletes the contents depth-first, then the folder itself. The search is closed before
// RemoveDirectoryW, and the folder is removed only once its contents have been handled.
bool DeleteTree(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      ok = DeleteTree(folder + L"\\" + name) && ok;
    else
      ok = DeleteFileW((folder + L"\\" + name).c_str()) && ok;
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return RemoveDirectoryW(folder.c_str()) && ok;
}

// Windows' quoting rules for one argument.
std::wstring Quoted(const std::wstring& argument) {
  // An empty argument falls through and becomes `""`, so it still counts as one argument.
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
  std::wstring text = L"\"";
  size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    text.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    text += c;
  }
  text.append(backslashes * 2, L'\\');
  return text + L"\"";
}

// The time runs from before CreateProcessW until the child exits, so it includes process start-up.
// Returns 0 whenever the child started; the child's own code is printed as "exit".
int Time(const std::vector<std::wstring>& command) {
  std::wstring line;
  for (const auto& argument : command) line += (line.empty() ? L"" : L" ") + Quoted(argument);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  // CreateProcessW may write to its command line, so it gets the string's writable buffer.
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    std::printf("failed to start: error %lu\n", GetLastError());
    return 1;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  QueryPerformanceCounter(&end);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof(memory);
  // Read after the child has exited, through the still-open handle; -1 is printed when the query
  // fails.
  const bool measured = GetProcessMemoryInfo(process.hProcess, &memory, sizeof(memory));
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  std::printf("seconds %.6f\nexit %lu\npeak_working_set %lld\n",
              static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart), code,
              measured ? static_cast<long long>(memory.PeakWorkingSetSize) : -1LL);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"copy" && argc == 4) return CopyTree(argv[2], argv[3]) ? 0 : 1;
  if (mode == L"delete" && argc == 3) return DeleteTree(argv[2]) ? 0 : 1;
  // Lets the timer measure the bare cost of starting and ending a process.
  if (mode == L"nothing") return 0;
  if (mode == L"time" && argc > 2) return Time(std::vector<std::wstring>(argv + 2, argv + argc));
  std::fputs("usage: wholebench copy SOURCE TARGET | delete FOLDER | nothing | time PROGRAM [ARG...]\n", stderr);
  return 2;
}
