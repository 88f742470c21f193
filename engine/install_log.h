// The installation log: created in the first folder that accepts it, written
// line by line as the install goes, and kept in the program folder or
// discarded at the end. Writing to it never ends an install by itself,
// except where a caller treats a write error as its own failure.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "engine/log_header.h"

namespace kvo {

struct RunContext;

inline constexpr std::u16string_view kKeptLogName = u"KVOLastInstallLog.txt";
inline constexpr std::u16string_view kKeptPatchLogName = u"KVOLastInstallLog-Patch.txt";

// "Install Log-" + SafeProgramName + ".txt".
std::u16string LogFileName(const RunContext& ctx);

// Creates the log in the first folder that accepts it, or stops the run
// (exit code 6).
void CreateLog(RunContext& ctx);

void WriteLogHeader(RunContext& ctx, HeaderForm form);

// Appends a plain line; does nothing while no log is open. A failed write
// raises the file layer's error 75.
void WriteLogLine(RunContext& ctx, std::u16string_view text);
// The date and time, then `message` (which begins with " - ").
void WriteStepLine(RunContext& ctx, std::u16string_view message);
// The critical-error block for the failure `error`.
void WriteCriticalErrorBlock(RunContext& ctx, const std::exception& error);

void CloseLog(RunContext& ctx);
// After a successful install: keep the log in the program folder or delete it.
void FinishLog(RunContext& ctx, std::u16string_view programFolder);
// After a cancelled install.
void DiscardLog(RunContext& ctx);
// The short log of a check that ends the run before anything was installed.
void WriteStopLog(RunContext& ctx, std::u16string_view reason);

// A value that must not reach the log in the clear (a password).
std::u16string MaskedForLog(std::u16string_view secret);

}  // namespace kvo
