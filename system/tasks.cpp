/*
 * Turns task blocks of the definition into calls on the platform's TaskScheduler. ParseTaskBlock
 * reads key:value lines into create, run or delete fields, translating symbolic names through the
 * tables below. TaskSettingsFor flattens a TaskDefinition into an ordered list of property
 * settings, with ConvertTaskTime turning trigger times into full timestamps. CreateScheduledTask
 * registers that list and may retry once without the raised run level; DeleteScheduledTask and
 * RunScheduledTask serve the other actions. Folders are normalized by TaskFolderPath, and folders
 * left empty by a failed creation or a deletion are removed level by level toward the root.
 */
#include "system/tasks.h"

#include <algorithm>
#include <array>
#include <span>

#include "definition/value_forms.h"
#include "inspect/user_rights.h"
#include "platform/text.h"
#include "startup/run_context.h"

namespace kvo {

namespace {

// Shared by every find below; the value is the same for string_view of any character type.
constexpr size_t npos = std::u16string_view::npos;

// One name from a definition value and the number it stands for.
struct Symbol {
  std::u16string_view name;
  int32_t number;
};

// The Task Scheduler's own names, and the definition's names of days, months
// and weeks; DAY_1 to DAY_31 are read apart.
constexpr Symbol kSymbols[] = {
    {u"TASK_LOGON_NONE", 0}, {u"TASK_LOGON_PASSWORD", 1}, {u"TASK_LOGON_S4U", 2},
    {u"TASK_LOGON_INTERACTIVE_TOKEN", 3}, {u"TASK_LOGON_GROUP", 4}, {u"TASK_LOGON_SERVICE_ACCOUNT", 5},
    {u"TASK_LOGON_INTERACTIVE_TOKEN_OR_PASSWORD", 6}, {u"TASK_RUNLEVEL_HIGHEST", 1},
    {u"TASK_ACTION_EXEC", 0}, {u"TASK_ACTION_COM_HANDLER", 5}, {u"TASK_ACTION_SEND_EMAIL", 6},
    {u"TASK_ACTION_SHOW_MESSAGE", 7}, {u"TASK_TRIGGER_EVENT", 0}, {u"TASK_TRIGGER_TIME", 1},
    {u"TASK_TRIGGER_DAILY", 2}, {u"TASK_TRIGGER_WEEKLY", 3}, {u"TASK_TRIGGER_MONTHLY", 4},
    {u"TASK_TRIGGER_MONTHLYDOW", 5}, {u"TASK_TRIGGER_IDLE", 6}, {u"TASK_TRIGGER_REGISTRATION", 7},
    {u"TASK_TRIGGER_BOOT", 8}, {u"TASK_TRIGGER_LOGON", 9}, {u"TASK_TRIGGER_SESSION_STATE_CHANGE", 11},
    {u"TASK_CONSOLE_CONNECT", 1}, {u"TASK_CONSOLE_DISCONNECT", 2}, {u"TASK_REMOTE_CONNECT", 3},
    {u"TASK_REMOTE_DISCONNECT", 4}, {u"TASK_SESSION_LOCK", 7}, {u"TASK_SESSION_UNLOCK", 8},
    {u"TASK_COMPATIBILITY_V1", 1}, {u"TASK_COMPATIBILITY_V2", 2}, {u"TASK_CREATE_OR_UPDATE", 6},
    {u"THREAD_PRIORITY_BELOW_NORMAL", 7}, {u"THREAD_PRIORITY_NORMAL", 5}, {u"THREAD_PRIORITY_UPPERNORMAL", 4},
    {u"SUNDAY", 1}, {u"MONDAY", 2}, {u"TUESDAY", 4}, {u"WEDNESDAY", 8}, {u"THURSDAY", 16}, {u"FRIDAY", 32},
    {u"SATURDAY", 64}, {u"JANUARY", 1}, {u"FEBRUARY", 2}, {u"MARCH", 4}, {u"APRIL", 8}, {u"MAY", 16},
    {u"JUNE", 32}, {u"JULY", 64}, {u"AUGUST", 128}, {u"SEPTEMBER", 256}, {u"OCTOBER", 512},
    {u"NOVEMBER", 1024}, {u"DECEMBER", 2048}, {u"WEEK_1", 1}, {u"WEEK_2", 2}, {u"WEEK_3", 4}, {u"WEEK_4", 8},
};

// Kept apart from kSymbols so that only EXTRAFLAGS reads these names, and the DAY_ form is never
// tried on them.
constexpr Symbol kRunFlags[] = {
    {u"TASK_RUN_NO_FLAGS", 0},          {u"TASK_RUN_AS_SELF", 1}, {u"TASK_RUN_IGNORE_CONSTRAINTS", 2},
    {u"TASK_RUN_USE_SESSION_ID", 4}, {u"TASK_RUN_USER_SID", 8},
};

// The same bit as TASK_RUN_USE_SESSION_ID above; RunScheduledTask adds it whenever a session is
// given.
constexpr int32_t kUseSessionId = 4;

// Matches after trimming and upper-casing. DAY_n is read only from kSymbols, for n from 1 to 31
// written as plain digits: DAY_5 gives 1 << 4 = 16. DAY_05 fails, because Decimal(5) is "5", not
// "05".
std::optional<int32_t> SymbolNumber(std::u16string_view value, std::span<const Symbol> table) {
  const std::u16string upper = ToUpper(TrimSpaces(value));
  for (const Symbol& s : table)
    if (upper == s.name) return s.number;
  if (table.data() != kSymbols || !upper.starts_with(u"DAY_")) return std::nullopt;
  const std::u16string_view digits = std::u16string_view(upper).substr(4);
  const auto day = WholeNumber(digits);
  if (!day || *day < 1 || *day > 31 || Decimal(static_cast<int64_t>(*day)) != digits) return std::nullopt;
  // DAY_31 gives 1 << 30, the highest bit used, which still fits in int32.
  return int32_t{1} << (static_cast<int>(*day) - 1);
}

// Saturates the leading number to the int32 range, and the cast drops any fraction toward zero.
// For example, 3000000000 becomes 2147483647 and -7.9 becomes -7.
int32_t Integer(std::u16string_view value) {
  const double n = LeadingNumber(value);
  return n >= 2147483647.0 ? 2147483647 : n <= -2147483648.0 ? -2147483647 - 1 : static_cast<int32_t>(n);
}

// Each comma-separated piece by its name or number, combined.
int32_t BitSet(std::u16string_view value, std::span<const Symbol> table) {
  // Each piece is looked up by name, else read as a number, and ORed in. Example:
  // "MONDAY,FRIDAY,4" gives 2 | 32 | 4 = 38.
  int32_t bits = 0;
  for (const auto piece : SplitAt(value, u','))
    bits |= SymbolNumber(piece, table).value_or(Integer(piece));
  return bits;
}

// TRUE or FALSE in any case, or any whole number, nonzero meaning true. Anything else is nullopt,
// which makes the callers reject the block.
std::optional<bool> Switch(std::u16string_view value) {
  if (EqualsNoCase(value, u"TRUE")) return true;
  if (EqualsNoCase(value, u"FALSE")) return false;
  if (const auto n = WholeNumber(value)) return *n != 0;
  return std::nullopt;
}

std::u16string TaskFolderPath(std::u16string_view folder) {
  std::u16string path(TrimSpaces(folder));
  if (!path.starts_with(u'\\')) path.insert(path.begin(), u'\\');
  while (path.size() > 1 && path.back() == u'\\') path.pop_back();
  return path;
}

// "\A\B" gives "\A". "\A" gives the root because its only slash is at position 0, and text without
// a slash also gives the root.
std::u16string ParentFolder(std::u16string_view folder) {
  const size_t slash = folder.rfind(u'\\');
  return slash == 0 || slash == npos ? u"\\" : std::u16string(folder.substr(0, slash));
}

// Avoids a doubled backslash at the root: "\" with "X" gives "\X", while "\A" with "X" gives
// "\A\X".
std::u16string SubFolder(std::u16string_view folder, std::u16string_view name) {
  return (folder == u"\\" ? std::u16string(folder) : std::u16string(folder) + u"\\") + std::u16string(name);
}

// A key and the member it fills, so ReadCreateKey can assign fields by table lookup instead of one
// branch per key.
struct TextKey {
  std::u16string_view key;
  std::u16string TaskDefinition::*field;
};
// Several keys fill the same field; the one that comes later in the block wins.
constexpr TextKey kTextKeys[] = {
    {u"TASKNAME", &TaskDefinition::TaskName}, {u"TASKDESC", &TaskDefinition::TaskDesc},
    {u"TASKFOLDER", &TaskDefinition::TaskFolder}, {u"TASKAUTHOR", &TaskDefinition::TaskAuthor},
    {u"ACTIONEXE", &TaskDefinition::ActionExe}, {u"ACTIONEXEARGS", &TaskDefinition::ActionExeArgs},
    {u"ACTIONEXEWORKINGDIRECTORY", &TaskDefinition::ActionExeWorkingDirectory},
    {u"ACTIONSHOWMSGTEXT", &TaskDefinition::ActionShowMsgText},
    {u"ACTIONSHOWMSGTITLE", &TaskDefinition::ActionShowMsgTitle},
    {u"ACTIONEMAILSERVER", &TaskDefinition::ActionEmailServer},
    {u"ACTIONEMAILFROM", &TaskDefinition::ActionEmailFrom},
    {u"ACTIONEMAILREPLYTO", &TaskDefinition::ActionEmailReplyTo},
    {u"ACTIONEMAILTO", &TaskDefinition::ActionEmailTo},
    {u"ACTIONEMAILSUBJECT", &TaskDefinition::ActionEmailSubject},
    {u"ACTIONEMAILBODY", &TaskDefinition::ActionEmailBody},
    {u"ACTIONEMAILATTACHMENT", &TaskDefinition::ActionEmailAttachment},
    {u"ACTIONEMAILATTACHMENT(0)", &TaskDefinition::ActionEmailAttachment},
    {u"GROUPID", &TaskDefinition::GroupId}, {u"USERID", &TaskDefinition::UserId},
    {u"PW", &TaskDefinition::Password},
    {u"DELETEEXPIREDTASKAFTER", &TaskDefinition::DeleteExpiredTaskAfter},
    {u"DELETXPIREDTASKAFTER", &TaskDefinition::DeleteExpiredTaskAfter},
    {u"EXECUTIONTIMELIMIT", &TaskDefinition::ExecutionTimeLimit},
    {u"IDLEDURATION", &TaskDefinition::IdleDuration}, {u"IDLEWAITTIMEOUT", &TaskDefinition::IdleWaitTimeout},
    {u"RESTARTINTERVAL", &TaskDefinition::RestartInterval}, {u"NETWORKNAME", &TaskDefinition::NetworkName},
    {u"NETWORKID", &TaskDefinition::NetworkId}, {u"TRIGGERSTARTTIME", &TaskDefinition::TriggerStartTime},
    {u"TRIGGERSTOPTIME", &TaskDefinition::TriggerStopTime},
    {u"TRIGGERREPEATINTERVAL", &TaskDefinition::TriggerRepeatInterval},
    {u"TRIGGERREPEATDURATION", &TaskDefinition::TriggerRepeatDuration},
    {u"TRIGGERDELAY", &TaskDefinition::TriggerDelay}, {u"TRIGGERUSERID", &TaskDefinition::TriggerUserId},
};

// bitSet marks fields that take comma-separated lists combined by BitSet; the others take a single
// symbol or number.
struct NumberKey {
  std::u16string_view key;
  int32_t TaskDefinition::*field;
  bool bitSet;
};
constexpr NumberKey kNumberKeys[] = {
    {u"ACTIONTYPE", &TaskDefinition::ActionType, false},
    {u"LOGONTYPE", &TaskDefinition::LogonType, false},
    {u"PRIORITY", &TaskDefinition::Priority, false},
    {u"MULTIPLEINSTANCES", &TaskDefinition::MultipleInstances, false},
    {u"RESTARTCOUNT", &TaskDefinition::RestartCount, false},
    {u"TRIGGERTYPE", &TaskDefinition::TriggerType, false},
    {u"TRIGGERDAYSINTERVAL", &TaskDefinition::TriggerDaysInterval, false},
    {u"TRIGGERWEEKSINTERVAL", &TaskDefinition::TriggerWeeksInterval, false},
    {u"TRIGGERSTATECHANGE", &TaskDefinition::TriggerStateChange, false},
    {u"TRIGGERDAYSOFWEEK", &TaskDefinition::TriggerDaysOfWeek, true},
    {u"TRIGGERDAYSOFMONTH", &TaskDefinition::TriggerDaysOfMonth, true},
    {u"TRIGGERMONTHSOFYEAR", &TaskDefinition::TriggerMonthsOfYear, true},
    {u"TRIGGERWEEKSOFMONTH", &TaskDefinition::TriggerWeeksOfMonth, true},
};

// A key whose value must read as a switch, or the whole block is rejected.
struct SwitchKey {
  std::u16string_view key;
  bool TaskDefinition::*field;
};
// The key text must match exactly after upper-casing.
constexpr SwitchKey kSwitchKeys[] = {
    {u"HIDDEN", &TaskDefinition::Hidden},
    {u"RUNELEVATED", &TaskDefinition::RunElevated},
    {u"RUNELEVATEDCREATEANYWAY", &TaskDefinition::RunElevatedCreateAnyway},
    {u"WAKETORUN", &TaskDefinition::WakeToRun},
    {u"BLOCKHARDTERMINATE", &TaskDefinition::BlockHardTerminate},
    {u"NOBATTERYSTART", &TaskDefinition::NoBatteryStart},
    {u"STOPIFGOINGONBATTERY", &TaskDefinition::StopIfGoingOnBattery},
    {u"STARTWHENAVAILABLE", &TaskDefinition::StartWhenAvailable},
    {u"RUNONLYIFIDLE", &TaskDefinition::RunOnlyIfIdle},
    {u"STOPONIDLEEND", &TaskDefinition::StopOnIdleEnd},
    {u"RESTARTONIDLE", &TaskDefinition::RestartOnIdle},
    {u"RUNONLYIFNETWORKAVAIL", &TaskDefinition::RunOnlyIfNetworkAvailable},
    {u"TRIGGERREPEATSTOPATDURATIONEND", &TaskDefinition::TriggerRepeatStopAtDurationEnd},
    {u"TRIGGERRUNONLASTDAYOFMONTH", &TaskDefinition::TriggerRunOnLastDayOfMonth},
    {u"TRIGGERRUNONLASTWEEKOFMONTH", &TaskDefinition::TriggerRunOnLastWeekOfMonth},
};

// Paths and accounts, where a quote can only be in the way.
constexpr std::u16string_view kUnquotedKeys[] = {u"TASKNAME", u"TASKFOLDER", u"ACTIONEXE",
                                                 u"ACTIONEXEWORKINGDIRECTORY", u"ACTIONEMAILATTACHMENT",
                                                 u"ACTIONEMAILATTACHMENT(0)", u"GROUPID", u"USERID"};

// Only the literal CURRENT USER, in any case, is replaced. While impersonating it becomes the
// logged-on user; otherwise it becomes the process user, and GetProcessUser is called only while
// that cached name is still empty.
std::u16string AccountFor(RunContext& ctx, std::u16string value) {
  if (!EqualsNoCase(value, u"CURRENT USER")) return value;
  auto& s = ctx.session;
  if (s.Impersonating) return std::u16string(TrimSpaces(s.LoggedOnUser));
  if (s.ProcessUser.empty()) GetProcessUser(ctx);
  return s.ProcessUser;
}

// False for a switch that reads as neither.
bool ReadCreateKey(RunContext& ctx, TaskDefinition& d, const std::u16string& key, std::u16string value) {
  // Number keys see the raw value. Example: TRIGGERDAYSOFWEEK "MONDAY,SATURDAY" gives 2 | 64 = 66,
  // and PRIORITY "THREAD_PRIORITY_NORMAL" gives 5.
  for (const NumberKey& k : kNumberKeys)
    if (key == k.key) {
      d.*k.field = k.bitSet ? BitSet(value, kSymbols) : SymbolNumber(value, kSymbols).value_or(Integer(value));
      return true;
    }
  // For every other key, a value that names a symbol becomes its number first, so a switch may be
  // given as a symbol. This also reaches text keys: a TASKNAME of MAY is stored as "16".
  if (const auto number = SymbolNumber(value, kSymbols)) value = Decimal(*number);
  for (const SwitchKey& k : kSwitchKeys)
    if (key == k.key) {
      // A switch that reads as neither true nor false leaves the field alone and rejects the
      // block.
      const auto on = Switch(value);
      if (on) d.*k.field = *on;
      return on.has_value();
    }
  for (const TextKey& k : kTextKeys)
    if (key == k.key) {
      // Only the two account keys go through CURRENT USER substitution.
      const bool account = key == u"USERID" || key == u"TRIGGERUSERID";
      d.*k.field = account ? AccountFor(ctx, std::move(value)) : std::move(value);
    }
  // Unknown keys are ignored and do not reject the block.
  return true;
}

// Never rejects a block, and unknown keys are ignored. SESSIONID is read with Integer, and
// EXTRAFLAGS as names or numbers from kRunFlags only.
bool ReadRunKey(RunContext& ctx, TaskRunFields& r, std::u16string_view key, std::u16string value) {
  if (key == u"TASKNAME") r.TaskName = std::move(value);
  else if (key == u"TASKFOLDER") r.TaskFolder = std::move(value);
  else if (key == u"EXEPARAMS") r.ExeParams = std::move(value);
  else if (key == u"SESSIONID") r.SessionId = Integer(value);
  else if (key == u"EXTRAFLAGS") r.ExtraFlags = BitSet(value, kRunFlags);
  else if (key == u"USERACCT") r.UserAcct = std::move(value);
  return true;
}

// Only a NOSTOP value that reads as neither true nor false rejects the block.
bool ReadDeleteKey(TaskDeleteFields& d, std::u16string_view key, std::u16string value) {
  if (key == u"TASKNAME") d.TaskName = std::move(value);
  else if (key == u"TASKFOLDER") d.TaskFolder = std::move(value);
  else if (key == u"NOSTOP") {
    const auto on = Switch(value);
    if (!on) return false;
    d.NoStop = *on;
  }
  return true;
}

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // January and February count as months 11 and 12 of the previous year, so the leap day falls at
  // the end of the shifted year.
  y -= m <= 2;
  // Floor division into 400-year eras of 146097 days, correct for negative years too.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Day of the March-based year: (153 * mp + 2) / 5 gives the days before month mp. For January,
  // mp is 10, giving (1530 + 2) / 5 = 306.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Shifts the count from the era origin to the 1970 origin.
  return era * 146097 + doe - 719468;
}

// Inverse of DaysFromCivil; only year, month and day are filled in.
LocalTime CivilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Year of the era, with the leap days at the 4-, 100- and 400-year marks taken out before
  // dividing by 365.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  LocalTime t;
  t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // mp counts months from March, so 10 and 11 map back to January and February of the following
  // year.
  t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  t.year = static_cast<int>(yoe + era * 400 + (t.month <= 2));
  return t;
}

// Example: 7 gives "07" and 12 gives "12".
std::u16string TwoDigits(int n) { return (n < 10 ? u"0" : u"") + Decimal(n); }

std::u16string Stamp(const LocalTime& t) {
  // Year, month, day, a hyphen, hour and minute, all digits except the hyphen.
  return Decimal(t.year) + TwoDigits(t.month) + TwoDigits(t.day) + u"-" + TwoDigits(t.hour) + TwoDigits(t.minute);
}

// The engine's own file name without its extension.
std::u16string OwnName(std::u16string_view modulePath) {
  // With no backslash, rfind gives npos and npos + 1 wraps to 0, so the whole path is used.
  std::u16string_view name = modulePath.substr(modulePath.rfind(u'\\') + 1);
  if (const size_t dot = name.rfind(u'.'); dot != npos) name = name.substr(0, dot);
  return std::u16string(name);
}

// The folder of the program a task runs, as the task's working folder.
std::u16string ProgramFolder(std::u16string_view program) {
  // When the first dot has three characters and a space after it, the text is cut after the
  // extension, dropping arguments. Example: "C:\Tools\run.exe -q" gives "C:\Tools".
  const size_t dot = program.find(u'.');
  if (dot != npos && dot + 4 < program.size() && program[dot + 4] == u' ') program = program.substr(0, dot + 4);
  const size_t slash = program.rfind(u'\\');
  // No backslash gives an empty folder, which TaskSettingsFor then leaves unset.
  if (slash == npos) return {};
  // "C:" alone would be the drive's current folder.
  return std::u16string(program.substr(0, slash == 2 && program[1] == u':' ? 3 : slash));
}

// Removes `folder` and then its parents while each is empty; true unless an
// empty level could not be removed. With `onlyThis`, the parents stay. A
// store that cannot list a folder (Wine's lists no tasks) is asked to remove
// it all the same: it refuses a folder that holds anything.
bool RemoveEmptyLevels(TaskScheduler& scheduler, std::u16string folder, bool onlyThis) {
  // The root itself is never removed.
  for (; folder != u"\\"; folder = ParentFolder(folder)) {
    std::vector<std::u16string> inside;
    // Folders and tasks are listed into one vector; only whether it is empty matters.
    const bool listed =
        Succeeded(scheduler.ListFolders(folder, inside)) && Succeeded(scheduler.ListTasks(folder, inside));
    // Anything inside ends the climb as a success.
    if (!inside.empty()) return true;
    // A refused removal counts as failure only when the listing worked; an unlisted folder that
    // refuses removal is taken to hold something.
    if (!Succeeded(scheduler.DeleteFolder(folder))) return !listed;
    if (onlyThis) return true;
  }
  return true;
}

// Matches the word anywhere in the path, in any case.
bool NamesMicrosoft(std::u16string_view folder) { return ContainsNoCase(folder, u"MICROSOFT"); }

// "*.*": every task of the folder, hidden ones too.
bool DeleteEveryTask(TaskScheduler& scheduler, const std::u16string& folder, bool noStop, bool onlyThisLevel) {
  std::vector<std::u16string> names;
  // Refuses the root and any folder that cannot be listed.
  if (folder == u"\\" || !Succeeded(scheduler.ListTasks(folder, names))) return false;
  bool all = true;
  for (const auto& name : names) {
    // Each task is stopped before deletion unless noStop, and the stop result is not checked.
    if (!noStop) scheduler.StopTask(folder, name);
    if (!Succeeded(scheduler.DeleteTask(folder, name))) all = false;
  }
  // Empty levels are removed only when every deletion worked; onlyThisLevel keeps the parents.
  return all && RemoveEmptyLevels(scheduler, folder, onlyThisLevel);
}

// The subfolders' tasks deepest first, then the folder's own. Microsoft's
// folders are never entered.
bool DeleteTree(TaskScheduler& scheduler, const std::u16string& folder, bool noStop, bool top) {
  // Only the top call lets DeleteEveryTask climb to empty parents; deeper calls pass
  // onlyThisLevel, so each removes just its own emptied folder.
  bool any = false;
  std::vector<std::u16string> subfolders;
  scheduler.ListFolders(folder, subfolders);
  for (const auto& name : subfolders) {
    const std::u16string sub = SubFolder(folder, name);
    // The recursive call comes first in the ||, so it still runs after any is already true.
    if (!NamesMicrosoft(sub)) any = DeleteTree(scheduler, sub, noStop, false) || any;
  }
  // The result is true if this folder's deletion or any subtree's succeeded.
  return DeleteEveryTask(scheduler, folder, noStop, !top) || any;
}

}  // namespace

// Only CREATE (or empty), DELETE and RUN are parsed; other actions give nullopt. One rejected
// value rejects the whole block. Example: the line TaskName: "My Task" with a ":" separator gives
// key TASKNAME and value My Task, the quotes dropped.
std::optional<TaskBlock> ParseTaskBlock(RunContext& ctx, std::u16string_view blockText, std::u16string_view action,
                                        std::u16string_view separator) {
  const std::u16string kind = ToUpper(TrimSpaces(action));
  const bool create = kind.empty() || kind == u"CREATE";
  if (!create && kind != u"DELETE" && kind != u"RUN") return std::nullopt;
  TaskBlock block;
  // The <= visits a last piece that has no CR LF; the loop ends once start passes the text's size.
  for (size_t start = 0; start <= blockText.size();) {
    size_t end = blockText.find(u"\r\n", start);
    if (end == npos) end = blockText.size();
    const std::u16string_view line = TrimSpaces(blockText.substr(start, end - start));
    start = end + 2;
    // An empty separator skips every line.
    const size_t at = separator.empty() ? npos : line.find(separator);
    if (at == npos) continue;
    const std::u16string key = ToUpper(TrimSpaces(line.substr(0, at)));
    std::u16string value(TrimSpaces(line.substr(at + separator.size())));
    // Keys with an empty value are skipped, so their fields keep their defaults.
    if (value.empty()) continue;
    if (std::find(std::begin(kUnquotedKeys), std::end(kUnquotedKeys), key) != std::end(kUnquotedKeys))
      std::erase(value, u'"');
    const bool read = create           ? ReadCreateKey(ctx, block.create, key, std::move(value))
                      : kind == u"RUN" ? ReadRunKey(ctx, block.run, key, std::move(value))
                                       : ReadDeleteKey(block.deletion, key, std::move(value));
    if (!read) return std::nullopt;
  }
  // All three folders are normalized, even those of the kinds not read, so an unset folder becomes
  // the root.
  block.create.TaskFolder = TaskFolderPath(block.create.TaskFolder);
  block.run.TaskFolder = TaskFolderPath(block.run.TaskFolder);
  block.deletion.TaskFolder = TaskFolderPath(block.deletion.TaskFolder);
  return block;
}

// Builds date T hh:mm:ss plus any zone suffix. Text without a T is all time, and its date follows
// the rules below. Example: an empty text gives today at the current time; "NOW+2T08:30" gives two
// days ahead at 08:30:00.
std::u16string ConvertTaskTime(std::u16string_view text, const LocalTime& now) {
  const size_t t = text.find(u'T');
  std::u16string_view date = t == npos ? std::u16string_view() : text.substr(0, t);
  std::u16string_view time = t == npos ? text : text.substr(t + 1);
  const bool noDate = t == npos;

  // The time of day in seconds, and the zone that follows it.
  constexpr int kDay = 24 * 60 * 60;
  const int nowSeconds = now.hour * 3600 + now.minute * 60 + now.second;
  int seconds = nowSeconds;
  std::u16string zone;
  // NOW+n counts minutes from now, in any case, only when the rest is a whole number.
  if (StartsWithNoCase(time, u"NOW+") && WholeNumber(time.substr(4))) {
    // Wraps past midnight without moving the day. Example: NOW+30 at 23:50 gives 00:20; with no
    // date that is earlier than now, so it lands on tomorrow.
    seconds = static_cast<int>((nowSeconds + static_cast<int64_t>(LeadingNumber(time.substr(4))) * 60) % kDay);
  } else {
    // The first + or - starts a zone kept word for word: "08:00+02:00" gives the time "08:00" and
    // the zone "+02:00".
    if (const size_t sign = time.find_first_of(u"+-"); sign != npos) {
      zone = time.substr(sign);
      time = time.substr(0, sign);
    }
    if (!time.empty() && !EqualsNoCase(time, u"NOW")) {
      const auto parts = SplitAt(time, u':');
      seconds = 0;
      // Up to three colon parts, missing ones counting as zero: "8:5" gives (8 * 60 + 5) * 60 =
      // 29100 seconds.
      for (size_t i = 0; i < 3; ++i) seconds = seconds * 60 + (i < parts.size() ? Integer(parts[i]) : 0);
    }
  }

  const int64_t today = DaysFromCivil(now.year, now.month, now.day);
  int64_t day = today;
  std::u16string dateText(noDate ? std::u16string_view() : date);
  if (dateText.empty() || EqualsNoCase(dateText, u"NOW")) {
    // With a zone, an empty or NOW date always means tomorrow. Without one, the time decides:
    // today if it has not passed yet, else tomorrow.
    if (!zone.empty()) {
      dateText = u"NOW+1";
    } else {
      day = seconds < nowSeconds ? today + 1 : today;
      dateText.clear();
    }
  }
  if (const size_t at = FindNoCase(dateText, u"NOW"); at != npos) {
    // Skips "NOW" and the character after it, the sign; the min keeps the start in range.
    const std::u16string_view days = std::u16string_view(dateText).substr(std::min(at + 4, dateText.size()));
    day = today + static_cast<int64_t>(LeadingNumber(days));
  } else if (!dateText.empty()) {
    // Year-month-day, with a missing month or day taken as 1.
    const auto parts = SplitAt(dateText, u'-');
    day = DaysFromCivil(Integer(parts[0]), parts.size() > 1 ? Integer(parts[1]) : 1,
                        parts.size() > 2 ? Integer(parts[2]) : 1);
  }
  const LocalTime d = CivilFromDays(day);
  return Decimal(d.year) + u"-" + TwoDigits(d.month) + u"-" + TwoDigits(d.day) + u"T" + TwoDigits(seconds / 3600) +
         u":" + TwoDigits(seconds / 60 % 60) + u":" + TwoDigits(seconds % 60) + zone;
}

// Availability means only that a connection succeeds.
bool TaskSchedulerAvailable(RunContext& ctx) { return Succeeded(ctx.platform.taskScheduler.Connect()); }

// Builds the ordered settings that the platform applies. text always appends, textWhenSet appends
// only a non-empty value, and number appends a number. The principal and trigger ids are the stamp
// with P or T in front.
std::vector<TaskSetting> TaskSettingsFor(const TaskDefinition& d, std::u16string_view stamp,
                                         std::u16string_view author, const LocalTime& now) {
  using P = TaskProperty;
  std::vector<TaskSetting> out;
  const auto text = [&](P p, std::u16string_view value) { out.push_back({p, std::u16string(value), 0}); };
  const auto textWhenSet = [&](P p, std::u16string_view value) {
    if (!value.empty()) text(p, value);
  };
  const auto number = [&](P p, int32_t value) { out.push_back({p, {}, value}); };

  text(P::Description, d.TaskDesc);
  // An empty author becomes the engine's own file name.
  text(P::Author, d.TaskAuthor.empty() ? author : d.TaskAuthor);

  text(P::PrincipalId, u"P" + std::u16string(stamp));
  text(P::PrincipalDisplayName, d.TaskName);
  textWhenSet(P::PrincipalGroupId, d.GroupId);
  // A group id takes the place of a user id; only one principal account is set.
  if (d.GroupId.empty()) textWhenSet(P::PrincipalUserId, d.UserId);
  number(P::PrincipalLogonType, d.LogonType);
  // Run level 1 is added only for RunElevated; CreateScheduledTask may lower it to 0 on a retry.
  if (d.RunElevated) number(P::PrincipalRunLevel, 1);

  number(P::Enabled, 1);
  number(P::StartWhenAvailable, d.StartWhenAvailable);
  number(P::AllowDemandStart, 1);
  // Empty: the task is never deleted.
  text(P::DeleteExpiredTaskAfter, d.DeleteExpiredTaskAfter);
  textWhenSet(P::ExecutionTimeLimit, d.ExecutionTimeLimit);
  number(P::WakeToRun, d.WakeToRun);
  // A priority of 0 becomes 7, the number kSymbols gives THREAD_PRIORITY_BELOW_NORMAL.
  number(P::Priority, d.Priority == 0 ? 7 : d.Priority);
  number(P::DisallowStartIfOnBatteries, d.NoBatteryStart);
  number(P::StopIfGoingOnBatteries, d.StopIfGoingOnBattery);
  // Inverted: the definition blocks hard termination, while the setting allows it.
  number(P::AllowHardTerminate, !d.BlockHardTerminate);
  number(P::Hidden, d.Hidden);
  // 2 is TASK_COMPATIBILITY_V2 in kSymbols.
  number(P::Compatibility, 2);
  number(P::RunOnlyIfIdle, d.RunOnlyIfIdle);
  // An empty duration is no duration: the service's own default stays.
  textWhenSet(P::IdleDuration, d.IdleDuration);
  textWhenSet(P::IdleWaitTimeout, d.IdleWaitTimeout);
  number(P::IdleStopOnIdleEnd, d.StopOnIdleEnd);
  number(P::IdleRestartOnIdle, d.RestartOnIdle);
  number(P::MultipleInstances, d.MultipleInstances);
  number(P::RestartCount, d.RestartCount);
  textWhenSet(P::RestartInterval, d.RestartInterval);
  number(P::RunOnlyIfNetworkAvailable, d.RunOnlyIfNetworkAvailable);
  // The network id and name are passed only when the network switch is on.
  if (d.RunOnlyIfNetworkAvailable) {
    textWhenSet(P::NetworkId, d.NetworkId);
    textWhenSet(P::NetworkName, d.NetworkName);
  }

  // By kSymbols these are TIME, DAILY, WEEKLY, MONTHLY, MONTHLYDOW, IDLE, BOOT, LOGON and
  // SESSION_STATE_CHANGE. EVENT (0), REGISTRATION (7) and any other value add no trigger.
  constexpr std::array<int32_t, 9> kTriggers = {1, 2, 3, 4, 5, 6, 8, 9, 11};
  const int32_t type = d.TriggerType;
  if (std::find(kTriggers.begin(), kTriggers.end(), type) != kTriggers.end()) {
    number(P::NewTrigger, type);
    // A TIME trigger always gets a start boundary; an empty start time converts to today at the
    // current time.
    if (type == 1 || !d.TriggerStartTime.empty())
      text(P::TriggerStartBoundary, ConvertTaskTime(d.TriggerStartTime, now));
    if (!d.TriggerStopTime.empty()) text(P::TriggerEndBoundary, ConvertTaskTime(d.TriggerStopTime, now));
    textWhenSet(P::TriggerExecutionTimeLimit, d.ExecutionTimeLimit);
    // Repetition is keyed on the interval; the duration is passed even when empty.
    if (!d.TriggerRepeatInterval.empty()) {
      text(P::TriggerRepetitionInterval, d.TriggerRepeatInterval);
      text(P::TriggerRepetitionDuration, d.TriggerRepeatDuration);
      number(P::TriggerRepetitionStopAtDurationEnd, d.TriggerRepeatStopAtDurationEnd);
    }
    text(P::TriggerId, u"T" + std::u16string(stamp));
    number(P::TriggerEnabled, 1);
    switch (type) {
      // An interval of 0 becomes 1.
      case 2: number(P::TriggerDaysInterval, d.TriggerDaysInterval == 0 ? 1 : d.TriggerDaysInterval); break;
      case 3:
        number(P::TriggerWeeksInterval, d.TriggerWeeksInterval == 0 ? 1 : d.TriggerWeeksInterval);
        number(P::TriggerDaysOfWeek, d.TriggerDaysOfWeek);
        break;
      case 4:
        number(P::TriggerDaysOfMonth, d.TriggerDaysOfMonth);
        // 0 months becomes 4095, the twelve month bits JANUARY (1) to DECEMBER (2048) together.
        number(P::TriggerMonthsOfYear, d.TriggerMonthsOfYear == 0 ? 4095 : d.TriggerMonthsOfYear);
        number(P::TriggerRunOnLastDayOfMonth, d.TriggerRunOnLastDayOfMonth);
        break;
      case 5:
        number(P::TriggerDaysOfWeek, d.TriggerDaysOfWeek);
        number(P::TriggerMonthsOfYear, d.TriggerMonthsOfYear);
        number(P::TriggerWeeksOfMonth, d.TriggerWeeksOfMonth);
        number(P::TriggerRunOnLastWeekOfMonth, d.TriggerRunOnLastWeekOfMonth);
        break;
      // BOOT takes only the delay, LOGON adds the user, and SESSION_STATE_CHANGE adds the user and
      // the state change.
      case 8:
      case 9:
      case 11:
        textWhenSet(P::TriggerDelay, d.TriggerDelay);
        if (type != 8) textWhenSet(P::TriggerUserId, d.TriggerUserId);
        if (type == 11) number(P::TriggerStateChange, d.TriggerStateChange);
        break;
    }
    // For types 1 to 5 the same TriggerDelay goes out as a random delay.
    if (type >= 1 && type <= 5) textWhenSet(P::TriggerRandomDelay, d.TriggerDelay);
  }

  // 0, 6 and 7 are EXEC, SEND_EMAIL and SHOW_MESSAGE in kSymbols; any other action type,
  // COM_HANDLER included, adds no action.
  switch (d.ActionType) {
    case 0: {
      number(P::NewAction, 0);
      text(P::ExecPath, d.ActionExe);
      // NODEFINE leaves the working directory unset; an empty one uses the program's folder.
      if (!EqualsNoCase(d.ActionExeWorkingDirectory, u"NODEFINE"))
        textWhenSet(P::ExecWorkingDirectory,
                    d.ActionExeWorkingDirectory.empty() ? ProgramFolder(d.ActionExe) : d.ActionExeWorkingDirectory);
      textWhenSet(P::ExecArguments, d.ActionExeArgs);
      break;
    }
    case 6:
      number(P::NewAction, 6);
      text(P::EmailServer, d.ActionEmailServer);
      text(P::EmailFrom, d.ActionEmailFrom);
      text(P::EmailReplyTo, d.ActionEmailReplyTo);
      text(P::EmailTo, d.ActionEmailTo);
      text(P::EmailSubject, d.ActionEmailSubject);
      text(P::EmailBody, d.ActionEmailBody);
      textWhenSet(P::EmailAttachment, d.ActionEmailAttachment);
      break;
    case 7:
      number(P::NewAction, 7);
      text(P::MessageBody, d.ActionShowMsgText);
      // An empty title falls back to the task name.
      text(P::MessageTitle, d.ActionShowMsgTitle.empty() ? d.TaskName : d.ActionShowMsgTitle);
      break;
  }
  return out;
}

std::u16string_view to_string(TaskCreated created) {
  switch (created) {
    case TaskCreated::No: return u"No";
    case TaskCreated::Yes: return u"Yes";
    case TaskCreated::Partly: return u"Partly";
  }
  // Reached only for a value outside the three enumerators.
  return u"?";
}

TaskCreation CreateScheduledTask(RunContext& ctx, const TaskDefinition& d) {
  TaskScheduler& scheduler = ctx.platform.taskScheduler;
  TaskCreation out;
  // Records each failed HRESULT in lastError, the last one kept, and returns success, so every
  // check below also feeds the error report.
  const auto ok = [&out](HResult hr) {
    if (!Succeeded(hr)) out.lastError = hr;
    return Succeeded(hr);
  };
  // A failed connection returns at once, before any folder or registration.
  if (!ok(scheduler.Connect())) return out;

  // One clock reading feeds both the stamp and the trigger time conversions.
  const LocalTime now = ctx.platform.clock.Now();
  TaskRegistration r;
  r.folder = TaskFolderPath(d.TaskFolder);
  r.name = d.TaskName;
  r.settings = TaskSettingsFor(d, Stamp(now), OwnName(ctx.platform.process.ModulePath()), now);
  r.logonType = d.LogonType;
  const std::u16string& account = d.GroupId.empty() ? d.UserId : d.GroupId;
  // Logon types 2 and 3 (S4U and interactive token in kSymbols) pass neither account nor password.
  // Type 5 (service account) passes an account without a password.
  const bool passesAccount = d.LogonType != 2 && d.LogonType != 3;
  const bool passesPassword = passesAccount && d.LogonType != 5;
  if (passesAccount && !account.empty()) r.account = account;
  if (passesPassword && !d.Password.empty()) r.password = d.Password;

  bool partial = false;
  bool created = false;
  // At most two passes. The second runs only when the first neither created the task nor hit a
  // partial setting, and both RunElevated and RunElevatedCreateAnyway are set.
  for (bool retried = false;; retried = true) {
    bool placed = true;
    if (r.folder != u"\\") {
      const HResult made = scheduler.CreateFolder(r.folder);
      // A folder that already exists counts as placed.
      placed = made == kTaskFolderExists || ok(made);
    }
    // The settings are made before the registration, whose answer comes last.
    std::vector<HResult> applied;
    const HResult registration = scheduler.Register(r, applied);
    // Any failed setting marks the creation partial and is recorded by ok.
    for (const HResult hr : applied) partial = !ok(hr) || partial;
    const bool registered = ok(registration);
    // The task must also be found after registering, and the existence check runs only when the
    // folder and the registration succeeded.
    created = placed && registered && ok(scheduler.TaskExists(r.folder, r.name));
    if (created || partial || retried || !d.RunElevated || !d.RunElevatedCreateAnyway) break;
    // The retry keeps every setting but drops the run level to 0.
    for (TaskSetting& s : r.settings)
      if (s.property == TaskProperty::PrincipalRunLevel) s.number = 0;
  }
  // A failed creation removes the folders it may have left empty.
  if (!created && r.folder != u"\\") RemoveEmptyLevels(scheduler, r.folder, false);
  // Partly means the task exists but at least one setting failed.
  out.created = !created ? TaskCreated::No : partial ? TaskCreated::Partly : TaskCreated::Yes;
  return out;
}

bool DeleteScheduledTask(RunContext& ctx, std::u16string_view name, std::u16string_view folderText, bool noStop) {
  TaskScheduler& scheduler = ctx.platform.taskScheduler;
  // A folder whose text contains MICROSOFT is refused before anything is touched.
  if (NamesMicrosoft(folderText)) return false;
  const std::u16string folder = TaskFolderPath(folderText);
  const std::u16string_view which = TrimSpaces(name);
  // Every task of the computer is nobody's to delete: the root takes no
  // wildcard, with or without its subfolders.
  if (EqualsNoCase(which, u"*.*<RECURSIVE>")) return folder != u"\\" && DeleteTree(scheduler, folder, noStop, true);
  // "*.*" must match exactly and keeps the parents; "*.*<RECURSIVE>" above matches in any case.
  if (which == u"*.*") return DeleteEveryTask(scheduler, folder, noStop, false);
  // A single task is stopped and deleted by its name as given, untrimmed, and the stop result is
  // not checked.
  if (!noStop) scheduler.StopTask(folder, name);
  if (!Succeeded(scheduler.DeleteTask(folder, name))) return false;
  // After a single deletion, empty folders are removed up toward the root.
  return folder == u"\\" || RemoveEmptyLevels(scheduler, folder, false);
}

bool RunScheduledTask(RunContext& ctx, const TaskRunFields& run) {
  TaskScheduler& scheduler = ctx.platform.taskScheduler;
  const std::u16string folder = TaskFolderPath(run.TaskFolder);
  // A task that cannot be found fails before any run is tried.
  if (!Succeeded(scheduler.TaskExists(folder, run.TaskName))) return false;
  TaskStart start;
  if (!run.ExeParams.empty()) start.parameters = run.ExeParams;
  // SessionId -1 means the active console session.
  int32_t session = run.SessionId == -1 ? static_cast<int32_t>(scheduler.ActiveConsoleSession()) : run.SessionId;
  // The extended start is used when a session of 0 or more is given, or when any extra flag is
  // set. With a session, TASK_RUN_USE_SESSION_ID is added to the flags.
  if (session >= 0 || run.ExtraFlags > 0) {
    start.extended = true;
    start.flags = run.ExtraFlags | (session >= 0 ? kUseSessionId : 0);
    start.sessionId = session;
    // The user account is passed only with the extended start.
    start.user = run.UserAcct;
  }
  return Succeeded(scheduler.RunTask(folder, run.TaskName, start));
}

}  // namespace kvo
