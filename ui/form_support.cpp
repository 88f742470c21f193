/*
 * Shows information messages that turn on restore-point or log keeping for the session. Also
 * measures seconds across midnight and swaps the message-pumping hook for a scope.
 */
#include "ui/form_support.h"

#include "engine/fs/file_layer.h"
#include "startup/run_context.h"
#include "system/restore_point.h"

namespace kvo {

void RequestRestorePoint(RunContext& ctx) {
  auto& s = ctx.session;
  const bool windows8On = MayKeepOnePointADay(ctx);
  const bool supported = HasSystemRestore(ctx);
  MessageRequest request;
  request.title = u"Information";
  request.icon = MessageIcon::Information;
  // The Windows 8 wording is used whenever one point a day may be kept; otherwise the text follows
  // System Restore support.
  if (windows8On)
    request.text =
        u"An attempt will be made to create a System Restore point prior to install, but note that it may not be "
        u"created if one was previously created within the last 24 hours. This is 'by design' functionality of "
        u"Windows 8 and greater OS's.";
  else if (supported)
    request.text = u"An attempt will be made to create a System Restore point prior to install.";
  else
    request.text = u"Your version of Windows does not support System Restore.";
  ctx.platform.dialogs.ShowMessage(request);
  // The request follows support alone, and without support restore points are also marked off.
  s.RestorePointRequested = supported;
  if (!supported) s.RestorePointsOff = true;
}

void ShowLogAtEnd(RunContext& ctx) {
  auto& s = ctx.session;
  const bool patch = ctx.settings.DeclaredType == InstallType::Patch;
  MessageRequest request;
  request.title = u"Information";
  request.icon = MessageIcon::Information;
  request.text =
      u"The installation log file will be preserved and will be opened when the installer closes. Upon a seemingly "
      u"successful install, it will be located in the folder you choose to install to as filename "
      u"KVOLastInstallLog" +
      std::u16string(patch ? u"-Patch" : u"") +
      u".txt. If install fails, you will find the log in either the temp folder, the folder where Setup.exe is "
      u"located, or the program folder, named as Install Log-" +
      ctx.settings.NAME + u".txt.";
  ctx.platform.dialogs.ShowMessage(request);
  // The log is kept and shown at exit whatever the message returns.
  s.KeepLog = true;
  s.ShowLogAtExit = true;
}

// A now below start is taken as past midnight: start 86390 and now 10 give 10 + 86400 - 86390 =
// 20.
double SecondsSince(double start, double now) { return now >= start ? now - start : now + 86400 - start; }

// The destructor restores the saved hook. The new hook captures dialogs by reference, so
// ctx.platform must outlive this object.
PumpWhileShown::PumpWhileShown(RunContext& ctx) : hooks_(ctx.hooks), saved_(ctx.hooks.processPendingMessages) {
  Dialogs& dialogs = ctx.platform.dialogs;
  hooks_.processPendingMessages = [&dialogs] { dialogs.ProcessPendingMessages(); };
}

PumpWhileShown::~PumpWhileShown() { hooks_.processPendingMessages = std::move(saved_); }

}  // namespace kvo
