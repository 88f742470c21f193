// What lower layers need from parts that are built on top of them. A hook
// that is not set does nothing.
#pragma once

#include <functional>
#include <string_view>

namespace kvo {

struct RunHooks {
  // The wizard's message pump: lets the windows repaint and its Cancel button
  // act during long steps.
  std::function<void()> processPendingMessages;
  // A step line of the installation log (the log adds the date and time).
  std::function<void(std::u16string_view)> writeStepLine;
  // One step of the wizard's progress display; left unset while progress
  // steps are off.
  std::function<void()> progressStep;
};

// Lets the windows run, when there are any; a Cancel click is seen then.
inline void ProcessPendingMessages(const RunHooks& hooks) {
  if (hooks.processPendingMessages) hooks.processPendingMessages();
}

// One step of the progress display, then the windows run.
inline void ProgressStep(const RunHooks& hooks) {
  if (hooks.progressStep) hooks.progressStep();
  ProcessPendingMessages(hooks);
}

}  // namespace kvo
