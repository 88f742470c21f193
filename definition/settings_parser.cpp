/*
 * Parses the setup definition's settings sections into ctx.settings in two passes; the second pass
 * also reads statement blocks and calls the readers for the other record sections. ParseSettings
 * runs RunPass, which resets the settings and calls ReadArea once per section. ReadArea tests each
 * line against the kKeys table, filtered by area and pass, and Apply stores the text after the key
 * through a member pointer or a reader function. ReadStatements then passes block starts to
 * ReadBlock, which returns the block's closing line so that ReadArea resumes after it. Value
 * faults are thrown and turned into a single stop in ParseSettings.
 */
#include "definition/settings_parser.h"

#include <array>
#include <chrono>
#include <optional>
#include <random>
#include <variant>

#include "definition/install_lines.h"
#include "definition/link_lines.h"
#include "definition/record_sections.h"
#include "definition/section_lines.h"
#include "definition/statement_blocks.h"
#include "definition/value_forms.h"
#include "engine/safe_program_name.h"
#include "platform/text.h"
#include "startup/build_settings.h"
#include "startup/command_line.h"
#include "startup/run_context.h"
#include "startup/run_stop.h"
#include "startup/shutdown.h"
#include "system/run_programs.h"
#include "ui/message_box.h"

namespace kvo {

namespace {

constexpr std::u16string_view kValuesMissing =
    u"Setup Error: The Setup definition file is missing some of the values it needs. Setup aborted.";
constexpr std::u16string_view kNameMissing =
    u"KVOset.dat error: You are missing the required NAME statement in the <PROGRAMINFO> section.";
constexpr std::u16string_view kNoUninstaller =
    u"WARNING: No uninstall program was detected in this setup package. You will be unable to uninstall this "
    u"program if you choose to install it.";

// A value that cannot become what its key needs.
struct BadValue {};

// s is the same object as ctx.settings. typeRead keeps the last recognised TYPE: value and starts
// as Application, so a missing or unknown TYPE: gives an application install.
struct ParseState {
  RunContext& ctx;
  SetupSettings& s;
  SettingsPass pass;
  InstallType typeRead = InstallType::Application;
};

// Messages of the standard kind: the system box titled "Error".
[[noreturn]] void FailStandard(ParseState& st, std::u16string_view message) {
  MessageRequest request;
  request.text = std::u16string(message);
  request.title = u"Error";
  st.ctx.platform.dialogs.ShowMessage(request);
  StopRun(st.ctx, ExitCode::DefinitionFaulty);
}

[[noreturn]] void FailEngineBox(ParseState& st, std::u16string_view message) {
  MsgBoxCustom(st.ctx, message);
  StopRun(st.ctx, ExitCode::DefinitionFaulty);
}

// Rounds the number LeadingNumber takes from the front of value. When RoundToInt16 yields nothing,
// BadValue unwinds to ParseSettings, which stops with kValuesMissing.
int16_t Integer(std::u16string_view value) {
  const auto number = RoundToInt16(LeadingNumber(value));
  if (!number) throw BadValue{};
  return *number;
}

// Returns the whole value in upper case. Any one of the unit letters anywhere in it is enough:
// "512 mb" gives "512 MB", while "512" stops the run.
std::u16string RequireUnit(ParseState& st, std::u16string_view value, std::u16string_view units,
                           std::u16string_view message) {
  std::u16string upper = ToUpper(value);
  if (upper.find_first_of(units) == std::u16string::npos) FailStandard(st, message);
  return upper;
}

// With SourceFolder "C:\Src\" and value "img\a.bmp", the result is "C:\Src\IMG\A.BMP". A value
// that starts with a backslash is joined without a second one.
std::u16string PathInSourceFolder(const ParseState& st, std::u16string_view value) {
  const std::u16string upper = ToUpper(value);
  const std::u16string folder(WithoutTrailingBackslash(st.ctx.session.SourceFolder));
  return upper.starts_with(u'\\') ? folder + upper : folder + u"\\" + upper;
}

// "OPENPROGRAM:x <UNCHECKED>": the offer stands, its check box starts clear.
void ReadOffer(std::u16string_view value, std::u16string& target, bool& checked) {
  // checked is only ever set to false here, so without the tag the caller's earlier value stays.
  // Any text after "<UNCHECKED>" is dropped.
  const size_t at = FindNoCase(value, u"<UNCHECKED>");
  if (at == std::u16string_view::npos) {
    target = TrimSpaces(value);
    return;
  }
  target = TrimSpaces(value.substr(0, at));
  checked = false;
}

void AddTarget(ParseState& st, std::u16string name, std::u16string path) {
  // Targets beyond kMaxUpgradeTargets are dropped without any message.
  if (st.s.Targets.size() >= kMaxUpgradeTargets) return;
  st.s.Targets.push_back({std::move(name), std::move(path)});
}

using Reader = void (*)(ParseState&, std::u16string_view);
using Target = std::variant<std::u16string SetupSettings::*, bool SetupSettings::*, int16_t SetupSettings::*, Reader>;

enum class Area { ProgramInfo, Prerequisites, Gui, Miscellaneous };
// A bit mask that ReadArea tests against the current pass's bit; kBoth is kFirst | kSecond.
enum Passes : uint8_t { kFirst = 1, kSecond = 2, kBoth = 3 };

// When atStart is true, the key must begin the upper-cased trimmed line. Otherwise FindKey looks
// for it anywhere that it starts a word.
struct KeySpec {
  std::u16string_view key;
  Area area;
  uint8_t passes;
  Target target;
  bool atStart = false;
};

// Every single-line key, in the order in which each line is tested.
const std::array kKeys = {
    // PROGRAMINFO
    KeySpec{u"NAME:", Area::ProgramInfo, kBoth, &SetupSettings::NAME, true},
    KeySpec{u"VERSION:", Area::ProgramInfo, kBoth, [](ParseState& st, std::u16string_view value) { st.s.VERSION = TrimSpaces(value); }, true},
    KeySpec{u"INITIALFOLDER:", Area::ProgramInfo, kBoth,
            [](ParseState& st, std::u16string_view value) { st.s.INITIALFOLDER = value.starts_with(u'\\') ? value.substr(1) : value; }},
    KeySpec{u"INITIALBASEPATH:", Area::ProgramInfo, kBoth,
            [](ParseState& st, std::u16string_view value) { st.s.INITIALBASEPATH = value.ends_with(u'\\') ? value.substr(0, value.size() - 1) : value; }},
    KeySpec{u"UNINSTALLSUPPORT:", Area::ProgramInfo, kBoth, &SetupSettings::UNINSTALLSUPPORT},
    KeySpec{u"TYPE:", Area::ProgramInfo, kBoth, [](ParseState& st, std::u16string_view value) {
              // An unknown value leaves typeRead unchanged. For APPWITHUPGRADE, the command line
              // decides between two types.
              if (const auto type = InstallTypeFromValue(value, st.ctx.session.CommandLine)) st.typeRead = *type;
            }},
    KeySpec{u"PATCHINFO:", Area::ProgramInfo, kBoth, &SetupSettings::PATCHINFO},
    KeySpec{u"PATCHTHIS:", Area::ProgramInfo, kBoth,
            [](ParseState& st, std::u16string_view value) { AddTarget(st, std::u16string(TrimSpaces(value)), {}); }},
    KeySpec{u"UPGRADETHIS:", Area::ProgramInfo, kBoth, [](ParseState& st, std::u16string_view value) {
              // "app.exe <RUN> \tools\x.exe" gives the name "app.exe" and the path "tools\x.exe";
              // 5 is the length of "<RUN>". A UNC path such as "\\srv\x" keeps both of its leading
              // backslashes.
              const size_t run = FindNoCase(value, u"<RUN>");
              if (run == std::u16string_view::npos) return AddTarget(st, std::u16string(TrimSpaces(value)), {});
              std::u16string_view path = TrimSpaces(value.substr(run + 5));
              if (path.starts_with(u'\\') && !path.starts_with(u"\\\\")) path.remove_prefix(1);
              AddTarget(st, std::u16string(TrimSpaces(value.substr(0, run))), std::u16string(path));
            }},
    KeySpec{u"PATCHNOUNINSTALLLINK:", Area::ProgramInfo, kBoth, &SetupSettings::PATCHNOUNINSTALLLINK},
    KeySpec{u"UPGRADEFORCECOPY:", Area::ProgramInfo, kBoth, &SetupSettings::UPGRADEFORCECOPY},
    KeySpec{u"UPGRADELEAVEOLD:", Area::ProgramInfo, kBoth, &SetupSettings::UPGRADELEAVEOLD},
    KeySpec{u"UPGRADELEAVEOLDREGISTRY:", Area::ProgramInfo, kBoth, &SetupSettings::UPGRADELEAVEOLDREGISTRY},
    KeySpec{u"UPGRADEREMOVEOFB:", Area::ProgramInfo, kBoth, &SetupSettings::UPGRADEREMOVEOFB},
    KeySpec{u"UPGRADEFOLDERMODE:", Area::ProgramInfo, kBoth, [](ParseState& st, std::u16string_view value) {
              const int16_t mode = Integer(value);
              // Numbers outside 1 to 3 fall back to 1, and text with no usable number throws
              // BadValue.
              st.s.UPGRADEFOLDERMODE = (mode >= 1 && mode <= 3) ? mode : 1;
            }},
    KeySpec{u"INSTALLAS64BIT:", Area::ProgramInfo, kBoth, [](ParseState& st, std::u16string_view value) {
              st.s.INSTALLAS64BIT = SwitchValue(value);
              // This only switches PROCESSREGISTRYAS64BIT on. A PROCESSREGISTRYAS64BIT: line that
              // comes later in the section can still clear it, because lines are applied in order.
              if (st.s.INSTALLAS64BIT) st.s.PROCESSREGISTRYAS64BIT = true;
            }},
    KeySpec{u"PROCESSREGISTRYAS64BIT:", Area::ProgramInfo, kBoth, &SetupSettings::PROCESSREGISTRYAS64BIT},
    KeySpec{u"PATCH5XFORMATFLAG:", Area::ProgramInfo, kBoth, &SetupSettings::PATCH5XFORMATFLAG},
    KeySpec{u"LONGPATHINSTALL:", Area::ProgramInfo, kBoth, &SetupSettings::LONGPATHINSTALL},
    KeySpec{u"ALLOWMULTIPLEVERSIONS:", Area::ProgramInfo, kBoth, &SetupSettings::ALLOWMULTIPLEVERSIONS},
    KeySpec{u"PROGRAMFOLDEROVERWRITE:", Area::ProgramInfo, kBoth, &SetupSettings::PROGRAMFOLDEROVERWRITE},

    // PREREQUISITES
    KeySpec{u"BYPASSADMINCHECK:", Area::Prerequisites, kBoth, &SetupSettings::BYPASSADMINCHECK},
    KeySpec{u"ALLOWNONADMIN:", Area::Prerequisites, kBoth, &SetupSettings::ALLOWNONADMIN},
    KeySpec{u"ADMINBYNONADMIN:", Area::Prerequisites, kBoth, &SetupSettings::ADMINBYNONADMIN},
    KeySpec{u"ADMINBYNONADMINBACKUP:", Area::Prerequisites, kBoth, &SetupSettings::ADMINBYNONADMINBACKUP},
    KeySpec{u"TREATADMINASNONADMIN:", Area::Prerequisites, kBoth, &SetupSettings::TREATADMINASNONADMIN},
    KeySpec{u"REQUIRESELEVATEDADMIN:", Area::Prerequisites, kBoth, &SetupSettings::REQUIRESELEVATEDADMIN},
    KeySpec{u"NOINSTALLOS:", Area::Prerequisites, kBoth, &SetupSettings::NOINSTALLOS},
    KeySpec{u"PROVIDEDURLMAIN:", Area::Prerequisites, kBoth, &SetupSettings::PROVIDEDURLMAIN},
    KeySpec{u"PROVIDEDURLACCESS:", Area::Prerequisites, kBoth, &SetupSettings::PROVIDEDURLACCESS},
    KeySpec{u"PROVIDEDURLWEBROOT:", Area::Prerequisites, kBoth, &SetupSettings::PROVIDEDURLWEBROOT},
    KeySpec{u"PROVIDEDURLACCESSWEBROOT:", Area::Prerequisites, kBoth, &SetupSettings::PROVIDEDURLACCESSWEBROOT},
    KeySpec{u"HD:", Area::Prerequisites, kBoth, [](ParseState& st, std::u16string_view value) {
              st.s.HD = RequireUnit(st, value, u"BKMG",
                                    u"HD: setting must specify B,K,M, or G (for bytes, kilobytes, megabytes, "
                                    u"gigabytes) after number");
            }},
    KeySpec{u"RAM:", Area::Prerequisites, kBoth, [](ParseState& st, std::u16string_view value) {
              st.s.RAM = RequireUnit(st, value, u"BKMG",
                                     u"RAM: setting must specify B,K,M, or G (for bytes, kilobytes, megabytes, "
                                     u"gigabytes) after number");
            }},
    KeySpec{u"CPU:", Area::Prerequisites, kBoth, [](ParseState& st, std::u16string_view value) {
              st.s.CPU = RequireUnit(st, value, u"MG",
                                     u"CPU: setting must specify M or G (for megahertz or gigahertz) after number");
            }},
    KeySpec{u"CPUALL:", Area::Prerequisites, kBoth, [](ParseState& st, std::u16string_view value) {
              st.s.CPUALL = RequireUnit(
                  st, value, u"MG", u"CPUALL: setting must specify M or G (for megahertz or gigahertz) after number");
              st.s.CpuAllCores = true;
            }},
    KeySpec{u"CPUCOUNT:", Area::Prerequisites, kBoth, &SetupSettings::CPUCOUNT},
    KeySpec{u"VIDEORES:", Area::Prerequisites, kBoth, [](ParseState& st, std::u16string_view value) {
              // Upper-casing lets both "1024x768" and "1024X768" give a width of 1024 and a height
              // of 768. A value with no X stops the run, and a part that is not a number throws
              // BadValue.
              const std::u16string upper = ToUpper(value);
              const size_t x = upper.find(u'X');
              if (x == std::u16string::npos) FailStandard(st, u"VIDEORES: setting must be in format like 800x600, etc.");
              st.s.VideoWidth = Integer(TrimSpaces(std::u16string_view(upper).substr(0, x)));
              st.s.VideoHeight = Integer(TrimSpaces(std::u16string_view(upper).substr(x + 1)));
            }},
    KeySpec{u"VIDEOBIT:", Area::Prerequisites, kBoth, &SetupSettings::VIDEOBIT},
    KeySpec{u"NOLIMITOS:", Area::Prerequisites, kBoth, &SetupSettings::NOLIMITOS},
    KeySpec{u"DOTNETVERSION:", Area::Prerequisites, kBoth, [](ParseState& st, std::u16string_view value) {
              // These keys stop the run whatever their value is; the mere presence of the line is
              // enough.
              FailStandard(st, u"DOTNETVERSION is no longer supported in KVO Setup. Its functionality is implemented "
                               u"elsewhere. Please read the Version Changes section of KVO Setup Help for v6.0.");
            }},
    KeySpec{u"IEVERSION:", Area::Prerequisites, kBoth, [](ParseState& st, std::u16string_view value) {
              FailStandard(st, u"IEVERSION is no longer supported in KVO Setup. Its functionality is implemented "
                               u"elsewhere. Please read the Version Changes section of KVO Setup Help for v6.0.");
            }},
    KeySpec{u"FLASHOCXVERSION:", Area::Prerequisites, kBoth, [](ParseState& st, std::u16string_view value) {
              FailStandard(st, u"FLASHOCXVERSION is no longer supported in KVO Setup. Its functionality is "
                               u"implemented elsewhere. Please read the Version Changes section of KVO Setup Help "
                               u"for v6.0.");
            }},

    // GUI
    KeySpec{u"GUITYPE:", Area::Gui, kFirst, [](ParseState& st, std::u16string_view value) {
              // CLASSIC becomes AUTO, which ResolveAutoGuiStyle turns into a concrete style later
              // in the first pass. WIZARD becomes WIZARD1, and WIZARD4, 5 and 6 all become WIZARD3
              // with the matching look flag set. This key is read only in the first pass;
              // ResetForSecondPass carries the results over.
              std::u16string style = ToUpper(value);
              st.s.Wizard4Look = st.s.Wizard5Look = st.s.Wizard6Look = false;
              if (style == u"CLASSIC") style = u"AUTO";
              if (style == u"WIZARD") style = u"WIZARD1";
              if (style == u"WIZARD4") st.s.Wizard4Look = true;
              if (style == u"WIZARD5") st.s.Wizard5Look = true;
              if (style == u"WIZARD6") st.s.Wizard6Look = true;
              if (style == u"WIZARD4" || style == u"WIZARD5" || style == u"WIZARD6") style = u"WIZARD3";
              st.s.GUITYPE = std::move(style);
            }},
    KeySpec{u"WIZARDLEFTIMAGE:", Area::Gui, kBoth,
            [](ParseState& st, std::u16string_view value) { st.s.WIZARDLEFTIMAGE = PathInSourceFolder(st, value); }},
    KeySpec{u"WIZARDSMALLIMAGE:", Area::Gui, kBoth,
            [](ParseState& st, std::u16string_view value) { st.s.WIZARDSMALLIMAGE = PathInSourceFolder(st, value); }},
    KeySpec{u"PROGRAMSCHECKVISIBLE:", Area::Gui, kBoth, &SetupSettings::PROGRAMSCHECKVISIBLE},
    KeySpec{u"PROGRAMSCHECKVALUE:", Area::Gui, kBoth, &SetupSettings::PROGRAMSCHECKVALUE},
    KeySpec{u"DESKTOPCHECKVISIBLE:", Area::Gui, kBoth, &SetupSettings::DESKTOPCHECKVISIBLE},
    KeySpec{u"DESKTOPCHECKVALUE:", Area::Gui, kBoth, &SetupSettings::DESKTOPCHECKVALUE},
    KeySpec{u"STARTMENUCHECKVISIBLE:", Area::Gui, kBoth, &SetupSettings::STARTMENUCHECKVISIBLE},
    KeySpec{u"STARTMENUCHECKVALUE:", Area::Gui, kBoth, &SetupSettings::STARTMENUCHECKVALUE},
    KeySpec{u"SHOWLINKCHANGEOPTION:", Area::Gui, kBoth, &SetupSettings::SHOWLINKCHANGEOPTION},
    KeySpec{u"SHOWWELCOME:", Area::Gui, kBoth, &SetupSettings::SHOWWELCOME},
    KeySpec{u"WELCOMEVERSION:", Area::Gui, kBoth, &SetupSettings::WELCOMEVERSION},
    KeySpec{u"HIRESOLUTIONSCALE:", Area::Gui, kBoth, &SetupSettings::HIRESOLUTIONSCALE},
    KeySpec{u"DISPLAYVERSION:", Area::Gui, kBoth, &SetupSettings::DISPLAYVERSION},
    KeySpec{u"USELANGUAGE:", Area::Gui, kBoth, &SetupSettings::USELANGUAGE},
    KeySpec{u"SHOWANIMATION:", Area::Gui, kBoth, [](ParseState& st, std::u16string_view value) {
              // When the session reports that animation is unavailable, the line is ignored.
              // Otherwise only a value of exactly 1 turns animation on.
              if (!st.ctx.session.AnimationUnavailable) st.s.SHOWANIMATION = LeadingNumber(value) == 1;
            }},
    KeySpec{u"SHOWPROGRESSBAR:", Area::Gui, kBoth, &SetupSettings::SHOWPROGRESSBAR},
    KeySpec{u"FORCEOLDPROGRESSBAR:", Area::Gui, kBoth, &SetupSettings::FORCEOLDPROGRESSBAR},
    KeySpec{u"SHOWTASKPROGRESSBAR:", Area::Gui, kBoth, &SetupSettings::SHOWTASKPROGRESSBAR},
    KeySpec{u"MSGONSTARTUP:", Area::Gui, kBoth, &SetupSettings::MSGONSTARTUP},
    KeySpec{u"MSGONFOLDERCHANGE:", Area::Gui, kBoth, &SetupSettings::MSGONFOLDERCHANGE},
    KeySpec{u"MSGONSUCCESSEND:", Area::Gui, kBoth, &SetupSettings::MSGONSUCCESSEND},

    // MISCELLANEOUS
    KeySpec{u"AUDIOLOOP:", Area::Miscellaneous, kFirst, &SetupSettings::AUDIOLOOP},
    KeySpec{u"AUDIOPLAY:", Area::Miscellaneous, kFirst, &SetupSettings::AUDIOPLAY},
    KeySpec{u"FONTNONADMIN:", Area::Miscellaneous, kBoth, &SetupSettings::FONTNONADMIN},
    KeySpec{u"NABYPASSCHECKS:", Area::Miscellaneous, kBoth, &SetupSettings::NABYPASSCHECKS},
    KeySpec{u"OSDIAG:", Area::Miscellaneous, kFirst, &SetupSettings::OSDIAG},
    KeySpec{u"OPENPROGRAM:", Area::Miscellaneous, kSecond,
            [](ParseState& st, std::u16string_view value) { ReadOffer(value, st.s.OPENPROGRAM, st.s.OpenProgramChecked); }},
    KeySpec{u"OPENREADME:", Area::Miscellaneous, kSecond,
            [](ParseState& st, std::u16string_view value) { ReadOffer(value, st.s.OPENREADME, st.s.OpenReadmeChecked); }},
    KeySpec{u"OPENURLINSTALL:", Area::Miscellaneous, kSecond, [](ParseState& st, std::u16string_view value) {
              // A new clock-seeded engine is built for each line, and the fraction falls in [0,
              // 1). A <RANDOM> count that is not a number makes RandomUrlChoice return nothing,
              // which becomes BadValue.
              std::mt19937 random(static_cast<uint32_t>(std::chrono::system_clock::now().time_since_epoch().count()));
              const auto url = RandomUrlChoice(value, std::uniform_real_distribution<double>(0, 1)(random));
              if (!url) throw BadValue{};
              st.s.OPENURLINSTALL = *url;
            }},
    KeySpec{u"OPENURLUNINSTALL:", Area::Miscellaneous, kSecond, &SetupSettings::OPENURLUNINSTALL},
    KeySpec{u"SETINSTALLEDPATCH:", Area::Miscellaneous, kSecond, &SetupSettings::SETINSTALLEDPATCH},
    KeySpec{u"SETINSTALLEDPATCHIFEXIST:", Area::Miscellaneous, kSecond, &SetupSettings::SETINSTALLEDPATCHIFEXIST},
    KeySpec{u"KEEPLOGFILE:", Area::Miscellaneous, kSecond, &SetupSettings::KEEPLOGFILE},
    KeySpec{u"SHOWSUCCESSFUL:", Area::Miscellaneous, kSecond, &SetupSettings::SHOWSUCCESSFUL},
    KeySpec{u"LINKUACADMIN:", Area::Miscellaneous, kSecond, &SetupSettings::LINKUACADMIN},
    KeySpec{u"LINKUACMETHOD:", Area::Miscellaneous, kSecond, &SetupSettings::LINKUACMETHOD},
    KeySpec{u"NANOUPGRADEADMIN:", Area::Miscellaneous, kSecond, &SetupSettings::NANOUPGRADEADMIN},
    KeySpec{u"ALWAYSREGISTER:", Area::Miscellaneous, kSecond, [](ParseState& st, std::u16string_view value) {
              const double number = LeadingNumber(value);
              // Only 0 and 1 have an effect, and they are inverted: 0 sets AlwaysRegister and 1
              // clears it. Any other number leaves the earlier value in place.
              if (number == 0) st.s.AlwaysRegister = true;
              if (number == 1) st.s.AlwaysRegister = false;
            }},
    KeySpec{u"ACCESSTL:", Area::Miscellaneous, kSecond, &SetupSettings::ACCESSTL},
    KeySpec{u"ACCESSOFFICEFIRSTRUN:", Area::Miscellaneous, kSecond, &SetupSettings::ACCESSOFFICEFIRSTRUN},
    KeySpec{u"ACCESSOFFICEFIRSTRUNONUPG:", Area::Miscellaneous, kSecond, &SetupSettings::ACCESSOFFICEFIRSTRUNONUPG},
    KeySpec{u"NOWRITEKVOFILES:", Area::Miscellaneous, kSecond, &SetupSettings::NOWRITEKVOFILES},
    KeySpec{u"AUTOKEEPEXTRAFILES:", Area::Miscellaneous, kSecond, [](ParseState& st, std::u16string_view value) {
              // Unlike Integer, this goes through WholeNumber first; a failure at either step
              // throws BadValue.
              const auto number = WholeNumber(value);
              const auto integer = number ? RoundToInt16(*number) : std::nullopt;
              if (!integer) throw BadValue{};
              st.s.AUTOKEEPEXTRAFILES = *integer;
            }},
    KeySpec{u"ALLOWINSTALLFILEMOVES:", Area::Miscellaneous, kSecond, &SetupSettings::ALLOWINSTALLFILEMOVES},
    KeySpec{u"INSTDIAG:", Area::Miscellaneous, kSecond, [](ParseState& st, std::u16string_view value) {
              st.s.INSTDIAG = ToUpper(value);
              // Any value containing SYSFILE switches SystemFileDiagnosis on; this reader never
              // clears it.
              if (st.s.INSTDIAG.find(u"SYSFILE") != std::u16string::npos) st.s.SystemFileDiagnosis = true;
            }},
    KeySpec{u"UNINSTDIAG:", Area::Miscellaneous, kSecond, &SetupSettings::UNINSTDIAG},
    KeySpec{u"REBOOT:", Area::Miscellaneous, kSecond, &SetupSettings::REBOOT},
    KeySpec{u"FORCESHELLUPDATE:", Area::Miscellaneous, kSecond, &SetupSettings::FORCESHELLUPDATE},
    KeySpec{u"OVERRIDEOPERATION:", Area::Miscellaneous, kSecond, &SetupSettings::OVERRIDEOPERATION},
    KeySpec{u"ARPICON:", Area::Miscellaneous, kSecond, &SetupSettings::ARPICON},
    KeySpec{u"UPDATECLOSEPROCESS:", Area::Miscellaneous, kSecond, &SetupSettings::UPDATECLOSEPROCESS},
    KeySpec{u"PROCESSCLOSEALL:", Area::Miscellaneous, kSecond, &SetupSettings::PROCESSCLOSEALL},
    KeySpec{u"PROCESSCLOSEMODE:", Area::Miscellaneous, kSecond, &SetupSettings::PROCESSCLOSEMODE},
    KeySpec{u"UNINSTALLSHELLREFRESH:", Area::Miscellaneous, kSecond, &SetupSettings::UNINSTALLSHELLREFRESH},
    KeySpec{u"NOVIRTUALSTOREPROCESS:", Area::Miscellaneous, kSecond, &SetupSettings::NOVIRTUALSTOREPROCESS},
    KeySpec{u"NOSYSTEMRESTORE:", Area::Miscellaneous, kSecond, &SetupSettings::NOSYSTEMRESTORE},
    KeySpec{u"INSTALLIU:", Area::Miscellaneous, kSecond, &SetupSettings::INSTALLIU},
    KeySpec{u"INSTALLINTERMEDIARY:", Area::Miscellaneous, kSecond, &SetupSettings::INSTALLINTERMEDIARY},
    KeySpec{u"ACLNOAUTORESTORE:", Area::Miscellaneous, kSecond, &SetupSettings::ACLNOAUTORESTORE},
    KeySpec{u"ACLSHOWERROR:", Area::Miscellaneous, kSecond, &SetupSettings::ACLSHOWERROR},
    KeySpec{u"ACLFORCE64USE:", Area::Miscellaneous, kSecond, &SetupSettings::ACLFORCE64USE},
};

// Builds one visitor out of several lambdas, so that std::visit can pick the lambda that matches
// the field type held in a KeySpec target.
template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

void Apply(ParseState& st, const KeySpec& entry, std::u16string_view value) {
  // The value is the untrimmed rest of the line after the key, in its original case. Strings are
  // stored as they are, flags go through SwitchValue, and numbers go through Integer, which can
  // throw BadValue.
  std::visit(Overloaded{
                 [&](std::u16string SetupSettings::*field) { st.s.*field = value; },
                 [&](bool SetupSettings::*field) { st.s.*field = SwitchValue(value); },
                 [&](int16_t SetupSettings::*field) { st.s.*field = Integer(value); },
                 [&](Reader reader) { reader(st, value); },
             },
             entry.target);
}

// A MODIFYRIGHTS: fault: the system box with the application title.
[[noreturn]] void FailTitled(ParseState& st, std::u16string_view message) {
  MessageRequest request;
  request.text = std::u16string(message);
  request.title = st.ctx.session.ApplicationTitle;
  st.ctx.platform.dialogs.ShowMessage(request);
  StopRun(st.ctx, ExitCode::DefinitionFaulty);
}

template <class Record>
Record& NewRecord(std::vector<Record>& list) {
  // Once a list reaches kMaxStatementRecords entries, BlockValueFault makes ParseSettings stop
  // with kValuesMissing.
  if (list.size() >= kMaxStatementRecords) throw BlockValueFault{};
  return list.emplace_back();
}

// Without a previous installation the second pass reads no line that names
// its folder.
void DropUpgradeFolderLine(const ParseState& st, std::u16string& line) {
  // The line is blanked in the definition, so later reads of it see an empty line.
  if (st.pass == SettingsPass::Second && st.ctx.session.IgnoreUpgradeFolderLines &&
      ContainsNoCase(line, u"<UPGRADEFOLDER>"))
    line.clear();
}

// Reads the block that starts at line `first` into its record (none in a
// pass that does not keep it) and returns the number of its closing line.
// A block ends with its section at the latest.
int ReadBlock(ParseState& st, BlockKind kind, int first, int sectionEnd) {
  const BlockSyntax& syntax = SyntaxOf(kind);
  // Prerequisite blocks are kept in both passes, and task and ACL blocks only in the second. The
  // lines are still walked in the first pass so that ReadArea skips them instead of testing them
  // as settings.
  const bool keep = kind == BlockKind::Prerequisite || st.pass == SettingsPass::Second;
  DefinitionRecords& records = st.ctx.records;
  const std::u16string_view start = TrimSpaces(st.ctx.definition.Line(first));
  if (keep) {
    if (kind == BlockKind::Prerequisite) StartPrerequisite(NewRecord(records.prerequisites), start);
    if (kind == BlockKind::Task) StartTask(NewRecord(records.tasks), start);
    if (kind == BlockKind::Acl) StartAcl(NewRecord(records.aclItems), start);
  }
  // k counts body lines. With a limit of 3 and no closing word in the first three body lines, the
  // loop breaks at k = 3 and the run stops with missingClosing.
  for (int k = 1, n = first + 1; n < sectionEnd; ++k, ++n) {
    std::u16string& line = st.ctx.definition.lines[static_cast<size_t>(n - 1)];
    // The closing word may appear anywhere in the line and is checked before the upgrade-folder
    // blanking. ReadArea's ++n then resumes on the line after the closing line.
    if (ToUpper(TrimSpaces(line)).find(syntax.closingWord) != std::u16string::npos) return n;
    DropUpgradeFolderLine(st, line);
    const std::u16string_view trimmed = TrimSpaces(line);
    if (keep) {
      if (kind == BlockKind::Prerequisite) ReadPrerequisiteLine(records.prerequisites.back(), trimmed);
      if (kind == BlockKind::Task) ReadTaskLine(records.tasks.back(), trimmed);
      if (kind == BlockKind::Acl) ReadAclLine(records.aclItems.back(), trimmed);
    }
    if (k >= syntax.limit) break;
  }
  FailStandard(st, syntax.missingClosing);
}

// The statements of a line, after its settings; the number of the last line
// they took.
int ReadStatements(ParseState& st, Area area, int n, int sectionEnd, const std::u16string& upper) {
  const auto starts = [&](BlockKind kind) {
    return FindKey(upper, SyntaxOf(kind).startKey, false) != std::u16string::npos;
  };
  // In the prerequisites area, only prerequisite blocks are recognised; other areas besides
  // Miscellaneous have no statements at all.
  if (area == Area::Prerequisites)
    return starts(BlockKind::Prerequisite) ? ReadBlock(st, BlockKind::Prerequisite, n, sectionEnd) : n;
  if (area != Area::Miscellaneous) return n;
  if (st.pass == SettingsPass::Second) {
    const std::u16string& line = st.ctx.definition.lines[static_cast<size_t>(n - 1)];
    // In the second pass, every miscellaneous line is also offered to the file-association and
    // rights parsers. AssociationChoiceOffered, once set, stays set.
    if (auto association = ParseFileAssociation(line)) {
      st.s.AssociationChoiceOffered = st.s.AssociationChoiceOffered || association->UserChoice;
      st.ctx.records.associations.push_back(std::move(*association));
    }
    RightsParse rights = ParseRightsLine(TrimSpaces(line));
    if (!rights.fault.empty()) FailTitled(st, rights.fault);
    if (rights.change) NewRecord(st.ctx.records.rightsChanges) = std::move(*rights.change);
  }
  // Task starts are tested before ACL starts, so a line that matches both opens a task block.
  if (starts(BlockKind::Task)) return ReadBlock(st, BlockKind::Task, n, sectionEnd);
  if (starts(BlockKind::Acl)) return ReadBlock(st, BlockKind::Acl, n, sectionEnd);
  return n;
}

void ReadArea(ParseState& st, Area area, Section section) {
  SetupDefinition& definition = st.ctx.definition;
  const DefinitionSection bounds = definition.SectionOf(section);
  if (bounds.start == 0 || bounds.end == 0) return;
  const uint8_t passBit = st.pass == SettingsPass::First ? kFirst : kSecond;
  // Marker lines are excluded. A line that matches several keys has all of them applied, in the
  // order of the table.
  for (int n = bounds.start + 1; n < bounds.end; ++n) {
    std::u16string& line = definition.lines[static_cast<size_t>(n - 1)];
    // Program-info lines are never blanked here, so their "<UPGRADEFOLDER>" text remains.
    if (area != Area::ProgramInfo) DropUpgradeFolderLine(st, line);
    const std::u16string_view trimmed = TrimSpaces(line);
    const std::u16string upper = ToUpper(trimmed);
    for (const KeySpec& entry : kKeys) {
      if (entry.area != area || !(entry.passes & passBit)) continue;
      const size_t at = FindKey(upper, entry.key, entry.atStart);
      if (at != std::u16string::npos) Apply(st, entry, trimmed.substr(at + entry.key.size()));
    }
    // This is checked after every prerequisites line, so a bad ADMINBYNONADMINBACKUP value stops
    // the run as soon as the line that set it has been read.
    if (area == Area::Prerequisites && st.s.ADMINBYNONADMINBACKUP != 0 && st.s.ADMINBYNONADMINBACKUP != 2 &&
        st.s.ADMINBYNONADMINBACKUP != 3)
      FailStandard(st, u"KVOSet.dat error: The ADMINBYNONADMINBACKUP setting can only be a 0, 2, or 3. See help for "
                       u"further info.");
    // Statement lines are read for the settings first, then for themselves.
    n = ReadStatements(st, area, n, bounds.end, upper);
  }
}

// A block replaces the single-line value of its key; without its closing
// line the single-line value stays.
void ReadMessageBlock(ParseState& st, Section section, std::u16string_view key, std::u16string& target) {
  const SetupDefinition& definition = st.ctx.definition;
  const DefinitionSection bounds = definition.SectionOf(section);
  if (bounds.start == 0 || bounds.end == 0 || bounds.end <= bounds.start) return;
  const std::u16string_view first = TrimSpaces(definition.Line(bounds.start));
  const size_t at = FindKey(ToUpper(first), key, false);
  std::u16string message(at == std::u16string::npos ? std::u16string_view{} : first.substr(at + key.size()));
  for (int n = bounds.start + 1; n < bounds.end; ++n) {
    message += u"\r\n";
    message += TrimSpaces(definition.Line(n));
  }
  target = std::move(message);
}

// Each provided-URL default is the builder's web address, with a file name added to the first two.
SetupSettings DefaultSettings() {
  SetupSettings defaults;
  const std::u16string site = FromUtf8(kBuilderWebAddress);
  defaults.PROVIDEDURLMAIN = site + u"/reqlinks2.dat";
  defaults.PROVIDEDURLACCESS = site + u"/reqlinks3.dat";
  defaults.PROVIDEDURLWEBROOT = site;
  defaults.PROVIDEDURLACCESSWEBROOT = site;
  return defaults;
}

// The second pass starts from the defaults too, except for what only the
// first pass reads and what start-up has decided since.
void ResetForSecondPass(SetupSettings& s) {
  SetupSettings fresh = DefaultSettings();
  fresh.GUITYPE = std::move(s.GUITYPE);
  fresh.Wizard4Look = s.Wizard4Look;
  fresh.Wizard5Look = s.Wizard5Look;
  fresh.Wizard6Look = s.Wizard6Look;
  fresh.AUDIOLOOP = s.AUDIOLOOP;
  fresh.AUDIOPLAY = s.AUDIOPLAY;
  fresh.OSDIAG = std::move(s.OSDIAG);
  // EffectiveType is set only in the first pass, so it is carried over, while DeclaredType is read
  // again.
  fresh.EffectiveType = s.EffectiveType;
  fresh.PUBLISHER = std::move(s.PUBLISHER);
  fresh.PUBLISHERURL = std::move(s.PUBLISHERURL);
  fresh.SUPPORTURL = std::move(s.SUPPORTURL);
  s = std::move(fresh);
}

// EndChecks runs before the second-pass miscellaneous read, so the ACL check in RunPass sees the
// uninstaller name it sets. If SafeProgramName gives "MyApp", the uninstaller is
// "Uninstall-MyApp.exe" and the temporary file is "S-Uninstall-MyApp.exe".
void EndChecks(ParseState& st) {
  if (st.s.NAME.empty()) FailEngineBox(st, kNameMissing);
  st.s.SafeProgramName = SafeProgramName(st.s.NAME);
  // Only a value of exactly 1 enables the uninstaller. Any other value clears the name and warns,
  // except for a patch.
  if (st.s.UNINSTALLSUPPORT == 1) {
    st.s.UninstallerFileName = u"Uninstall-" + st.s.SafeProgramName + u".exe";
    AddTempFileName(st.ctx.session, u"S-" + st.s.UninstallerFileName);
    return;
  }
  st.s.UninstallerFileName.clear();
  if (st.typeRead == InstallType::Patch) return;
  // A warning, not a stop: a silent run must not wait for anyone to read it.
  if (st.ctx.session.RunMode == RunMode::Silent)
    st.ctx.session.DeferredLogLines.emplace_back(kNoUninstaller);
  else
    MsgBoxCustom(st.ctx, kNoUninstaller);
}

// "PUBLISHER:" needs its colon, so it does not match "PUBLISHERURL:". The offsets 10, 13 and 11
// are the key lengths. PUBLISHER is cleared only for an exact template name, in any case, while
// the URLs are cleared when they contain a template host.
void ReadPublisherInfo(ParseState& st) {
  const SetupDefinition& definition = st.ctx.definition;
  const DefinitionSection bounds = definition.SectionOf(Section::PublisherInfo);
  if (bounds.start == 0 || bounds.end == 0) return;
  // The builder's template values mean that nobody filled the field in.
  constexpr std::u16string_view kTemplateHosts[] = {u"www.mycompany.com", u"www.somebody.com"};
  const auto templateUrl = [&](std::u16string_view url) {
    for (const auto host : kTemplateHosts)
      if (ContainsNoCase(url, host)) return true;
    return false;
  };
  for (int n = bounds.start + 1; n < bounds.end; ++n) {
    const std::u16string_view trimmed = TrimSpaces(definition.Line(n));
    const std::u16string upper = ToUpper(trimmed);
    if (const size_t at = FindKey(upper, u"PUBLISHER:", false); at != std::u16string::npos) {
      const std::u16string_view value = trimmed.substr(at + 10);
      const std::u16string upperValue = ToUpper(value);
      st.s.PUBLISHER = (upperValue == u"SOMEBODY" || upperValue == u"MY COMPANY") ? std::u16string_view{} : value;
    }
    if (const size_t at = FindKey(upper, u"PUBLISHERURL:", false); at != std::u16string::npos) {
      const std::u16string_view value = trimmed.substr(at + 13);
      st.s.PUBLISHERURL = templateUrl(value) ? std::u16string_view{} : value;
    }
    if (const size_t at = FindKey(upper, u"SUPPORTURL:", false); at != std::u16string::npos) {
      const std::u16string_view value = trimmed.substr(at + 11);
      st.s.SUPPORTURL = templateUrl(value) ? std::u16string_view{} : value;
    }
  }
}

void RunPass(ParseState& st) {
  SetupSettings& s = st.s;
  auto& session = st.ctx.session;
  if (st.pass == SettingsPass::First) {
    s = DefaultSettings();
  } else {
    ResetForSecondPass(s);
  }

  ReadArea(st, Area::ProgramInfo, Section::ProgramInfo);
  s.DeclaredType = st.typeRead;
  if (st.pass == SettingsPass::First) s.EffectiveType = st.typeRead;
  // For a patch with this flag set, the VERSION value becomes NAME and VERSION is left empty.
  if (s.PATCH5XFORMATFLAG && st.typeRead == InstallType::Patch) {
    s.NAME = s.VERSION;
    s.VERSION.clear();
  }
  // RunMode is only decided here, after program info has been read; the silent-run checks in
  // EndChecks and ReadRecordSections depend on it.
  session.RunMode = RunModeFromSwitches(session.CommandLine);
  session.RunModeKnown = true;
  // Long paths reach their targets in the long form too.
  if (s.LONGPATHINSTALL) st.ctx.files.KeepTargetPathsShort = false;

  // Both passes keep prerequisite records, so the list is emptied before each read to avoid
  // duplicates.
  st.ctx.records.prerequisites.clear();
  ReadArea(st, Area::Prerequisites, Section::Prerequisites);

  ReadArea(st, Area::Gui, Section::Gui);
  // When both check boxes are visible, the Start-menu check wins.
  if (s.PROGRAMSCHECKVISIBLE && s.STARTMENUCHECKVISIBLE) s.PROGRAMSCHECKVISIBLE = false;
  if (st.pass == SettingsPass::First) ResolveAutoGuiStyle(s, st.ctx.os.MajorVersion, st.ctx.os.MinorVersion);

  ReadMessageBlock(st, Section::MsgOnStartup, u"MSGONSTARTUP:", s.MSGONSTARTUP);
  ReadMessageBlock(st, Section::MsgOnFolderChange, u"MSGONFOLDERCHANGE:", s.MSGONFOLDERCHANGE);
  ReadMessageBlock(st, Section::MsgOnSuccessEnd, u"MSGONSUCCESSEND:", s.MSGONSUCCESSEND);
  s.Disclaimer = ReadDisclaimer(SectionLinesToRead(st.ctx, Section::Disclaimer), session.LanguageName);

  // The first pass ends after the miscellaneous settings and reads no records.
  if (st.pass == SettingsPass::First) {
    ReadArea(st, Area::Miscellaneous, Section::Miscellaneous);
    return;
  }
  EndChecks(st);
  auto& records = st.ctx.records;
  // These lists are cleared only in the second pass, which is the only pass that fills them.
  records.associations.clear();
  records.rightsChanges.clear();
  records.tasks.clear();
  records.aclItems.clear();
  ReadArea(st, Area::Miscellaneous, Section::Miscellaneous);
  // ACL items need an uninstaller unless the effective type is a patch.
  if (!records.aclItems.empty() && s.UninstallerFileName.empty() && s.EffectiveType != InstallType::Patch)
    FailStandard(st, u"KVOSET.DAT ERROR: You must enable Uninstall Support in order to use ACLITEM (Security "
                     u"Permissions).");
  ReadPublisherInfo(st);
  // The record readers run last, once all settings of the second pass are known.
  ReadInstallLines(st.ctx);
  ReadRecordSections(st.ctx);
  ReadRunPrograms(st.ctx);
  ReadLinkLines(st.ctx);
}

}  // namespace

// key must be upper case, because only upper-case letters, digits and '_' count as word
// characters. "REBOOT:" is not found in "NOREBOOT: 1" because 'O' comes before it. A space or '-'
// before the key counts as a boundary.
size_t FindKey(std::u16string_view upperLine, std::u16string_view key, bool atStart) {
  if (atStart) return upperLine.starts_with(key) ? 0 : std::u16string_view::npos;
  const auto isWordChar = [](char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
  };
  for (size_t at = upperLine.find(key); at != std::u16string_view::npos; at = upperLine.find(key, at + 1))
    if (at == 0 || !isWordChar(upperLine[at - 1])) return at;
  return std::u16string_view::npos;
}

std::optional<InstallType> InstallTypeFromValue(std::u16string_view value, std::u16string_view switchText) {
  // Trimmed: "TYPE: Patch" must not install as an application.
  const std::u16string upper = ToUpper(TrimSpaces(value));
  if (upper == u"PATCH") return InstallType::Patch;
  if (upper == u"APPLICATION") return InstallType::Application;
  // APPWITHUPGRADE becomes UpgradeOnly when the command line carries the upgrade-only switch.
  if (upper == u"APPWITHUPGRADE")
    return HasSwitch(switchText, Switch::UpgradeOnly) ? InstallType::UpgradeOnly
                                                      : InstallType::ApplicationWithUpgradeSupport;
  if (upper == u"UPGRADEONLY") return InstallType::UpgradeOnly;
  return std::nullopt;
}

// AUTO becomes WIZARD3. A major version of 5 or less sets no look flag; otherwise a minor version
// other than 0 sets Wizard4Look, so 6.1 gives Wizard4 and 10.0 gives Wizard6.
void ResolveAutoGuiStyle(SetupSettings& s, int majorVersion, int minorVersion) {
  if (s.GUITYPE != u"AUTO") return;
  s.GUITYPE = u"WIZARD3";
  if (majorVersion <= 5) return;
  (minorVersion != 0 ? s.Wizard4Look : s.Wizard6Look) = true;
}

// Without "<RANDOM>", the whole value is returned. Otherwise the text before the tag is kept only
// when int(n * fraction) is 0; 8 is the tag's length. For n = 4, a fraction of 0.2 keeps the
// address, while 0.3 gives int(1.2) = 1 and empties it. An n of 0 or less always keeps it.
std::optional<std::u16string> RandomUrlChoice(std::u16string_view value, double fraction) {
  const size_t at = FindNoCase(value, u"<RANDOM>");
  if (at == std::u16string_view::npos) return std::u16string(value);
  std::u16string address(value.substr(0, at));
  const auto n = RoundToInt16(LeadingNumber(value.substr(at + 8)));
  if (!n) return std::nullopt;
  if (*n > 0 && static_cast<int>(*n * fraction) + 1 != 1) address.clear();
  return address;
}

// Both value faults end in the same kValuesMissing box; any other exception passes through
// untouched.
void ParseSettings(RunContext& ctx, SettingsPass pass) {
  ParseState st{ctx, ctx.settings, pass};
  try {
    RunPass(st);
  } catch (const BadValue&) {
    FailEngineBox(st, kValuesMissing);
  } catch (const BlockValueFault&) {
    FailEngineBox(st, kValuesMissing);
  }
}

}  // namespace kvo
