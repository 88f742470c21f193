#include <windows.h>

#include "platform/win32/win32_platform.h"

namespace kvo::win32 {

namespace {

SYSTEMTIME SystemTimeOf(const LocalTime& time) {
  SYSTEMTIME st{};
  st.wYear = time.year;
  st.wMonth = time.month;
  st.wDay = time.day;
  st.wHour = time.hour;
  st.wMinute = time.minute;
  st.wSecond = time.second;
  return st;
}

}  // namespace

LocalTime Win32Clock::Now() const {
  SYSTEMTIME st{};
  GetLocalTime(&st);
  return {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
}

std::u16string Win32Clock::ShortDate(const LocalTime& time) const {
  const SYSTEMTIME st = SystemTimeOf(time);
  std::wstring buffer(128, L'\0');
  const int n = GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, buffer.data(),
                               static_cast<int>(buffer.size()));
  return n > 0 ? FromWide(buffer.c_str()) : std::u16string();
}

std::u16string Win32Clock::TimeOfDay(const LocalTime& time) const {
  const SYSTEMTIME st = SystemTimeOf(time);
  std::wstring buffer(128, L'\0');
  const int n = GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &st, nullptr, buffer.data(), static_cast<int>(buffer.size()));
  return n > 0 ? FromWide(buffer.c_str()) : std::u16string();
}

}  // namespace kvo::win32
