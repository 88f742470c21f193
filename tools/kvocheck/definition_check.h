// The definition checker: a package's setup definition read the way the
// engine reads it at start-up, on an example machine held in memory, and
// every problem the engine would stop on (or only tell) reported with the
// definition's line number.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/resources.h"

namespace kvo::check {

enum class Severity { Warning, Error };

struct Finding {
  int line = 0;  // in the stored definition, from 1; 0 for the file as a whole
  Severity severity = Severity::Error;
  std::u16string text;

  bool operator==(const Finding&) const = default;
};

struct PackageEntry {
  std::u16string path;  // below the package folder, with backslashes
  bool folder = false;
};

struct CheckInput {
  Bytes definition;                   // as stored: plain or scrambled, any encoding
  std::vector<PackageEntry> package;  // what lies beside the definition
  std::u16string language;            // as "/LANGFORCE:" names it; empty: the system's
  std::u16string os;                  // an OS code of the example machine; empty: "10"
  Bytes languageFile;                 // the engine's language resource
};

// The example machine's OS codes, the default first.
std::vector<std::u16string> ExampleSystems();

// The findings in the order found; nullopt when `input.os` names no example
// machine or `input.language` is not in the language file.
std::optional<std::vector<Finding>> CheckDefinition(const CheckInput& input, std::u16string* usageProblem = nullptr);

// "file:line: error: text" ("file: error: text" for the file as a whole), on
// one line.
std::u16string FormatFinding(std::u16string_view file, const Finding& finding);

}  // namespace kvo::check
