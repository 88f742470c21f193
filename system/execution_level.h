// The level a program asks to run at, from its manifest: whether the program
// opened at the end of an install must be started elevated.
#pragma once

#include <string>
#include <string_view>

namespace kvo {

struct RunContext;

// "asInvoker", "highestAvailable", "requireAdministrator", or empty: the
// requestedExecutionLevel element of a manifest, comments left out.
std::u16string RequestedLevelOfManifest(std::u16string_view manifest);

// The program's embedded manifest, else the ".manifest" file beside it, as
// the system takes them; empty when neither names a level. The program is
// read, never loaded.
std::u16string ReadRequestedExecutionLevel(RunContext& ctx, std::u16string_view program);

// OPENPROGRAM's level; a program that asks for an administrator is then
// opened elevated at the end, and so recorded for the uninstaller.
void CheckOpenProgramLevel(RunContext& ctx);

}  // namespace kvo
