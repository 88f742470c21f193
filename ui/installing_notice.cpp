/*
 * Builds the installing notice's view and keeps the notice shown for an object's lifetime. The
 * constructor shows the window and puts itself in front of the run's message-pump hook, which then
 * drives the dialogs' messages and the previous pump. The destructor restores the previous hook
 * and hides the window, so notices must end in the reverse order of their creation.
 */
#include "ui/installing_notice.h"

#include "definition/language_text.h"
#include "platform/text.h"
#include "startup/run_context.h"
#include "ui/language_font.h"

namespace kvo {

namespace {

constexpr int kInstallingEntry = 20;
constexpr int kPleaseWaitEntry = 21;

}  // namespace

InstallingWindow InstallMsgView(RunContext& ctx) {
  auto& s = ctx.session;
  InstallingWindow w;
  w.title = LanguageText(ctx, kInstallingEntry, ctx.settings.NAME);
  w.text = w.title + u" " + LanguageText(ctx, kPleaseWaitEntry);
  w.font = LanguageWindowFont(ctx, 12, true);
  if (s.AnimationOff || s.AnimationUnavailable) {
    s.NoInstallAnimation = true;
  } else {
    w.animationFile = InFolder(s.TempFolder, u"DEDEVAD.GIF");
  }
  return w;
}

InstallingNotice::InstallingNotice(RunContext& ctx) : ctx_(ctx), pump_(ctx.hooks.processPendingMessages) {
  ctx.platform.dialogs.ShowInstalling(InstallMsgView(ctx));
  // The lambda captures `this`. Copying is deleted and no move is declared, so the object cannot
  // be copied or moved away from the pointer the hook holds.
  ctx.hooks.processPendingMessages = [this] {
    ctx_.platform.dialogs.ProcessPendingMessages();
    if (pump_) pump_();
  };
}

InstallingNotice::~InstallingNotice() {
  ctx_.hooks.processPendingMessages = std::move(pump_);
  ctx_.platform.dialogs.HideInstalling();
}

}  // namespace kvo
