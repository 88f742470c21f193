/*
 * Answers questions about the system's language and fonts from Windows settings and the font
 * mapper.
 */
#include <windows.h>

#include "platform/text.h"
#include "platform/win32/win32_platform.h"

namespace kvo::win32 {

uint16_t Win32SystemLanguage::LanguageId() const { return GetSystemDefaultLangID(); }

bool Win32SystemLanguage::FontInstalled(std::u16string_view name) const {
  // lfFaceName holds LF_FACESIZE characters including the terminating zero. A 31-character name
  // fits, and the zeroed struct supplies the terminator.
  if (name.empty() || name.size() >= LF_FACESIZE) return false;
  LOGFONTW request{};
  Wide(name).copy(request.lfFaceName, name.size());
  request.lfCharSet = DEFAULT_CHARSET;
  const HFONT font = CreateFontIndirectW(&request);
  if (!font) return false;
  // The mapper answers a missing name with a substitute of another name.
  wchar_t chosen[LF_FACESIZE] = {};
  int length = 0;
  // GetTextFaceW reports the face actually selected, which differs from the request when the
  // mapper substituted one.
  if (const HDC dc = CreateCompatibleDC(nullptr)) {
    const HGDIOBJ previous = SelectObject(dc, font);
    length = GetTextFaceW(dc, LF_FACESIZE, chosen);
    SelectObject(dc, previous);
    DeleteDC(dc);
  }
  DeleteObject(font);
  return length > 0 && EqualsNoCase(FromWide(chosen), name);
}

bool Win32SystemLanguage::ClearTypeOn() const {
  BOOL smoothing = FALSE;
  UINT type = 0;
  // True only when smoothing is on and its type is ClearType. Any failed query counts as off.
  return SystemParametersInfoW(SPI_GETFONTSMOOTHING, 0, &smoothing, 0) && smoothing &&
         SystemParametersInfoW(SPI_GETFONTSMOOTHINGTYPE, 0, &type, 0) && type == FE_FONTSMOOTHINGCLEARTYPE;
}

}  // namespace kvo::win32
