// The statements of the PREREQUISITES and MISCELLANEOUS sections that carry
// several values: custom prerequisite, scheduled-task and permission blocks,
// and account-right lines.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvo {

// Entries of each list of one prerequisite block.
inline constexpr size_t kMaxPrerequisiteEntries = 20;
// Records of each block list and of the rights list; one more is the
// generic parser failure.
inline constexpr size_t kMaxStatementRecords = 100;

struct CustomPrerequisite {
  std::u16string Name;
  std::vector<std::u16string> Requires;
  std::vector<std::u16string> Files;
  std::vector<std::u16string> RunCheckExe;
  // The four registry lists share one counter. A value name or condition
  // that the line did not give is unset; an empty name is the default value.
  std::vector<std::u16string> RegistryKeys;
  std::vector<std::optional<std::u16string>> RegistryValueNames;
  std::vector<std::u16string> RegistryTypes;
  std::vector<std::optional<std::u16string>> RegistryConditions;
  int16_t ModeToUse = 0;
  int16_t SpecialFlag = 0;
  bool IuLongerWait = false;
  int16_t RegistryView = 0;
  int16_t SysFolderMode = 1;
  int16_t ActionToTake = 0;
  std::u16string NoInstallOs;
  std::u16string IuName;
  std::u16string IuName64;
  std::u16string IuFile;
  std::u16string WebPage;
  std::u16string WebPage64;
  std::u16string RunFile;
  std::u16string RunFile64;
  bool RunFileNow = false;

  // What the last check found.
  bool Failed = false;
  std::u16string CheckLog;
  int32_t CheckerExitCode = 0;
};

struct RightsChange {
  std::u16string Account;
  bool Add = false;
  std::u16string Right;
  bool NoUninstall = false;

  bool operator==(const RightsChange&) const = default;
};

struct TaskSchedulerItem {
  std::u16string Action;
  std::u16string BlockText;  // every line, trimmed, each after CR LF
  int16_t AppliesTo = 0;     // 0 all users, 1 administrators, 2 non-administrators
  int16_t NaDoWhere = 0;
  // Filled as the install runs: the last operation on the item succeeded;
  // a helper task's links (indexes from 1, 0 for a free slot) and name.
  bool Created = false;
  std::array<int16_t, 51> LinkIndexes{};
  std::u16string HelperTaskName;
};

struct AclItem {
  std::u16string ObjectType;
  std::u16string When;
  std::u16string AppliesTo;
  std::u16string Mode;
  std::u16string Permission;
  std::u16string Object;
  std::u16string CustomLine;

  bool operator==(const AclItem&) const = default;
};

enum class BlockKind { Prerequisite, Task, Acl };

struct BlockSyntax {
  std::u16string_view startKey;
  std::u16string_view closingWord;
  int limit;  // the closing line must be one of this many after the start
  std::u16string_view missingClosing;
};
const BlockSyntax& SyntaxOf(BlockKind kind);

// Thrown for a list beyond its capacity, markers out of order or a number
// that is no 16-bit integer: the generic parser failure.
struct BlockValueFault {};

// Reading a block's lines into its record. The start line holds the start
// key; every later line, trimmed, until the closing word.
void StartPrerequisite(CustomPrerequisite& record, std::u16string_view startLine);
void ReadPrerequisiteLine(CustomPrerequisite& record, std::u16string_view trimmed);
void StartTask(TaskSchedulerItem& item, std::u16string_view startLine);
void ReadTaskLine(TaskSchedulerItem& item, std::u16string_view trimmed);
void StartAcl(AclItem& item, std::u16string_view startLine);
void ReadAclLine(AclItem& item, std::u16string_view trimmed);

// A MODIFYRIGHTS: line: the change, or the message that stops the run.
struct RightsParse {
  std::optional<RightsChange> change;
  std::u16string_view fault;
};
RightsParse ParseRightsLine(std::u16string_view trimmed);

// The block text with every password value masked, for the log and the
// uninstall data.
std::u16string MaskedBlockText(std::u16string_view blockText);

}  // namespace kvo
