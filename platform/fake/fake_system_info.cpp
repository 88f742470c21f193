#include "platform/fake/fake_system_info.h"

#include "platform/text.h"

namespace kvo::fake {

std::optional<std::u16string> FakeSystemInfo::EnvironmentVariable(std::u16string_view name) const {
  const auto it = environment.find(ToUpper(name));
  if (it == environment.end()) return std::nullopt;
  return it->second;
}

bool FakeSystemInfo::DisableRedirection() {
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

}  // namespace kvo::fake
