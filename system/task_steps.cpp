// The install's task phases, apart from the operations they use: the
// uninstaller makes the same operations and so need not carry the phases
// and the install log.
#include "system/tasks.h"

#include <optional>

#include "engine/install_log.h"
#include "inspect/user_rights.h"
#include "platform/text.h"
#include "startup/run_context.h"

namespace kvo {

namespace {

// The phases' log lines.
constexpr std::u16string_view kServiceMissing =
    u" - ERROR: Task scheduler service expected on your OS, but is either not running or not available.";
constexpr std::u16string_view kNoTaskScheduler2 = u" - Task Scheduler 2.0 service is not available on your OS.";
constexpr std::u16string_view kTotal = u" - Total number of tasks to process: ";
constexpr std::u16string_view kBeginInfo = u" - BEGIN TASK INFO";
constexpr std::u16string_view kEndInfo = u" - END TASK INFO";
constexpr std::u16string_view kPartialEnd =
    u").  The task was seemingly created, but may not be as expected - one or more settings used did not work "
    u"correctly. If you are the developer, please double-check the format of all of your settings as there is "
    u"likely a mistake.";

// Other stands for any action name not listed below; items of that kind are never run by either
// phase.
enum class Kind { Create, Delete, Run, Uninstall, Other };

// Case and surrounding spaces are ignored, and an empty action counts as CREATE. The three
// UNINSTALL actions share one kind, which only UninstallTaskItems collects.
Kind KindOf(std::u16string_view action) {
  const std::u16string upper = ToUpper(TrimSpaces(action));
  if (upper.empty() || upper == u"CREATE") return Kind::Create;
  if (upper == u"DELETE") return Kind::Delete;
  if (upper == u"RUN") return Kind::Run;
  if (upper == u"UNINSTALLCREATE" || upper == u"UNINSTALLDELETE" || upper == u"UNINSTALLRUN") return Kind::Uninstall;
  return Kind::Other;
}

void Step(RunContext& ctx, std::u16string_view line) { WriteStepLine(ctx, line); }

// Example: Named(u" - Deleting Task", u"A") gives " - Deleting Task (Name: A)".
std::u16string Named(std::u16string_view what, std::u16string_view name) {
  return std::u16string(what) + u" (Name: " + std::u16string(name) + u")";
}

// Without the service nothing is done; the reason is logged.
bool SchedulerReady(RunContext& ctx) {
  // Below major version 6 the lack of a scheduler is logged without trying to connect.
  if (ctx.os.MajorVersion < 6) {
    Step(ctx, kNoTaskScheduler2);
    return false;
  }
  // Ready means a connection to the scheduler succeeds.
  if (TaskSchedulerAvailable(ctx)) return true;
  Step(ctx, kServiceMissing);
  return false;
}

// The block as it was written, its passwords masked.
void LogTaskInfo(RunContext& ctx, const TaskSchedulerItem& item) {
  Step(ctx, kBeginInfo);
  const std::u16string text = MaskedBlockText(item.BlockText);
  // Splits at CR LF and writes each non-empty piece as its own log line. start skips the
  // two-character separator. A last piece without a terminator ends the loop, because start then
  // passes the text's size.
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find(u"\r\n", start);
    if (end == std::u16string::npos) end = text.size();
    if (end > start) WriteLogLine(ctx, std::u16string_view(text).substr(start, end - start));
    start = end + 2;
  }
  Step(ctx, kEndInfo);
  // A blank log line closes the block.
  WriteLogLine(ctx, u"");
}

// number is the item's 1-based position among all task items, not among this phase's. The block is
// logged even when it fails to parse, so the error line follows its text.
void Create(RunContext& ctx, TaskSchedulerItem& item, size_t number) {
  Step(ctx, u" - Reading CREATE Task info");
  const auto block = ParseTaskBlock(ctx, item.BlockText, item.Action);
  LogTaskInfo(ctx, item);
  if (!block) {
    Step(ctx, u" - ERROR: Reading CREATE Task info (TaskSchedulerBlock:" + Decimal(number) + u")");
    return;
  }
  const TaskDefinition& d = block->create;
  Step(ctx, Named(u" - Creating Task", d.TaskName));
  const TaskCreated created = CreateScheduledTask(ctx, d).created;
  // Created is true only for a full success; a partial creation leaves it false but still records
  // the undo item below.
  item.Created = created == TaskCreated::Yes;
  switch (created) {
    case TaskCreated::Yes: Step(ctx, Named(u" - Success Creating Task", d.TaskName)); break;
    case TaskCreated::No:
      Step(ctx, Named(u" - ERROR: Creating Task", d.TaskName) + u".  Task not created.");
      return;
    case TaskCreated::Partly:
      Step(ctx, u" - ERROR: (Partial) Creating Task (Name: " + d.TaskName + std::u16string(kPartialEnd));
      break;
  }
  // Every task that exists after creation, fully or partly made, adds an UNINSTALLDELETE item to
  // the uninstall tasks. The item records whether the creation ran while impersonating.
  TaskSchedulerItem undo;
  undo.Action = u"UNINSTALLDELETE";
  // The block uses the same key:value lines and CR LF breaks that ParseTaskBlock reads.
  undo.BlockText = std::u16string(ctx.session.Impersonating ? u"NADoWhere:NON-ADMIN" : u"NADoWhere:ADMIN") +
                   u"\r\nTaskName:" + d.TaskName + u"\r\nTaskFolder:" + d.TaskFolder;
  ctx.records.uninstallTasks.push_back(std::move(undo));
}

// Created is reused here to hold whether the deletion succeeded.
void Delete(RunContext& ctx, TaskSchedulerItem& item, size_t number) {
  Step(ctx, u" - Reading DELETE Task info");
  const auto block = ParseTaskBlock(ctx, item.BlockText, item.Action);
  LogTaskInfo(ctx, item);
  if (!block) {
    Step(ctx, u" - ERROR: Reading DELETE Task info (TaskSchedulerBlock:" + Decimal(number) + u")");
    return;
  }
  const TaskDeleteFields& d = block->deletion;
  Step(ctx, Named(u" - Deleting Task", d.TaskName));
  item.Created = DeleteScheduledTask(ctx, d.TaskName, d.TaskFolder, d.NoStop);
  Step(ctx, item.Created ? Named(u" - Success Deleting Task", d.TaskName)
                         : Named(u" - ERROR: Deleting Task", d.TaskName) +
                               u". The task was either not found or could not be deleted.");
}

// Unlike CREATE and DELETE, a RUN block is not written to the log. Created holds whether the run
// succeeded.
void Run(RunContext& ctx, TaskSchedulerItem& item, size_t number) {
  Step(ctx, u" - Reading RUN Task info");
  const auto block = ParseTaskBlock(ctx, item.BlockText, item.Action);
  if (!block) {
    Step(ctx, u" - ERROR: Reading RUN Task (TaskSchedulerBlock:" + Decimal(number) + u")");
    return;
  }
  const TaskRunFields& r = block->run;
  Step(ctx, Named(u" - Running Task", r.TaskName));
  item.Created = RunScheduledTask(ctx, r);
  Step(ctx, item.Created ? Named(u" - Success Running Task", r.TaskName)
                         : Named(u" - ERROR: Running Task", r.TaskName) +
                               u". The task was either not found or else could not be run right now.");
}

// The items of the phase's kinds, each in its own impersonation bracket.
void ProcessItems(RunContext& ctx, bool runPhase) {
  auto& items = ctx.records.tasks;
  // With items present, a missing scheduler ends the whole phase after its reason is logged. With
  // no items the check is skipped and the total of 0 is still logged.
  if (!items.empty() && !SchedulerReady(ctx)) return;
  // An item must apply to the current admin state. The run phase takes only Run items; the other
  // phase takes everything except Run and Uninstall.
  const auto inPhase = [&](const TaskSchedulerItem& item) {
    const Kind kind = KindOf(item.Action);
    return TaskApplies(item, ctx.session.IsAdmin) && (runPhase ? kind == Kind::Run
                                                               : kind != Kind::Run && kind != Kind::Uninstall);
  };
  size_t total = 0;
  // Each bool adds 0 or 1.
  for (const auto& item : items) total += inPhase(item);
  Step(ctx, std::u16string(kTotal) + Decimal(static_cast<int64_t>(total)));
  for (size_t i = 0; i < items.size(); ++i) {
    TaskSchedulerItem& item = items[i];
    const Kind kind = KindOf(item.Action);
    if (!inPhase(item) || kind == Kind::Other) continue;
    // The scope is created only for items that impersonate, and its lifetime covers just this one
    // item's work.
    std::optional<ImpersonationScope> asUser;
    if (ImpersonatesForTask(ctx.session, item)) asUser.emplace(ctx);
    if (kind == Kind::Create) Create(ctx, item, i + 1);
    else if (kind == Kind::Delete) Delete(ctx, item, i + 1);
    else Run(ctx, item, i + 1);
  }
}

}  // namespace

bool TaskApplies(const TaskSchedulerItem& item, bool isAdmin) {
  // AppliesTo 1 limits an item to admin runs and 2 to non-admin runs; any other value applies in
  // both.
  return !(item.AppliesTo == 1 && !isAdmin) && !(item.AppliesTo == 2 && isAdmin);
}

bool ImpersonatesForTask(const SessionState& session, const TaskSchedulerItem& item) {
  // Needs impersonation switched on and NaDoWhere 0 or 2; any other NaDoWhere runs the item
  // without the impersonation bracket.
  return session.ImpersonationOn && (item.NaDoWhere == 0 || item.NaDoWhere == 2);
}

// Create and delete items run in one phase and run items in another, so the caller decides when
// tasks are started relative to their creation.
void ProcessTaskCreateDelete(RunContext& ctx) { ProcessItems(ctx, false); }

void ProcessTaskRuns(RunContext& ctx) { ProcessItems(ctx, true); }

// Empty on major version 5 or less. Otherwise returns the definition's UNINSTALL items with their
// passwords masked, followed by the UNINSTALLDELETE items that Create recorded during this run.
std::vector<TaskSchedulerItem> UninstallTaskItems(const RunContext& ctx) {
  std::vector<TaskSchedulerItem> out;
  if (ctx.os.MajorVersion <= 5) return out;
  for (const TaskSchedulerItem& item : ctx.records.tasks) {
    if (KindOf(item.Action) != Kind::Uninstall) continue;
    out.push_back(item);
    out.back().BlockText = MaskedBlockText(item.BlockText);
  }
  out.insert(out.end(), ctx.records.uninstallTasks.begin(), ctx.records.uninstallTasks.end());
  return out;
}

}  // namespace kvo
