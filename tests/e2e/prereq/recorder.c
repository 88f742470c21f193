/* Stands in for the programs that the engine starts for a missing component
   (an included installer, the download module, the browser): every start
   appends its own path, a tab and its whole command line as one UTF-8 line
   to kvo-record.txt in the temp folder. "/CREATE:path" makes that file,
   "/DL:NAME" makes C:\KVO E2E Components\NAME.dll (a download "installs"
   its component), "/EXIT:n" ends with n. It shows no window. */
#include <windows.h>
#include <shellapi.h>
#include <wchar.h>

static BOOL HasPrefix(const wchar_t* text, const wchar_t* prefix) {
  return _wcsnicmp(text, prefix, wcslen(prefix)) == 0;
}

static BOOL WriteUtf8(HANDLE file, const wchar_t* text) {
  const int length = lstrlenW(text);
  if (length == 0) return TRUE;
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, NULL, 0, NULL, NULL);
  char* bytes = HeapAlloc(GetProcessHeap(), 0, (SIZE_T)size);
  if (!bytes) return FALSE;
  WideCharToMultiByte(CP_UTF8, 0, text, length, bytes, size, NULL, NULL);
  DWORD written = 0;
  const BOOL ok = WriteFile(file, bytes, (DWORD)size, &written, NULL) && written == (DWORD)size;
  HeapFree(GetProcessHeap(), 0, bytes);
  return ok;
}

/* Appends the line; a browser and an installer may start at once, so a
   record held open by the other is waited for. */
static BOOL Record(void) {
  wchar_t path[MAX_PATH + 32];
  const DWORD length = GetTempPathW(MAX_PATH, path);
  if (length == 0 || length > MAX_PATH) return FALSE;
  lstrcatW(path, L"kvo-record.txt");
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    file = CreateFileW(path, FILE_APPEND_DATA, 0, NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) Sleep(50);
  }
  if (file == INVALID_HANDLE_VALUE) return FALSE;
  wchar_t self[32768];
  const DWORD selfLength = GetModuleFileNameW(NULL, self, 32768);
  const BOOL ok = selfLength > 0 && selfLength < 32768 && WriteUtf8(file, self) && WriteUtf8(file, L"\t") &&
                  WriteUtf8(file, GetCommandLineW()) && WriteUtf8(file, L"\r\n");
  CloseHandle(file);
  return ok;
}

/* The file and every folder above it that is missing. */
static BOOL Create(const wchar_t* path) {
  wchar_t folder[32768];
  if (lstrlenW(path) >= 32768) return FALSE;
  lstrcpyW(folder, path);
  for (wchar_t* at = folder + 3; *at; ++at) {
    if (*at != L'\\') continue;
    *at = 0;
    CreateDirectoryW(folder, NULL);
    *at = L'\\';
  }
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return FALSE;
  const BOOL ok = WriteUtf8(file, L"installed\r\n");
  CloseHandle(file);
  return ok;
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR commandLine, int show) {
  (void)instance;
  (void)previous;
  (void)commandLine;
  (void)show;
  if (!Record()) return 100;
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!args) return 101;
  int code = 0;
  for (int i = 1; i < count; ++i) {
    if (HasPrefix(args[i], L"/CREATE:")) {
      if (!Create(args[i] + 8)) code = 102;
    } else if (HasPrefix(args[i], L"/DL:")) {
      wchar_t component[MAX_PATH + 64] = L"C:\\KVO E2E Components\\";
      if (lstrlenW(args[i] + 4) > MAX_PATH) return 103;
      lstrcatW(component, args[i] + 4);
      lstrcatW(component, L".dll");
      if (!Create(component)) code = 102;
    } else if (HasPrefix(args[i], L"/EXIT:")) {
      code = _wtoi(args[i] + 6);
    }
  }
  LocalFree(args);
  return code;
}
