// Scheduled tasks: the key-and-value text of a TASKSCHEDULERITEM block, and
// the Task Scheduler operations made from it, shared by the install's two
// task phases, the files-in-use restart tasks and the uninstaller. The
// phases themselves are in task_steps.cpp, which the uninstaller does not
// carry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "definition/statement_blocks.h"
#include "platform/clock.h"
#include "platform/task_scheduler.h"

namespace kvo {

struct RunContext;
struct SessionState;

// A CREATE block. Integers hold a symbolic name's number; durations and
// boundaries stay as written (boundaries are converted when the task is
// made).
struct TaskDefinition {
  std::u16string TaskName;
  std::u16string TaskDesc;
  std::u16string TaskFolder = u"\\";
  std::u16string TaskAuthor;
  int32_t ActionType = 0;
  std::u16string ActionExe;
  std::u16string ActionExeArgs;
  std::u16string ActionExeWorkingDirectory;  // "NODEFINE": none
  std::u16string ActionShowMsgText;
  std::u16string ActionShowMsgTitle;
  std::u16string ActionEmailServer;
  std::u16string ActionEmailFrom;
  std::u16string ActionEmailReplyTo;
  std::u16string ActionEmailTo;
  std::u16string ActionEmailSubject;
  std::u16string ActionEmailBody;
  std::u16string ActionEmailAttachment;
  int32_t LogonType = 0;
  std::u16string GroupId;
  std::u16string UserId;
  std::u16string Password;
  bool Hidden = false;
  bool RunElevated = false;
  bool RunElevatedCreateAnyway = false;
  bool WakeToRun = false;
  std::u16string DeleteExpiredTaskAfter;
  int32_t Priority = 0;
  std::u16string ExecutionTimeLimit;
  bool BlockHardTerminate = false;
  bool NoBatteryStart = false;
  bool StopIfGoingOnBattery = false;
  bool StartWhenAvailable = false;
  bool RunOnlyIfIdle = false;
  std::u16string IdleDuration;
  std::u16string IdleWaitTimeout;
  bool StopOnIdleEnd = false;
  bool RestartOnIdle = false;
  int32_t MultipleInstances = 2;
  int32_t RestartCount = 0;
  std::u16string RestartInterval;
  bool RunOnlyIfNetworkAvailable = false;
  std::u16string NetworkName;
  std::u16string NetworkId;
  int32_t TriggerType = -1;  // none
  std::u16string TriggerStartTime;
  std::u16string TriggerStopTime;
  std::u16string TriggerRepeatInterval;
  std::u16string TriggerRepeatDuration;
  bool TriggerRepeatStopAtDurationEnd = false;
  int32_t TriggerDaysInterval = 0;
  int32_t TriggerWeeksInterval = 0;
  int32_t TriggerDaysOfWeek = 0;
  int32_t TriggerDaysOfMonth = 0;
  int32_t TriggerMonthsOfYear = 0;
  int32_t TriggerWeeksOfMonth = 0;
  bool TriggerRunOnLastDayOfMonth = false;
  bool TriggerRunOnLastWeekOfMonth = false;
  std::u16string TriggerDelay;
  std::u16string TriggerUserId;
  int32_t TriggerStateChange = 0;

  bool operator==(const TaskDefinition&) const = default;
};

struct TaskRunFields {
  std::u16string TaskName;
  std::u16string TaskFolder = u"\\";
  std::u16string ExeParams;
  int32_t SessionId = -99;  // -1: the active console session
  int32_t ExtraFlags = 0;   // TASK_RUN_*
  std::u16string UserAcct;
  bool operator==(const TaskRunFields&) const = default;
};

struct TaskDeleteFields {
  std::u16string TaskName;  // a name, "*.*", or "*.*<RECURSIVE>"
  std::u16string TaskFolder = u"\\";
  bool NoStop = false;
  bool operator==(const TaskDeleteFields&) const = default;
};

// What a block holds for its action; only that action's part is filled.
struct TaskBlock {
  TaskDefinition create;
  TaskRunFields run;
  TaskDeleteFields deletion;
};

// The block read for `action` ("CREATE" or empty, "DELETE", "RUN", any
// case). nullopt for another action, or a switch that is neither True,
// False nor a number. "CURRENT USER" stands for the logged-on user while the
// engine impersonates him, else for the engine's own account. Every folder
// comes out as "\" or "\A\B".
std::optional<TaskBlock> ParseTaskBlock(RunContext& ctx, std::u16string_view blockText, std::u16string_view action,
                                        std::u16string_view separator = u":");

// A trigger's start or end: "[date]T[time][zone]", each part literal or
// "NOW" (with "+n" days for the date, "+n" minutes for the time), as
// "YYYY-MM-DDTHH:MM:SS" and the zone. A moment without a date that has
// passed today is tomorrow's.
std::u16string ConvertTaskTime(std::u16string_view text, const LocalTime& now);

// The Task Scheduler 2.0 service answers.
bool TaskSchedulerAvailable(RunContext& ctx);

// The settings a new definition gets, in the order they are set; `stamp`
// names the principal and the trigger, `author` stands in for an empty
// TaskAuthor.
std::vector<TaskSetting> TaskSettingsFor(const TaskDefinition& d, std::u16string_view stamp,
                                         std::u16string_view author, const LocalTime& now);

enum class TaskCreated { No = 0, Yes = 1, Partly = 2 };
std::u16string_view to_string(TaskCreated created);

struct TaskCreation {
  TaskCreated created = TaskCreated::No;
  HResult lastError = kTaskOk;  // the last failure met, kTaskOk for none
};

// Registers the task (create or update). Partly: registered, but the service
// refused at least one setting. An elevated registration that fails is
// tried once more at the normal run level when RunElevatedCreateAnyway
// asks for it; a folder made for a task that was not registered is removed
// again, level by level, as far as the levels are empty.
TaskCreation CreateScheduledTask(RunContext& ctx, const TaskDefinition& definition);

// A folder naming Microsoft is never touched. "*.*" deletes every task of a
// folder other than the root, "*.*<RECURSIVE>" of its subfolders too,
// deepest first; running instances are stopped first unless `noStop`.
// Emptied folders go, deepest level first. True when the task (or, for
// "*.*<RECURSIVE>", any task) went and no emptied level stayed.
bool DeleteScheduledTask(RunContext& ctx, std::u16string_view name, std::u16string_view folder, bool noStop);

// Starts the task: with Run when neither a session (0 or more, or -1 for the
// console's) nor flags are given, else with RunEx and TASK_RUN_USE_SESSION_ID
// for a session.
bool RunScheduledTask(RunContext& ctx, const TaskRunFields& run);

// The install's task phases (task_steps.cpp).

// An item counts unless it is for administrators (AppliesTo 1) in a run
// without their rights, or for the others (2) in a run with them.
bool TaskApplies(const TaskSchedulerItem& item, bool isAdmin);
// While the install acts for a standard user, an item runs as that user
// unless it asks for the administrator's context (NaDoWhere 1).
bool ImpersonatesForTask(const SessionState& session, const TaskSchedulerItem& item);

// The CREATE and DELETE items, in definition order; each task created leaves
// its deletion in `records.uninstallTasks`.
void ProcessTaskCreateDelete(RunContext& ctx);
// The RUN items, once the uninstall data exists.
void ProcessTaskRuns(RunContext& ctx);

// What the uninstall definition file carries, from Windows Vista on: the
// definition's UNINSTALLCREATE, UNINSTALLRUN and UNINSTALLDELETE items (their
// passwords masked), then the deletions of the tasks the install created.
std::vector<TaskSchedulerItem> UninstallTaskItems(const RunContext& ctx);

}  // namespace kvo
