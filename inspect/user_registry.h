// The registry as an install that acts for a standard user must see it: the
// current user's hive is that user's, reached under his identity.
#pragma once

#include "platform/registry.h"

namespace kvo {

struct RunContext;

// Passes every call on; a call on HKEY_CURRENT_USER runs inside an
// impersonation bracket when the install acts for the logged-on user.
class UserRegistry : public Registry {
 public:
  UserRegistry(RunContext& ctx, Registry& inner) : ctx_(ctx), inner_(inner) {}

  bool KeyExists(RegistryRoot root, std::u16string_view key, RegistryView view) const override;
  bool HasSubkeys(RegistryRoot root, std::u16string_view key, RegistryView view) const override;
  std::vector<std::u16string> SubkeyNames(RegistryRoot root, std::u16string_view key,
                                          RegistryView view) const override;
  bool CreateKey(RegistryRoot root, std::u16string_view key, RegistryView view) override;
  bool SetString(RegistryRoot root, std::u16string_view key, std::u16string_view name, std::u16string_view value,
                 RegistryView view) override;
  bool SetDword(RegistryRoot root, std::u16string_view key, std::u16string_view name, uint32_t value,
                RegistryView view) override;
  std::optional<std::u16string> GetString(RegistryRoot root, std::u16string_view key, std::u16string_view name,
                                          RegistryView view) const override;
  int32_t ReadValue(RegistryRoot root, std::u16string_view key, std::u16string_view name, RegistryView view,
                    Value& value) const override;
  int32_t ReadValues(RegistryRoot root, std::u16string_view key, RegistryView view,
                     std::vector<NamedValue>& values) const override;
  int32_t CreateKeyPath(RegistryRoot root, std::u16string_view key, RegistryView view) override;
  int32_t DeleteKey(RegistryRoot root, std::u16string_view key, RegistryView view) override;
  int32_t DeleteValue(RegistryRoot root, std::u16string_view key, std::u16string_view name,
                      RegistryView view) override;
  int32_t WriteValue(RegistryRoot root, std::u16string_view key, std::u16string_view name, const Value& value,
                     RegistryView view) override;
  int32_t WriteRawValue(RegistryRoot root, std::u16string_view key, std::u16string_view name, uint32_t type,
                        const std::vector<uint8_t>& bytes, RegistryView view) override;

 private:
  template <typename Call>
  auto As(RegistryRoot root, Call call) const;

  RunContext& ctx_;
  Registry& inner_;
};

}  // namespace kvo
