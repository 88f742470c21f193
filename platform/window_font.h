#pragma once

#include <string>

namespace kvo {

// A font by name, size in points and character set.
struct WindowFont {
  std::u16string name;
  int points = 0;
  int charset = 1;
  bool bold = false;
  bool operator==(const WindowFont&) const = default;
};

}  // namespace kvo
