// A library planted beside a package under a system library's name. It marks
// what happened to it beside itself: "planted-loaded.txt" when a process loads
// it, "planted-called.txt" when the program itself (not another library, such
// as Wine's own user32) calls a function it stands in for.
#include <windows.h>

#include <string>

namespace {

HINSTANCE g_module = nullptr;

void Mark(const wchar_t* name);

void MarkCallFrom(void* returnAddress) {
  HMODULE caller = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     static_cast<LPCWSTR>(returnAddress), &caller);
  if (caller == GetModuleHandleW(nullptr)) Mark(L"planted-called.txt");
}

void Mark(const wchar_t* name) {
  std::wstring path(32768, L'\0');
  path.resize(GetModuleFileNameW(g_module, path.data(), static_cast<DWORD>(path.size())));
  path = path.substr(0, path.rfind(L'\\') + 1) + name;
  const HANDLE marker = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_module = module;
    Mark(L"planted-loaded.txt");
  }
  return TRUE;
}

extern "C" __declspec(dllexport) DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR, LPDWORD) {
  MarkCallFrom(__builtin_return_address(0));
  return 0;
}

extern "C" __declspec(dllexport) BOOL WINAPI GetFileVersionInfoW(LPCWSTR, DWORD, DWORD, LPVOID) {
  MarkCallFrom(__builtin_return_address(0));
  return FALSE;
}

extern "C" __declspec(dllexport) BOOL WINAPI InitCommonControlsEx(const void*) {
  MarkCallFrom(__builtin_return_address(0));
  return FALSE;
}

extern "C" __declspec(dllexport) BOOL WINAPI IsThemeActive() {
  MarkCallFrom(__builtin_return_address(0));
  return FALSE;
}
