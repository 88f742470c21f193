// The engine's message box on the real system: shows one box as a caller of
// MsgBoxCustom would and exits with its answer, so that the harness's robot
// can answer it and the harness can see which way the caller went.
//
// noticecheck.exe [/TYPE:n] [/SWAP] [/DEFAULT:n] [/LANG:name] [/TITLE:text]
//                 [/LINES:n] [/RESTART] -- MESSAGE
// With /RESTART the answer is 100 more when the check box was ticked.
#include <windows.h>

#include <shellapi.h>

#include <string>

#include "definition/language_loader.h"
#include "inspect/os_info.h"
#include "platform/text.h"
#include "platform/win32/win32_platform.h"
#include "startup/run_context.h"
#include "ui/message_box.h"

namespace {

using kvo::win32::FromWide;

struct Options {
  kvo::MsgBoxOptions box;
  std::u16string title;
  std::u16string language;
  std::u16string message = u"Message";
  int lines = 0;
};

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
    if (kvo::EqualsNoCase(a, u"/SWAP")) o.box.swapYesNoPositions = true;
    if (kvo::EqualsNoCase(a, u"/RESTART")) o.box.offerRestartChoice = true;
  }
  LocalFree(args);
  return o;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  kvo::win32::Win32Platform platform;
  kvo::RunContext ctx(platform.Get());
  kvo::DetectOs(ctx.os, ctx.platform.system, {});
  Options o = Parse();
  kvo::LoadLanguage(ctx, o.language);
  o.box.title = o.title;
  std::u16string message = o.message;
  for (int i = 1; i <= o.lines; ++i) message += u"\r\nLine " + kvo::Decimal(i);
  if (!o.box.offerRestartChoice) return kvo::MsgBoxCustom(ctx, message, o.box);
  // The restart choice is shown, and its tick answered, but nothing restarts.
  const kvo::NoticeAnswer got = ctx.platform.dialogs.ShowNotice(kvo::InitEverything(ctx, message, o.box));
  return got.result + (got.checkTicked ? 100 : 0);
}
