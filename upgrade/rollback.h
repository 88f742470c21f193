// Taking back an install cut short before its uninstall data exists.
#pragma once

namespace kvo {

struct RunContext;

// Removes what this run installed: its files last first, the folders it
// created when they are empty, its files in the temp folder and, when this
// run created the program folder, that folder's files and the folder. Never
// stops on an error: whatever cannot be removed stays.
void RollBackInstall(RunContext& ctx);

}  // namespace kvo
