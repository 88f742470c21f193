// Sleeping, the time of day and named mutexes: what the engine's waits need.
#pragma once

#include <cstdint>
#include <string_view>

namespace kvo {

class Waits {
 public:
  virtual ~Waits() = default;

  virtual void Sleep(uint32_t milliseconds) = 0;
  // Local time since midnight, in seconds with their fractions.
  virtual double SecondsSinceMidnight() const = 0;
  // The named mutex can be opened for modifying its state (it is closed
  // again at once).
  virtual bool MutexExists(std::u16string_view name) = 0;
};

}  // namespace kvo
