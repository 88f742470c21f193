// The engine's message box on the real system: shows one box as a caller of
// MsgBoxCustom would and exits with its answer, so that the harness's robot
// can answer it and the harness can see which way the caller went.
//
// noticecheck.exe [/TYPE:n] [/SWAP] [/DEFAULT:n] [/LANG:name] [/TITLE:text]
//                 [/LINES:n] [/RESTART] -- MESSAGE
// With /RESTART the answer is 100 more when the check box was ticked.
//
// noticecheck.exe [/LANG:name] /DISCLAIMER:FILE
//   FILE (UTF-8) holds the lines of a DISCLAIMER section; the window shows
//   its text or its file for the language, as an interactive install of
//   "Editor" from the current folder does: 0 when the user agreed and the
//   install would go on, else the run's exit code.
// noticecheck.exe [/LANG:name] /INSTALLING:SECONDS [/GIF:FILE]
//   the "Installing" notice of "Editor" for that long, playing FILE.
// noticecheck.exe [/LANG:name] /SPLASH
//   the welcome splash of "Editor 2.0", faded and held, then 0.
// noticecheck.exe [/LANG:name] /BROWSE:FOLDER
//   the click of the "Change" link of an interactive install of "Editor 2.0"
//   proposed for FOLDER\Editor 2.0: writes the new folder and a line "1"
//   when its creation was agreed to ("0" if not) to chosen.txt (UTF-8) and
//   answers 0, or 1 when the folder stays.
// noticecheck.exe [/LANG:name] /PATCH[:INFO]
//   the window of the patch "Fix 1" for "Editor 1.0", with INFO as its
//   description: the run's exit code (22 for Cancel).
// noticecheck.exe [/LANG:name] /MISSING:ACTION
//   the missing-requirement window of the remedy ACTION: 2 the download web
//   page, 3 the download and install, 3S that without its line 3, 4 the
//   installer that came with the setup. Any input closes it: 1 for the
//   download-and-install button, 2 the web page button, 3 Cancel, 4 the
//   close box or Esc; 5 when the window cannot be made.
// noticecheck.exe [/LANG:name] /CLOSEPROCESS
//   the question whether to close three conflicting programs of "Editor":
//   1 for Yes, 2 for No, the close box or Esc.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "definition/disclaimer.h"
#include "definition/language_text.h"
#include "definition/language_loader.h"
#include "inspect/os_info.h"
#include "platform/text.h"
#include "platform/win32/win32_platform.h"
#include "startup/run_context.h"
#include "startup/run_stop.h"
#include "ui/disclaimer.h"
#include "ui/folder_choice.h"
#include "ui/installing_notice.h"
#include "ui/language_font.h"
#include "ui/message_box.h"
#include "ui/missing_requirement.h"
#include "ui/patch_form.h"
#include "ui/welcome_splash.h"

namespace {

using kvo::win32::FromWide;

struct Options {
  kvo::MsgBoxOptions box;
  std::u16string title;
  std::u16string language;
  std::u16string message = u"Message";
  int lines = 0;
  std::u16string disclaimerFile;
  int installingSeconds = 0;
  std::u16string gif;
  bool splash = false;
  std::u16string browseBase;
  std::optional<std::u16string> patchInfo;
  std::u16string missingAction;
  bool closeProcess = false;
};

std::vector<std::u16string> Utf8Lines(const std::u16string& path) {
  std::vector<std::u16string> lines;
  FILE* file = _wfopen(kvo::win32::Wide(path).c_str(), L"rb");
  if (!file) return lines;
  std::string bytes;
  char buffer[4096];
  for (size_t got; (got = fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, got);
  fclose(file);
  size_t start = 0;
  for (size_t end; (end = bytes.find('\n', start)) != std::string::npos || start < bytes.size(); start = end + 1) {
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(kvo::FromUtf8(line));
  }
  return lines;
}

int ShowDisclaimerOf(kvo::RunContext& ctx, const std::u16string& file) {
  const std::vector<std::u16string> lines = Utf8Lines(file);
  ctx.settings.Disclaimer =
      kvo::ReadDisclaimer(std::vector<std::u16string_view>(lines.begin(), lines.end()), ctx.session.LanguageName);
  try {
    kvo::ShowDisclaimerIfAny(ctx);
    return 0;
  } catch (const kvo::RunStopped&) {
    return ctx.session.ExitCode;
  }
}

int ShowInstallingFor(kvo::RunContext& ctx, int seconds, const std::u16string& gif) {
  if (gif.empty()) ctx.session.AnimationOff = true;
  kvo::InstallingWindow window = kvo::InstallMsgView(ctx);
  window.animationFile = gif;
  ctx.platform.dialogs.ShowInstalling(window);
  for (DWORD start = GetTickCount(); GetTickCount() - start < static_cast<DWORD>(seconds) * 1000;) {
    ctx.platform.dialogs.ProcessPendingMessages();
    Sleep(20);
  }
  ctx.platform.dialogs.HideInstalling();
  return 0;
}

int ChangeFolder(kvo::RunContext& ctx, const std::u16string& base) {
  auto& s = ctx.session;
  s.DefaultBaseFolder = s.ProgramFilesFolder = base;
  s.DefaultInstallFolder = base + u"\\Editor 2.0";
  s.WindowsFolder = ctx.platform.folders.Windows();
  const auto choice = kvo::lblChangeSelFolder_Click(ctx);
  if (!choice) return 1;
  const std::string text = kvo::ToUtf8(choice->folder) + (choice->creationConfirmed ? "\n1\n" : "\n0\n");
  FILE* file = _wfopen(L"chosen.txt", L"wb");
  if (!file) return 2;
  fwrite(text.data(), 1, text.size(), file);
  fclose(file);
  return 0;
}

int ShowPatch(kvo::RunContext& ctx, const std::u16string& info) {
  ctx.settings.NAME = u"Fix 1";
  ctx.settings.DeclaredType = kvo::InstallType::Patch;
  ctx.settings.PATCHINFO = info;
  ctx.settings.UninstallerFileName = u"Uninstall-Editor.exe";
  kvo::FoundInstallation found;
  found.record.displayName = u"Editor 1.0";
  found.record.installFolder = u"C:\\Program Files (x86)\\Editor 1.0";
  found.name = u"Editor";
  ctx.session.EarlierInstallation = found;
  try {
    kvo::RunPatchWindow(ctx);
  } catch (const kvo::RunStopped&) {
  }
  return ctx.session.ExitCode;
}

// The form's own window for a sample component; every input closes it and
// is kept. The download look needs the module in the temp folder and a LAN
// connection, as a real run does.
class MissingSample : public kvo::MissingRequirementEvents {
 public:
  MissingSample(kvo::RunContext& ctx, const std::u16string& action) : form_(ctx, state_) {
    state_.ComponentName = u"Sample Runtime 4.8";
    state_.Action = action == u"2" ? 2 : action == u"4" ? 4 : 3;
    state_.LongerWait = action == u"3";
    form_.Form_Load();
  }
  bool Input(kvo::MissingRequirementInput input) override {
    given = input;
    return true;
  }
  const kvo::MissingRequirementControls& View() const override { return form_.controls(); }

  std::optional<kvo::MissingRequirementInput> given;

 private:
  kvo::MissingRequirementState state_;
  kvo::frmMissingRequirement1 form_;
};

int ShowMissing(kvo::RunContext& ctx, const std::u16string& action) {
  ctx.settings.NAME = u"Sample Program";
  ctx.session.TempFolder = std::u16string(kvo::WithoutTrailingBackslash(ctx.platform.folders.Temp()));
  const std::wstring module = kvo::win32::Wide(ctx.session.TempFolder + u"\\KVOIU.exe");
  if (FILE* file = _wfopen(module.c_str(), L"wb")) fclose(file);
  MissingSample sample(ctx, kvo::ToUpper(action));
  DeleteFileW(module.c_str());
  if (!ctx.platform.missingRequirement.Show(sample) || !sample.given) return 5;
  return static_cast<int>(*sample.given) + 1;
}

// The language's entry, or the English text where the language has none.
std::u16string TextOr(const kvo::RunContext& ctx, int entry, std::u16string_view english) {
  std::u16string text = kvo::LanguageText(ctx, entry);
  return text.empty() ? std::u16string(english) : text;
}

int AskToCloseProcesses(kvo::RunContext& ctx) {
  const kvo::LanguageTable& language = ctx.session.LanguageTable;
  kvo::CloseProcessWindow w;
  w.caption = TextOr(ctx, 16, u"Question");
  w.iconResource = u"WIN7QUESTION";
  w.intro = TextOr(ctx, 83, u"The following programs are currently running and appear to possibly conflict with this "
                            u"install.");
  w.processList =
      u"C:\\Program Files (x86)\\Editor\\editor.exe\r\nC:\\Program Files (x86)\\Editor\\helper.exe\r\n"
      u"Editor Service (Process ID: 4242)\r\n";
  w.advice = TextOr(ctx, 84, u"It is strongly recommended that you allow this installer to close these programs or "
                             u"else your install may fail or require a reboot. If you need to save any open documents "
                             u"or files in them, do so now before proceeding.");
  w.question = TextOr(ctx, 85, u"Do you allow this installer to close these programs?");
  const bool doubleByte = language.charset == 128 || language.charset == 129 || language.charset == 134 ||
                          language.charset == 136;
  w.longAdvice = w.advice.size() > (doubleByte ? 223u : 275u);
  w.yesCaption = kvo::ButtonCaption(TextOr(ctx, 18, u"Yes"));
  w.noCaption = kvo::ButtonCaption(TextOr(ctx, 19, u"No"));
  w.labelFont = kvo::LanguageWindowFont(ctx, language.fontClass == 0 ? 10 : 12, false);
  w.listFont = w.labelFont;
  w.buttonFont = w.labelFont;
  return ctx.platform.dialogs.ShowCloseProcess(w) ? 1 : 2;
}

std::u16string After(const std::u16string& argument, size_t prefix) { return argument.substr(prefix); }

Options Parse() {
  Options o;
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 1; i < count; ++i) {
    const std::u16string a = FromWide(args[i]);
    if (a == u"--") {
      std::u16string message;
      for (int j = i + 1; j < count; ++j) message += (j > i + 1 ? u" " : u"") + FromWide(args[j]);
      o.message = message;
      break;
    }
    if (kvo::StartsWithNoCase(a, u"/TYPE:")) o.box.buttonsToShow = std::stoi(kvo::ToUtf8(After(a, 6)));
    if (kvo::StartsWithNoCase(a, u"/DEFAULT:")) o.box.defaultButton = std::stoi(kvo::ToUtf8(After(a, 9)));
    if (kvo::StartsWithNoCase(a, u"/LANG:")) o.language = After(a, 6);
    if (kvo::StartsWithNoCase(a, u"/TITLE:")) o.title = After(a, 7);
    if (kvo::StartsWithNoCase(a, u"/LINES:")) o.lines = std::stoi(kvo::ToUtf8(After(a, 7)));
    if (kvo::StartsWithNoCase(a, u"/DISCLAIMER:")) o.disclaimerFile = After(a, 12);
    if (kvo::StartsWithNoCase(a, u"/INSTALLING:")) o.installingSeconds = std::stoi(kvo::ToUtf8(After(a, 12)));
    if (kvo::StartsWithNoCase(a, u"/GIF:")) o.gif = After(a, 5);
    if (kvo::EqualsNoCase(a, u"/SPLASH")) o.splash = true;
    if (kvo::StartsWithNoCase(a, u"/BROWSE:")) o.browseBase = After(a, 8);
    if (kvo::EqualsNoCase(a, u"/PATCH")) o.patchInfo = u"";
    if (kvo::StartsWithNoCase(a, u"/PATCH:")) o.patchInfo = After(a, 7);
    if (kvo::StartsWithNoCase(a, u"/MISSING:")) o.missingAction = After(a, 9);
    if (kvo::EqualsNoCase(a, u"/CLOSEPROCESS")) o.closeProcess = true;
    if (kvo::EqualsNoCase(a, u"/SWAP")) o.box.swapYesNoPositions = true;
    if (kvo::EqualsNoCase(a, u"/RESTART")) o.box.offerRestartChoice = true;
  }
  LocalFree(args);
  return o;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  kvo::win32::Win32WizardWindow wizard;
  kvo::win32::Win32PatchWindow patch;
  kvo::win32::Win32MissingRequirementWindow missingRequirement;
  kvo::win32::Win32Platform platform(wizard, patch, missingRequirement);
  kvo::RunContext ctx(platform.Get());
  kvo::DetectOs(ctx.os, ctx.platform.system, {});
  Options o = Parse();
  kvo::LoadLanguage(ctx, o.language);
  ctx.settings.NAME = u"Editor";
  ctx.session.SourceFolder = ctx.platform.process.CurrentDirectory();
  ctx.session.RunModeKnown = true;
  if (!o.disclaimerFile.empty()) return ShowDisclaimerOf(ctx, o.disclaimerFile);
  if (!o.browseBase.empty()) return ChangeFolder(ctx, o.browseBase);
  if (o.patchInfo) return ShowPatch(ctx, *o.patchInfo);
  if (!o.missingAction.empty()) return ShowMissing(ctx, o.missingAction);
  if (o.closeProcess) return AskToCloseProcesses(ctx);
  if (o.installingSeconds > 0) return ShowInstallingFor(ctx, o.installingSeconds, o.gif);
  if (o.splash) {
    ctx.settings.VERSION = u"2.0";
    ctx.settings.WELCOMEVERSION = true;
    ctx.platform.dialogs.RunSplash(kvo::WelcomeSplash(ctx), kvo::FadeTick);
    ctx.platform.dialogs.HideSplash();
    return 0;
  }
  o.box.title = o.title;
  std::u16string message = o.message;
  for (int i = 1; i <= o.lines; ++i) message += u"\r\nLine " + kvo::Decimal(i);
  if (!o.box.offerRestartChoice) return kvo::MsgBoxCustom(ctx, message, o.box);
  // The restart choice is shown, and its tick answered, but nothing restarts.
  const kvo::NoticeAnswer got = ctx.platform.dialogs.ShowNotice(kvo::InitEverything(ctx, message, o.box));
  return got.result + (got.checkTicked ? 100 : 0);
}
