// The registry statement language of the REGISTRY and UNINSTALLREGISTRY
// sections, the uninstall definition file and the uninstaller: one grammar
// that parses and formats.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace kvo {

enum class StatementKind { DeleteValue, DeleteKey, CreateKey, SetValue };
enum class ViewPrefix { None, Bits64, Bits32 };

struct RegistryStatement {
  StatementKind kind = StatementKind::SetValue;
  ViewPrefix view = ViewPrefix::None;
  bool keep = false;               // "[KEEP]" was written
  std::u16string key;              // as written after the prefixes, hive name included
  std::u16string valueName;        // empty: the key's default value
  std::u16string data;
  std::u16string type = u"STRING";  // upper case
  std::optional<std::u16string> condition;
  std::u16string sourceFile;
  int lineNumber = 1;
  std::u16string line;  // the whole trimmed definition line, for the log

  bool operator==(const RegistryStatement&) const = default;
};

struct ParsedRegistryLine {
  std::vector<RegistryStatement> statements;  // one of each kind found
  bool setValueIncomplete = false;            // a SETKEYVALUE: without <VALUE> or <TO>
};

ParsedRegistryLine ParseRegistryLine(std::u16string_view line);

// The statement in the language, as the uninstall data holds it.
std::u16string FormatRegistryStatement(const RegistryStatement& statement);

// STRING data that holds two "%" is written as REG_EXPAND_SZ.
bool WrittenAsExpandString(std::u16string_view text);

// A value's type and data as a statement carries them. The setup definition
// knows STRING and DWORD; the statements that put a value back as it was
// (written to the uninstall data, read only by our own uninstaller) also
// use:
//   EXPANDSTRING  REG_EXPAND_SZ, the text
//   QWORD         REG_QWORD, decimal
//   BINARY        REG_BINARY, the bytes in hexadecimal ("0A1B")
//   MULTISTRING   REG_MULTI_SZ, its stored bytes in hexadecimal
//   HEX(n)        registry type n, its stored bytes in hexadecimal: every
//                 other type, and any value the forms above would not give
//                 back exactly (a text with edge spaces, a tag or a line
//                 break, a REG_SZ with two "%", a DWORD of other than 4 bytes)
struct TypedData {
  std::u16string type;
  std::u16string data;
  bool operator==(const TypedData&) const = default;
};

TypedData RestoreTypedData(const Registry::Value& value);

// The value that a restore type and its data stand for, as type and stored
// bytes; nullopt for a type that is none of the restore types, or data it
// does not read.
std::optional<Registry::Value> RestoredValue(std::u16string_view type, std::u16string_view data);

struct HiveKey {
  RegistryRoot root = RegistryRoot::LocalMachine;
  std::u16string hiveName;  // "HKEY_LOCAL_MACHINE" when none was written
  std::u16string path;      // below the hive
};

// Only the four long hive names are known; without one the key is under
// HKEY_LOCAL_MACHINE.
HiveKey SplitHive(std::u16string_view key);

}  // namespace kvo
