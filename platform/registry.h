// The registry, always addressed with an explicit view: the engine is a 32-bit
// program and must say which half of a 64-bit registry it means.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
  // The names of the key's direct subkeys; empty when it cannot be opened.
  virtual std::vector<std::u16string> SubkeyNames(RegistryRoot root, std::u16string_view key,
                                                  RegistryView view) const = 0;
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
    std::vector<uint8_t> bytes = {};  // as stored, whatever the type; filled by reads
  };
  static constexpr uint32_t kString = 1;
  static constexpr uint32_t kExpandString = 2;
  static constexpr uint32_t kBinary = 3;
  static constexpr uint32_t kDword = 4;
  static constexpr uint32_t kMultiString = 7;
  static constexpr uint32_t kQword = 11;

  struct NamedValue {
    std::u16string name;  // empty: the key's default value
    Value value;
  };

  virtual int32_t ReadValue(RegistryRoot root, std::u16string_view key, std::u16string_view name, RegistryView view,
                            Value& value) const = 0;
  // Every value of the key, in the system's order, each as ReadValue gives it.
  virtual int32_t ReadValues(RegistryRoot root, std::u16string_view key, RegistryView view,
                             std::vector<NamedValue>& values) const = 0;
  // Creates the key with its missing levels.
  virtual int32_t CreateKeyPath(RegistryRoot root, std::u16string_view key, RegistryView view) = 0;
  // A key that has subkeys is not deleted.
  virtual int32_t DeleteKey(RegistryRoot root, std::u16string_view key, RegistryView view) = 0;
  virtual int32_t DeleteValue(RegistryRoot root, std::u16string_view key, std::u16string_view name,
                              RegistryView view) = 0;
  // Only REG_SZ, REG_EXPAND_SZ (from the text) and REG_DWORD (from the
  // number) are written.
  virtual int32_t WriteValue(RegistryRoot root, std::u16string_view key, std::u16string_view name, const Value& value,
                             RegistryView view) = 0;
  // Any type, the bytes exactly as given: what puts back a value as it was.
  virtual int32_t WriteRawValue(RegistryRoot root, std::u16string_view key, std::u16string_view name, uint32_t type,
                                const std::vector<uint8_t>& bytes, RegistryView view) = 0;

  // The stored layout, shared by the back ends: text as UTF-16LE with its
  // terminating NUL, a DWORD as 4 little-endian bytes.
  static std::vector<uint8_t> StoredBytes(const Value& value);
  // A value as read: the text and number taken from its bytes.
  static Value FromStoredBytes(uint32_t type, std::vector<uint8_t> bytes);
};

inline std::vector<uint8_t> Registry::StoredBytes(const Value& value) {
  std::vector<uint8_t> bytes;
  if (value.type == kDword) {
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(value.number >> shift));
  } else if (value.type == kString || value.type == kExpandString) {
    for (const char16_t c : value.text) {
      bytes.push_back(static_cast<uint8_t>(c));
      bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    bytes.insert(bytes.end(), {0, 0});
  } else {
    bytes = value.bytes;
  }
  return bytes;
}

inline Registry::Value Registry::FromStoredBytes(uint32_t type, std::vector<uint8_t> bytes) {
  Value value{type, {}, 0, {}};
  if (type == kString || type == kExpandString) {
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
      const auto c = static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
      if (c == 0) break;
      value.text += c;
    }
  } else if (type == kDword && bytes.size() >= 4) {
    value.number = static_cast<uint32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16) | static_cast<uint32_t>(bytes[3]) << 24;
  }
  value.bytes = std::move(bytes);
  return value;
}

}  // namespace kvo
