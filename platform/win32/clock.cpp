/*
 * Gives the local time and formats dates and times in the user's locale. Each formatter remembers
 * the last time it was given and the text it made, so asking again for the same second skips the
 * system call. These caches change inside const methods.
 */
#include <windows.h>

#include "platform/win32/win32_platform.h"

namespace kvo::win32 {

namespace {

SYSTEMTIME ToSystemTime(const LocalTime& t) {
  // The fields that are not set here stay 0.
  SYSTEMTIME s{};
  s.wYear = static_cast<WORD>(t.year);
  s.wMonth = static_cast<WORD>(t.month);
  s.wDay = static_cast<WORD>(t.day);
  s.wHour = static_cast<WORD>(t.hour);
  s.wMinute = static_cast<WORD>(t.minute);
  s.wSecond = static_cast<WORD>(t.second);
  return s;
}

}  // namespace

LocalTime Win32Clock::Now() const {
  SYSTEMTIME s;
  GetLocalTime(&s);
  return {s.wYear, s.wMonth, s.wDay, s.wHour, s.wMinute, s.wSecond};
}

std::u16string Win32Clock::ShortDate(const LocalTime& time) const {
  if (date_.time == time) return date_.text;
  const SYSTEMTIME s = ToSystemTime(time);
  wchar_t buffer[128];
  const int n = GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &s, nullptr, buffer, 128);
  // n counts the terminating null, so n - 1 characters are kept; 0 means failure and caches an
  // empty text for that time.
  date_ = {time, n > 0 ? FromWide(std::wstring_view(buffer, static_cast<size_t>(n - 1))) : std::u16string()};
  return date_.text;
}

std::u16string Win32Clock::LongTime(const LocalTime& time) const {
  if (time_.time == time) return time_.text;
  const SYSTEMTIME s = ToSystemTime(time);
  wchar_t buffer[128];
  const int n = GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &s, nullptr, buffer, 128);
  time_ = {time, n > 0 ? FromWide(std::wstring_view(buffer, static_cast<size_t>(n - 1))) : std::u16string()};
  return time_.text;
}

}  // namespace kvo::win32
