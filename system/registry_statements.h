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

struct HiveKey {
  RegistryRoot root = RegistryRoot::LocalMachine;
  std::u16string hiveName;  // "HKEY_LOCAL_MACHINE" when none was written
  std::u16string path;      // below the hive
};

// Only the four long hive names are known; without one the key is under
// HKEY_LOCAL_MACHINE.
HiveKey SplitHive(std::u16string_view key);

}  // namespace kvo
