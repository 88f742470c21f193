// The patch form Patch1: what a setup of the kind "Patch" shows instead of
// the wizard. Passive and silent runs load it without showing it and apply
// the patch at once.
#pragma once

namespace kvo {

struct RunContext;

// Load, then Next: the patch is applied to the installation that start-up
// found. Ends the run: 0 or 3010 when applied, 24 when it already is, 25
// when there is nothing to patch, 23 when the install failed.
[[noreturn]] void RunPatchUnattended(RunContext& ctx);

}  // namespace kvo
