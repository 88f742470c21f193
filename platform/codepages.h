// Conversions through the system's multibyte code pages (the ANSI code page
// and UTF-8). UTF-16 and UTF-32 are handled by the engine itself.
#pragma once

#include <string>

#include "platform/resources.h"

namespace kvo {

class CodePages {
 public:
  virtual ~CodePages() = default;

  // `codePage` 0 is the system's ANSI code page.
  virtual std::u16string Decode(const uint8_t* data, size_t size, int codePage) const = 0;
  virtual Bytes Encode(std::u16string_view text, int codePage) const = 0;
};

}  // namespace kvo
