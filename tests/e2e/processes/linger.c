/* Stands in for an installed program that is running while an install
   replaces it:
     linger.exe wait SECONDS            runs until SECONDS have passed, so
                                        that nothing of it outlives a test
     linger.exe start PROGRAM SECONDS   starts "PROGRAM wait SECONDS" on its
                                        own and returns once it runs (the
                                        harness waits for what it starts)
     linger.exe end PROGRAM             writes "running" or "gone" for the
                                        processes of image PROGRAM to
                                        lingered.txt beside itself, then
                                        ends them */
#include <windows.h>
#include <tlhelp32.h>
#include <stdio.h>
#include <wchar.h>

/* The started copy says that it runs through an event named by its id. */
static void EventName(wchar_t* name, size_t size, DWORD id) {
  swprintf(name, size, L"kvo-e2e-linger-%lu", (unsigned long)id);
}

static int Wait(DWORD seconds) {
  wchar_t name[64];
  EventName(name, 64, GetCurrentProcessId());
  HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, name);
  if (ready) {
    SetEvent(ready);
    CloseHandle(ready);
  }
  Sleep(seconds * 1000);
  return 0;
}

static int Start(const wchar_t* program, const wchar_t* seconds) {
  wchar_t line[MAX_PATH * 2 + 64];
  if (lstrlenW(program) > MAX_PATH * 2) return 100;
  swprintf(line, sizeof line / sizeof *line, L"\"%ls\" wait %ls", program, seconds);
  STARTUPINFOW startup = {0};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {0};
  if (!CreateProcessW(NULL, line, NULL, NULL, FALSE, CREATE_SUSPENDED | DETACHED_PROCESS, NULL, NULL, &startup,
                      &process))
    return 101;
  wchar_t name[64];
  EventName(name, 64, process.dwProcessId);
  HANDLE ready = CreateEventW(NULL, TRUE, FALSE, name);
  ResumeThread(process.hThread);
  const DWORD waited = ready ? WaitForSingleObject(ready, 30 * 1000) : WAIT_FAILED;
  if (ready) CloseHandle(ready);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return waited == WAIT_OBJECT_0 ? 0 : 102;
}

static BOOL IsImage(DWORD id, const wchar_t* program, HANDLE* opened) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
  if (!process) return FALSE;
  wchar_t path[MAX_PATH * 2];
  DWORD size = MAX_PATH * 2;
  if (QueryFullProcessImageNameW(process, 0, path, &size) && _wcsicmp(path, program) == 0) {
    *opened = process;
    return TRUE;
  }
  CloseHandle(process);
  return FALSE;
}

static int End(const wchar_t* program) {
  HANDLE all = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (all == INVALID_HANDLE_VALUE) return 100;
  PROCESSENTRY32W entry;
  entry.dwSize = sizeof entry;
  int found = 0;
  for (BOOL more = Process32FirstW(all, &entry); more; more = Process32NextW(all, &entry)) {
    HANDLE process = NULL;
    if (entry.th32ProcessID == 0 || !IsImage(entry.th32ProcessID, program, &process)) continue;
    ++found;
    TerminateProcess(process, 0);
    WaitForSingleObject(process, 5000);
    CloseHandle(process);
  }
  CloseHandle(all);
  wchar_t result[MAX_PATH + 16];
  const DWORD length = GetModuleFileNameW(NULL, result, MAX_PATH);
  wchar_t* slash = wcsrchr(result, L'\\');
  if (length == 0 || length >= MAX_PATH || !slash) return 102;
  lstrcpyW(slash + 1, L"lingered.txt");
  FILE* file = _wfopen(result, L"wb");
  if (!file) return 101;
  fputs(found ? "running" : "gone", file);
  fclose(file);
  return 0;
}

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && _wcsicmp(argv[1], L"wait") == 0) return Wait((DWORD)_wtoi(argv[2]));
  if (argc == 4 && _wcsicmp(argv[1], L"start") == 0) return Start(argv[2], argv[3]);
  if (argc == 3 && _wcsicmp(argv[1], L"end") == 0) return End(argv[2]);
  return 2;
}
