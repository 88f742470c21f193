/*
 * Decides whether the running Windows version may run the install, and stops the run with an exit
 * code when it may not. RefuseOldSystem is an early gate on major versions below 5.
 * CheckOsAdmission runs later and applies the upper version limit, a test of 64-bit file
 * redirection and the NOINSTALLOS exclusion list. It edits that list in place in the settings
 * before matching it against ctx.os.
 */
#include "inspect/os_admission.h"

#include <array>

#include "definition/language_text.h"
#include "inspect/os_list.h"
#include "platform/text.h"
#include "startup/command_line.h"
#include "startup/run_context.h"
#include "startup/run_stop.h"
#include "startup/shutdown.h"
#include "ui/message_box.h"

namespace kvo {

namespace {

constexpr std::u16string_view kNotSupportedReason = u"Your version of Windows is not supported.";
constexpr std::u16string_view kTooNewText =
    u"Your Operating System is not supported by this installer version. Please check with the provider of this "
    u"program for an update.";
constexpr std::u16string_view kRedirectionReason = u"64-Bit file redirection is not working correctly.";
constexpr std::u16string_view kRedirectionMessage =
    u"Error: 64-Bit file redirection not working correctly. You cannot install this program.";

// With a maximum of 10.0, this rejects 10.1 and 11.x but no build of 10.0.
bool TooNew(const OsInfo& os) {
  return os.MajorVersion > os.MaxSupportedMajor ||
         (os.MajorVersion == os.MaxSupportedMajor && os.MinorVersion > os.MaxSupportedMinor);
}

// Silent runs get a return error instead of dialogs; otherwise the custom message and then a fixed
// English box are shown, and the run ends as not admitted either way.
[[noreturn]] void RefuseTooNew(RunContext& ctx) {
  const std::u16string message = LanguageText(ctx, entry::kOsNotSupported);
  if (ctx.session.RunModeKnown && ctx.session.RunMode == RunMode::Silent) {
    WriteReturnError(ctx, kNotSupportedReason, message);
  } else {
    MsgBoxCustom(ctx, message);
    MessageRequest request;
    request.text = std::u16string(kTooNewText);
    request.title = u"Error";
    ctx.platform.dialogs.ShowMessage(request);
  }
  StopRun(ctx, ExitCode::OsNotAdmitted);
}

// Works only if disabling and then reverting both succeed; the revert is not tried when disabling
// fails.
bool RedirectionWorks(SystemInfo& system) { return system.DisableRedirection() && system.RevertRedirection(); }

// Both variables are read, the second one also covering a 32-bit process on a 64-bit system; the
// match ignores case.
bool ItaniumProcessor(const SystemInfo& system) {
  for (const auto name : {u"PROCESSOR_ARCHITECTURE", u"PROCESSOR_ARCHITEW6432"}) {
    const auto value = system.EnvironmentVariable(name);
    if (value && EqualsNoCase(*value, u"IA64")) return true;
  }
  return false;
}

}  // namespace

void RefuseOldSystem(RunContext& ctx) {
  if (ctx.os.MajorVersion >= 5) return;
  MessageRequest request;
  request.text = u"This installer is not able to run on " + ctx.os.OsName +
                 u". Please run this installer on a newer version of Windows.";
  request.title = u"Error";
  request.icon = MessageIcon::Error;
  request.systemModal = true;
  ctx.platform.dialogs.ShowMessage(request);
  // A refusal must not read as success to a deployment tool that started us.
  StopRun(ctx, ExitCode::OsNotAdmitted);
}

void CheckOsAdmission(RunContext& ctx, std::span<const std::u16string> prerequisiteOsLists) {
  auto& settings = ctx.settings;
  const bool bypass = HasSwitch(ctx.session.CommandLine, Switch::BypassChecks);

  if (!settings.NOLIMITOS && !bypass && TooNew(ctx.os)) RefuseTooNew(ctx);

  if (settings.INSTALLAS64BIT) {
    // ALL32BIT is appended only when absent, so the list never holds it twice.
    if (!ContainsNoCase(settings.NOINSTALLOS, u"ALL32BIT")) settings.NOINSTALLOS += u",ALL32BIT";
    if (ctx.os.Is64BitOs && !RedirectionWorks(ctx.platform.system))
      StopWithMessage(ctx, ExitCode::RedirectionBroken, kRedirectionReason, kRedirectionMessage);
  }

  // Merged before the bypass return, so the settings hold the full list even under
  // "/BYPASSCHECKS".
  MergePrerequisiteOsLists(settings.NOINSTALLOS, prerequisiteOsLists);

  if (bypass) return;
  // An Itanium processor refuses the system even when NOINSTALLOS is empty.
  bool excluded = ItaniumProcessor(ctx.platform.system);
  if (!settings.NOINSTALLOS.empty()) {
    // The expanded list replaces the setting itself before it is matched.
    settings.NOINSTALLOS = ExpandServicePackCodes(settings.NOINSTALLOS);
    excluded = excluded || OsListMatches(ctx.os, settings.NOINSTALLOS);
  }
  if (excluded)
    StopWithMessage(ctx, ExitCode::OsNotAdmitted, kNotSupportedReason, LanguageText(ctx, entry::kOsNotSupported));
}

}  // namespace kvo
