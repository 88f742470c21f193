// Sleeping, the time of day and named mutexes: what the engine's waits need.
#pragma once

#include <cstdint>
#include <string_view>

namespace kvo {

// Opaque; 0 is never a valid hold.
using MutexHold = uint64_t;

class Waits {
 public:
  virtual ~Waits() = default;

  virtual void Sleep(uint32_t milliseconds) = 0;
  // Local time since midnight, in seconds with their fractions.
  virtual double SecondsSinceMidnight() const = 0;
  // The named mutex can be opened for modifying its state (it is closed
  // again at once).
  virtual bool MutexExists(std::u16string_view name) = 0;
  // Creates the named mutex, or opens it when it exists, and keeps it open
  // until DropMutex, so that others find it. A program started with
  // Process::StartInheriting keeps it open past this process's end. 0 when
  // the system refuses.
  virtual MutexHold HoldMutex(std::u16string_view name) = 0;
  virtual void DropMutex(MutexHold hold) = 0;
};

}  // namespace kvo
