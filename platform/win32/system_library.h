// The one way the engine loads a library at run time: from the system folder
// only, so that a file planted beside the package can never be loaded.
#pragma once

#include <windows.h>

namespace kvo::win32 {

// Restricts the process's own library search to the system folder. Called
// first thing, before anything can load a library.
void HardenLibrarySearch();

// The system library `name` (such as L"version.dll"), or nullptr.
HMODULE LoadSystemLibrary(const wchar_t* name);

// A function of a system library, typed; nullptr when either is missing.
template <typename Fn>
Fn SystemFunction(const wchar_t* library, const char* function) {
  const HMODULE module = LoadSystemLibrary(library);
  return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, function))) : nullptr;
}

}  // namespace kvo::win32
