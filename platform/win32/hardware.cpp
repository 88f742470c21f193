#include <windows.h>

#include <vector>

#include "platform/win32/win32_platform.h"

namespace kvo::win32 {

std::optional<MemoryStatus> Win32Hardware::Memory() const {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return std::nullopt;
  return MemoryStatus{status.ullTotalPhys, status.ullAvailPhys};
}

std::optional<VolumeSpace> Win32Hardware::Space(std::u16string_view folder) const {
  // The volume's own root, so that a share or a mounted folder is measured
  // itself, and a folder not made yet by the volume it will be on.
  const std::wstring path = Wide(folder);
  std::vector<wchar_t> root(path.size() + MAX_PATH + 2);
  std::wstring target = path;
  if (GetVolumePathNameW(path.c_str(), root.data(), static_cast<DWORD>(root.size()))) target = root.data();
  if (!target.empty() && target.back() != L'\\') target += L'\\';
  ULARGE_INTEGER available{}, total{}, free{};
  if (!GetDiskFreeSpaceExW(target.c_str(), &available, &total, &free)) return std::nullopt;
  return VolumeSpace{total.QuadPart, free.QuadPart};
}

ScreenPixels Win32Hardware::PrimaryScreen() const {
  return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

int Win32Hardware::ColourBits() const {
  HWND desktop = GetDesktopWindow();
  HDC dc = GetDC(desktop);
  if (dc == nullptr) return 0;
  const int bits = GetDeviceCaps(dc, BITSPIXEL);
  ReleaseDC(desktop, dc);
  return bits;
}

std::u16string Win32Hardware::DecimalSeparator() const {
  wchar_t buffer[8]{};
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, buffer, 8) <= 1) return u".";
  return FromWide(buffer);
}

}  // namespace kvo::win32
