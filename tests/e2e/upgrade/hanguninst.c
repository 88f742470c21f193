/* Stands in for an old version's uninstaller that hangs: notes in hung.txt
   in the temp folder that it was started, then neither removes anything nor
   ends until the program that started it has gone (two minutes at most), so
   that nothing of it outlives a test. */
#include <windows.h>
#include <tlhelp32.h>

static HANDLE OpenParent(void) {
  const DWORD self = GetCurrentProcessId();
  DWORD parent = 0;
  PROCESSENTRY32W entry;
  HANDLE all = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (all == INVALID_HANDLE_VALUE) return NULL;
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(all, &entry); more; more = Process32NextW(all, &entry))
    if (entry.th32ProcessID == self) parent = entry.th32ParentProcessID;
  CloseHandle(all);
  return parent ? OpenProcess(SYNCHRONIZE, FALSE, parent) : NULL;
}

int main(void) {
  wchar_t path[MAX_PATH + 16];
  const DWORD length = GetTempPathW(MAX_PATH, path);
  if (length == 0 || length > MAX_PATH) return 100;
  lstrcatW(path, L"hung.txt");
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return 101;
  CloseHandle(file);
  HANDLE parent = OpenParent();
  if (parent) {
    WaitForSingleObject(parent, 120 * 1000);
    CloseHandle(parent);
  } else {
    Sleep(120 * 1000);
  }
  return 2;
}
