#include <windows.h>

#include <algorithm>
#include <iterator>

#include "platform/win32/system_library.h"
#include "platform/win32/win32_platform.h"

namespace kvo::win32 {

namespace {

constexpr uint8_t kPackedMagic[] = {'K', 'V', 'O', 'Z'};
constexpr USHORT kLznt1 = 2;  // COMPRESSION_FORMAT_LZNT1

// A resource packed at build time: "KVOZ", the unpacked size, then LZNT1.
// Anything else is returned as it is; a packed one that does not unpack to
// its size is no resource at all.
std::optional<Bytes> Unpacked(Bytes bytes) {
  if (bytes.size() < 8 || !std::equal(std::begin(kPackedMagic), std::end(kPackedMagic), bytes.begin()))
    return bytes;
  using DecompressFn = LONG(WINAPI*)(USHORT, PUCHAR, ULONG, PUCHAR, ULONG, PULONG);
  static const auto decompress = reinterpret_cast<DecompressFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlDecompressBuffer")));
  if (!decompress) return std::nullopt;
  const ULONG size = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | static_cast<ULONG>(bytes[7]) << 24;
  Bytes out(size);
  ULONG got = 0;
  if (decompress(kLznt1, out.data(), size, bytes.data() + 8, static_cast<ULONG>(bytes.size() - 8), &got) < 0 ||
      got != size)
    return std::nullopt;
  return out;
}

}  // namespace

std::optional<Bytes> Win32Resources::OwnRcData(int id) const {
  const HRSRC info = FindResourceW(nullptr, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(10));  // RT_RCDATA
  if (!info) return std::nullopt;
  const HGLOBAL handle = LoadResource(nullptr, info);
  const DWORD size = SizeofResource(nullptr, info);
  const auto* data = handle ? static_cast<const uint8_t*>(LockResource(handle)) : nullptr;
  if (!data && size != 0) return std::nullopt;
  return Unpacked(Bytes(data, data + size));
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
