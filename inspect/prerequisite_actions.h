// What the run does about a missing component: which remedy applies to a
// failed CUSTOMPREREQUISITE record, with which names, pages and installers,
// and the endings when there is none.
#pragma once

#include <string>

#include "startup/exit_codes.h"

namespace kvo {

struct RunContext;
struct CustomPrerequisite;

// ACTIONTOTAKE.
namespace remedy {
inline constexpr int kNone = 0;
inline constexpr int kDownloadModule = 1;
inline constexpr int kWebPage = 2;
inline constexpr int kDownloadOrPage = 3;
inline constexpr int kIncludedInstaller = 4;
}  // namespace remedy

// One component at a time, as the missing-requirement window offers it.
struct MissingRequirementState {
  std::u16string ComponentName;
  int Action = remedy::kNone;
  bool LongerWait = false;
  std::u16string PageUrl;
  std::u16string PageUrl64;
  std::u16string DownloadNames;  // name, or name " /DL:" name ...
  std::u16string RunList;        // installer command lines joined with "<RUN>"
  std::u16string ListUrl;
  int RecordIndex = 0;  // 1-based, for the re-check
};

// An ending of the run for a missing component: the box (unless silent),
// the return-error text (silent), the stop log line and the code.
struct PrerequisiteStop {
  std::u16string message;
  std::u16string silentText;
  std::u16string stopLog;
  ExitCode code = ExitCode::ComponentMissing;
  std::u16string pageAfterMessage;  // opened after the box, unless silent
};

struct PreparedAction {
  MissingRequirementState state;
  bool stops = false;  // the record cannot be offered: `stop` ends the run
  PrerequisiteStop stop;
};

// Fills the state for record `index` (1-based). An Office checker's mismatch
// or missing service pack, and a record with nothing to offer, stop.
PreparedAction PrepareAction(RunContext& ctx, int index);

// The missing component ending of `name`.
PrerequisiteStop MissingComponentStop(RunContext& ctx, const std::u16string& name);

// The included installers for record `r`: RUNFILE64 where it applies (and
// then copied into RunFile), else RunFile.
std::u16string ChooseIncludedInstallers(CustomPrerequisite& r, bool is64BitOs);

// The page the window opens: PageUrl64 on 64-bit Windows when set.
std::u16string PageToOpen(const MissingRequirementState& state, bool is64BitOs);

// The text of the abort log that every ending of the window writes.
std::u16string NotInstalledStopLog(const std::u16string& componentName);

}  // namespace kvo
