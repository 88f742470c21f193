/*
 * Implements process and folder queries for Win32Process and Win32Folders: command line, module
 * path, current and full paths, starting programs, and system folders. Windows calls that fill a
 * caller's buffer are retried with a larger buffer until the answer fits. A failure gives an empty
 * string. Calls absent on some systems are looked up at run time through SystemFunction and kept
 * in function-local statics.
 */
#include <windows.h>

#include "platform/text.h"
#include "platform/win32/system_library.h"
#include "platform/win32/win32_platform.h"

namespace kvo::win32 {

namespace {

// Calls `query(buffer, size)` with a growing buffer until the answer fits.
template <typename Query>
std::u16string GrowingQuery(Query query) {
  // Fits calls that return the length copied on success, the size needed (terminator included)
  // when the buffer is short, and 0 on failure. For example, needing 300 characters returns 301
  // from the 260-unit buffer, which grows to max(302, 520) = 520 for the retry.
  std::wstring buffer(260, L'\0');
  for (int attempt = 0; attempt < 8; ++attempt) {
    const DWORD n = query(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) {
      buffer.resize(n);
      return FromWide(buffer);
    }
    buffer.resize(std::max<size_t>(n + 1, buffer.size() * 2));
  }
  return {};
}

}  // namespace

std::u16string Win32Process::CommandLine() const { return FromWide(GetCommandLineW()); }

// GetModuleFileNameW truncates and returns the full buffer size when short, so n equal to the size
// means grow. The buffer doubles 4096, 8192, 16384, 32768, then gives up empty.
std::u16string Win32Process::ModulePath() const {
  std::wstring buffer(4096, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) {
      buffer.resize(n);
      return FromWide(buffer);
    }
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

std::u16string Win32Process::CurrentDirectory() const {
  return GrowingQuery([](wchar_t* b, DWORD n) { return GetCurrentDirectoryW(n, b); });
}

bool Win32Process::SetCurrentDirectory(std::u16string_view folder) {
  return SetCurrentDirectoryW(Wide(folder).c_str()) != FALSE;
}

std::u16string Win32Process::FullPathName(std::u16string_view path) const {
  const std::wstring wide = Wide(path);
  return GrowingQuery([&wide](wchar_t* b, DWORD n) { return GetFullPathNameW(wide.c_str(), n, b, nullptr); });
}

bool Win32Process::StartDetached(std::u16string_view program, std::u16string_view arguments) {
  // The quotes keep a program path with spaces as one first argument; the arguments are appended
  // as given.
  std::wstring commandLine = L"\"" + Wide(program) + L"\" " + Wide(arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(Wide(program).c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &info))
    return false;
  // Both handles are closed at once; the started process runs on unwatched.
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return true;
}

bool Win32Process::StartInheriting(std::u16string_view program, std::u16string_view arguments) {
  std::wstring commandLine = L"\"" + Wide(program) + L"\" " + Wide(arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  // Its own folder as working folder: an inherited one could be a folder it
  // is meant to remove.
  const std::wstring path = Wide(program);
  const size_t slash = path.rfind(L'\\');
  // A program without a backslash gets a null folder, so it inherits the current one.
  const std::wstring folder = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
  if (!CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      folder.empty() ? nullptr : folder.c_str(), &startup, &info))
    return false;
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return true;
}

std::u16string Win32Folders::Temp() const {
  return std::u16string(WithoutTrailingBackslash(GrowingQuery([](wchar_t* b, DWORD n) { return GetTempPathW(n, b); })));
}

std::u16string Win32Folders::Windows() const {
  return std::u16string(WithoutTrailingBackslash(
      GrowingQuery([](wchar_t* b, DWORD n) { return static_cast<DWORD>(GetWindowsDirectoryW(b, n)); })));
}

std::u16string Win32Folders::System() const {
  return std::u16string(WithoutTrailingBackslash(
      GrowingQuery([](wchar_t* b, DWORD n) { return static_cast<DWORD>(GetSystemDirectoryW(b, n)); })));
}

std::u16string Win32Folders::SpecialFolder(int csidl) const {
  using LocationFn = HRESULT(WINAPI*)(HWND, int, void**);
  using PathFn = BOOL(WINAPI*)(const void*, LPWSTR, DWORD, int);
  using ShortPathFn = BOOL(WINAPI*)(const void*, LPWSTR);
  using FreeFn = void(WINAPI*)(void*);
  static const auto location = SystemFunction<LocationFn>(L"shell32.dll", "SHGetSpecialFolderLocation");
  static const auto pathEx = SystemFunction<PathFn>(L"shell32.dll", "SHGetPathFromIDListEx");
  static const auto path = SystemFunction<ShortPathFn>(L"shell32.dll", "SHGetPathFromIDListW");
  static const auto release = SystemFunction<FreeFn>(L"ole32.dll", "CoTaskMemFree");
  if (!location || !release || (!pathEx && !path)) return {};
  void* list = nullptr;
  if (FAILED(location(nullptr, csidl, &list)) || !list) return {};
  std::wstring buffer(2048, L'\0');
  // The Ex form takes the buffer's size. The older form has no size argument and writes into the
  // same 2048-unit buffer.
  const BOOL ok = pathEx ? pathEx(list, buffer.data(), static_cast<DWORD>(buffer.size()), 0) : path(list, buffer.data());
  release(list);
  if (!ok) return {};
  return std::u16string(WithoutTrailingBackslash(FromWide(buffer.c_str())));
}

std::u16string Win32Folders::SystemWow64() const {
  using Fn = UINT(WINAPI*)(LPWSTR, UINT);
  static const auto query = SystemFunction<Fn>(L"kernel32.dll", "GetSystemWow64DirectoryW");
  if (!query) return {};
  std::wstring buffer(520, L'\0');
  const UINT n = query(buffer.data(), static_cast<UINT>(buffer.size()));
  // Zero is a failure, for instance on 32-bit Windows, which has no WOW64 folder. A result that
  // does not fit is not retried.
  if (n == 0 || n >= buffer.size()) return {};
  buffer.resize(n);
  return std::u16string(WithoutTrailingBackslash(FromWide(buffer)));
}

}  // namespace kvo::win32
