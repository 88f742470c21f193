/*
 * Forwards every Registry call unchanged to the wrapped registry. A call on the current user's
 * root runs inside an ImpersonationScope, so it reads or writes the hive of the user the install
 * acts for. Calls on other roots run under the engine's own identity. Whether impersonation really
 * starts is left to ImpersonationScope and the session's flags.
 */
#include "inspect/user_registry.h"

#include <optional>

#include "inspect/user_rights.h"
#include "startup/run_context.h"

namespace kvo {

// The scope is built before the call and destroyed after the result is produced, so the whole call
// runs under the user's identity. It lives in an optional, so other roots build no scope. If the
// call throws, the scope gives the identity back quietly. A scope made while impersonation already
// runs starts and ends nothing.
template <typename Call>
auto UserRegistry::As(RegistryRoot root, Call call) const {
  std::optional<ImpersonationScope> scope;
  if (root == RegistryRoot::CurrentUser) scope.emplace(ctx_);
  return call(inner_);
}

// Every override has this shape: the root goes to As to choose the identity, and then on to the
// wrapped registry.
bool UserRegistry::KeyExists(RegistryRoot root, std::u16string_view key, RegistryView view) const {
  return As(root, [&](Registry& r) { return r.KeyExists(root, key, view); });
}

bool UserRegistry::HasSubkeys(RegistryRoot root, std::u16string_view key, RegistryView view) const {
  return As(root, [&](Registry& r) { return r.HasSubkeys(root, key, view); });
}

std::vector<std::u16string> UserRegistry::SubkeyNames(RegistryRoot root, std::u16string_view key,
                                                     RegistryView view) const {
  return As(root, [&](Registry& r) { return r.SubkeyNames(root, key, view); });
}

bool UserRegistry::CreateKey(RegistryRoot root, std::u16string_view key, RegistryView view) {
  return As(root, [&](Registry& r) { return r.CreateKey(root, key, view); });
}

bool UserRegistry::SetString(RegistryRoot root, std::u16string_view key, std::u16string_view name,
                             std::u16string_view value, RegistryView view) {
  return As(root, [&](Registry& r) { return r.SetString(root, key, name, value, view); });
}

bool UserRegistry::SetDword(RegistryRoot root, std::u16string_view key, std::u16string_view name, uint32_t value,
                            RegistryView view) {
  return As(root, [&](Registry& r) { return r.SetDword(root, key, name, value, view); });
}

std::optional<std::u16string> UserRegistry::GetString(RegistryRoot root, std::u16string_view key,
                                                      std::u16string_view name, RegistryView view) const {
  return As(root, [&](Registry& r) { return r.GetString(root, key, name, view); });
}

int32_t UserRegistry::ReadValue(RegistryRoot root, std::u16string_view key, std::u16string_view name,
                                RegistryView view, Value& value) const {
  return As(root, [&](Registry& r) { return r.ReadValue(root, key, name, view, value); });
}

int32_t UserRegistry::ReadValues(RegistryRoot root, std::u16string_view key, RegistryView view,
                                 std::vector<NamedValue>& values) const {
  return As(root, [&](Registry& r) { return r.ReadValues(root, key, view, values); });
}

int32_t UserRegistry::CreateKeyPath(RegistryRoot root, std::u16string_view key, RegistryView view) {
  return As(root, [&](Registry& r) { return r.CreateKeyPath(root, key, view); });
}

int32_t UserRegistry::DeleteKey(RegistryRoot root, std::u16string_view key, RegistryView view) {
  return As(root, [&](Registry& r) { return r.DeleteKey(root, key, view); });
}

int32_t UserRegistry::DeleteValue(RegistryRoot root, std::u16string_view key, std::u16string_view name,
                                  RegistryView view) {
  return As(root, [&](Registry& r) { return r.DeleteValue(root, key, name, view); });
}

int32_t UserRegistry::WriteValue(RegistryRoot root, std::u16string_view key, std::u16string_view name,
                                 const Value& value, RegistryView view) {
  return As(root, [&](Registry& r) { return r.WriteValue(root, key, name, value, view); });
}

int32_t UserRegistry::WriteRawValue(RegistryRoot root, std::u16string_view key, std::u16string_view name,
                                    uint32_t type, const std::vector<uint8_t>& bytes, RegistryView view) {
  return As(root, [&](Registry& r) { return r.WriteRawValue(root, key, name, type, bytes, view); });
}

}  // namespace kvo
