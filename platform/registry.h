// The registry, always addressed with an explicit view: the engine is a 32-bit
// program and must say which half of a 64-bit registry it means.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kvo {

enum class RegistryRoot { ClassesRoot, CurrentUser, LocalMachine, Users };

// Default is what a 32-bit program sees unasked: the 32-bit view.
enum class RegistryView { Default, Bits32, Bits64 };

class Registry {
 public:
  virtual ~Registry() = default;

  // True when the key can be opened for reading.
  virtual bool KeyExists(RegistryRoot root, std::u16string_view key, RegistryView view) const = 0;
  // True when the key opens and has at least one subkey.
  virtual bool HasSubkeys(RegistryRoot root, std::u16string_view key, RegistryView view) const = 0;
  // Creates the key with its missing parents; true when it exists afterwards.
  virtual bool CreateKey(RegistryRoot root, std::u16string_view key, RegistryView view) = 0;
  // Writes into an existing key; false when the key is missing or refuses.
  virtual bool SetString(RegistryRoot root, std::u16string_view key, std::u16string_view name,
                         std::u16string_view value, RegistryView view) = 0;
  virtual bool SetDword(RegistryRoot root, std::u16string_view key, std::u16string_view name,
                        uint32_t value, RegistryView view) = 0;
  // A REG_SZ or REG_EXPAND_SZ value, unexpanded; nullopt when absent.
  virtual std::optional<std::u16string> GetString(RegistryRoot root, std::u16string_view key,
                                                  std::u16string_view name, RegistryView view) const = 0;

  // The forms that answer the system's error code (0 on success), for the
  // changes an install makes and logs.
  struct Value {
    uint32_t type = kString;  // REG_SZ, REG_EXPAND_SZ, REG_DWORD or another
    std::u16string text;      // REG_SZ and REG_EXPAND_SZ, up to the first NUL
    uint32_t number = 0;      // REG_DWORD
  };
  static constexpr uint32_t kString = 1;
  static constexpr uint32_t kExpandString = 2;
  static constexpr uint32_t kDword = 4;

  virtual int32_t ReadValue(RegistryRoot root, std::u16string_view key, std::u16string_view name, RegistryView view,
                            Value& value) const = 0;
  // Creates the key with its missing levels.
  virtual int32_t CreateKeyPath(RegistryRoot root, std::u16string_view key, RegistryView view) = 0;
  // A key that has subkeys is not deleted.
  virtual int32_t DeleteKey(RegistryRoot root, std::u16string_view key, RegistryView view) = 0;
  virtual int32_t DeleteValue(RegistryRoot root, std::u16string_view key, std::u16string_view name,
                              RegistryView view) = 0;
  // Only REG_SZ, REG_EXPAND_SZ and REG_DWORD are written.
  virtual int32_t WriteValue(RegistryRoot root, std::u16string_view key, std::u16string_view name, const Value& value,
                             RegistryView view) = 0;
};

}  // namespace kvo
