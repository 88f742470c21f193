// The system's process snapshot and a process's creation time, shared by the
// launcher and the process control.
#pragma once

#include <windows.h>
// After windows.h:
#include <tlhelp32.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/win32/handles.h"

namespace kvo::win32 {

struct SnapshotProcess {
  DWORD id;
  DWORD parent;
  std::wstring name;
};

// Every process of the snapshot but the idle one; nullopt when no snapshot
// can be taken.
inline std::optional<std::vector<SnapshotProcess>> ListProcesses() {
  OwnedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.get()) return std::nullopt;
  std::vector<SnapshotProcess> list;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry))
    if (entry.th32ProcessID != 0) list.push_back({entry.th32ProcessID, entry.th32ParentProcessID, entry.szExeFile});
  return list;
}

// In 100 ns units since 1601, as GetProcessTimes gives it.
inline std::optional<ULONGLONG> CreationTime(HANDLE process) {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return std::nullopt;
  return (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

}  // namespace kvo::win32
