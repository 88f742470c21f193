// The start-up spine: the first stage, the main initialisation and the choice
// of the window that follows, in their fixed order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "definition/definition_loader.h"
#include "definition/setup_settings.h"
#include "startup/session_state.h"

namespace kvo {

struct Platform;
struct RunContext;

// Runs the engine from its start to its end; answers the exit code.
int32_t RunEngine(Platform& platform);

void FirstStage(RunContext& ctx);
void MainInitialisation(RunContext& ctx);
void ChooseWindow(RunContext& ctx);

// The named string of a file's version resource, in the first translation's
// string table; empty when there is none.
std::u16string ReadOwnVersionString(const Platform& platform, std::u16string_view path, std::u16string_view name);

enum class WindowChoice {
  PatchForm,           // interactive patch
  UnattendedPatch,     // RunUnattended 1
  Wizard,              // interactive install
  UnattendedUpgrade,   // RunUnattended 2: upgrade of a found installation
  UnattendedUpgradeOnly,  // RunUnattended 3
  UnattendedInstall,   // RunUnattended 4
  NothingToUpgrade,    // "UpgradeOnly" without a previous installation
  Diagnostic,          // the "/DIAG" log
  NoWindow,            // a GUI style that opens no window
};

struct WindowFacts {
  InstallType declaredType = InstallType::Application;
  InstallType effectiveType = InstallType::Application;
  bool previousFound = false;
  RunMode runMode = RunMode::Normal;
  bool diagnostic = false;
  bool wizardStyle = true;  // the GUI style is one of the three wizards
};

struct WindowDecision {
  WindowChoice choice;
  InstallType effectiveType;  // after the upgrade adjustments
};

WindowDecision DecideWindow(const WindowFacts& facts);

}  // namespace kvo
