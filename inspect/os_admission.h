// Whether this system may run the install at all.
#pragma once

#include <span>
#include <string>

namespace kvo {

struct RunContext;

// Before anything is read: a system older than Windows 2000 is told so and
// the run ends as not admitted (exit code 29).
void RefuseOldSystem(RunContext& ctx);

// After the settings are read, in this order: the upper limit on the version
// (exit code 29) unless NOLIMITOS or "/BYPASSCHECKS"; a 64-bit install adds
// "ALL32BIT" to NOINSTALLOS and, on 64-bit Windows, tests the file-system
// redirection (exit code 15); the prerequisites' own lists join NOINSTALLOS;
// then, unless "/BYPASSCHECKS", NOINSTALLOS and an Itanium processor refuse
// the system (exit code 29).
void CheckOsAdmission(RunContext& ctx, std::span<const std::u16string> prerequisiteOsLists);

}  // namespace kvo
