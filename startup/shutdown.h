// The end of every run: EndRun and the return-error file of silent runs.
#pragma once

#include <string>
#include <string_view>

#include "platform/resources.h"

namespace kvo {

struct RunContext;
struct SessionState;

inline constexpr std::u16string_view kReturnErrorFileName = u"kvoreturnerror.dat";

// The exact bytes of the return-error file: UTF-16 little-endian with mark,
// four CR LF lines (reason, language name, an empty line, message).
Bytes ReturnErrorBytes(std::u16string_view reason, std::u16string_view languageName, std::u16string_view message);

// Writes the return-error file into the temp folder; failures are ignored.
void WriteReturnError(RunContext& ctx, std::u16string_view reason, std::u16string_view message);

// A return-error file of an earlier run must not pass for this run's result.
void RemoveStaleReturnError(RunContext& ctx);

// A file of this run in the temp folder, by name, for EndRun to remove; a
// name already listed is not listed twice.
void AddTempFileName(SessionState& session, std::u16string name);

// Removes the run's temporary files, opens the log when asked and answers the
// exit code to hand to the system. Every step ignores its own failures.
int32_t EndRun(RunContext& ctx);

}  // namespace kvo
