// What the wizard and the patch window share: the two hidden keys, the
// time a window has shown, and the message pump while it shows.
#pragma once

#include <functional>

namespace kvo {

struct RunContext;
struct RunHooks;

// Alt+F11: a restore point before the install, where the system has them.
void RequestRestorePoint(RunContext& ctx);

// Alt+F12: the log is kept and opened when the run ends.
void ShowLogAtEnd(RunContext& ctx);

// Seconds from `start` to `now`, both since midnight, across midnight too.
double SecondsSince(double start, double now);

// The form's window answers while the engine works: the sequence's safe
// points and the waits let its messages run.
class PumpWhileShown {
 public:
  explicit PumpWhileShown(RunContext& ctx);
  ~PumpWhileShown();
  PumpWhileShown(const PumpWhileShown&) = delete;
  PumpWhileShown& operator=(const PumpWhileShown&) = delete;

 private:
  RunHooks& hooks_;
  std::function<void()> saved_;
};

}  // namespace kvo
