/*
 * Maps each install type to its display name, and joins NAME and VERSION into the one text that
 * names the program with its version.
 */
#include "definition/setup_settings.h"

namespace kvo {

std::u16string_view to_string(InstallType type) {
  switch (type) {
    case InstallType::Application: return u"Application";
    case InstallType::ApplicationWithUpgradeSupport: return u"ApplicationWithUpgradeSupport";
    case InstallType::UpgradeOnly: return u"UpgradeOnly";
    case InstallType::Patch: return u"Patch";
  }
  // Reached only for a value outside the four enumerators, which falls back to the first type's
  // name.
  return u"Application";
}

std::u16string NameAndVersion(const SetupSettings& settings) {
  return settings.VERSION.empty() ? settings.NAME : settings.NAME + u" " + settings.VERSION;
}

}  // namespace kvo
