// How the interface language shows on the engine's windows: the font of each
// control and the text of push buttons.
#pragma once

#include <string>
#include <string_view>

#include "platform/window_font.h"

namespace kvo {

struct RunContext;

struct WindowsVersion {
  int major = 0;
  int minor = 0;
};

struct FontRequest {
  int currentSize = 0;  // the control's size now
  int size = 0;         // 0 keeps the current size
  bool emphasis = false;
  // Used when the language has no font of its own; "SEGOE UI" or empty asks
  // for the system's modern font.
  std::u16string fontName = u"ARIAL";
  int charset = 1;
};

struct ControlFont {
  std::u16string name;
  int size = 0;
  int charset = 1;
};

// The font a control gets in the interface language. The modern font is
// "Segoe UI" only with ClearType from Windows Vista on; a name the system
// does not have gives way to the alternative (English, or a language without
// a font of its own) and "ARIAL" to "TAHOMA".
ControlFont ApplyLanguageFont(const RunContext& ctx, const WindowsVersion& os, const FontRequest& request);

// The window font of that size in the interface language, for the engine's
// own windows (the system's version from the run's facts).
WindowFont LanguageWindowFont(const RunContext& ctx, int points, bool bold);

// Push buttons would take a lone "&" for a shortcut mark and hide it: each one
// not already doubled is doubled.
std::u16string ButtonCaption(std::u16string_view text);

}  // namespace kvo
