/*
 * Decides whether a run makes a restore point and keeps at most one open sequence number in the
 * session. CreateRestorePoint fills it, and FinalizeRestorePoint or RemoveRestorePoint clear it
 * before asking the system, so only the first of them after a creation acts on it.
 */
#include "system/restore_point.h"

#include "definition/settings_parser.h"
#include "startup/command_line.h"
#include "startup/run_context.h"

namespace kvo {

bool HasSystemRestore(const RunContext& ctx) {
  return ctx.os.MajorVersion > 5 || (ctx.os.MajorVersion == 5 && ctx.os.MinorVersion >= 1);
}

bool RestorePointWanted(const RunContext& ctx) {
  const auto& s = ctx.session;
  // An explicit request by switch or session outweighs NOSYSTEMRESTORE, the no-point switch and an
  // existing log pointer key, but not a system without restore or with points turned off.
  if (!HasSystemRestore(ctx) || s.RestorePointsOff) return false;
  if (HasSwitch(s.CommandLine, Switch::RestorePoint) || s.RestorePointRequested) return true;
  return !ctx.settings.NOSYSTEMRESTORE && !HasSwitch(s.CommandLine, Switch::NoRestorePoint) && !s.LogPointerKeyExists;
}

bool CreateRestorePoint(RunContext& ctx) {
  auto& s = ctx.session;
  if (s.RestorePointSequence) return false;
  s.RestorePointSequence = ctx.platform.system.BeginRestorePoint(u"Installed " + NameAndVersion(ctx.settings));
  return s.RestorePointSequence.has_value();
}

bool FinalizeRestorePoint(RunContext& ctx) {
  auto& s = ctx.session;
  const auto sequence = s.RestorePointSequence;
  s.RestorePointSequence.reset();
  return sequence && ctx.platform.system.EndRestorePoint(*sequence);
}

bool RemoveRestorePoint(RunContext& ctx) {
  auto& s = ctx.session;
  const auto sequence = s.RestorePointSequence;
  s.RestorePointSequence.reset();
  return !sequence || ctx.platform.system.RemoveRestorePoint(*sequence);
}

bool MayKeepOnePointADay(const RunContext& ctx) {
  return ctx.os.MajorVersion > 6 || (ctx.os.MajorVersion == 6 && ctx.os.MinorVersion >= 2);
}

}  // namespace kvo
