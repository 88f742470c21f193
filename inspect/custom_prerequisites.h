// Whether the components that the definition's CUSTOMPREREQUISITE blocks
// name are present: checker programs, files and their versions, registry
// keys and values.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system/run_program.h"

namespace kvo {

struct RunContext;

// Index 0: every record, with its check log; false. Index n: record n
// alone, without log lines; true when it failed.
bool CheckCustomPrerequisites(RunContext& ctx, int index);

// The command made absolute against `baseFolder` and split; the current
// directory becomes the program's folder.
ResolvedCommand ResolveProgramPath(RunContext& ctx, std::u16string_view command, std::u16string_view baseFolder);
void RestoreCurrentDirectory(RunContext& ctx, std::u16string_view sourceFolder);

// Runs `program` from a copy in a new folder that only administrators can
// change, compared with the original first: the source folder may be one a
// standard user can write to, and the engine may run elevated. Nothing runs
// when there is no such copy.
RunOutcome RunPrivateCopy(RunContext& ctx, const SplitCommand& program, const RunOptions& options);

// A FILE: condition: the path, and the version test that follows it.
enum class VersionTest { None, Equal, AtLeast, AtMost, NotEqual };
struct FileCondition {
  std::u16string path;
  VersionTest test = VersionTest::None;
  std::u16string version;
  std::optional<std::u16string> upperBound;  // ">=a<=b"
};
FileCondition ParseFileCondition(std::u16string_view text);

// A text's version number: its first run of digits and dots, and the rest.
struct NumericSplit {
  std::u16string number;
  std::u16string rest;
};
NumericSplit SplitNumeric(std::u16string_view text);

// A registry value against an "<IF>" condition; the log line names the value
// and key as given.
struct ValueVerdict {
  bool passed = false;
  std::u16string line;
};
ValueVerdict CompareRegistryValue(std::u16string_view condition, std::u16string_view value,
                                  std::u16string_view name, std::u16string_view keyText);

}  // namespace kvo
