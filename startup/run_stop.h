// Ending a run. A stop sets the exit code and unwinds to the top level, where
// EndRun is the single exit; nothing below the top level ends the process.
#pragma once

#include <exception>
#include <string>

#include "startup/exit_codes.h"

namespace kvo {

struct RunContext;

// Thrown by a stop; the exit code is already in SessionState.
class RunStopped : public std::exception {
 public:
  const char* what() const noexcept override { return "run stopped"; }
};

// Sets ExitCode and ends the run.
[[noreturn]] void StopRun(RunContext& ctx, ExitCode code);

// A step's stop whose message is for the user: shown in normal and
// passive runs, written to the return-error file in silent ones.
[[noreturn]] void StopWithMessage(RunContext& ctx, ExitCode code, std::u16string_view reason,
                                  std::u16string_view message);

}  // namespace kvo
