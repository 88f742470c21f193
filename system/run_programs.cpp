/*
 * Turns the RUNPROGRAMS lines into items and runs them in order at the end of the install.
 * ParseRunProgramLines reads the <NOWAIT> and <NARUNASNA> tags into two flags per item. For each
 * item, ProcessRunPrograms resolves the command line against the source folder and hands it to
 * RunItem. RunItem picks a row of kStartWays from the wait, file-kind, non-admin and console flags
 * and logs that row's text. It then starts the item either through the logged-on user's token or
 * through RunProgram. Each outcome and any nonzero exit code are logged, and the current directory
 * is set back to the source folder after every item.
 */
#include "system/run_programs.h"

#include "definition/section_lines.h"
#include "definition/tagged_line.h"
#include "platform/text.h"
#include "startup/run_context.h"
#include "system/run_program.h"
#include "system/uninstall_data.h"

namespace kvo {

namespace {

// A tag may stand anywhere in the line; the command line is the text before whichever of the two
// tags comes first.
constexpr std::u16string_view kNoWait = u"<NOWAIT>";
constexpr std::u16string_view kRunAsNonAdmin = u"<NARUNASNA>";

constexpr std::u16string_view kSucceeded = u" - RUN PROGRAM SUCCESSFUL";
constexpr std::u16string_view kFailed = u" - RUN PROGRAM FAILED!";
constexpr std::u16string_view kExitCode = u" - RUN PROGRAM EXIT CODE: ";
constexpr std::u16string_view kRestartNeeded = u" (restart needed)";

// Any rows serve both kinds of file. Executable and Other split the no-wait rows by whether
// IsExecutableCommand accepts the command line.
enum class FileKind { Any, Executable, Other };

// One way of starting an item and the log text that announces it.
struct StartWay {
  bool wait;
  FileKind kind;
  bool nonAdmin;
  bool console;  // not asked for other files
  std::u16string_view logText;
};

// Searched in order and the first match wins. The waiting rows come first, then the executable
// no-wait rows, then the two rows for other files, whose console flag is never compared.
constexpr StartWay kStartWays[] = {
    {true, FileKind::Any, true, true, u" - RUN PROGRAM (Run as Non-Admin, runmode 0): "},
    {true, FileKind::Any, true, false, u" - RUN PROGRAM (Run as Non-Admin): "},
    {true, FileKind::Any, false, true, u" - RUN PROGRAM (runmode 0): "},
    {true, FileKind::Any, false, false, u" - RUN PROGRAM: "},
    {false, FileKind::Executable, true, true, u" - RUN PROGRAM (Run as Non-Admin, NO WAIT, runmode 0): "},
    {false, FileKind::Executable, true, false, u" - RUN PROGRAM (Run as Non-Admin, NO WAIT): "},
    {false, FileKind::Executable, false, true, u" - RUN PROGRAM (NO WAIT, runmode 0): "},
    {false, FileKind::Executable, false, false, u" - RUN PROGRAM (NO WAIT): "},
    {false, FileKind::Other, true, false, u" - RUN PROGRAM (Run as Non-Admin, NO WAIT, CmdExecute): "},
    {false, FileKind::Other, false, false, u" - RUN PROGRAM (NO WAIT): "},
};

// Example: wait false, not executable, nonAdmin true, console true. The Any rows fail on wait, the
// Executable rows fail on kind, and the Other non-admin row matches because console is ignored for
// Other rows. Every combination of the four flags has a matching row, so the loop returns before
// the fallback.
const StartWay& ChooseWay(bool wait, bool executable, bool nonAdmin, bool console) {
  const FileKind kind = executable ? FileKind::Executable : FileKind::Other;
  for (const StartWay& way : kStartWays) {
    if (way.wait != wait || way.nonAdmin != nonAdmin) continue;
    if (way.kind != FileKind::Any && way.kind != kind) continue;
    if (way.kind != FileKind::Other && way.console != console) continue;
    return way;
  }
  return kStartWays[std::size(kStartWays) - 1];
}

// With no hook installed the step line is dropped.
void Step(RunContext& ctx, std::u16string_view line) {
  if (ctx.hooks.writeStepLine) ctx.hooks.writeStepLine(line);
}

RunOutcome RunItem(RunContext& ctx, const RunAsFacts& user, const RunProgramItem& item, const SplitCommand& parts) {
  const bool executable = IsExecutableCommand(item.CommandLine);
  // The tag alone is not enough: impersonation must be on and the OS major version must be 6 or
  // more. Otherwise the item takes the ordinary RunProgram path below.
  const bool nonAdmin = item.RunAsNonAdmin && user.impersonationOn && ctx.os.MajorVersion >= 6;
  // The console flag comes from the executable type of the split program path, not from the whole
  // command line.
  const bool console = IsConsoleProgram(ctx.platform.launcher.ExecutableType(parts.programPath));
  const StartWay& way = ChooseWay(item.Wait, executable, nonAdmin, console);
  // Logged before the start, so the log shows what was being run even if starting it fails.
  Step(ctx, std::u16string(way.logText) + item.CommandLine);

  if (nonAdmin) {
    const UserToken* token = user.loggedOnUserToken;
    // A document cannot be a process of its own: the command processor
    // opens it through the shell, as the user.
    if (!executable)
      return RunAsLoggedOnUser(ctx, token, OpenDocumentCommand(ctx.session.SystemFolder, parts.programPath, item.Wait),
                               {}, true, item.Wait);
    // An executable runs as the logged-on user with its own command line and its console flag.
    return RunAsLoggedOnUser(ctx, token, item.CommandLine, {}, console, item.Wait);
  }
  RunOptions options;
  options.wait = item.Wait;
  // A console program matched by an Any or Executable row gets show command 0, which is the
  // runmode 0 named in the row's log text; every other case gets 1.
  options.showCommand = console && way.kind != FileKind::Other ? 0 : 1;
  options.workingFolder = parts.folder;
  return RunProgram(ctx, item.CommandLine, options);
}

}  // namespace

// Example: "tool.exe /q <NOWAIT>" gives Wait false, RunAsNonAdmin false and a command line made of
// the text before the tag. Lines whose text is empty add no item.
std::vector<RunProgramItem> ParseRunProgramLines(const std::vector<std::u16string_view>& lines) {
  std::vector<RunProgramItem> items;
  for (const std::u16string_view text : lines) {
    const TaggedLine line(text);
    if (line.Text().empty()) continue;
    const size_t noWait = line.Find(kNoWait);
    const size_t nonAdmin = line.Find(kRunAsNonAdmin);
    RunProgramItem item;
    item.Wait = noWait == TaggedLine::npos;
    item.RunAsNonAdmin = nonAdmin != TaggedLine::npos;
    item.CommandLine = line.Between(0, std::min(noWait, nonAdmin));
    // Drops one leading backslash but keeps a UNC path that starts with two.
    if (item.CommandLine.starts_with(u'\\') && !item.CommandLine.starts_with(u"\\\\")) item.CommandLine.erase(0, 1);
    items.push_back(std::move(item));
  }
  return items;
}

void ReadRunPrograms(RunContext& ctx) {
  // The uninstall lines are only stored here for the uninstaller; nothing from them runs in this
  // phase.
  ctx.records.runProgramItems = ParseRunProgramLines(SectionLinesToRead(ctx, Section::RunPrograms));
  ctx.records.uninstallRunPrograms =
      ReadUninstallRunProgramsSection(SectionLinesToRead(ctx, Section::UninstallRunPrograms));
}

void ProcessRunPrograms(RunContext& ctx, const RunAsFacts& user) {
  for (RunProgramItem& item : ctx.records.runProgramItems) {
    // The resolved form replaces the stored command line, so the item keeps the absolute command
    // after it runs.
    const ResolvedCommand resolved =
        ResolveCommandLine(ctx.platform.process, item.CommandLine, ctx.session.SourceFolder);
    item.CommandLine = resolved.commandLine;
    const RunOutcome outcome = RunItem(ctx, user, item, resolved.parts);
    Step(ctx, outcome.Succeeded() ? kSucceeded : kFailed);
    // An exit code that is absent or zero adds no line.
    if (outcome.exitCode && *outcome.exitCode != 0) {
      std::u16string line = std::u16string(kExitCode) + Decimal(*outcome.exitCode);
      if (*outcome.exitCode == kExitRestartNeeded) line += kRestartNeeded;
      Step(ctx, line);
    }
    // Set after every item, whatever the run changed, so the next item and the caller see the
    // setup's folder as current directory.
    ctx.platform.process.SetCurrentDirectory(ctx.session.SourceFolder);
  }
}

}  // namespace kvo
