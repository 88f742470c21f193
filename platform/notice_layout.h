// Where the notice window's controls go, in twips; shared by the window and
// its tests.
#pragma once

#include <algorithm>

namespace kvo::notice_layout {

inline constexpr int kWindowWidth = 7860;
inline constexpr int kIconLeft = 120;
inline constexpr int kIconTop = 240;
inline constexpr int kIconSize = 720;
inline constexpr int kMessageLeft = 960;
inline constexpr int kMessageTop = 240;
inline constexpr int kMessageWidth = 6735;
inline constexpr int kButtonWidth = 1695;
inline constexpr int kButtonHeight = 495;
// Right, middle, left.
inline constexpr int kButtonLeft[3] = {6000, 4200, 2400};
inline constexpr int kCheckLeft = 120;
inline constexpr int kMinimumBand = 1452;

struct Layout {
  int messageHeight = 0;
  int bandHeight = 0;
  int buttonTop = 0;
  int windowHeight = 0;  // the outer height, frame and caption included
  bool messageScrolls = false;
};

// The message's own height decides the band, the button row and the window;
// a window that would not fit on the screen stops at its height and the
// message scrolls inside it.
inline Layout LayOut(int messageHeight, int screenHeight) {
  Layout out;
  out.messageHeight = messageHeight;
  auto place = [&out] {
    out.bandHeight = std::max(kMessageTop + out.messageHeight + 500, kMinimumBand);
    out.buttonTop = out.bandHeight + 120;
    out.windowHeight = out.buttonTop + kButtonHeight + 600;
  };
  place();
  if (screenHeight > 0 && out.windowHeight > screenHeight) {
    out.messageHeight = std::max(out.messageHeight - (out.windowHeight - screenHeight), kIconSize);
    out.messageScrolls = true;
    place();
  }
  return out;
}

// Top left corner that centres `size` in `screen`.
inline int Centred(int screen, int size) { return (screen - size) / 2; }

}  // namespace kvo::notice_layout
