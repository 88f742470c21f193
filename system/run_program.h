// Starting another program and waiting for it: the one way every step of the
// engine runs a program (programs to run, prerequisite installers, checkers,
// registration and permission tools, an earlier version's uninstaller).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/launcher.h"
#include "system/command_line_split.h"

namespace kvo {

struct RunContext;
class Process;

enum class StartMethod {
  Shell = 1,        // the "open" or "runas" verb; documents open in their program
  ShellNoWait = 2,  // the shell's "Open", never waited for
  Direct = 3,       // the program itself, optionally with its errors captured
  Polled = 4,       // programs only; waited for by polling the exit code
};

enum class CaptureMode {
  None = 0,
  StandardError = 1,     // read into RunOutcome::capturedErrors
  ResultFileSearch = 2,  // at the time-out, look for the search text in the result file
};

inline constexpr int kChooseShowCommand = 999;
inline constexpr uint32_t kExitRestartNeeded = 3010;

struct RunOptions {
  std::u16string arguments;      // empty: those that follow the program
  std::u16string workingFolder;  // empty: the program's folder
  bool wait = true;
  int showCommand = kChooseShowCommand;  // a ShowWindow code, or choose by the kind of program
  bool elevate = false;          // StartMethod::Shell only
  StartMethod method = StartMethod::Shell;
  uintptr_t ownerWindow = 0;
  int timeoutSeconds = 0;        // 0 or less: wait until it ends
  bool pollExitCode = false;     // poll every 0.25 s instead of waiting on the process
  std::function<void()> nudge;   // redraws the progress display once a wait goes on
  std::function<void()> hideWhileWaiting;
  bool endOnTimeout = false;     // only the process started here (and its own children of that name)
  std::u16string resultFile;     // a program that wrote this has done its work
  CaptureMode capture = CaptureMode::None;
  std::u16string searchText;     // CaptureMode::ResultFileSearch
};

struct RunOutcome {
  bool started = false;
  bool timedOut = false;
  bool searchTextFound = false;
  std::optional<uint32_t> exitCode;  // when it was waited for and the system could tell
  Bytes capturedErrors;              // CaptureMode::StandardError

  // Started and, when waited for, ended before its time-out.
  bool Succeeded() const { return started && !timedOut; }
};

// On whose behalf the install acts. The defaults are an administrator
// installing for himself.
struct RunAsFacts {
  bool impersonationOn = false;  // elevated, acting for the standard user logged on
  bool elevatedFromStandardUser = false;
  bool treatingAdminAsNonAdmin = false;
  // That standard user's token, taken from a shell process of the engine's
  // session and checked to belong to that user; null when there is none.
  const UserToken* loggedOnUserToken = nullptr;
};

// This run's facts, as the installation mode decided them at start-up; the
// token stays the session's.
RunAsFacts RunAsFactsFor(const RunContext& ctx);

// A program counts as a console program by its SHGFI_EXETYPE answer.
bool IsConsoleProgram(uint32_t executableType);
// ".EXE", ".COM", ".BAT" or ".PIF" anywhere in the text, in any case.
bool IsExecutableCommand(std::u16string_view commandLine);

// The program path in double quotes, then the arguments.
std::u16string QuotedCommand(std::u16string_view programPath, std::u16string_view arguments);

// `commandLine` made absolute against `baseFolder`: a single leading "\" is
// dropped, and a relative program (quoted or not) is put in `baseFolder`.
// Absolute paths, quoted or not, and UNC paths stay as they are.
std::u16string AbsoluteCommandLine(std::u16string_view commandLine, std::u16string_view baseFolder);

struct ResolvedCommand {
  std::u16string commandLine;
  SplitCommand parts;
};

// AbsoluteCommandLine, split, with the program's folder made the current
// directory (failing that, its drive first and then the folder).
ResolvedCommand ResolveCommandLine(Process& process, std::u16string_view commandLine, std::u16string_view baseFolder);

// Starts `program` (a path, or a whole command line when no arguments are
// given) as `options` say. Waits let the windows run between their rounds.
// A program that ends with exit code 3010 sets RebootNeeded. A program text
// or arguments holding "*MS-SFX-SILENT*" is a self-extracting package that is
// unpacked and run quietly.
RunOutcome RunProgram(RunContext& ctx, std::u16string_view program, const RunOptions& options);

// Starts `commandLine` with the logged-on standard user's `token`, shown or
// hidden, in `workingFolder` (empty: the program's folder). Without a token
// nothing starts.
RunOutcome RunAsLoggedOnUser(RunContext& ctx, const UserToken* token, std::u16string_view commandLine,
                             std::u16string_view workingFolder, bool hidden, bool wait);

// The command that opens a document through the shell's open verb from a
// command processor, for starts that only take a command line.
std::u16string OpenDocumentCommand(std::u16string_view systemFolder, std::u16string_view document, bool wait);

}  // namespace kvo
