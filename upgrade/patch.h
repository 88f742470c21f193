// Patches: a setup of the kind "Patch" updates the installation that
// start-up found, records itself in the program folder's patch register
// "kvopatch.dat", and hooks its own removal into the patched program's.
#pragma once

#include <string>
#include <string_view>

namespace kvo {

struct RunContext;

inline constexpr std::u16string_view kPatchRegisterName = u"kvopatch.dat";

// A line of the register names the patch (before its "/*\", trimmed, in any
// case). False when the register cannot be read.
bool IsPatchRecorded(RunContext& ctx, std::u16string_view registerPath, std::u16string_view name);

// Appends the patch's line, creating the register in `codePage`; the
// register is left hidden and read-only. Errors are ignored.
void RecordPatch(RunContext& ctx, std::u16string_view registerPath, std::u16string_view name,
                 std::u16string_view versionText, int codePage);

enum class PatchState { Ready, AlreadyInstalled, NothingFound };

// What the patch window's Load finds.
PatchState PatchStateAtLoad(RunContext& ctx);

// Steps of the install sequence for a patch.
void UsePatchedUninstallerName(RunContext& ctx);
// Makes the patched program's uninstall run this patch's uninstall first;
// ends the run with exit code 11 when its uninstall file cannot be rewritten.
void HookPatchIntoProgramUninstall(RunContext& ctx);
// A patch taken back puts the program's uninstall file back as it was.
void UnhookPatchFromProgramUninstall(RunContext& ctx);
// With uninstall support and PATCHNOUNINSTALLLINK off, adds a link to remove
// the patch, for ProcessLinks to put among the patched program's updates in
// its Programs group (the all-users one first). No link when the program has
// no group.
void AddPatchUninstallLink(RunContext& ctx);
void RecordInstalledPatches(RunContext& ctx);

}  // namespace kvo
