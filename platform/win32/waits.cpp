/*
 * Backs the Waits interface with direct system calls: a sleep, the local time of day in seconds,
 * and named mutexes whose handles travel as MutexHold numbers from HoldMutex to DropMutex.
 */
#include <windows.h>

#include "platform/win32/win32_platform.h"

namespace kvo::win32 {

void Win32Waits::Sleep(uint32_t milliseconds) { ::Sleep(milliseconds); }

double Win32Waits::SecondsSinceMidnight() const {
  SYSTEMTIME now;
  GetLocalTime(&now);
  // For example, 13:05:30.250 gives 46800 + 300 + 30 + 0.25 = 47130.25.
  return now.wHour * 3600.0 + now.wMinute * 60.0 + now.wSecond + now.wMilliseconds / 1000.0;
}

bool Win32Waits::MutexExists(std::u16string_view name) {
  const HANDLE mutex = OpenMutexW(MUTEX_MODIFY_STATE, FALSE, Wide(name).c_str());
  if (!mutex) return false;
  CloseHandle(mutex);
  return true;
}

MutexHold Win32Waits::HoldMutex(std::u16string_view name) {
  // Inheritable, so that a successor started with inheritance keeps it.
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  const HANDLE mutex = CreateMutexW(&inherit, FALSE, Wide(name).c_str());
  // A failed creation yields 0, which DropMutex skips.
  return static_cast<MutexHold>(reinterpret_cast<uintptr_t>(mutex));
}

void Win32Waits::DropMutex(MutexHold hold) {
  if (hold != 0) CloseHandle(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(hold)));
}

}  // namespace kvo::win32
