#include "engine/fs/pauses.h"

#include "engine/fs/fs_support.h"
#include "startup/run_context.h"

namespace kvo {

namespace {

constexpr double kSecondsPerDay = 86400;
constexpr uint32_t kPassMilliseconds = 250;
constexpr uint32_t kMutexStepMilliseconds = 1000;

}  // namespace

void Pause(RunContext& ctx, double seconds, bool spin, const bool& stop) {
  auto& waits = ctx.platform.waits;
  ProcessPendingMessages(ctx.hooks);
  const bool sleeps = !spin && seconds > 1;
  const double start = waits.SecondsSinceMidnight();
  for (;;) {
    double now = waits.SecondsSinceMidnight();
    if (now < start) now += kSecondsPerDay;
    if (now - start >= seconds) return;
    ProcessPendingMessages(ctx.hooks);
    if (stop) return;
    if (sleeps) waits.Sleep(kPassMilliseconds);
  }
}

bool MutexExists(RunContext& ctx, std::u16string_view name) { return ctx.platform.waits.MutexExists(name); }

int WaitWhileMutexExists(RunContext& ctx, std::u16string_view name, int maxSeconds) {
  auto& waits = ctx.platform.waits;
  waits.Sleep(kMutexStepMilliseconds);
  bool exists = true;
  for (int count = 0; exists && !(maxSeconds > 0 && count >= maxSeconds);) {
    ProcessPendingMessages(ctx.hooks);
    waits.Sleep(kMutexStepMilliseconds);
    ++count;
    exists = waits.MutexExists(name);
  }
  return exists ? 1 : 0;
}

}  // namespace kvo
