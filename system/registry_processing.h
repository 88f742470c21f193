// Carrying out the registry statements of the definition: each change logged,
// each success leaving the statement that undoes it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"
#include "system/registry_statements.h"

namespace kvo {

// The REGISTRY section, one list per step, in definition order.
struct RegistrySection {
  std::vector<RegistryStatement> deleteValues;
  std::vector<RegistryStatement> deleteKeys;
  std::vector<RegistryStatement> createKeys;
  std::vector<RegistryStatement> setValues;
  int incompleteSetValues = 0;  // SETKEYVALUE: lines dropped for a missing <VALUE> or <TO>
  bool classesRootUsed = false;
};

inline constexpr int kMaxKeptStatements = 50;

// Reads the REGISTRY lines; "[KEEP]" counts only on the first 50 CREATEKEY:
// and SETKEYVALUE: statements together.
RegistrySection ReadRegistrySection(const std::vector<std::u16string_view>& lines);

// The UNINSTALLREGISTRY lines as statements for the uninstaller, in the
// keyword order of each line.
std::vector<std::u16string> ReadUninstallRegistrySection(const std::vector<std::u16string_view>& lines);

struct RegistryRun {
  Registry& registry;
  bool is64BitOs = false;
  bool processAs64Bit = false;  // the run's default view
  std::optional<std::u16string> upgradeFolder;
  std::function<void(std::u16string_view)> writeStep;
  // Line `number` (from 1) of a text file, trimmed; nullopt when unreadable.
  std::function<std::optional<std::u16string>(std::u16string_view path, int number)> readSourceLine;
  std::vector<std::u16string>& uninstallRegistryList;
  // Statements read from the uninstall data: SETKEYVALUE: also takes the
  // restore types (EXPANDSTRING, QWORD, BINARY, MULTISTRING, HEX(n)). The
  // setup definition's own statements know only STRING and DWORD.
  bool acceptRestoreTypes = false;
};

// The view a statement works in: its "[64BIT]" (on a 64-bit system) or
// "[32BIT]" prefix, else the run's default.
RegistryView StatementView(const RegistryRun& run, const RegistryStatement& statement);

// The four steps in their order, framed by their BEGIN and END lines.
void ProcessRegistry(RegistryRun& run, const RegistrySection& section);

void ProcessDeleteValues(RegistryRun& run, const std::vector<RegistryStatement>& statements);
void ProcessDeleteKeys(RegistryRun& run, const std::vector<RegistryStatement>& statements);
void ProcessCreateKeys(RegistryRun& run, const std::vector<RegistryStatement>& statements);
void ProcessSetValues(RegistryRun& run, const std::vector<RegistryStatement>& statements);

// DWORD data: leading digits, or "&H" and hexadecimal digits; nullopt
// outside the 32-bit range.
std::optional<uint32_t> DwordData(std::u16string_view text);

}  // namespace kvo
