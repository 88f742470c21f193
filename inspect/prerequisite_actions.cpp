/*
 * Turns a failed CUSTOMPREREQUISITE record into what the missing-requirement window offers, or
 * into an ending of the run. For OfficeChecker records (SpecialFlag 2 or 3), PrepareAction also
 * reads the checker's exit code and the output lines kept in the session. It resolves marker
 * fields to the provided settings, picks the 64-bit name and page where they apply, and lowers the
 * remedy to a web page when nothing can be downloaded. ChooseIncludedInstallers and PageToOpen
 * later make the same 32/64-bit choice for installers and pages.
 */
#include "inspect/prerequisite_actions.h"

#include <string_view>
#include <vector>

#include "definition/language_text.h"
#include "definition/statement_blocks.h"
#include "platform/text.h"
#include "startup/run_context.h"

namespace kvo {

namespace {

// These are message numbers passed to LanguageText for the box text.
constexpr int kOffice64Present = 90;
constexpr int kOffice32Present = 91;
constexpr int kServicePackNeeded = 92;
constexpr int kServicePackLevel = 93;
constexpr int kMustHave = 66;

constexpr std::u16string_view kProvided = u"KVO SETUP";

// A field that holds the marker, in any case and anywhere in its text, is filled from the provided
// settings instead.
bool Provided(std::u16string_view value) { return FindNoCase(value, kProvided) != std::u16string::npos; }

std::u16string Lower(std::u16string text) {
  // Only ASCII letters are lowered; other characters pass through unchanged.
  for (auto& c : text)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return text;
}

std::u16string LineOf(const std::vector<std::u16string>& lines, size_t n) {
  return n <= lines.size() ? lines[n - 1] : std::u16string();
}

bool OfficeChecker(const CustomPrerequisite& r) { return r.SpecialFlag == 2 || r.SpecialFlag == 3; }

// The text after "/VERSION:" in the first checker command, up to the next "/".
std::u16string VersionArgument(const CustomPrerequisite& r) {
  if (r.RunCheckExe.empty()) return {};
  const std::u16string& command = r.RunCheckExe.front();
  constexpr std::u16string_view kSwitch = u"/VERSION:";
  const size_t at = FindNoCase(command, kSwitch);
  if (at == std::u16string::npos) return {};
  const size_t from = at + kSwitch.size();
  const size_t end = command.find(u'/', from);
  // With no later "/", the rest of the command is taken. For example, "c.exe /VERSION: 2010 /Q"
  // gives "2010", and "c.exe /version:2013" gives "2013".
  return std::u16string(TrimSpaces(std::u16string_view(command).substr(from, end == std::u16string::npos ? end : end - from)));
}

struct AccessCode {
  std::u16string code;
  std::u16string extraDownload;
};

// Service pack 1 or 2 of Access 2010 that the checker found missing as a
// whole ("B") takes the base run-time plus the pack.
AccessCode NormalisedAccessCode(std::u16string code) {
  code = std::u16string(TrimSpaces(code));
  if (EqualsNoCase(code, u"2010SP1A")) return {u"2010SP1", {}};
  if (EqualsNoCase(code, u"2010SP1B")) return {u"2010", u"2010SP1"};
  if (EqualsNoCase(code, u"2010SP2A")) return {u"2010SP2", {}};
  if (EqualsNoCase(code, u"2010SP2B")) return {u"2010", u"2010SP2"};
  // Any other code passes through trimmed, with no extra download.
  return {code, {}};
}

PrerequisiteStop OfficeStop(RunContext& ctx, const CustomPrerequisite& r) {
  const auto& lines = ctx.session.Prerequisites.AccessCheckerLines;
  PrerequisiteStop stop;
  // This is called only for exit codes 1, 4 and 5, so every code but 1 and 4 gets the service-pack
  // ending.
  switch (r.CheckerExitCode) {
    case 1:
    case 4: {
      // 1: the program needs 32 bits where 64 are installed; 4 the other way.
      const bool needs32 = r.CheckerExitCode == 1;
      const std::u16string needed = needs32 ? u"32" : u"64", installed = needs32 ? u"64" : u"32";
      stop.message = LanguageText(ctx, needs32 ? kOffice64Present : kOffice32Present, r.Name);
      stop.silentText = needed + u"-bit " + r.Name + u" is required, but a " + installed +
                        u"-bit version of Office or Acccess Runtime is installed.";
      stop.stopLog = u"This program requires " + needed + u"-bit " + r.Name + u". A " + installed +
                     u"-bit version of MS Office or the Access Runtime is installed. This program requires the " +
                     needed + u"-bit version of Office or the Access Runtime. Program installation cannot proceed and "
                     u"will now end.";
      break;
    }
    default: {
      const std::u16string version = LineOf(lines, 3);
      const std::u16string level = LineOf(lines, 4);
      stop.message = LanguageText(ctx, kServicePackNeeded) + u" " + LanguageText(ctx, kServicePackLevel, version, level);
      stop.silentText = u"A Microsoft Office Service Pack is required to install. Microsoft Office " + version + u" SP " +
                        level + u" or greater is required.";
      stop.stopLog = u"A Microsoft Office Service Pack is required to install. Service Pack " + level +
                     u" or higher of Office " + version + u" is required. Program installation cannot proceed and will "
                     u"now end.";
      stop.pageAfterMessage = ctx.settings.PROVIDEDURLACCESSWEBROOT + u"/" + LineOf(lines, 5);
    }
  }
  return stop;
}

}  // namespace

std::u16string NotInstalledStopLog(const std::u16string& componentName) {
  return u"A required component, " + componentName +
         u", does not exist on the machine and was not installed. Therefore program installation cannot proceed and "
         u"will now end.";
}

PrerequisiteStop MissingComponentStop(RunContext& ctx, const std::u16string& name) {
  PrerequisiteStop stop;
  stop.message = LanguageText(ctx, kMustHave) + u"\r\n" + name;
  stop.silentText = name + u" is required but has not been installed on this system.";
  stop.stopLog = u"A required component, " + name +
                 u", does not exist on the machine. Therefore program installation cannot proceed and will now end.";
  stop.code = ExitCode::ComponentMissing;
  return stop;
}

PreparedAction PrepareAction(RunContext& ctx, int index) {
  CustomPrerequisite& r = ctx.records.prerequisites.at(static_cast<size_t>(index) - 1);
  const auto& settings = ctx.settings;
  const bool is64 = ctx.os.Is64BitOs;
  const bool office = OfficeChecker(r);
  PreparedAction prepared;
  // This is checked before ActionToTake, so a bitness mismatch or a missing pack stops the run
  // even for a record with no remedy.
  if (office && (r.CheckerExitCode == 1 || r.CheckerExitCode == 4 || r.CheckerExitCode == 5)) {
    prepared.stops = true;
    prepared.stop = OfficeStop(ctx, r);
    return prepared;
  }
  // With no remedy, the state stays empty and the run does not stop.
  if (r.ActionToTake == remedy::kNone) return prepared;

  MissingRequirementState& m = prepared.state;
  m.ComponentName = r.Name;
  m.Action = r.ActionToTake;
  m.LongerWait = r.IuLongerWait;
  m.PageUrl = r.WebPage;
  m.PageUrl64 = r.WebPage64;
  std::u16string iuName = r.IuName;
  std::u16string iuName64 = r.IuName64;

  std::u16string extraDownload;
  if (office) {
    const std::u16string versionArgument = VersionArgument(r);
    const AccessCode access = NormalisedAccessCode(LineOf(ctx.session.Prerequisites.AccessCheckerLines, 2));
    extraDownload = access.extraDownload;
    // The checker's second output line, normalised, gives the version code, with the /VERSION
    // argument as the fallback when that line is empty. A record with an included installer stores
    // the argument itself.
    const std::u16string versionCode = access.code.empty() ? versionArgument : access.code;
    ctx.session.Prerequisites.AccessVersion = r.ActionToTake == remedy::kIncludedInstaller ? versionArgument : versionCode;
    // A marker name becomes the version code plus a fixed suffix, with "-64" added for the 64-bit
    // name.
    if (Provided(iuName)) iuName = versionCode + u"ACCESS";
    if (Provided(iuName64)) iuName64 = versionCode + u"ACCESS-64";
  }

  m.ListUrl = r.IuFile;
  if (Provided(r.IuFile)) m.ListUrl = office ? settings.PROVIDEDURLACCESS : settings.PROVIDEDURLMAIN;

  const std::u16string& webRoot = office ? settings.PROVIDEDURLACCESSWEBROOT : settings.PROVIDEDURLWEBROOT;
  // Pages are derived from the names: name N gives webRoot + "/req" + lower-cased N + ".html".
  // Without a 64-bit name, the 64-bit page uses the 32-bit name with "-64.html".
  if (Provided(m.PageUrl) && !iuName.empty())
    m.PageUrl = webRoot + u"/req" + Lower(std::u16string(TrimSpaces(iuName))) + u".html";
  if (Provided(m.PageUrl64)) {
    if (!iuName64.empty()) m.PageUrl64 = webRoot + u"/req" + Lower(iuName64) + u".html";
    else if (!iuName.empty()) m.PageUrl64 = webRoot + u"/req" + Lower(iuName) + u"-64.html";
  }

  m.DownloadNames = is64 && !iuName64.empty() ? iuName64 : iuName;
  m.RecordIndex = index;

  // A 64-bit system whose record has a 64-bit page but no 64-bit name has nothing to download, so
  // only the page is offered.
  if (is64 && !m.PageUrl64.empty() && iuName64.empty()) m.Action = remedy::kWebPage;
  const bool oldWindows = ctx.os.MajorVersion < 6;
  // Before major version 6, a standard user who is allowed to run the install is sent to the page
  // instead of a download.
  if (!ctx.session.IsAdmin && settings.ALLOWNONADMIN == 1 && oldWindows) m.Action = remedy::kWebPage;
  // What applies on this system: a record with only the 64-bit name and page
  // is complete on 64-bit Windows.
  const std::u16string& nameThatApplies = m.DownloadNames;
  const std::u16string& pageThatApplies = is64 && !m.PageUrl64.empty() ? m.PageUrl64 : m.PageUrl;
  // Without a name or a list URL nothing can be downloaded. A page that applies turns the remedy
  // into that page. With no page either, only an included installer keeps the record going, and
  // any other remedy ends the run.
  if (nameThatApplies.empty() || m.ListUrl.empty()) {
    if (!pageThatApplies.empty()) {
      m.Action = remedy::kWebPage;
    } else if (m.Action != remedy::kIncludedInstaller) {
      prepared.stops = true;
      prepared.stop = MissingComponentStop(ctx, r.Name);
      return prepared;
    }
  }

  if (office) {
    // Exit code 2 asks for the 32-bit download even on 64-bit Windows, so the 64-bit page is
    // cleared and PageToOpen falls back to the 32-bit one. Exit code 3 asks for the 64-bit
    // download. An extra download is appended after the fixed " /DL:" prefix.
    if (r.CheckerExitCode == 2 && !iuName.empty()) {
      m.DownloadNames = iuName;
      m.PageUrl64.clear();
      if (!extraDownload.empty()) m.DownloadNames = iuName + u" /DL:ACCESS" + extraDownload;
    } else if (r.CheckerExitCode == 3 && !iuName64.empty()) {
      m.DownloadNames = iuName64;
      if (!extraDownload.empty()) m.DownloadNames = iuName64 + u" /DL:ACCESS" + extraDownload + u"-64";
    }
  }
  // This is restored last, so none of the web-page changes above can replace an included
  // installer.
  if (r.ActionToTake == remedy::kIncludedInstaller) m.Action = remedy::kIncludedInstaller;
  return prepared;
}

std::u16string ChooseIncludedInstallers(CustomPrerequisite& r, bool is64BitOs) {
  // OfficeChecker records follow the checker's bitness, not the system's: code 2 drops RunFile64,
  // and code 3 takes RunFile64 when it is set. Any other checker code leaves RunFile unchanged on
  // any system.
  if (OfficeChecker(r) && r.CheckerExitCode == 2) {
    r.RunFile64.clear();
  } else if (OfficeChecker(r) && r.CheckerExitCode == 3) {
    if (!r.RunFile64.empty()) r.RunFile = r.RunFile64;
  } else if (!OfficeChecker(r) && is64BitOs && !r.RunFile64.empty()) {
    r.RunFile = r.RunFile64;
  }
  return r.RunFile;
}

std::u16string PageToOpen(const MissingRequirementState& state, bool is64BitOs) {
  return is64BitOs && !state.PageUrl64.empty() ? state.PageUrl64 : state.PageUrl;
}

}  // namespace kvo
