/*
 * Starts programs in one of four ways and waits for them, either in one-second rounds or by
 * polling the exit code, with pending messages handled between rounds. RunProgram routes a
 * waited-for command holding the package marker through RunPackage, which unpacks into a fresh
 * temp folder, writes a quiet configuration and runs the unpacked setup through RunStarted. Every
 * other command goes straight to RunStarted. A Timeout object judges each round, and a result file
 * decides what the time-out does once it runs out.
 */
#include "system/run_program.h"

#include <algorithm>

#include "engine/fs/file_queries.h"
#include "engine/fs/folders.h"
#include "engine/fs/numbered_error.h"
#include "engine/fs/text_files.h"
#include "platform/text.h"
#include "startup/install_mode.h"
#include "startup/run_context.h"

namespace kvo {

namespace {

constexpr std::u16string_view kPackageMarker = u"*MS-SFX-SILENT*";
constexpr uint32_t kWaitRound = 1000;
constexpr uint32_t kPollInterval = 250;
constexpr int kNudgeRound = 3;
constexpr int kRoundCycle = 9999;
constexpr int kResultLinesRead = 30;
constexpr double kSecondsPerDay = 86400;
constexpr int kPackageFolderLimit = 3000;
constexpr int kHide = 0;
constexpr int kShowNormal = 1;

std::u16string_view FileNameOf(std::u16string_view path) {
  const size_t slash = path.rfind(u'\\');
  return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

// The code is stored as reported; RebootNeeded is only ever set here, never cleared.
void NoteExitCode(RunContext& ctx, StartedProcess& process, RunOutcome& outcome) {
  outcome.exitCode = process.ExitCode();
  if (outcome.exitCode == kExitRestartNeeded) ctx.session.RebootNeeded = true;
}

// The program whose processes a time-out ends: the program itself, or the
// one that a command processor was asked to run.
std::u16string ProgramToEnd(const SplitCommand& split, std::u16string_view arguments) {
  // Anything but CMD.EXE with arguments beginning /C ends the started program by its own file
  // name. cmd.exe /C "C:\A B\x.exe" -q gives x.exe from inside the quotes; /C tool.exe -q gives
  // tool.exe, cut after the first .EXE.
  if (!EqualsNoCase(split.fileName, u"CMD.EXE") || !StartsWithNoCase(arguments, u"/C")) return split.fileName;
  const std::u16string_view inner = TrimSpaces(arguments.substr(2));
  std::u16string_view path = inner;
  if (inner.starts_with(u'"')) {
    path = inner.substr(1, inner.find(u'"', 1) - 1);
  } else if (const size_t exe = FindNoCase(inner, u".EXE"); exe != std::u16string_view::npos) {
    path = inner.substr(0, exe + 4);
  }
  return std::u16string(FileNameOf(path));
}

// Whether one of the first lines of the result file holds `text`. A file
// that cannot be read holds nothing.
bool ResultFileMentions(RunContext& ctx, std::u16string_view path, std::u16string_view text) {
  try {
    ScopedSlot slot(ctx);
    OpenForInput(ctx, path, slot.get(), codepage::kDefault);
    std::u16string line;
    // Each line is checked before the end test, so the line read with the end report still counts.
    for (int n = 0; n < kResultLinesRead; ++n) {
      const bool more = ReadLine(ctx, slot.get(), line, codepage::kDefault, true);
      if (ContainsNoCase(line, text)) return true;
      if (!more) break;
    }
  } catch (const NumberedError&) {
  }
  return false;
}

// The time-out of one wait; a result file can call it off.
class Timeout {
 public:
  Timeout(RunContext& ctx, const RunOptions& options)
      : ctx_(ctx), options_(options), active_(options.timeoutSeconds > 0), start_(Now()) {}

  // True when the time is up and the wait ends.
  bool Over(RunOutcome& outcome) {
    if (!active_) return false;
    double elapsed = Now() - start_;
    // The clock restarts at midnight: a start at 86390 s and a reading of 5 s give -86385 + 86400
    // = 15 s.
    if (elapsed < 0) elapsed += kSecondsPerDay;
    if (static_cast<int64_t>(elapsed) < options_.timeoutSeconds) return false;
    if (options_.resultFile.empty()) return true;
    // Outside search mode, an existing result file means the work is done, so the time-out is
    // dropped rather than ending the wait. In search mode it ends only when the file exists and
    // mentions the text; otherwise the time-out is dropped as well.
    if (options_.capture != CaptureMode::ResultFileSearch || options_.searchText.empty()) {
      if (!FileExists(ctx_, options_.resultFile)) return true;
    } else if (FileExists(ctx_, options_.resultFile) &&
               ResultFileMentions(ctx_, options_.resultFile, options_.searchText)) {
      outcome.searchTextFound = true;
      return true;
    }
    // The program has done its work and may take its time to end.
    active_ = false;
    return false;
  }

 private:
  double Now() const { return ctx_.platform.waits.SecondsSinceMidnight(); }

  RunContext& ctx_;
  const RunOptions& options_;
  bool active_;
  double start_;
};

// Returns at once, outcome untouched, when the process cannot be waited for. Polling reads the
// exit code before pumping messages and stops on any code but kStillActive; the other branch stops
// on any Wait result but a time-out.
void WaitFor(RunContext& ctx, StartedProcess& process, const RunOptions& options, bool poll, RunOutcome& outcome) {
  if (!process.CanWait()) return;
  Timeout timeout(ctx, options);
  if (poll) {
    for (;;) {
      const auto code = process.ExitCode();
      ProcessPendingMessages(ctx.hooks);
      if (code != kStillActive) break;
      ctx.platform.waits.Sleep(kPollInterval);
      if (timeout.Over(outcome)) {
        outcome.timedOut = true;
        break;
      }
    }
  } else {
    if (options.hideWhileWaiting) options.hideWhileWaiting();
    int round = 0;
    for (;;) {
      const WaitResult result = process.Wait(kWaitRound);
      ProcessPendingMessages(ctx.hooks);
      if (result != WaitResult::TimedOut) break;
      // The round counts 1 to 9999 and back to 1, so nudge fires at the third timed-out round and
      // again every 9999 rounds.
      round = round % kRoundCycle + 1;
      if (round == kNudgeRound && options.nudge) options.nudge();
      if (timeout.Over(outcome)) {
        outcome.timedOut = true;
        break;
      }
    }
  }
}

RunOutcome RunStarted(RunContext& ctx, std::u16string_view program, const RunOptions& options) {
  Launcher& launcher = ctx.platform.launcher;
  const SplitCommand split = SplitCommandLine(program);
  const std::u16string& arguments = options.arguments.empty() ? split.arguments : options.arguments;
  const std::u16string& folder = options.workingFolder.empty() ? split.folder : options.workingFolder;
  const bool executable = IsExecutableCommand(split.programPath);
  int show = options.showCommand;
  // An executable whose type reads as a console program starts hidden; anything else starts
  // normally.
  if (show == kChooseShowCommand)
    show = executable && IsConsoleProgram(launcher.ExecutableType(split.programPath)) ? kHide : kShowNormal;

  RunOutcome outcome;
  std::unique_ptr<StartedProcess> process;
  bool poll = options.pollExitCode;
  switch (options.method) {
    case StartMethod::Shell:
      process = launcher.StartThroughShell(
          {options.elevate ? u"runas" : u"open", split.programPath, arguments, folder, show, options.ownerWindow});
      break;
    // With wait set nothing is started and started stays false; without it, started only tells
    // whether the shell opened it.
    case StartMethod::ShellNoWait:
      if (!options.wait)
        outcome.started =
            launcher.OpenThroughShell({u"Open", split.programPath, arguments, folder, show, options.ownerWindow});
      return outcome;
    case StartMethod::Direct:
      process = launcher.Create({QuotedCommand(split.programPath, arguments), folder, show, true,
                                 options.capture == CaptureMode::StandardError});
      break;
    case StartMethod::Polled:
      // A non-executable command is not started. A show command of -1 becomes normal, and the exit
      // code is always polled.
      if (!executable) return outcome;
      process = launcher.Create(
          {QuotedCommand(split.programPath, arguments), folder, show == -1 ? kShowNormal : show, true, false});
      poll = true;
      break;
  }
  if (!process) return outcome;
  outcome.started = true;
  if (!options.wait) return outcome;

  WaitFor(ctx, *process, options, poll, outcome);
  // Processes are ended by the name ProgramToEnd gives, the target program when a command
  // processor was run with /C.
  if (outcome.timedOut && options.endOnTimeout) process->EndTree(ProgramToEnd(split, arguments));
  NoteExitCode(ctx, *process, outcome);
  if (options.capture == CaptureMode::StandardError) outcome.capturedErrors = process->CapturedErrors();
  return outcome;
}

// Writes config.xml into the folder asking for no display, no completion notice, an accepted
// licence and never a restart; any file error gives false.
bool WriteQuietConfig(RunContext& ctx, std::u16string_view folder) {
  constexpr std::u16string_view kLines[] = {
      u"<Configuration Product=\"*\">",
      u"<Display Level=\"none\" CompletionNotice=\"no\" SuppressModal=\"yes\" AcceptEula=\"yes\" />",
      u"<Setting Id=\"SETUP_REBOOT\" Value=\"NEVER\" />",
      u"</Configuration>",
  };
  try {
    ScopedSlot slot(ctx);
    OpenForOutput(ctx, std::u16string(folder) + u"\\config.xml", slot.get(), codepage::kDefault, true);
    for (const std::u16string_view line : kLines) WriteText(ctx, slot.get(), line, codepage::kDefault, true);
    return true;
  } catch (const NumberedError&) {
    return false;
  }
}

// A self-extracting package: unpacked into a folder of its own, whose setup
// then runs quietly and without restarting.
RunOutcome RunPackage(RunContext& ctx, std::u16string_view program, const RunOptions& options) {
  const size_t marker = FindNoCase(program, kPackageMarker);
  const std::u16string_view packageText = marker == std::u16string_view::npos ? program : program.substr(0, marker);
  const std::u16string package = SplitCommandLine(TrimSpaces(packageText)).programPath;

  const std::u16string temp(WithoutTrailingBackslash(ctx.session.TempFolder));
  std::u16string folder;
  // The first free name from KVOTFT1-1 to KVOTFT1-3000 under the temp folder; with all taken,
  // nothing runs and the outcome is unstarted.
  for (int n = 1; n <= kPackageFolderLimit && folder.empty(); ++n) {
    std::u16string candidate = temp + u"\\KVOTFT1-" + Decimal(n);
    if (!FolderExists(ctx, candidate)) folder = std::move(candidate);
  }
  if (folder.empty()) return {};

  RunOptions unpack;
  unpack.arguments = u"/extract:\"" + folder + u"\" /quiet";
  unpack.method = StartMethod::Direct;
  unpack.showCommand = options.showCommand;
  RunOutcome outcome;
  const std::u16string setup = folder + u"\\setup.exe";
  // Setup runs only when unpacking started without timing out, setup.exe appeared and config.xml
  // was written; otherwise the outcome stays unstarted.
  if (RunStarted(ctx, QuotedCommand(package, {}), unpack).Succeeded() && FileExists(ctx, setup) &&
      WriteQuietConfig(ctx, folder)) {
    // The caller's wait, time-out and capture settings apply to the setup; calling RunStarted
    // directly means the marker is not looked for again.
    RunOptions run = options;
    // The configuration is named relative to the unpacked folder.
    run.arguments = u"/config config.xml";
    run.workingFolder = folder;
    outcome = RunStarted(ctx, QuotedCommand(setup, {}), run);
  }
  RemoveFolderTree(ctx, folder, true, false);
  return outcome;
}

}  // namespace

bool IsConsoleProgram(uint32_t executableType) {
  // SHGFI_EXETYPE puts a signature in the low word and a Windows version in the high word; PE with
  // version 0 is a console program, and MZ an MS-DOS one.
  const uint32_t low = executableType & 0xFFFF;
  const uint32_t high = executableType >> 16;
  return (low == 0x4550 && high == 0) || low == 0x5A4D;
}

// A plain substring test, so a folder such as C:\x.combined\a.txt counts as well.
bool IsExecutableCommand(std::u16string_view commandLine) {
  for (const std::u16string_view extension : {u".EXE", u".COM", u".BAT", u".PIF"})
    if (ContainsNoCase(commandLine, extension)) return true;
  return false;
}

// Arguments go in unquoted; empty ones add no space.
std::u16string QuotedCommand(std::u16string_view programPath, std::u16string_view arguments) {
  std::u16string command = u"\"" + std::u16string(programPath) + u"\"";
  if (!arguments.empty()) command += u" " + std::u16string(arguments);
  return command;
}

std::u16string AbsoluteCommandLine(std::u16string_view commandLine, std::u16string_view baseFolder) {
  if (commandLine.empty() || baseFolder.empty()) return std::u16string(commandLine);
  const auto dropSingleBackslash = [](std::u16string_view text) {
    return text.starts_with(u'\\') && !text.starts_with(u"\\\\") ? text.substr(1) : text;
  };
  const std::u16string_view text = dropSingleBackslash(commandLine);
  const bool quoted = text.starts_with(u'"');
  // A quoted path is judged by what is inside its quotes.
  const std::u16string_view path = quoted ? dropSingleBackslash(text.substr(1)) : text;
  // After the drop, a leading backslash can only remain from a UNC path, and a colon second marks
  // a drive path; either is returned as it now stands.
  if (path.starts_with(u'\\') || (path.size() > 1 && path[1] == u':')) return std::u16string(text);
  const std::u16string base = std::u16string(WithoutTrailingBackslash(baseFolder)) + u"\\";
  // With base C:\Pkg, setup.exe /q gives C:\Pkg\setup.exe /q, and "sub\s.exe" /q gives
  // "C:\Pkg\sub\s.exe" /q, the opening quote put back before the base.
  return quoted ? u"\"" + base + std::u16string(path) : base + std::u16string(path);
}

ResolvedCommand ResolveCommandLine(Process& process, std::u16string_view commandLine, std::u16string_view baseFolder) {
  ResolvedCommand resolved{AbsoluteCommandLine(commandLine, baseFolder), {}};
  resolved.parts = SplitCommandLine(resolved.commandLine);
  std::u16string folder = resolved.parts.folder;
  if (folder.empty()) return resolved;
  const bool onDrive = folder.size() > 1 && folder[1] == u':';
  if (onDrive && folder.size() == 2) folder += u'\\';
  // For a drive path that fails, the drive is made current and the folder tried again; none of
  // these results changes what is returned.
  if (!process.SetCurrentDirectory(folder) && onDrive) {
    process.SetCurrentDirectory(folder.substr(0, 2));
    process.SetCurrentDirectory(folder);
  }
  return resolved;
}

RunOutcome RunProgram(RunContext& ctx, std::u16string_view program, const RunOptions& options) {
  // Only a waited-for run counts as a package; without wait, a text holding the marker goes to
  // RunStarted unchanged.
  if (options.wait && (ContainsNoCase(program, kPackageMarker) || ContainsNoCase(options.arguments, kPackageMarker)))
    return RunPackage(ctx, program, options);
  return RunStarted(ctx, program, options);
}

RunAsFacts RunAsFactsFor(const RunContext& ctx) {
  const SessionState& s = ctx.session;
  RunAsFacts facts;
  facts.impersonationOn = s.ImpersonationOn;
  facts.elevatedFromStandardUser = ElevatedFromStandardUser(s);
  facts.treatingAdminAsNonAdmin = s.TreatingAdminAsNonAdmin;
  facts.loggedOnUserToken = s.LoggedOnUserToken.get();
  return facts;
}

RunOutcome RunAsLoggedOnUser(RunContext& ctx, const UserToken* token, std::u16string_view commandLine,
                             std::u16string_view workingFolder, bool hidden, bool wait) {
  RunOutcome outcome;
  if (!token) return outcome;
  const SplitCommand split = SplitCommandLine(commandLine);
  ProcessStart start;
  // Rebuilt with the program quoted, so that no prefix of a path with
  // spaces can be what runs.
  start.commandLine = QuotedCommand(split.programPath, split.arguments);
  start.workingFolder = workingFolder.empty() ? split.folder : std::u16string(workingFolder);
  start.showCommand = kHide;
  start.useShowCommand = hidden;
  const auto process = ctx.platform.launcher.CreateAsUser(*token, start);
  if (!process) return outcome;
  outcome.started = true;
  if (!wait || !process->CanWait()) return outcome;
  while (process->Wait(kWaitRound) == WaitResult::TimedOut) ProcessPendingMessages(ctx.hooks);
  ProcessPendingMessages(ctx.hooks);
  NoteExitCode(ctx, *process, outcome);
  return outcome;
}

// With system folder C:\Windows\System32, document C:\d.pdf and wait, this gives
// "C:\Windows\System32\cmd.exe" /C start "" /WAIT "C:\d.pdf".
std::u16string OpenDocumentCommand(std::u16string_view systemFolder, std::u16string_view document, bool wait) {
  // "start" opens through the shell's open verb; the empty title keeps a
  // quoted document from being taken for the window title.
  return QuotedCommand(std::u16string(WithoutTrailingBackslash(systemFolder)) + u"\\cmd.exe",
                       std::u16string(wait ? u"/C start \"\" /WAIT \"" : u"/C start \"\" \"") +
                           std::u16string(document) + u"\"");
}

}  // namespace kvo
