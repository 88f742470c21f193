// The Task Scheduler 2.0 service. Folders are paths from the root ("\",
// "\Vendor\App"); tasks are named within their folder. Every call connects
// anew, as whoever the thread is at that moment (impersonation included),
// and answers the service's HRESULT.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvo {

using HResult = int32_t;

// The answers the engine tells apart.
inline constexpr HResult kTaskOk = 0;
inline constexpr HResult kTaskNotImplemented = static_cast<HResult>(0x80004001);  // E_NOTIMPL
inline constexpr HResult kTaskNotFound = static_cast<HResult>(0x80070002);        // ERROR_FILE_NOT_FOUND
inline constexpr HResult kTaskAccessDenied = static_cast<HResult>(0x80070005);    // E_ACCESSDENIED
inline constexpr HResult kTaskInvalidArgument = static_cast<HResult>(0x80070057);  // E_INVALIDARG
inline constexpr HResult kTaskFolderExists = static_cast<HResult>(0x800700B7);    // ERROR_ALREADY_EXISTS
inline constexpr HResult kTaskServiceNotRunning = static_cast<HResult>(0x80041315);  // SCHED_E_SERVICE_NOT_RUNNING

inline bool Succeeded(HResult hr) { return hr >= 0; }

// The properties of a new task definition, each set on its own. A NewTrigger
// or NewAction (its number the Task Scheduler's type) makes the trigger or
// action that the properties after it set.
enum class TaskProperty : uint8_t {
  Description, Author,
  PrincipalId, PrincipalDisplayName, PrincipalGroupId, PrincipalUserId, PrincipalLogonType, PrincipalRunLevel,
  Enabled, StartWhenAvailable, AllowDemandStart, DeleteExpiredTaskAfter, ExecutionTimeLimit, WakeToRun, Priority,
  DisallowStartIfOnBatteries, StopIfGoingOnBatteries, AllowHardTerminate, Hidden, Compatibility, RunOnlyIfIdle,
  IdleDuration, IdleWaitTimeout, IdleStopOnIdleEnd, IdleRestartOnIdle, MultipleInstances, RestartCount,
  RestartInterval, RunOnlyIfNetworkAvailable, NetworkId, NetworkName,
  NewTrigger, TriggerStartBoundary, TriggerEndBoundary, TriggerExecutionTimeLimit, TriggerRepetitionInterval,
  TriggerRepetitionDuration, TriggerRepetitionStopAtDurationEnd, TriggerId, TriggerEnabled, TriggerRandomDelay,
  TriggerDelay, TriggerDaysInterval, TriggerWeeksInterval, TriggerDaysOfWeek, TriggerDaysOfMonth,
  TriggerMonthsOfYear, TriggerWeeksOfMonth, TriggerRunOnLastDayOfMonth, TriggerRunOnLastWeekOfMonth, TriggerUserId,
  TriggerStateChange,
  NewAction, ExecPath, ExecWorkingDirectory, ExecArguments, EmailServer, EmailFrom, EmailReplyTo, EmailTo,
  EmailSubject, EmailBody, EmailAttachment, MessageBody, MessageTitle,
};

// Texts for texts (durations, boundaries and names as the service writes
// them), numbers for numbers, switches and kinds.
struct TaskSetting {
  TaskProperty property;
  std::u16string text;
  int32_t number = 0;
  bool operator==(const TaskSetting&) const = default;
};

struct TaskRegistration {
  std::u16string folder;
  std::u16string name;
  std::vector<TaskSetting> settings;  // in the order they are set
  int32_t creation = 6;               // TASK_CREATE_OR_UPDATE
  std::optional<std::u16string> account;
  std::optional<std::u16string> password;
  int32_t logonType = 0;
  std::u16string sddl;  // empty: the folder's own security
};

struct TaskStart {
  std::optional<std::u16string> parameters;  // none when unset
  // RunEx with the three below; otherwise Run.
  bool extended = false;
  int32_t flags = 0;  // TASK_RUN_*
  int32_t sessionId = 0;
  std::u16string user;
};

class TaskScheduler {
 public:
  virtual ~TaskScheduler() = default;
  // Whether the service object can be made and connected to.
  virtual HResult Connect() = 0;
  virtual HResult FolderExists(std::u16string_view folder) = 0;
  // Makes the folder with every missing level; an existing one answers
  // kTaskFolderExists.
  virtual HResult CreateFolder(std::u16string_view folder) = 0;
  // Removes the one folder, which must be empty.
  virtual HResult DeleteFolder(std::u16string_view folder) = 0;
  // The names of the folder's subfolders, or of its tasks (hidden ones too).
  virtual HResult ListFolders(std::u16string_view folder, std::vector<std::u16string>& names) = 0;
  virtual HResult ListTasks(std::u16string_view folder, std::vector<std::u16string>& names) = 0;
  // A new definition with the settings applied one by one, registered in
  // its folder; `applied` receives each setting's answer, in order. The
  // result is the registration's, or that of the first step without which
  // nothing could be registered.
  virtual HResult Register(const TaskRegistration& registration, std::vector<HResult>& applied) = 0;
  virtual HResult TaskExists(std::u16string_view folder, std::u16string_view name) = 0;
  virtual HResult DeleteTask(std::u16string_view folder, std::u16string_view name) = 0;
  // Stops the task's running instances.
  virtual HResult StopTask(std::u16string_view folder, std::u16string_view name) = 0;
  virtual HResult RunTask(std::u16string_view folder, std::u16string_view name, const TaskStart& start) = 0;
  // The session attached to the physical console.
  virtual uint32_t ActiveConsoleSession() = 0;
};

}  // namespace kvo
