// Splitting a command line into the program and its arguments, the way the
// engine reads both its own command line and the programs it starts.
#pragma once

#include <string>
#include <string_view>

namespace kvo {

struct SplitCommand {
  std::u16string folder;       // the program path before its last backslash
  std::u16string fileName;     // the program path after its last backslash
  std::u16string programPath;  // without quotes
  std::u16string arguments;    // trimmed
};

// A quoted program ends at its closing quote; an unquoted one at the first
// space after a dot, unless more of the path (a dot or a backslash) follows
// before that space.
SplitCommand SplitCommandLine(std::u16string_view commandLine);

}  // namespace kvo
