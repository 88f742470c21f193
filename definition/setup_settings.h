// The settings of the definition, one field per key, with their defaults.
#pragma once

#include <string>

namespace kvo {

enum class InstallType { Application, ApplicationWithUpgradeSupport, UpgradeOnly, Patch };

struct SetupSettings {
  // As the TYPE: key declared it, and the working value that start-up and the
  // previous-version detection adjust.
  InstallType DeclaredType = InstallType::Application;
  InstallType EffectiveType = InstallType::Application;
  // The interface language by name; empty or "AUTO" lets the system choose.
  std::u16string USELANGUAGE;
};

}  // namespace kvo
