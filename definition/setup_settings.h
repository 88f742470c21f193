// The settings of the definition, one field per key, with their defaults.
#pragma once

namespace kvo {

enum class InstallType { Application, ApplicationWithUpgradeSupport, UpgradeOnly, Patch };

struct SetupSettings {
  // As the TYPE: key declared it, and the working value that start-up and the
  // previous-version detection adjust.
  InstallType DeclaredType = InstallType::Application;
  InstallType EffectiveType = InstallType::Application;
};

}  // namespace kvo
