// The engine's own command line: the switch text, the switches and the run
// modes they choose, and the help text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "startup/session_state.h"

namespace kvo {

struct RunContext;

enum class Switch {
  Question,
  Help,
  Silent,
  VerySilent,
  Quiet,
  Passive,
  Diag,
  LangForce,
  LangDiag,
  DatDiag,
  DatDiag2,
  NoErrorFile,
  BypassChecks,
  BypassAdminCheck,
  CurrentUser,
  AllUsers,
  DefaultFolder,
  UpgradeOnly,
  NoRestorePoint,
  RestorePoint,
  ShowLog,
  NoAutoRun,
  NoRestart,
  NoInstSuccessMsg,
  NoVersBlock,
  PatchStub,
  InternetUpdate,
  InternetBootstrapper,
  Bootstrapper,
};

std::u16string_view SwitchText(Switch s);

// A switch counts wherever it stands in the switch text, in any letter case,
// with no separator required ("/DATDIAG2" also holds "/DATDIAG").
bool HasSwitch(std::u16string_view switchText, Switch s);

RunMode RunModeFromSwitches(std::u16string_view switchText);

// The value of "/LANGFORCE:": up to the next "/" or the end, trimmed;
// nullopt without the switch.
std::optional<std::u16string> ForcedLanguage(std::u16string_view switchText);

// Diagnostic mode needs the switch text to be exactly "/DIAG".
bool IsDiagnosticMode(std::u16string_view switchText);

// The arguments part of the process command line: the program path split off,
// with ".exe" supplied when a prompt passed the bare engine name.
std::u16string ArgumentsOf(std::u16string_view fullCommandLine, std::u16string_view engineExeName);

struct PreparedCommandLine {
  std::u16string switchText;
  std::u16string sourceFolder;  // empty when no definition file was named
  bool definitionNamed = false;
};

// Splits the arguments into a named definition file's folder and the switch
// text after it. `currentDirectory` anchors a relative folder.
PreparedCommandLine SplitDefinitionArgument(std::u16string_view arguments, std::u16string_view currentDirectory);

// Fills CommandLine, SourceFolder and DefinitionOnCommandLine and moves the
// working directory to a named definition's folder.
void PrepareCommandLine(RunContext& ctx);

// The lines of the help box, joined by CR LF.
std::u16string HelpText();

// Shows the help box; the caller ends the run.
void ShowHelp(RunContext& ctx);

}  // namespace kvo
