// The system's language and the fonts that can show it.
#pragma once

#include <cstdint>
#include <string_view>

namespace kvo {

class SystemLanguage {
 public:
  virtual ~SystemLanguage() = default;

  // The system's default language id (GetSystemDefaultLangID): the primary
  // language in the low 10 bits, the sub-language above them.
  virtual uint16_t LanguageId() const = 0;
  // A font object asked for `name` keeps that name (letter case aside); an
  // uninstalled name is replaced by another font.
  virtual bool FontInstalled(std::u16string_view name) const = 0;
  // Font smoothing is on and of the ClearType kind.
  virtual bool ClearTypeOn() const = 0;
};

}  // namespace kvo
