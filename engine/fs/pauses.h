// Short waits that keep the user interface alive, and the wait for another
// program's named mutex.
#pragma once

#include <cstdint>
#include <string_view>

namespace kvo {

struct FileLayer;

// Waits `seconds` (across midnight too), processing pending window messages
// all along and returning at once when `stop` becomes true. Unless `spin` is
// set each pass sleeps a quarter second; a wait of at most a second spins.
void Pause(FileLayer& layer, double seconds, bool spin, const bool& stop);

// Sleeps `milliseconds` in short slices while the run's windows keep
// answering.
void WaitWithWindows(FileLayer& layer, uint32_t milliseconds);

// The named mutex exists and can be opened for modifying its state.
bool MutexExists(FileLayer& layer, std::u16string_view name);

// Waits in steps of a second (the first one always) until the mutex is gone
// or `maxSeconds` steps have passed (0: no limit). 1 when the mutex still
// existed at the last look, else 0.
int WaitWhileMutexExists(FileLayer& layer, std::u16string_view name, int maxSeconds);

}  // namespace kvo
