// The local date and time and the forms in which the user's settings write
// them.
#pragma once

#include <cstdint>
#include <string>

namespace kvo {

struct LocalTime {
  uint16_t year = 0;
  uint16_t month = 0;
  uint16_t day = 0;
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;

  virtual LocalTime Now() const = 0;
  // In the user's short date format and time format.
  virtual std::u16string ShortDate(const LocalTime& time) const = 0;
  virtual std::u16string TimeOfDay(const LocalTime& time) const = 0;
};

}  // namespace kvo
