/*
 * Converts between bytes in a Windows code page and UTF-16 text, with code page 0 meaning the
 * system's ANSI code page. Each direction first measures the result, then converts into a buffer
 * of exactly that size. Empty input or a failed measure gives an empty result.
 */
#include <windows.h>

#include "platform/win32/win32_platform.h"

namespace kvo::win32 {

std::u16string Win32CodePages::Decode(const uint8_t* data, size_t size, int codePage) const {
  if (size == 0) return {};
  const UINT cp = codePage == 0 ? CP_ACP : static_cast<UINT>(codePage);
  const auto* text = reinterpret_cast<const char*>(data);
  const int n = MultiByteToWideChar(cp, 0, text, static_cast<int>(size), nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(cp, 0, text, static_cast<int>(size), out.data(), n);
  return FromWide(out);
}

Bytes Win32CodePages::Encode(std::u16string_view text, int codePage) const {
  if (text.empty()) return {};
  const UINT cp = codePage == 0 ? CP_ACP : static_cast<UINT>(codePage);
  const std::wstring wide = Wide(text);
  const int n = WideCharToMultiByte(cp, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  Bytes out(static_cast<size_t>(n));
  WideCharToMultiByte(cp, 0, wide.data(), static_cast<int>(wide.size()), reinterpret_cast<char*>(out.data()), n,
                      nullptr, nullptr);
  return out;
}

}  // namespace kvo::win32
