#include "platform/win32/system_library.h"

#include <string>

namespace kvo::win32 {

namespace {

// Not in every header set for the oldest admitted systems.
constexpr DWORD kSearchSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32

using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);

bool SearchFlagsSupported() {
  // The flags arrived with the same update as SetDefaultDllDirectories.
  static const bool supported =
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories") != nullptr;
  return supported;
}

}  // namespace

void HardenLibrarySearch() {
  const auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")));
  if (setDefault) setDefault(kSearchSystem32);
  // Without the update, at least take the working folder out of the search.
  SetDllDirectoryW(L"");
}

HMODULE LoadSystemLibrary(const wchar_t* name) {
  if (SearchFlagsSupported()) return LoadLibraryExW(name, nullptr, kSearchSystem32);
  // Older systems: name the file by its full path in the system folder.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const UINT n = GetSystemDirectoryW(path.data(), static_cast<UINT>(path.size()));
    if (n == 0) return nullptr;
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(n);
  }
  return LoadLibraryW((path + L"\\" + name).c_str());
}

}  // namespace kvo::win32
