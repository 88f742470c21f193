/*
 * Turns the process command line into the engine's switch text and, when a definition file is
 * named on it, the folder that holds that file. ArgumentsOf splits off the program path.
 * SplitDefinitionArgument separates the folder before the definition name from the switches after
 * it. PrepareCommandLine stores both in the session and moves the working directory. Switches are
 * tested by case-insensitive substring search against kSwitches, which maps each Switch to its
 * text, and HelpText and ShowHelp build and show the help box.
 */
#include "startup/command_line.h"

#include <array>
#include <utility>

#include "platform/text.h"
#include "startup/build_settings.h"
#include "startup/run_context.h"
#include "system/command_line_split.h"

namespace kvo {

namespace {

// SwitchText scans this table in order and takes the first match. Texts ending in ':' or '=' are
// prefixes followed by a value, which ForcedLanguage and FolderFromSwitch read.
constexpr std::array<std::pair<Switch, std::u16string_view>, 29> kSwitches{{
    {Switch::Question, u"/?"},
    {Switch::Help, u"/HELP"},
    {Switch::Silent, u"/SILENT"},
    {Switch::VerySilent, u"/VERYSILENT"},
    {Switch::Quiet, u"/QUIET"},
    {Switch::Passive, u"/PASSIVE"},
    {Switch::Diag, u"/DIAG"},
    {Switch::LangForce, u"/LANGFORCE:"},
    {Switch::LangDiag, u"/LANGDIAG"},
    {Switch::DatDiag, u"/DATDIAG"},
    {Switch::DatDiag2, u"/DATDIAG2"},
    {Switch::NoErrorFile, u"/NOERRORFILE"},
    {Switch::BypassChecks, u"/BYPASSCHECKS"},
    {Switch::BypassAdminCheck, u"/BYPASSADMINCHECK"},
    {Switch::CurrentUser, u"/CURRENTUSER"},
    {Switch::AllUsers, u"/ALLUSERS"},
    {Switch::DefaultFolder, u"/D="},
    {Switch::UpgradeOnly, u"/UO"},
    {Switch::NoRestorePoint, u"/SRN"},
    {Switch::RestorePoint, u"/SRY"},
    {Switch::ShowLog, u"/SHOWLOG"},
    {Switch::NoAutoRun, u"/NOAUTORUN"},
    {Switch::NoRestart, u"/NORESTART"},
    {Switch::NoInstSuccessMsg, u"/NOINSTSUCCESSMSG"},
    {Switch::NoVersBlock, u"/NOVERSBLOCK"},
    {Switch::PatchStub, u"/PS"},
    {Switch::InternetUpdate, u"/IU"},
    {Switch::InternetBootstrapper, u"/IBS"},
    {Switch::Bootstrapper, u"/BS"},
}};

// Found anywhere in the arguments, in any letter case. Its position splits the folder before it
// from the switches after it.
constexpr std::u16string_view kDefinitionName = u"KVOSET.DAT";

// Drive-qualified (second character ':') or UNC ("\\" prefix). Anything else is joined to the
// current directory by SplitDefinitionArgument.
bool IsAbsolute(std::u16string_view path) {
  return (path.size() >= 2 && path[1] == u':') || path.starts_with(u"\\\\");
}

}  // namespace

std::u16string_view SwitchText(Switch s) {
  for (const auto& [id, text] : kSwitches)
    if (id == s) return text;
  return {};
}

bool HasSwitch(std::u16string_view switchText, Switch s) { return ContainsNoCase(switchText, SwitchText(s)); }

// Silent wins over passive: "/PASSIVE /QUIET" gives Silent because the silent group is tested
// first.
RunMode RunModeFromSwitches(std::u16string_view switchText) {
  if (HasSwitch(switchText, Switch::Silent) || HasSwitch(switchText, Switch::VerySilent) ||
      HasSwitch(switchText, Switch::Quiet))
    return RunMode::Silent;
  if (HasSwitch(switchText, Switch::Passive)) return RunMode::Passive;
  return RunMode::Normal;
}

std::optional<std::u16string> ForcedLanguage(std::u16string_view switchText) {
  const std::u16string_view text = TrimSpaces(switchText);
  const std::u16string_view key = SwitchText(Switch::LangForce);
  // The key is found after trimming. For "/LANGFORCE: german /SILENT" the value is " german " cut
  // at the next '/', then trimmed to "german". A switch with no text after it returns an empty
  // string, not nullopt.
  const size_t at = FindNoCase(text, key);
  if (at == std::u16string_view::npos) return std::nullopt;
  const std::u16string_view value = text.substr(at + key.size());
  return std::u16string(TrimSpaces(value.substr(0, value.find(u'/'))));
}

bool IsDiagnosticMode(std::u16string_view switchText) { return EqualsNoCase(switchText, SwitchText(Switch::Diag)); }

std::u16string ArgumentsOf(std::u16string_view fullCommandLine, std::u16string_view engineExeName) {
  // Copied because ".exe" may be inserted. With engine name "setup", the line "setup /SILENT"
  // becomes "setup.exe /SILENT", while "setup.exe /SILENT" is left unchanged by the second test.
  std::u16string line(fullCommandLine);
  // A prompt may pass "setup /SILENT": without its ".exe" the path's end
  // cannot be found.
  if (!engineExeName.empty() && StartsWithNoCase(line, engineExeName) &&
      !StartsWithNoCase(std::u16string_view(line).substr(engineExeName.size()), u".exe"))
    line.insert(engineExeName.size(), u".exe");
  // Only the arguments part is returned; the program path is dropped.
  return SplitCommandLine(line).arguments;
}

PreparedCommandLine SplitDefinitionArgument(std::u16string_view arguments, std::u16string_view currentDirectory) {
  PreparedCommandLine result;
  const size_t at = FindNoCase(arguments, kDefinitionName);
  // Without the name, all arguments are switch text, sourceFolder stays empty and definitionNamed
  // stays false.
  if (at == std::u16string_view::npos) {
    result.switchText = arguments;
    return result;
  }
  result.definitionNamed = true;

  // A quoted path ("C:\my pkg\KVOset.dat" /SILENT) leaves its quotes on
  // either side of the name.
  std::u16string_view folder = TrimSpaces(arguments.substr(0, at));
  if (folder.starts_with(u'"')) folder = TrimSpaces(folder.substr(1));
  folder = WithoutTrailingBackslash(folder);
  // Trace for ""C:\my pkg\KVOset.dat" /SILENT": folder becomes "C:\my pkg" once the opening quote
  // and trailing backslash are removed. After loses its closing quote and becomes "/SILENT".
  std::u16string_view after = TrimSpaces(arguments.substr(at + kDefinitionName.size()));
  if (after.starts_with(u'"')) after = TrimSpaces(after.substr(1));
  result.switchText = after;

  const std::u16string_view base = WithoutTrailingBackslash(currentDirectory);
  // A bare "KVOSET.DAT" means the definition lies in the current directory.
  if (folder.empty()) {
    result.sourceFolder = base;
  } else if (IsAbsolute(folder)) {
    result.sourceFolder = folder;
  } else {
    // A relative folder is joined to the current directory: "C:\work" and "pkg" give
    // "C:\work\pkg".
    result.sourceFolder = std::u16string(base) + u"\\" + std::u16string(folder);
  }
  return result;
}

void PrepareCommandLine(RunContext& ctx) {
  auto& session = ctx.session;
  auto& process = ctx.platform.process;
  // EngineExeName must already be set in the session, or the ".exe" repair in ArgumentsOf is
  // skipped.
  const std::u16string arguments = ArgumentsOf(process.CommandLine(), session.EngineExeName);
  PreparedCommandLine prepared = SplitDefinitionArgument(arguments, process.CurrentDirectory());
  session.CommandLine = std::move(prepared.switchText);
  session.DefinitionOnCommandLine = prepared.definitionNamed;
  if (prepared.definitionNamed) {
    session.SourceFolder = std::move(prepared.sourceFolder);
    // The working directory follows the definition, so relative paths the process opens afterwards
    // resolve against its folder.
    process.SetCurrentDirectory(session.SourceFolder);
  } else {
    // With no definition named, the engine's own folder is the source.
    session.SourceFolder = session.EngineFolder;
  }
}

std::u16string HelpText() {
  // The builder address is stored as UTF-8 and converted for the first line.
  const std::u16string lines[] = {
      u"This installer was created with KVO Setup (" + FromUtf8(kBuilderWebAddress) + u")",
      u"",
      u"Command-line switches:",
      u"/PASSIVE - Perform passive install (just notice stating it's installing)",
      u"/SILENT or /QUIET - Perform fully silent install",
      u"/NORESTART - For passive/silent installs, never auto restart the computer",
      u"/NOAUTORUN - For passive/silent installs, do not auto run program at end of install",
      u"/D=\"some path\" - For non-patch installs, specifies a different default installation folder",
      u"/SHOWLOG - Keep log file and show when installer closes",
      u"/ALLUSERS - Change all shortcuts to be for all users on the computer",
      u"/CURRENTUSER - Change all shortcuts to be for the current user only",
      u"/SRN - Do not create a system restore point before install",
      u"/SRY - Attempt to create a system restore point before install",
      u"/BYPASSCHECKS - Bypass most prerequisite checks",
      u"/NOERRORFILE - Ignore all file-related errors",
      u"/LANGFORCE:languagename - Specifies a language to use for display if available/able (i.e. "
      u"/LANGFORCE:english)",
      u"/DIAG - Create and show a diagnostic log",
  };
  std::u16string text;
  for (const auto& line : lines) {
    // A separator goes only between lines, so the text ends without CR LF.
    if (!text.empty()) text += u"\r\n";
    text += line;
  }
  return text;
}

void ShowHelp(RunContext& ctx) {
  MessageRequest request;
  request.text = HelpText();
  request.title = u"Installer Command-Line Help";
  // No window of the engine exists yet at this point.
  request.systemModal = true;
  ctx.platform.dialogs.ShowMessage(request);
}

}  // namespace kvo
