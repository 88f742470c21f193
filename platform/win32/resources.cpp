#include <windows.h>

#include "platform/win32/system_library.h"
#include "platform/win32/win32_platform.h"

namespace kvo::win32 {

std::optional<Bytes> Win32Resources::OwnRcData(int id) const {
  const HRSRC info = FindResourceW(nullptr, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(10));  // RT_RCDATA
  if (!info) return std::nullopt;
  const HGLOBAL handle = LoadResource(nullptr, info);
  const DWORD size = SizeofResource(nullptr, info);
  const auto* data = handle ? static_cast<const uint8_t*>(LockResource(handle)) : nullptr;
  if (!data && size != 0) return std::nullopt;
  return Bytes(data, data + size);
}

std::optional<Bytes> Win32Resources::VersionBlock(std::u16string_view path) const {
  // version.dll is not a known system library: loaded from the system folder
  // only when needed, never by the loader's search.
  using SizeFn = DWORD(WINAPI*)(LPCWSTR, LPDWORD);
  using InfoFn = BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, LPVOID);
  static const auto getSize = SystemFunction<SizeFn>(L"version.dll", "GetFileVersionInfoSizeW");
  static const auto getInfo = SystemFunction<InfoFn>(L"version.dll", "GetFileVersionInfoW");
  if (!getSize || !getInfo) return std::nullopt;
  const std::wstring file = Wide(path);
  DWORD ignored = 0;
  const DWORD size = getSize(file.c_str(), &ignored);
  if (size == 0) return std::nullopt;
  Bytes block(size);
  if (!getInfo(file.c_str(), 0, size, block.data())) return std::nullopt;
  return block;
}

}  // namespace kvo::win32
