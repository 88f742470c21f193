// InstallMSG: the "Installing" notice that passive runs and patches show
// while they work, without waiting for anyone.
#pragma once

#include <functional>

#include "platform/dialogs.h"

namespace kvo {

struct RunContext;

// What the notice shows: "Installing %1." as its caption, that text and
// "Please wait..." in bold, and "DEDEVAD.GIF" of the temporary folder unless
// the animation is off (which sets NoInstallAnimation).
InstallingWindow InstallMsgView(RunContext& ctx);

// Shows the notice for its lifetime; the windows run whenever the run lets
// its windows run, so that the notice paints and animates.
class InstallingNotice {
 public:
  explicit InstallingNotice(RunContext& ctx);
  ~InstallingNotice();
  InstallingNotice(const InstallingNotice&) = delete;
  InstallingNotice& operator=(const InstallingNotice&) = delete;

 private:
  RunContext& ctx_;
  std::function<void()> pump_;
};

}  // namespace kvo
