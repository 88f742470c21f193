// Programs in the install's way: those running from a file the install
// replaces, those the Restart Manager finds holding such files, and, when
// asked, every program in the program folder. They are listed for the user
// and ended with the user's consent (unasked in passive and silent runs).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/process_control.h"

namespace kvo {

struct RunContext;

// The match of a running process against a file: whole paths, or file names
// where the list has names only.
bool ProcessMatchesFile(const RunningProcess& process, std::u16string_view file, bool namesOnly);

// UPDATECLOSEPROCESS against a process: a file name matches whole file
// names, a path the whole image path or a folder above it; an empty text or
// "\" matches nothing.
bool MatchesUpdateCloseText(const RunningProcess& process, std::u16string_view text);

// May end the setup with exit code 7. Redirection is the caller's.
void CheckConflictingProcesses(RunContext& ctx);

}  // namespace kvo
