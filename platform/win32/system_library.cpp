#include "platform/win32/system_library.h"

#include <string>

namespace kvo::win32 {

namespace {

// Not in every header set for the oldest admitted systems.
constexpr DWORD kSearchSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32

using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);

SetDefaultDllDirectoriesFn SetDefaultDllDirectoriesEntry() {
  return reinterpret_cast<SetDefaultDllDirectoriesFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")));
}

std::wstring SystemFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const UINT n = GetSystemDirectoryW(path.data(), static_cast<UINT>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) return path.substr(0, n);
    path.resize(n);
  }
}

}  // namespace

void HardenLibrarySearch() {
  if (const auto setDefault = SetDefaultDllDirectoriesEntry()) setDefault(kSearchSystem32);
  // Without the update, at least take the working folder out of the search.
  SetDllDirectoryW(L"");
}

HMODULE LoadSystemLibrary(const wchar_t* name) {
  static const bool searchFlagsSupported = SetDefaultDllDirectoriesEntry() != nullptr;
  // The common controls are side-by-side: the manifest picks their version by
  // the bare name, and the search flags keep that search in the system folder.
  if (searchFlagsSupported && _wcsicmp(name, L"comctl32.dll") == 0)
    return LoadLibraryExW(name, nullptr, kSearchSystem32);
  // Every other library by its full path: a bare name would also match a
  // planted library of the same name that something else has already loaded.
  const std::wstring folder = SystemFolder();
  if (folder.empty()) return nullptr;
  const std::wstring path = folder + L"\\" + name;
  // The flags keep the library's own dependencies in the system folder too.
  return searchFlagsSupported ? LoadLibraryExW(path.c_str(), nullptr, kSearchSystem32) : LoadLibraryW(path.c_str());
}

}  // namespace kvo::win32
