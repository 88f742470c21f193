// The local date and time, and their text in the user's regional format.
#pragma once

#include <string>

namespace kvo {

struct LocalTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;

  bool operator==(const LocalTime&) const = default;
};

class Clock {
 public:
  virtual ~Clock() = default;

  virtual LocalTime Now() const = 0;
  // The user's short date and long time formats.
  virtual std::u16string ShortDate(const LocalTime& time) const = 0;
  virtual std::u16string LongTime(const LocalTime& time) const = 0;
};

}  // namespace kvo
