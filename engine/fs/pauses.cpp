/*
 * Waits while keeping the run's windows answering, by calling ProcessPendingMessages between
 * sleeps; all timing and mutex lookups go through layer.waits.
 */
#include "engine/fs/pauses.h"

#include <algorithm>

#include "engine/fs/fs_support.h"

namespace kvo {

namespace {

constexpr double kSecondsPerDay = 86400;
constexpr uint32_t kPassMilliseconds = 250;
constexpr uint32_t kMutexStepMilliseconds = 1000;
constexpr uint32_t kWaitSliceMilliseconds = 50;

}  // namespace

void Pause(FileLayer& layer, double seconds, bool spin, const bool& stop) {
  auto& waits = layer.waits;
  ProcessPendingMessages(layer.hooks);
  // Only a wait of more than a second sleeps a quarter second per pass; a shorter wait, or spin
  // mode, loops without sleeping.
  const bool sleeps = !spin && seconds > 1;
  const double start = waits.SecondsSinceMidnight();
  for (;;) {
    double now = waits.SecondsSinceMidnight();
    // A clock that passed midnight reads lower than the start, so a day is added: a start of
    // 86399.5 and a reading of 0.5 give 1 second.
    if (now < start) now += kSecondsPerDay;
    if (now - start >= seconds) return;
    ProcessPendingMessages(layer.hooks);
    if (stop) return;
    if (sleeps) waits.Sleep(kPassMilliseconds);
  }
}

void WaitWithWindows(FileLayer& layer, uint32_t milliseconds) {
  // Slices of 50 ms, the last one shortened: 120 ms sleeps 50, 50 and 20.
  for (uint32_t waited = 0; waited < milliseconds; waited += kWaitSliceMilliseconds) {
    layer.waits.Sleep(std::min(kWaitSliceMilliseconds, milliseconds - waited));
    ProcessPendingMessages(layer.hooks);
  }
}

bool MutexExists(FileLayer& layer, std::u16string_view name) { return layer.waits.MutexExists(name); }

int WaitWhileMutexExists(FileLayer& layer, std::u16string_view name, int maxSeconds) {
  auto& waits = layer.waits;
  waits.Sleep(kMutexStepMilliseconds);
  bool exists = true;
  // A maxSeconds of 0 or less sets no limit; the counted steps come after the first sleep, so up
  // to maxSeconds + 1 seconds of sleeping pass.
  for (int count = 0; exists && !(maxSeconds > 0 && count >= maxSeconds);) {
    ProcessPendingMessages(layer.hooks);
    waits.Sleep(kMutexStepMilliseconds);
    ++count;
    exists = waits.MutexExists(name);
  }
  return exists ? 1 : 0;
}

}  // namespace kvo
