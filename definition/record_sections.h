// The sections read into records at the end of the second settings pass,
// besides the install lines: registry statements and the uninstall data.
#pragma once

namespace kvo {

struct RunContext;

// REGISTRY, UNINSTALLREGISTRY and UNINSTALLFILES into
// ctx.records; a faulty KEEP: line stops the run (exit code 2).
void ReadRecordSections(RunContext& ctx);

}  // namespace kvo
