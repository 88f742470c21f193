// The System Restore point around an install: opened before the files
// change, closed when the install succeeded, removed when it is taken back.
#pragma once

namespace kvo {

struct RunContext;

// System Restore came with Windows XP.
bool HasSystemRestore(const RunContext& ctx);

// Whether this install makes a restore point at all.
bool RestorePointWanted(const RunContext& ctx);

// Opens the point "Installed NAME VERSION"; false when the system makes
// none, or one of this run is open already.
bool CreateRestorePoint(RunContext& ctx);
// Closes the open point; false when there is none or the system refuses.
// The point is this run's no longer either way.
bool FinalizeRestorePoint(RunContext& ctx);
// Removes the open point, for a rollback; true when there was none.
bool RemoveRestorePoint(RunContext& ctx);

// The log's note that Windows 8 and later keep one point a day.
bool MayKeepOnePointADay(const RunContext& ctx);

}  // namespace kvo
