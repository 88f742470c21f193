/*
 * Starts the target named for the end of an install. ChooseOpenMode picks the way from the
 * elevation the target needs, the bootstrapper switches, the account facts and whether User
 * Account Control is on. OpenAtEnd then acts on that choice. It writes the target into a return
 * file in the temp folder for the bootstrapper, starts it with a token of a medium-integrity
 * console-session process, runs it as the logged-on user, or starts it directly. When the start
 * through a shell user's token fails, the direct start is used instead.
 */
#include "system/open_at_end.h"

#include <algorithm>

#include "engine/fs/numbered_error.h"
#include "engine/fs/text_files.h"
#include "platform/text.h"
#include "startup/command_line.h"
#include "startup/run_context.h"
#include "system/run_program.h"
#include "ui/message_box.h"

namespace kvo {

namespace {

// Shown outside silent runs when a target needing elevation meets an install that treats an
// administrator as a standard user; a mode is still chosen afterwards.
constexpr std::u16string_view kElevationContradiction =
    u"KVOSET.DAT SETTINGS ERROR: You have specified that your install is to be treated as a non-admin install when "
    u"run by an admin, but yet your program to run at the end of install requires elevated admin rights.  If your "
    u"program requires elevated admin rights, then you should not be treating an admin as a non-admin.  Please "
    u"adjust your settings accordingly.";
// Shown only in a normal run, after the start as the logged-on user did not happen.
constexpr std::u16string_view kStartByHand =
    u"There was a problem running the program automatically from the installer. Please just manually run the "
    u"program.";

constexpr std::u16string_view kPolicyKey = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";
// Only processes at this level lend their token, so the program does not inherit elevation.
constexpr uint32_t kMediumIntegrity = 0x2000;
constexpr int kHide = 0;

// True only when EnableLUA reads back as a nonzero DWORD; a missing value, a read error or another
// type counts as off, which makes ChooseOpenMode pick Direct.
bool UserAccountControlOn(const Registry& registry) {
  Registry::Value value;
  return registry.ReadValue(RegistryRoot::LocalMachine, kPolicyKey, u"EnableLUA", RegistryView::Default, value) == 0 &&
         value.type == Registry::kDword && value.number != 0;
}

// The temp folder loses any trailing backslash before the file name is joined; the target is the
// file's whole text.
void LeaveForBootstrapper(RunContext& ctx, std::u16string_view fileName, std::u16string_view target) {
  try {
    ScopedSlot slot(ctx);
    OpenForOutput(ctx, std::u16string(WithoutTrailingBackslash(ctx.session.TempFolder)) + u"\\" + std::u16string(fileName),
                  slot.get(), codepage::kDefault, true);
    WriteText(ctx, slot.get(), target, codepage::kDefault, true);
  } catch (const NumberedError&) {
    // The bootstrapper opens nothing when the file is missing; nothing to report.
  }
}

// The start of the target for a start that takes only a command line: a
// program shown as it likes, a document through the shell, hidden.
ProcessStart CommandStart(const RunContext& ctx, std::u16string_view target, const SplitCommand& parts) {
  ProcessStart start;
  start.workingFolder = parts.folder;
  if (IsExecutableCommand(target)) {
    start.commandLine = QuotedCommand(parts.programPath, parts.arguments);
    start.useShowCommand = false;
  } else {
    start.commandLine = OpenDocumentCommand(ctx.session.SystemFolder, parts.programPath, false);
    start.showCommand = kHide;
  }
  return start;
}

// Without elevation, as the user whose shell runs in the console session at
// medium integrity; the shell itself is tried first.
bool StartAsShellUser(RunContext& ctx, std::u16string_view target) {
  Launcher& launcher = ctx.platform.launcher;
  const auto processes = launcher.ConsoleSessionProcesses();
  if (!processes) return false;
  // Candidates keep the launcher's order except that explorer.exe moves to the front through the
  // stable partition. Each is tried until a token is duplicated and the start succeeds. The result
  // is false when the list cannot be had or every candidate fails, and OpenAtEnd then starts
  // directly.
  std::vector<SessionProcess> candidates;
  std::copy_if(processes->begin(), processes->end(), std::back_inserter(candidates),
               [](const SessionProcess& p) { return p.integrityLevel == kMediumIntegrity; });
  std::stable_partition(candidates.begin(), candidates.end(),
                        [](const SessionProcess& p) { return EqualsNoCase(p.name, u"EXPLORER.EXE"); });
  const ProcessStart start = CommandStart(ctx, target, SplitCommandLine(target));
  for (const SessionProcess& candidate : candidates) {
    const auto token = launcher.DuplicateProcessToken(candidate.id);
    if (token && launcher.CreateAsUser(*token, start)) return true;
  }
  return false;
}

// Does not wait for the program; the working folder is the command's own folder, and executables
// and documents get different show commands.
void StartDirectly(RunContext& ctx, std::u16string_view target) {
  RunOptions options;
  options.wait = false;
  options.workingFolder = SplitCommandLine(target).folder;
  options.showCommand = IsExecutableCommand(target) ? 1 : 2;
  RunProgram(ctx, target, options);
}

}  // namespace

std::u16string_view to_string(OpenMode mode) {
  switch (mode) {
    case OpenMode::Direct: return u"Direct";
    case OpenMode::BootstrapperFile: return u"BootstrapperFile";
    case OpenMode::InternetBootstrapperFile: return u"InternetBootstrapperFile";
    case OpenMode::AsShellUser: return u"AsShellUser";
    case OpenMode::AsLoggedOnUser: return u"AsLoggedOnUser";
  }
  // A value outside the enumeration reads as "Direct".
  return u"Direct";
}

// Without a need for elevation, a bootstrapper switch wins, the Internet one checked first. With
// impersonation on, an elevated standard user whose manifest does not require an administrator
// gets AsLoggedOnUser on major version 6 or later, and Direct before it. AsShellUser is left for a
// standard-user install on 6 or later with User Account Control on and no elevation needed.
OpenMode ChooseOpenMode(RunContext& ctx, const RunAsFacts& user, bool manifestRequiresAdministrator) {
  const std::u16string& switches = ctx.session.CommandLine;
  bool requiresElevation = ctx.settings.REQUIRESELEVATEDADMIN || manifestRequiresAdministrator;
  if (!requiresElevation) {
    if (HasSwitch(switches, Switch::InternetBootstrapper)) return OpenMode::InternetBootstrapperFile;
    if (HasSwitch(switches, Switch::Bootstrapper)) return OpenMode::BootstrapperFile;
  }
  if (user.treatingAdminAsNonAdmin && requiresElevation && ctx.session.RunMode != RunMode::Silent)
    MsgBoxCustom(ctx, kElevationContradiction);
  const bool modernSystem = ctx.os.MajorVersion >= 6;
  // Elevation asked only by REQUIRESELEVATEDADMIN is dropped here, so the program runs as the
  // standard user; a manifest requiring an administrator keeps it.
  if (user.impersonationOn && user.elevatedFromStandardUser && !manifestRequiresAdministrator) {
    requiresElevation = false;
    if (modernSystem) return OpenMode::AsLoggedOnUser;
  }
  const bool forStandardUser = user.treatingAdminAsNonAdmin || user.impersonationOn;
  if (!modernSystem || !forStandardUser || requiresElevation) return OpenMode::Direct;
  return UserAccountControlOn(ctx.platform.registry) ? OpenMode::AsShellUser : OpenMode::Direct;
}

// Any name containing ".TXT" anywhere, without regard to case, opens in Notepad from the Windows
// folder, e.g. "C:\App\readme.txt" becomes notepad.exe with "\"C:\App\readme.txt\"" as argument;
// other files pass through unchanged.
std::u16string ReadmeTarget(std::u16string_view windowsFolder, std::u16string_view file) {
  if (!ContainsNoCase(file, u".TXT")) return std::u16string(file);
  return QuotedCommand(std::u16string(WithoutTrailingBackslash(windowsFolder)) + u"\\notepad.exe",
                       u"\"" + std::u16string(file) + u"\"");
}

void OpenAtEnd(RunContext& ctx, const RunAsFacts& user, std::u16string_view target,
               bool manifestRequiresAdministrator) {
  switch (ChooseOpenMode(ctx, user, manifestRequiresAdministrator)) {
    case OpenMode::BootstrapperFile:
      LeaveForBootstrapper(ctx, u"KVOBSreturn.dat", target);
      return;
    case OpenMode::InternetBootstrapperFile:
      LeaveForBootstrapper(ctx, u"KVOIUBSreturn.dat", target);
      return;
    case OpenMode::AsShellUser:
      if (!StartAsShellUser(ctx, target)) StartDirectly(ctx, target);
      return;
    // The command is built as for the shell-user start and run with the logged-on user's token
    // from RunAsFacts; only a normal run tells the user to start it by hand.
    case OpenMode::AsLoggedOnUser: {
      const ProcessStart start = CommandStart(ctx, target, SplitCommandLine(target));
      const bool hidden = start.useShowCommand;
      if (!RunAsLoggedOnUser(ctx, user.loggedOnUserToken, start.commandLine, start.workingFolder, hidden, false)
               .started &&
          ctx.session.RunMode == RunMode::Normal)
        MsgBoxCustom(ctx, kStartByHand);
      return;
    }
    case OpenMode::Direct:
      StartDirectly(ctx, target);
      return;
  }
}

}  // namespace kvo
