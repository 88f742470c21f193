/*
 * Counts each request the engine makes of the fake system and answers from the switches a test
 * sets: `redirectionWorks`, `shutdownPrivilegeHeld` and `restorePointsWork`.
 */
#include "platform/fake/fake_system_info.h"

#include "platform/text.h"

namespace kvo::fake {

std::optional<std::u16string> FakeSystemInfo::EnvironmentVariable(std::u16string_view name) const {
  // The name is upper-cased before the lookup, so case is ignored; keys in `environment` must be
  // upper-cased to match.
  const auto it = environment.find(ToUpper(name));
  if (it == environment.end()) return std::nullopt;
  return it->second;
}

bool FakeSystemInfo::DisableRedirection() {
  // Counted even when redirection refuses, so a test sees attempts as well as changes.
  ++redirectionChanges;
  if (!redirectionWorks) return false;
  redirectionOff = true;
  return true;
}

bool FakeSystemInfo::RevertRedirection() {
  ++redirectionChanges;
  if (!redirectionWorks) return false;
  redirectionOff = false;
  return true;
}

bool FakeSystemInfo::EnableShutdownPrivilege() {
  ++privilegeRequests;
  return shutdownPrivilegeHeld;
}

bool FakeSystemInfo::RequestRestart() {
  ++restartRequests;
  return true;
}

std::optional<int64_t> FakeSystemInfo::BeginRestorePoint(std::u16string_view description) {
  if (!restorePointsWork) return std::nullopt;
  restorePoints.push_back({std::u16string(description)});
  // A point's sequence is its index, so End and RemoveRestorePoint reject negative sequences and
  // those past the list.
  return static_cast<int64_t>(restorePoints.size() - 1);
}

bool FakeSystemInfo::EndRestorePoint(int64_t sequence) {
  if (!restorePointsWork || sequence < 0 || static_cast<size_t>(sequence) >= restorePoints.size()) return false;
  restorePoints[static_cast<size_t>(sequence)].ended = true;
  return true;
}

bool FakeSystemInfo::RemoveRestorePoint(int64_t sequence) {
  if (!restorePointsWork || sequence < 0 || static_cast<size_t>(sequence) >= restorePoints.size()) return false;
  restorePoints[static_cast<size_t>(sequence)].removed = true;
  return true;
}

}  // namespace kvo::fake
