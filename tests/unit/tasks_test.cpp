// Scheduled tasks: the block text read into its fields, the trigger times,
// the settings a task is given, the create, delete and run operations
// against the fake Task Scheduler, the install's two task phases with their
// log, and the round trip through the uninstall definition file and the
// uninstaller.
#include "system/tasks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "engine/install_log.h"
#include "identity_fixture.h"
#include "platform/fake/fake_platform.h"
#include "platform/text.h"
#include "startup/run_context.h"
#include "startup/startup.h"
#include "system/uninstall_data.h"
#include "test_support.h"
#include "uninstaller/uninstall_definition.h"
#include "uninstaller/uninstaller.h"

namespace kvo {
namespace {

using fake::FakeTaskScheduler;
using P = TaskProperty;

// The fake returns this for any property placed in its refused map. CreateScheduledTask then
// reports Partly, with this code as the last error.
constexpr HResult kRefused = static_cast<HResult>(0x80041318);  // SCHED_E_INVALIDVALUE

// Each line is preceded by CR LF and none follows the last. That is the form in which the parser
// stores a block's text.
std::u16string Block(std::initializer_list<std::u16string_view> lines) {
  std::u16string text;
  for (const auto line : lines) text += u"\r\n" + std::u16string(line);
  return text;
}

// A run context on the fake platform, as the engine itself.
struct Machine {
  fake::FakePlatform fake;
  RunContext ctx{fake.Get()};
  // The logged-on user is padded with blanks; the impersonation case shows that those blanks are
  // trimmed.
  Machine() {
    fake.process.modulePath = u"C:\\pkg\\setup.exe";
    ctx.session.ProcessUser = u"PC\\admin";
    ctx.session.LoggedOnUser = u" PC\\bob ";
  }
  FakeTaskScheduler& scheduler() { return fake.taskScheduler; }
};

TEST(ParseTaskBlock, CreateBlocksReadKeysValuesAndNames) {
  struct Case {
    const char* what;
    std::u16string block;
    bool impersonating;
    std::function<void(TaskDefinition&)> want;  // applied to a default definition
  };
  // Each case lists only the fields that should differ from a default TaskDefinition.
  const Case cases[] = {
      {"keys in any case, blanks around, quotes gone from paths",
       Block({u"  taskname : \"Night ly\" ", u"ActionExe:\"C:\\Program Files\\App\\run.exe\"",
              u"ActionExeArgs:\"a b\"", u"TaskFolder:Vendor\\App\\", u"TaskDesc:Says \"hi\""}),
       false,
       [](TaskDefinition& d) {
         // Keys match in any case, and blanks around keys and values are dropped. Quotes are
         // removed from the name and the program path but kept in the arguments and the
         // description.
         d.TaskName = u"Night ly";
         d.ActionExe = u"C:\\Program Files\\App\\run.exe";
         d.ActionExeArgs = u"\"a b\"";
         // The folder gains a leading backslash and loses its trailing one.
         d.TaskFolder = u"\\Vendor\\App";
         d.TaskDesc = u"Says \"hi\"";
       }},
      {"lines without a separator and empty values are passed over",
       Block({u"TaskName:A", u"TaskName:", u"just words", u"TriggerType: ", u"", u"Hidden:True"}), false,
       [](TaskDefinition& d) {
         // The later empty TaskName does not overwrite A. Lines without a colon, and empty values,
         // are skipped.
         d.TaskName = u"A";
         d.Hidden = true;
       }},
      {"a symbolic name in any value becomes its number", Block({u"TaskName:may", u"LogonType:TASK_LOGON_S4U"}),
       false,
       [](TaskDefinition& d) {
         // The month name may, in any case, becomes Task Scheduler's TASK_MAY value 16, even in a
         // name. TASK_LOGON_S4U becomes 2.
         d.TaskName = u"16";
         d.LogonType = 2;
       }},
      {"bit sets combine their pieces",
       Block({u"TriggerDaysOfWeek:MONDAY,FRIDAY", u"TriggerDaysOfMonth:DAY_1, DAY_31,4",
              u"TriggerMonthsOfYear:DECEMBER", u"TriggerWeeksOfMonth:WEEK_4", u"TriggerType:TASK_TRIGGER_MONTHLYDOW"}),
       false,
       [](TaskDefinition& d) {
         // The pieces are ORed together. Monday 2 plus Friday 32 gives 34. DAY_1 (1), the plain
         // number 4 and DAY_31 (0x40000000) make 0x40000005. December is 2048 and WEEK_4 is 8.
         d.TriggerDaysOfWeek = 34;
         d.TriggerDaysOfMonth = 0x40000005;
         d.TriggerMonthsOfYear = 2048;
         d.TriggerWeeksOfMonth = 8;
         d.TriggerType = 5;
       }},
      {"switches are words or numbers",
       Block({u"RunElevated:1", u"WakeToRun:false", u"BlockHardTerminate:-2", u"RunOnlyIfNetworkAvail:TRUE"}),
       false,
       [](TaskDefinition& d) {
         // 1 and TRUE are true and false is false. -2, being non-zero, is also true.
         d.RunElevated = true;
         d.BlockHardTerminate = true;
         d.RunOnlyIfNetworkAvailable = true;
       }},
      {"integers take the leading number", Block({u"Priority:4 (upper)", u"MultipleInstances:x"}), false,
       [](TaskDefinition& d) {
         // Priority takes the 4 in front of the text; MultipleInstances, with no digits, becomes
         // 0.
         d.Priority = 4;
         d.MultipleInstances = 0;
       }},
      {"both spellings of the expiry and of the attachment",
       Block({u"DeletXpiredTaskAfter:P30D", u"ActionEmailAttachment(0):\"C:\\a.txt\""}), false,
       [](TaskDefinition& d) {
         // Both the misspelt DeletXpiredTaskAfter key and the (0) suffix on the attachment key are
         // accepted, and the attachment loses its quotes.
         d.DeleteExpiredTaskAfter = u"P30D";
         d.ActionEmailAttachment = u"C:\\a.txt";
       }},
      {"the current user is the engine's account", Block({u"UserId:Current User", u"TriggerUserId:CURRENT USER"}),
       false,
       [](TaskDefinition& d) {
         // Current User, in any case, means the process user when not impersonating.
         d.UserId = u"PC\\admin";
         d.TriggerUserId = u"PC\\admin";
       }},
      {"or, while impersonating, the logged-on user", Block({u"UserId:\"current user\""}), true,
       [](TaskDefinition& d) { d.UserId = u"PC\\bob"; }},
      {"a password is a value like any other", Block({u"PW:se:cret"}), false,
       [](TaskDefinition& d) { d.Password = u"se:cret"; }},
  };
  for (const Case& c : cases) {
    Machine m;
    m.ctx.session.Impersonating = c.impersonating;
    // The action word is matched in any case.
    const auto block = ParseTaskBlock(m.ctx, c.block, u"create");
    ASSERT_TRUE(block) << c.what;
    TaskDefinition want;
    c.want(want);
    // The whole create definition is compared, so a field set by mistake fails the case too.
    EXPECT_EQ(want, block->create) << c.what;
  }
}

TEST(ParseTaskBlock, RunAndDeleteBlocksAndWhatCannotBeRead) {
  Machine m;
  // RUN reads the name, folder, parameters, session, flags and account; NoStop has no field here.
  // The two flag names OR to 3.
  const auto run = ParseTaskBlock(
      m.ctx, Block({u"TaskName:\"Sync\"", u"TaskFolder:\\Vendor", u"ExeParams:-q", u"SessionId:-1",
                    u"ExtraFlags:TASK_RUN_AS_SELF, TASK_RUN_IGNORE_CONSTRAINTS", u"UserAcct:PC\\bob", u"NoStop:1"}),
      u"RUN");
  ASSERT_TRUE(run);
  EXPECT_EQ((TaskRunFields{u"Sync", u"\\Vendor", u"-q", -1, 3, u"PC\\bob"}), run->run);
  const auto runDefaults = ParseTaskBlock(m.ctx, Block({u"TaskName:Sync"}), u"Run");
  ASSERT_TRUE(runDefaults);
  // The defaults are the root folder, session -99 for "none given", no flags and no account.
  EXPECT_EQ((TaskRunFields{u"Sync", u"\\", u"", -99, 0, u""}), runDefaults->run);

  // DELETE keeps the name as written, wildcard and tag included, and reads NoStop as a switch.
  const auto deletion = ParseTaskBlock(m.ctx, Block({u"TaskName:*.*<RECURSIVE>", u"NoStop:True"}), u"delete");
  ASSERT_TRUE(deletion);
  EXPECT_EQ((TaskDeleteFields{u"*.*<RECURSIVE>", u"\\", true}), deletion->deletion);
  // Not converted: only CREATE blocks know the symbolic names.
  EXPECT_EQ(u"MAY", ParseTaskBlock(m.ctx, Block({u"TaskName:MAY"}), u"DELETE")->deletion.TaskName);

  // Some inputs make the result empty: an action that is not read here (UNINSTALLDELETE, MODIFY),
  // or a switch that is neither a word nor a number. The empty action fails on Hidden:yes, which
  // shows it is read as a CREATE.
  const std::pair<std::u16string, std::u16string_view> unreadable[] = {
      {Block({u"TaskName:A"}), u"UNINSTALLDELETE"},
      {Block({u"TaskName:A"}), u"MODIFY"},
      {Block({u"TaskName:A", u"Hidden:yes"}), u""},
      {Block({u"TaskName:A", u"NoStop:maybe"}), u"DELETE"},
  };
  for (const auto& [text, action] : unreadable)
    EXPECT_FALSE(ParseTaskBlock(m.ctx, text, action)) << ToUtf8(text) << " " << ToUtf8(action);
}

TEST(ConvertTaskTime, DatesAndTimesFromNow) {
  // Every case is relative to this fixed now, 22:30:05.
  const LocalTime now{2026, 12, 12, 22, 30, 5};
  // NOW+n on its own or after T adds minutes; before T it adds days. A bare time still ahead today
  // stays today, and one already passed moves to tomorrow. Single-digit fields are padded to two
  // digits, and an explicit date or zone is kept as given.
  const std::pair<std::u16string_view, std::u16string_view> cases[] = {
      {u"", u"2026-12-12T22:30:05"},
      {u"NOW", u"2026-12-12T22:30:05"},
      {u"now+5", u"2026-12-12T22:35:05"},
      {u"NOW+120", u"2026-12-13T00:30:05"},  // past midnight is tomorrow
      {u"23:00", u"2026-12-12T23:00:00"},
      {u"08:00:00", u"2026-12-13T08:00:00"},  // passed today
      {u"NOWT08:00:00", u"2026-12-13T08:00:00"},
      {u"NOW+7TNOW", u"2026-12-19T22:30:05"},
      {u"NOW+30T7:5:3", u"2027-01-11T07:05:03"},
      {u"2027-02-28T08:00:00", u"2027-02-28T08:00:00"},
      {u"2027-03-01T08:00:00+02:00", u"2027-03-01T08:00:00+02:00"},
      {u"T23:00:00-05:00", u"2026-12-13T23:00:00-05:00"},  // a zone without a date is tomorrow's
      {u"NOWTNOW+10", u"2026-12-12T22:40:05"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(want, ConvertTaskTime(text, now)) << ToUtf8(text);
  // Adding a day rolls over the end of a year, and from a leap day it lands on the first of March.
  EXPECT_EQ(u"2027-01-01T00:00:00", ConvertTaskTime(u"NOW+1T00:00:00", {2026, 12, 31, 9, 0, 0}));
  EXPECT_EQ(u"2028-03-01T00:00:00", ConvertTaskTime(u"NOW+1T00:00:00", {2028, 2, 29, 9, 0, 0}));
}

// Returns the first setting with the property, or nullptr, so cases can check that a property is
// absent as well as checking its value.
const TaskSetting* Find(const std::vector<TaskSetting>& settings, P property) {
  const auto it = std::find_if(settings.begin(), settings.end(), [&](const auto& s) { return s.property == property; });
  return it == settings.end() ? nullptr : &*it;
}

TEST(TaskSettingsFor, WhatEachDefinitionIsGiven) {
  const LocalTime now{2026, 12, 12, 22, 30, 5};
  using Want = std::vector<std::pair<P, std::optional<TaskSetting>>>;  // nullopt: not set
  struct Case {
    const char* what;
    std::function<void(TaskDefinition&)> setUp;
    Want want;
  };
  // Text settings carry number 0 and number settings carry empty text, so equality checks both
  // parts.
  const auto text = [](P p, std::u16string t) { return std::optional<TaskSetting>(TaskSetting{p, std::move(t), 0}); };
  const auto number = [](P p, int32_t n) { return std::optional<TaskSetting>(TaskSetting{p, {}, n}); };
  // Each case checks only the properties it lists. The plain task shows the defaults: the author
  // argument when no TaskAuthor is set, a principal id of P plus the stamp, no trigger for type 0,
  // and a working folder taken from ActionExe.
  const Case cases[] = {
      {"a plain task", nullptr,
       {{P::Author, text(P::Author, u"setup")}, {P::PrincipalId, text(P::PrincipalId, u"P20261212-2230")},
        {P::PrincipalRunLevel, std::nullopt}, {P::Priority, number(P::Priority, 7)},
        {P::AllowHardTerminate, number(P::AllowHardTerminate, 1)}, {P::Compatibility, number(P::Compatibility, 2)},
        {P::MultipleInstances, number(P::MultipleInstances, 2)},
        {P::DeleteExpiredTaskAfter, text(P::DeleteExpiredTaskAfter, u"")}, {P::ExecutionTimeLimit, std::nullopt},
        {P::IdleDuration, std::nullopt}, {P::NewTrigger, std::nullopt}, {P::NewAction, number(P::NewAction, 0)},
        {P::ExecWorkingDirectory, text(P::ExecWorkingDirectory, u"C:\\Program Files\\App")}}},
      {"elevated, a group before a user",
       [](TaskDefinition& d) {
         // RunElevated sets run level 1. When both a group and a user are given, the group is used
         // and no user id is set. TaskAuthor replaces the author argument.
         d.RunElevated = true;
         d.GroupId = u"Users";
         d.UserId = u"PC\\bob";
         d.TaskAuthor = u"Maker";
       },
       {{P::PrincipalRunLevel, number(P::PrincipalRunLevel, 1)},
        {P::PrincipalGroupId, text(P::PrincipalGroupId, u"Users")}, {P::PrincipalUserId, std::nullopt},
        {P::Author, text(P::Author, u"Maker")}}},
      {"a time trigger starts now when no time is given", [](TaskDefinition& d) { d.TriggerType = 1; },
       {{P::NewTrigger, number(P::NewTrigger, 1)},
        {P::TriggerStartBoundary, text(P::TriggerStartBoundary, u"2026-12-12T22:30:05")},
        {P::TriggerId, text(P::TriggerId, u"T20261212-2230")}, {P::TriggerEndBoundary, std::nullopt}}},
      {"a monthly trigger without months runs every month",
       [](TaskDefinition& d) {
         // Type 4 without months gets all twelve bits, 4095. Its delay goes in as a random delay
         // and its stop time as the end boundary, and it sets no start boundary.
         d.TriggerType = 4;
         d.TriggerDelay = u"PT1H";
         d.TriggerStopTime = u"2027-01-01T00:00:00";
       },
       {{P::TriggerMonthsOfYear, number(P::TriggerMonthsOfYear, 4095)}, {P::TriggerStartBoundary, std::nullopt},
        {P::TriggerEndBoundary, text(P::TriggerEndBoundary, u"2027-01-01T00:00:00")},
        {P::TriggerRandomDelay, text(P::TriggerRandomDelay, u"PT1H")}}},
      {"a monthly-by-weekday trigger without them gets none", [](TaskDefinition& d) { d.TriggerType = 5; },
       {{P::TriggerMonthsOfYear, number(P::TriggerMonthsOfYear, 0)}}},
      {"daily and weekly intervals are at least 1",
       [](TaskDefinition& d) {
         // WeeksInterval comes out as 1 when not given. A repetition interval without a duration
         // gets an empty duration.
         d.TriggerType = 3;
         d.TriggerRepeatInterval = u"PT5M";
       },
       {{P::TriggerWeeksInterval, number(P::TriggerWeeksInterval, 1)},
        {P::TriggerRepetitionInterval, text(P::TriggerRepetitionInterval, u"PT5M")},
        {P::TriggerRepetitionDuration, text(P::TriggerRepetitionDuration, u"")}}},
      {"a logon trigger's delay is no random delay",
       [](TaskDefinition& d) {
         // A logon trigger, type 9, takes the delay as TriggerDelay rather than as a random delay,
         // and keeps its user id.
         d.TriggerType = 9;
         d.TriggerDelay = u"PT30S";
         d.TriggerUserId = u"PC\\bob";
       },
       {{P::TriggerDelay, text(P::TriggerDelay, u"PT30S")}, {P::TriggerRandomDelay, std::nullopt},
        {P::TriggerUserId, text(P::TriggerUserId, u"PC\\bob")}}},
      {"types 0 and 7 make no trigger", [](TaskDefinition& d) { d.TriggerType = 7; }, {{P::NewTrigger, std::nullopt}}},
      {"a program's folder after the three letters of its extension",
       [](TaskDefinition& d) { d.ActionExe = u"C:\\App.v2\\Tools\\x.exe -x"; },
       {{P::ExecWorkingDirectory, text(P::ExecWorkingDirectory, u"C:\\App.v2\\Tools")}}},
      {"a drive's root keeps its backslash", [](TaskDefinition& d) { d.ActionExe = u"C:\\x.exe"; },
       {{P::ExecWorkingDirectory, text(P::ExecWorkingDirectory, u"C:\\")}}},
      {"NODEFINE: no working folder", [](TaskDefinition& d) { d.ActionExeWorkingDirectory = u"nodefine"; },
       {{P::ExecWorkingDirectory, std::nullopt}}},
      {"a message's title is the task's name unless given",
       [](TaskDefinition& d) {
         // A message action, type 7, gets the task name as its title and has no program path.
         d.ActionType = 7;
         d.ActionShowMsgText = u"Hello";
       },
       {{P::MessageTitle, text(P::MessageTitle, u"Nightly")}, {P::ExecPath, std::nullopt}}},
      {"an unknown action makes none", [](TaskDefinition& d) { d.ActionType = 5; }, {{P::NewAction, std::nullopt}}},
  };
  for (const Case& c : cases) {
    // Every case starts from this name and program, so the default working folder is C:\Program
    // Files\App. The ActionExe cases show how the folder is cut: for C:\App.v2\Tools\x.exe -x, the
    // text after .exe and the file name go, leaving C:\App.v2\Tools, while C:\x.exe keeps the root
    // C:\.
    TaskDefinition d;
    d.TaskName = u"Nightly";
    d.ActionExe = u"C:\\Program Files\\App\\run.exe";
    if (c.setUp) c.setUp(d);
    // The stamp, author and now are passed in, so the ids and the start boundary are fixed values.
    const auto settings = TaskSettingsFor(d, u"20261212-2230", u"setup", now);
    for (const auto& [property, want] : c.want) {
      const TaskSetting* got = Find(settings, property);
      if (want) {
        ASSERT_TRUE(got) << c.what << ": property " << static_cast<int>(property);
        EXPECT_EQ(*want, *got) << c.what << ": property " << static_cast<int>(property);
      } else {
        EXPECT_FALSE(got) << c.what << ": property " << static_cast<int>(property);
      }
    }
  }
}

// Each case checks the resulting state, the last failure code, and how many registrations the fake
// saw.
TEST(CreateScheduledTask, OutcomesAndTheLastFailure) {
  struct Case {
    const char* what;
    std::function<void(TaskDefinition&)> define;
    std::function<void(FakeTaskScheduler&)> setUp;
    TaskCreated created;
    HResult lastError;
    size_t registrations;
  };
  const auto refusedElevated = [](FakeTaskScheduler& s) {
    // The fake refuses only registrations that carry run level 1.
    s.registerAnswer = [](const TaskRegistration& r) {
      const bool elevated = std::any_of(r.settings.begin(), r.settings.end(), [](const TaskSetting& t) {
        return t.property == P::PrincipalRunLevel && t.number == 1;
      });
      return elevated ? kTaskAccessDenied : kTaskOk;
    };
  };
  const auto elevated = [](bool anyway) {
    return [anyway](TaskDefinition& d) {
      d.RunElevated = true;
      d.RunElevatedCreateAnyway = anyway;
    };
  };
  // A refused setting still registers the task, as Partly. No service means no registration. A
  // refused folder ends with kTaskNotFound as the last error. With RunElevatedCreateAnyway, a
  // refused elevated registration is retried without elevation, giving Yes but keeping the refusal
  // as the last error. Without that flag, or when a setting was also refused, there is no retry.
  const Case cases[] = {
      {"created", nullptr, nullptr, TaskCreated::Yes, kTaskOk, 1},
      {"a setting refused", nullptr, [](FakeTaskScheduler& s) { s.refused[P::WakeToRun] = kRefused; },
       TaskCreated::Partly, kRefused, 1},
      {"no service", nullptr, [](FakeTaskScheduler& s) { s.connectAnswer = kTaskServiceNotRunning; },
       TaskCreated::No, kTaskServiceNotRunning, 0},
      {"the registration refused", nullptr,
       [](FakeTaskScheduler& s) { s.registerAnswer = [](const TaskRegistration&) { return kTaskAccessDenied; }; },
       TaskCreated::No, kTaskAccessDenied, 1},
      {"the folder refused", nullptr, [](FakeTaskScheduler& s) { s.createFolderAnswer = kTaskAccessDenied; },
       TaskCreated::No, kTaskNotFound, 1},
      {"elevation refused, made anyway", elevated(true), refusedElevated, TaskCreated::Yes, kTaskAccessDenied, 2},
      {"elevation refused", elevated(false), refusedElevated, TaskCreated::No, kTaskAccessDenied, 1},
      {"elevation refused with a setting refused: no second try", elevated(true),
       [&](FakeTaskScheduler& s) {
         refusedElevated(s);
         s.refused[P::Hidden] = kRefused;
       },
       TaskCreated::No, kTaskAccessDenied, 1},
  };
  for (const Case& c : cases) {
    Machine m;
    FakeTaskScheduler& s = m.scheduler();
    // The fake's answers are set before creation starts, so the first call already meets them.
    if (c.setUp) c.setUp(s);
    TaskDefinition d;
    d.TaskName = u"Nightly";
    d.TaskFolder = u"\\Vendor\\App";
    d.ActionExe = u"C:\\App\\run.exe";
    if (c.define) c.define(d);
    const TaskCreation result = CreateScheduledTask(m.ctx, d);
    // Compared as strings so that a failure prints readable names.
    EXPECT_EQ(to_string(c.created), to_string(result.created)) << c.what;
    EXPECT_EQ(c.lastError, result.lastError) << c.what;
    EXPECT_EQ(c.registrations, s.registrations.size()) << c.what;
    const bool registered = c.created != TaskCreated::No;
    EXPECT_EQ(registered, s.Find(u"\\Vendor\\App", u"Nightly") != nullptr) << c.what;
    // \Vendor is checked rather than \Vendor\App, to show that the whole created path is removed
    // when nothing was registered.
    EXPECT_EQ(registered, s.HasFolder(u"\\Vendor")) << c.what << ": a folder made in vain goes again";
    if (c.registrations == 2) {
      // The retry registers run level 0.
      const TaskSetting* level = s.Find(u"\\Vendor\\App", u"Nightly")->Setting(P::PrincipalRunLevel);
      ASSERT_TRUE(level) << c.what;
      EXPECT_EQ(0, level->number) << c.what;
    }
  }
}

TEST(CreateScheduledTask, TheLogonTypeDecidesWhatIsPassed) {
  struct Case {
    int32_t logonType;
    std::optional<std::u16string> account;
    std::optional<std::u16string> password;
  };
  // What reaches the registration depends on the logon type. Types 0, 1, 4 and 6 get both account
  // and password, type 5 gets the account alone, and types 2 and 3 get neither. The group is
  // passed as the account in preference to the user.
  const Case cases[] = {
      {0, u"Users", u"pw"}, {1, u"Users", u"pw"}, {2, std::nullopt, std::nullopt}, {3, std::nullopt, std::nullopt},
      {4, u"Users", u"pw"}, {5, u"Users", std::nullopt}, {6, u"Users", u"pw"},
  };
  for (const Case& c : cases) {
    Machine m;
    TaskDefinition d;
    d.TaskName = u"A";
    d.GroupId = u"Users";
    d.UserId = u"PC\\bob";
    d.Password = u"pw";
    d.LogonType = c.logonType;
    CreateScheduledTask(m.ctx, d);
    ASSERT_EQ(1u, m.scheduler().registrations.size());
    const TaskRegistration& r = m.scheduler().registrations[0];
    // An empty folder registers in the root, and the creation flags are 6 in every row.
    EXPECT_EQ(u"\\", r.folder);
    EXPECT_EQ(6, r.creation);
    EXPECT_EQ(c.logonType, r.logonType);
    EXPECT_EQ(c.account, r.account) << "logon type " << c.logonType;
    EXPECT_EQ(c.password, r.password) << "logon type " << c.logonType;
  }
}

TEST(DeleteScheduledTask, NamesWildcardsAndTheFoldersLeftEmpty) {
  struct Case {
    const char* what;
    std::u16string_view name;
    std::u16string_view folder;
    bool noStop;
    std::function<void(FakeTaskScheduler&)> setUp;
    bool deleted;
    size_t stops;  // running instances stopped first
    std::vector<std::u16string> tasksLeft;
    std::vector<std::u16string> foldersLeft;
  };
  const std::vector<std::u16string> all = {u"\\Other", u"\\Vendor\\App\\A", u"\\Vendor\\App\\B",
                                           u"\\Vendor\\App\\Sub\\C", u"\\Vendor\\Microsoft\\M"};
  // Names and folders match in any case, with or without leading and trailing backslashes.
  // Deleting the last task of a folder removes empty levels upward, but never the root or a level
  // still holding something. *.* takes only the folder's own tasks, and <RECURSIVE> takes its
  // subfolders as well; both are refused at the root. The Microsoft folder is refused, and
  // recursion leaves it alone. A level that cannot be removed makes the result false even though
  // the task is gone. A refused deletion leaves everything in place, but the task was still
  // stopped first.
  const Case cases[] = {
      {"one task; its folder still holds more", u"a", u"Vendor\\App", false, nullptr, true, 1,
       {u"\\Other", u"\\Vendor\\App\\B", u"\\Vendor\\App\\Sub\\C", u"\\Vendor\\Microsoft\\M"},
       {u"\\", u"\\Vendor", u"\\Vendor\\App", u"\\Vendor\\App\\Sub", u"\\Vendor\\Microsoft"}},
      {"the last task of a folder takes the empty levels with it", u"C", u"\\Vendor\\App\\Sub\\", false, nullptr,
       true, 1, {u"\\Other", u"\\Vendor\\App\\A", u"\\Vendor\\App\\B", u"\\Vendor\\Microsoft\\M"},
       {u"\\", u"\\Vendor", u"\\Vendor\\App", u"\\Vendor\\Microsoft"}},
      {"a task of the root", u"Other", u"", true, nullptr, true, 0,
       {u"\\Vendor\\App\\A", u"\\Vendor\\App\\B", u"\\Vendor\\App\\Sub\\C", u"\\Vendor\\Microsoft\\M"}, {}},
      {"no such task", u"Z", u"\\Vendor\\App", false, nullptr, false, 0, all, {}},
      {"Microsoft's folders are refused", u"M", u"\\Vendor\\microsoft", false, nullptr, false, 0, all, {}},
      {"*.*: the folder's own tasks", u"*.*", u"\\Vendor\\App", false, nullptr, true, 2,
       {u"\\Other", u"\\Vendor\\App\\Sub\\C", u"\\Vendor\\Microsoft\\M"}, {}},
      {"*.* at the root is refused", u"*.*", u"\\", false, nullptr, false, 0, all, {}},
      {"*.*<RECURSIVE>: deepest first, Microsoft's left alone", u" *.*<recursive> ", u"\\Vendor", false, nullptr,
       true, 3, {u"\\Other", u"\\Vendor\\Microsoft\\M"}, {u"\\", u"\\Vendor", u"\\Vendor\\Microsoft"}},
      {"*.*<RECURSIVE> at the root is refused", u"*.*<RECURSIVE>", u"\\", false, nullptr, false, 0, all, {}},
      {"an empty level that cannot go", u"C", u"\\Vendor\\App\\Sub", false,
       [](FakeTaskScheduler& s) { s.deleteFolderAnswer = kTaskAccessDenied; }, false, 1,
       {u"\\Other", u"\\Vendor\\App\\A", u"\\Vendor\\App\\B", u"\\Vendor\\Microsoft\\M"}, {}},
      {"a store that lists no tasks (as Wine's) is asked to remove the folders all the same", u"C",
       u"\\Vendor\\App\\Sub", false, [](FakeTaskScheduler& s) { s.listTasksAnswer = kTaskNotImplemented; }, true, 1,
       {u"\\Other", u"\\Vendor\\App\\A", u"\\Vendor\\App\\B", u"\\Vendor\\Microsoft\\M"},
       {u"\\", u"\\Vendor", u"\\Vendor\\App", u"\\Vendor\\Microsoft"}},
      {"a deletion refused", u"A", u"\\Vendor\\App", false,
       [](FakeTaskScheduler& s) { s.deleteAnswer = kTaskAccessDenied; }, false, 1, all, {}},
  };
  for (const Case& c : cases) {
    Machine m;
    FakeTaskScheduler& s = m.scheduler();
    s.AddTask(u"\\", u"Other");
    s.AddTask(u"\\Vendor\\App", u"A");
    s.AddTask(u"\\Vendor\\App", u"B");
    s.AddTask(u"\\Vendor\\App\\Sub", u"C");
    s.AddTask(u"\\Vendor\\Microsoft", u"M");
    if (c.setUp) c.setUp(s);
    EXPECT_EQ(c.deleted, DeleteScheduledTask(m.ctx, c.name, c.folder, c.noStop)) << c.what;
    std::vector<std::u16string> left;
    // Root tasks are listed as \name and others as folder\name, matching the expected lists.
    for (const auto& task : s.tasks) left.push_back((task.folder == u"\\" ? u"" : task.folder) + u"\\" + task.name);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(c.tasksLeft, left) << c.what;
    // An empty foldersLeft means the case does not check folders.
    if (!c.foldersLeft.empty()) {
      EXPECT_EQ(c.foldersLeft, s.folders) << c.what;
    }
    EXPECT_EQ(c.stops, s.stopped.size()) << c.what;
  }
}

TEST(RunScheduledTask, RunOrRunExBySessionAndFlags) {
  struct Case {
    const char* what;
    TaskRunFields run;
    bool started;
    TaskStart start;
  };
  // A session of -99, or here -5, with no flags gives a plain run, with parameters only when
  // given. Session -1 gives the extended run with flags 4 and the session the fake reports as the
  // console's, 1. An explicit session 0 adds 4 to flag 1, giving 5. Flags alone give the extended
  // run, with the session passed as -99. A folder without its leading backslash is still found.
  const Case cases[] = {
      {"neither session nor flags", {u"Sync", u"\\Vendor", u"", -99, 0, u""}, true, {std::nullopt, false, 0, 0, u""}},
      {"parameters", {u"Sync", u"Vendor", u"-q", -5, 0, u""}, true, {u"-q", false, 0, 0, u""}},
      {"the console's session", {u"Sync", u"\\Vendor", u"", -1, 0, u""}, true, {std::nullopt, true, 4, 1, u""}},
      {"a session and flags", {u"Sync", u"\\Vendor", u"-q", 0, 1, u"PC\\bob"}, true, {u"-q", true, 5, 0, u"PC\\bob"}},
      {"flags alone", {u"Sync", u"\\Vendor", u"", -99, 2, u""}, true, {std::nullopt, true, 2, -99, u""}},
      {"no such task", {u"Other", u"\\Vendor", u"", -99, 0, u""}, false, {}},
  };
  for (const Case& c : cases) {
    Machine m;
    m.scheduler().AddTask(u"\\Vendor", u"Sync");
    EXPECT_EQ(c.started, RunScheduledTask(m.ctx, c.run)) << c.what;
    // A missing task starts nothing.
    ASSERT_EQ(c.started ? 1u : 0u, m.scheduler().started.size()) << c.what;
    if (!c.started) continue;
    const TaskStart& got = m.scheduler().started[0].start;
    EXPECT_EQ(u"\\Vendor\\Sync", m.scheduler().started[0].path) << c.what;
    EXPECT_EQ(c.start.parameters, got.parameters) << c.what;
    EXPECT_EQ(c.start.extended, got.extended) << c.what;
    EXPECT_EQ(c.start.flags, got.flags) << c.what;
    EXPECT_EQ(c.start.sessionId, got.sessionId) << c.what;
    EXPECT_EQ(c.start.user, got.user) << c.what;
  }
  Machine refused;
  refused.scheduler().AddTask(u"\\", u"Sync");
  // A run refused by the service gives false.
  refused.scheduler().runAnswer = kTaskNotImplemented;
  EXPECT_FALSE(RunScheduledTask(refused.ctx, {u"Sync", u"\\", u"", -99, 0, u""}));
}

TEST(TaskItems, WhoTheyApplyToAndAsWhomTheyRun) {
  struct Case {
    int16_t appliesTo, naDoWhere;
    bool isAdmin, impersonationOn;
    bool applies, impersonates;
  };
  // AppliesTo 0 is for everyone, 1 for administrators only, and 2 for everyone else only. An item
  // impersonates only when impersonation is on and NaDoWhere is 0 or 2.
  const Case cases[] = {
      {0, 0, true, false, true, false},  {0, 0, false, true, true, true},  {1, 0, true, true, true, true},
      {1, 1, false, true, false, false}, {2, 2, true, true, false, true},  {2, 2, false, false, true, false},
      {0, 1, true, true, true, false},   {0, 2, true, true, true, true},
  };
  for (const Case& c : cases) {
    TaskSchedulerItem item;
    item.AppliesTo = c.appliesTo;
    item.NaDoWhere = c.naDoWhere;
    SessionState s;
    s.ImpersonationOn = c.impersonationOn;
    EXPECT_EQ(c.applies, TaskApplies(item, c.isAdmin)) << c.appliesTo << " admin " << c.isAdmin;
    EXPECT_EQ(c.impersonates, ImpersonatesForTask(s, item)) << c.naDoWhere << " on " << c.impersonationOn;
  }
}

// One of the install's task phases alone, on Windows 10, with its log.
struct TaskPhase {
  test::IdentityFixture f;
  TaskPhase() {
    f.ctx.session.SourceFolder = u"C:\\pkg";
    f.ctx.settings.NAME = u"Editor";
  }
  // Opens the log before the phase and closes it after, so the returned lines cover the whole
  // phase. runPhase selects the RUN phase instead of CREATE/DELETE.
  std::vector<std::u16string> Run(std::vector<TaskSchedulerItem> items, bool runPhase = false) {
    // The phase reads its items from the records, so they replace whatever was there.
    f.ctx.records.tasks = std::move(items);
    CreateLog(f.ctx);
    if (runPhase) ProcessTaskRuns(f.ctx);
    else ProcessTaskCreateDelete(f.ctx);
    CloseLog(f.ctx);
    return test::LogLines(f.fake.files, f.ctx.session.LogPath);
  }
};

// AppliesTo defaults to 0, so the item applies whoever runs the install.
TaskSchedulerItem Item(std::u16string_view action, std::u16string block, int16_t appliesTo = 0) {
  TaskSchedulerItem item;
  item.Action = action;
  item.BlockText = std::move(block);
  item.AppliesTo = appliesTo;
  return item;
}

// The block most cases use; its three lines are also what the log echoes.
const std::u16string kNightly = Block({u"TaskName:Nightly", u"TaskFolder:\\Editor", u"ActionExe:C:\\run.exe"});

TEST(TaskPhases, EachItemIsReadLoggedAndCarriedOut) {
  struct Case {
    const char* what;
    std::vector<TaskSchedulerItem> items;
    std::function<void(TaskPhase&)> setUp;
    std::vector<std::u16string_view> log;
    std::vector<std::u16string_view> uninstallTasks;  // block texts
  };
  // How a block that was read is echoed in the log: between BEGIN and END lines, followed by a
  // blank line.
  const std::u16string_view info[] = {u" - BEGIN TASK INFO", u"TaskName:Nightly", u"TaskFolder:\\Editor",
                                      u"ActionExe:C:\\run.exe", u" - END TASK INFO", u""};
  const auto withInfo = [&](std::initializer_list<std::u16string_view> before,
                            std::initializer_list<std::u16string_view> after) {
    std::vector<std::u16string_view> lines(before);
    lines.insert(lines.end(), std::begin(info), std::end(info));
    lines.insert(lines.end(), after);
    return lines;
  };
  // A created task, even a partly created one, leaves an UNINSTALLDELETE entry naming its folder.
  // The entry is prefixed with NADoWhere:ADMIN, or NON-ADMIN when the task was made under
  // impersonation. A failed creation leaves no entry. The empty action is read as CREATE.
  const Case cases[] = {
      {"a task created", {Item(u"CREATE", kNightly)}, nullptr,
       withInfo({u" - Total number of tasks to process: 1", u" - Reading CREATE Task info"},
                {u" - Creating Task (Name: Nightly)", u" - Success Creating Task (Name: Nightly)"}),
       {u"NADoWhere:ADMIN\r\nTaskName:Nightly\r\nTaskFolder:\\Editor"}},
      {"partly created", {Item(u"", kNightly)},
       [](TaskPhase& p) { p.f.fake.taskScheduler.refused[P::Hidden] = kRefused; },
       withInfo({u" - Total number of tasks to process: 1", u" - Reading CREATE Task info"},
                {u" - Creating Task (Name: Nightly)",
                 u" - ERROR: (Partial) Creating Task (Name: Nightly).  The task was seemingly created, but may not be "
                 u"as expected - one or more settings used did not work correctly. If you are the developer, please "
                 u"double-check the format of all of your settings as there is likely a mistake."}),
       {u"NADoWhere:ADMIN\r\nTaskName:Nightly\r\nTaskFolder:\\Editor"}},
      {"not created", {Item(u"create", kNightly)},
       [](TaskPhase& p) {
         p.f.fake.taskScheduler.registerAnswer = [](const TaskRegistration&) { return kTaskAccessDenied; };
       },
       withInfo({u" - Total number of tasks to process: 1", u" - Reading CREATE Task info"},
                {u" - Creating Task (Name: Nightly)", u" - ERROR: Creating Task (Name: Nightly).  Task not created."}),
       {}},
      {"a password is masked, an unreadable block told",
       {Item(u"CREATE", Block({u"TaskName:A", u"PW:secret", u"Hidden:perhaps"}))}, nullptr,
       {u" - Total number of tasks to process: 1", u" - Reading CREATE Task info", u" - BEGIN TASK INFO",
        u"TaskName:A", u"PW:********", u"Hidden:perhaps", u" - END TASK INFO", u"",
        u" - ERROR: Reading CREATE Task info (TaskSchedulerBlock:1)"},
       {}},
      {"deleted, not found, and items for others or for later not counted",
       {Item(u"RUN", kNightly), Item(u"UNINSTALLDELETE", kNightly), Item(u"CREATE", kNightly, 2),
        Item(u"DELETE", Block({u"TaskName:Old"})), Item(u"Delete", Block({u"TaskName:Gone"}))},
       [](TaskPhase& p) { p.f.fake.taskScheduler.AddTask(u"\\", u"Old"); },
       {u" - Total number of tasks to process: 2", u" - Reading DELETE Task info", u" - BEGIN TASK INFO",
        u"TaskName:Old", u" - END TASK INFO", u"", u" - Deleting Task (Name: Old)",
        u" - Success Deleting Task (Name: Old)",
        u" - Reading DELETE Task info", u" - BEGIN TASK INFO", u"TaskName:Gone", u" - END TASK INFO", u"",
        u" - Deleting Task (Name: Gone)",
        u" - ERROR: Deleting Task (Name: Gone). The task was either not found or could not be deleted."},
       {}},
      {"as the standard user the install acts for", {Item(u"CREATE", kNightly)},
       [](TaskPhase& p) {
         // Elevated from a standard user, with impersonation on during the install, so the phase
         // impersonates around its items and records the entry as NON-ADMIN.
         p.f.ElevateFromStandardUser();
         p.f.ctx.session.LoggedOnUser = u"PC\\bob";
         p.f.ctx.session.LoggedOnUserToken = std::make_shared<fake::FakeUserToken>(u"S-1-5-21-1001");
         p.f.ctx.session.ImpersonationOn = true;
         p.f.ctx.session.InstallInProgress = true;
       },
       withInfo({u" - Total number of tasks to process: 1", u" - Starting Impersonation",
                 u" - Reading CREATE Task info"},
                {u" - Creating Task (Name: Nightly)", u" - Success Creating Task (Name: Nightly)",
                 u" - Ending Impersonation"}),
       {u"NADoWhere:NON-ADMIN\r\nTaskName:Nightly\r\nTaskFolder:\\Editor"}},
      {"no service", {Item(u"CREATE", kNightly)},
       [](TaskPhase& p) { p.f.fake.taskScheduler.connectAnswer = kTaskServiceNotRunning; },
       {u" - ERROR: Task scheduler service expected on your OS, but is either not running or not available."}, {}},
      {"before Windows Vista", {Item(u"CREATE", kNightly)}, [](TaskPhase& p) { p.f.ctx.os.MajorVersion = 5; },
       {u" - Task Scheduler 2.0 service is not available on your OS."}, {}},
      {"nothing to do", {}, [](TaskPhase& p) { p.f.fake.taskScheduler.connectAnswer = kTaskServiceNotRunning; },
       {u" - Total number of tasks to process: 0"}, {}},
  };
  // The count covers only CREATE and DELETE items that apply to the administrator, so RUN,
  // UNINSTALLDELETE and the AppliesTo 2 item are left out. An unreadable block is named by its
  // 1-based index, with the password masked in the echo. The count is logged before the service
  // check, so an empty list logs only its count, while a missing service or a major version of 5
  // logs a single line.
  for (const Case& c : cases) {
    const auto phase = std::make_unique<TaskPhase>();
    if (c.setUp) c.setUp(*phase);
    const auto log = phase->Run(c.items);
    EXPECT_EQ(std::vector<std::u16string>(c.log.begin(), c.log.end()), log) << c.what;
    std::vector<std::u16string> entries;
    // Every entry recorded for the uninstall must be an UNINSTALLDELETE.
    for (const auto& entry : phase->f.ctx.records.uninstallTasks) {
      EXPECT_EQ(u"UNINSTALLDELETE", entry.Action) << c.what;
      entries.push_back(entry.BlockText);
    }
    EXPECT_EQ(std::vector<std::u16string>(c.uninstallTasks.begin(), c.uninstallTasks.end()), entries) << c.what;
  }
}

// Created holds the outcome of each item's own operation. The partial creation is false, the first
// delete is true, and the second delete of the same task is false because the task is already
// gone. The emptied \Editor folder is removed.
TEST(TaskPhases, CreatedRecordsTheLastOperationsSuccess) {
  const auto phase = std::make_unique<TaskPhase>();
  phase->f.fake.taskScheduler.refused[P::Hidden] = kRefused;
  phase->Run({Item(u"CREATE", kNightly), Item(u"DELETE", Block({u"TaskName:Nightly", u"TaskFolder:\\Editor"})),
              Item(u"DELETE", kNightly)});
  const auto& items = phase->f.ctx.records.tasks;
  EXPECT_FALSE(items[0].Created) << "partly created";
  EXPECT_TRUE(items[1].Created);
  EXPECT_FALSE(items[2].Created) << "already gone";
  EXPECT_TRUE(phase->f.fake.taskScheduler.tasks.empty());
  EXPECT_FALSE(phase->f.fake.taskScheduler.HasFolder(u"\\Editor"));
}

TEST(TaskPhases, RunItemsStartTheirTasks) {
  const auto phase = std::make_unique<TaskPhase>();
  phase->f.fake.taskScheduler.AddTask(u"\\Editor", u"Nightly");
  // Only RUN items that apply are counted: the CREATE and the AppliesTo 2 item are skipped,
  // leaving 3. The action matches in any case, and a missing or empty name is still tried and
  // logged as an error.
  const auto log = phase->Run({Item(u"CREATE", kNightly), Item(u"RUN", kNightly, 1),
                               Item(u"run", Block({u"TaskName:Missing"})),
                               Item(u"RUN", Block({u"TaskName:X", u"SessionId:-1", u"ExtraFlags:1"}), 2),
                               Item(u"RUN", Block({u"TaskName:"}))},
                              true);
  EXPECT_EQ((std::vector<std::u16string>{
                u" - Total number of tasks to process: 3", u" - Reading RUN Task info",
                u" - Running Task (Name: Nightly)", u" - Success Running Task (Name: Nightly)",
                u" - Reading RUN Task info", u" - Running Task (Name: Missing)",
                u" - ERROR: Running Task (Name: Missing). The task was either not found or else could not be run right "
                u"now.",
                u" - Reading RUN Task info", u" - Running Task (Name: )",
                u" - ERROR: Running Task (Name: ). The task was either not found or else could not be run right now."}),
            log);
  // Only the task that exists is started.
  ASSERT_EQ(1u, phase->f.fake.taskScheduler.started.size());
  EXPECT_EQ(u"\\Editor\\Nightly", phase->f.fake.taskScheduler.started[0].path);
}

TEST(UninstallTaskItems, TheDefinitionsUninstallItemsThenTheInstallsOwn) {
  const auto phase = std::make_unique<TaskPhase>();
  auto& records = phase->f.ctx.records;
  records.tasks = {Item(u"CREATE", kNightly), Item(u"uninstallRun", Block({u"TaskName:Bye", u"PW:x"})),
                   Item(u"UNINSTALLCREATE", Block({u"TaskName:After"}))};
  records.uninstallTasks = {Item(u"UNINSTALLDELETE", u"NADoWhere:ADMIN\r\nTaskName:Nightly\r\nTaskFolder:\\Editor")};
  // The definition's UNINSTALL items come first, with passwords masked, then the install's own
  // UNINSTALLDELETE entries; the definition's CREATE is left out.
  const auto items = UninstallTaskItems(phase->f.ctx);
  ASSERT_EQ(3u, items.size());
  EXPECT_EQ(Block({u"TaskName:Bye", u"PW:********"}), items[0].BlockText);
  EXPECT_EQ(u"UNINSTALLCREATE", items[1].Action);
  EXPECT_EQ(u"UNINSTALLDELETE", items[2].Action);
  // With a major version of 5 the list is empty.
  phase->f.ctx.os.MajorVersion = 5;
  EXPECT_TRUE(UninstallTaskItems(phase->f.ctx).empty());

  SetupSettings s;
  s.NAME = u"Editor";
  UninstallFacts f;
  f.settings = &s;
  f.uninstallTasks = items;
  // Each item is written as its action header, the block lines split at CR LF, a closing line and
  // a blank line, and the section ends after the last item. The header's action appears in
  // capitals.
  const auto lines = UninstallDefinitionLines(f, nullptr);
  const auto begin = std::find(lines.begin(), lines.end(), u"TASKSCHEDULERITEM:UNINSTALLRUN");
  ASSERT_NE(lines.end(), begin);
  // A blank line comes before the first task block too.
  EXPECT_EQ(u"", *(begin - 1));
  EXPECT_EQ((std::vector<std::u16string>{u"TASKSCHEDULERITEM:UNINSTALLRUN", u"TaskName:Bye", u"PW:********",
                                         u"/TASKSCHEDULERITEM", u"", u"TASKSCHEDULERITEM:UNINSTALLCREATE",
                                         u"TaskName:After", u"/TASKSCHEDULERITEM", u"",
                                         u"TASKSCHEDULERITEM:UNINSTALLDELETE", u"NADoWhere:ADMIN", u"TaskName:Nightly",
                                         u"TaskFolder:\\Editor", u"/TASKSCHEDULERITEM", u"</MISCELLANEOUS>"}),
            std::vector<std::u16string>(begin, begin + 15));
}

TEST(UninstallDefinitionTasks, TheBlocksTheUninstallerCarriesOut) {
  // Block headers match in any case and with blanks around the action, which is kept as written.
  // The unclosed last block ends with its section, so the files section is still read.
  const auto d = ReadUninstallDefinition({u"<PROGRAMINFO>", u"NAME:Editor", u"</PROGRAMINFO>", u"<MISCELLANEOUS>",
                                          u"LANGUAGE:1000", u"TASKSCHEDULERITEM:UNINSTALLDELETE",
                                          u"NADoWhere:NON-ADMIN", u"TaskName:Nightly", u"/TASKSCHEDULERITEM",
                                          u"taskscheduleritem: UninstallRun ", u"NADOWHERE:ADMIN", u"TaskName:Bye",
                                          u"/taskscheduleritem", u"TASKSCHEDULERITEM:UNINSTALLCREATE",
                                          u"TaskName:Open", u"</MISCELLANEOUS>", u"<UNINSTALLFILES>",
                                          u"C:\\a.txt", u"</UNINSTALLFILES>"});
  ASSERT_TRUE(d);
  // The third field is true only for the block with NADOWHERE:ADMIN.
  EXPECT_EQ((std::vector<UninstallTask>{
                {u"UNINSTALLDELETE", u"\r\nNADoWhere:NON-ADMIN\r\nTaskName:Nightly", false},
                {u"UninstallRun", u"\r\nNADOWHERE:ADMIN\r\nTaskName:Bye", true},
                {u"UNINSTALLCREATE", u"\r\nTaskName:Open", false},
            }),
            d->tasks);
  EXPECT_EQ(u"1000", d->languageSeries);
  EXPECT_EQ(std::vector<std::u16string>{u"C:\\a.txt"}, d->files) << "an open block ends with its section";
}

// A silent install with tasks to create, delete and run, and its uninstall.
struct TaskMachine {
  // The program folder the silent install is expected to use; the log and the uninstall definition
  // are read from it.
  static constexpr std::u16string_view kProgram = u"C:\\Program Files (x86)\\Editor 2.0";
  test::IdentityFixture f;
  explicit TaskMachine(std::string_view tasks) {
    // Uninstaller bytes, plus the one program file that the definition installs.
    f.fake.resources.rcData[5] = test::Utf8Bytes("MZ uninstaller");
    f.fake.files.AddFile(u"C:\\pkg\\ed.exe", test::Utf8Bytes("MZ editor"));
    f.fake.process.commandLine = u"\"C:\\pkg\\setup.exe\" /SILENT";
    f.fake.resources.rcData[17] = test::Utf8Bytes(
        "<PROGRAMINFO>\nNAME:Editor\nVERSION:2.0\n</PROGRAMINFO>\n<MISCELLANEOUS>\n" + std::string(tasks) +
        "</MISCELLANEOUS>\n<INSTALL>\ned.exe <TO> <PROGRAMFOLDER>\n</INSTALL>\n");
  }
  std::u16string DefinitionFile() const { return std::u16string(kProgram) + u"\\KVOun.dat"; }
  std::vector<std::u16string> Log() const {
    return test::LogLines(f.fake.files, std::u16string(kProgram) + u"\\KVOLastInstallLog.txt");
  }
  // Runs the uninstaller as if it had been copied to the temporary folder, with the definition
  // file and /NS. It uses a fresh run context on the same fake platform, so the install's tasks
  // and files are still there.
  int32_t Uninstall() {
    f.fake.process.modulePath = u"C:\\Users\\x\\AppData\\Local\\Temp\\Uninstall-Editor.exe";
    f.fake.process.commandLine = u"\"" + std::u16string(kProgram) + u"\\Uninstall-Editor.exe\" \"" +
                                 DefinitionFile() + u"\" /NS";
    RunContext uninstall(f.fake.Get());
    return RunUninstaller(uninstall);
  }
};

// Four task items: a CREATE with a daily trigger at 03:00 on the current day, a RUN of that task,
// a DELETE of a task present before the install, and an UNINSTALLRUN left for the uninstaller.
constexpr std::string_view kTaskStatements =
    "TASKSCHEDULERITEM:CREATE\nTaskName:Nightly\nTaskFolder:\\Editor\nActionExe:<PROGRAMFOLDER>\\ed.exe\n"
    "TriggerType:TASK_TRIGGER_DAILY\nTriggerStartTime:NOWT03:00\n/TASKSCHEDULERITEM\n"
    "TASKSCHEDULERITEM:RUN\nTaskName:Nightly\nTaskFolder:\\Editor\n/TASKSCHEDULERITEM\n"
    "TASKSCHEDULERITEM:DELETE\nTaskName:Old Editor\n/TASKSCHEDULERITEM\n"
    "TASKSCHEDULERITEM:UNINSTALLRUN\nTaskName:Farewell\n/TASKSCHEDULERITEM\n";

// Returns first through last inclusive, or nothing when last does not follow first.
std::vector<std::u16string> Between(const std::vector<std::u16string>& lines, std::u16string_view first,
                                    std::u16string_view last) {
  const auto begin = std::find(lines.begin(), lines.end(), first);
  const auto end = std::find(begin, lines.end(), last);
  return end == lines.end() ? std::vector<std::u16string>{} : std::vector<std::u16string>(begin, end + 1);
}

TEST(TasksRoundTrip, TheInstallMakesItsTasksAndTheUninstallerTakesThemAway) {
  const auto m = std::make_unique<TaskMachine>(kTaskStatements);
  auto& scheduler = m->f.fake.taskScheduler;
  // Old Editor is there for the install's DELETE, and Farewell for the uninstaller's RUN.
  scheduler.AddTask(u"\\", u"Old Editor");
  scheduler.AddTask(u"\\", u"Farewell");
  ASSERT_EQ(0, RunEngine(m->f.fake.Get()));

  const fake::FakeScheduledTask* nightly = scheduler.Find(u"\\Editor", u"Nightly");
  ASSERT_TRUE(nightly);
  // <PROGRAMFOLDER> is expanded in the program path, and NOWT03:00 is converted to a full date and
  // time.
  EXPECT_EQ(u"C:\\Program Files (x86)\\Editor 2.0\\ed.exe", nightly->Setting(P::ExecPath)->text);
  EXPECT_EQ(u"2026-12-13T03:00:00", nightly->Setting(P::TriggerStartBoundary)->text);
  EXPECT_FALSE(scheduler.Find(u"\\", u"Old Editor"));
  ASSERT_EQ(1u, scheduler.started.size());
  EXPECT_EQ(u"\\Editor\\Nightly", scheduler.started[0].path);

  const auto log = m->Log();
  const auto phase = Between(log, u" - BEGIN Processing Task Scheduler CREATE/DELETE Tasks",
                             u" - END Processing Task Scheduler CREATE/DELETE Tasks");
  // Index 0 is BEGIN and 1 is the count. Indices 2 to 12 are the create: the reading line, the
  // echoed block with its markers and blank line, then the creating and success lines. Indices 13
  // to 19 are the delete, and 20 is END.
  ASSERT_EQ(21u, phase.size());
  EXPECT_EQ(u" - Total number of tasks to process: 2", phase[1]);
  EXPECT_EQ(u" - Success Creating Task (Name: Nightly)", phase[12]);
  EXPECT_EQ(u" - Success Deleting Task (Name: Old Editor)", phase[19]);
  const auto created = std::find(log.begin(), log.end(), phase.front());
  // The phase starts two lines after the end of getting the uninstall file path. Its END is at
  // +20, so the links phase at +22 follows after one line.
  EXPECT_EQ(u" - END Getting the Uninstall File Path", *(created - 2));
  EXPECT_EQ(u" - BEGIN Processing Links", *(created + 22));
  EXPECT_EQ((std::vector<std::u16string>{u" - BEGIN Processing Task Scheduler RUN Tasks",
                                         u" - Total number of tasks to process: 1", u" - Reading RUN Task info",
                                         u" - Running Task (Name: Nightly)", u" - Success Running Task (Name: Nightly)",
                                         u" - END Processing Task Scheduler RUN Tasks"}),
            Between(log, u" - BEGIN Processing Task Scheduler RUN Tasks",
                    u" - END Processing Task Scheduler RUN Tasks"));
  const auto run = std::find(log.begin(), log.end(), u" - BEGIN Processing Task Scheduler RUN Tasks");
  // The RUN phase starts two lines after writing the uninstall info file. Its END is at +5, and
  // the run-program items begin at +7.
  EXPECT_EQ(u" - END Writing Uninstall Info File", *(run - 2));
  EXPECT_EQ(u" - BEGIN Processing Run Program items", *(run + 7));

  const auto lines = ReadTextLines(m->f.ctx, m->DefinitionFile());
  // The uninstall file carries the definition's UNINSTALLRUN, then the UNINSTALLDELETE recorded
  // for the created task.
  EXPECT_EQ((std::vector<std::u16string>{u"TASKSCHEDULERITEM:UNINSTALLRUN", u"TaskName:Farewell", u"/TASKSCHEDULERITEM",
                                         u"", u"TASKSCHEDULERITEM:UNINSTALLDELETE", u"NADoWhere:ADMIN",
                                         u"TaskName:Nightly", u"TaskFolder:\\Editor", u"/TASKSCHEDULERITEM",
                                         u"</MISCELLANEOUS>"}),
            Between(lines, u"TASKSCHEDULERITEM:UNINSTALLRUN", u"</MISCELLANEOUS>"));

  // Cleared so that only the uninstaller's starts are counted.
  scheduler.started.clear();
  EXPECT_EQ(static_cast<int32_t>(UninstallExit::Removed), m->Uninstall());
  EXPECT_FALSE(scheduler.Find(u"\\Editor", u"Nightly"));
  EXPECT_FALSE(scheduler.HasFolder(u"\\Editor"));
  // deleted still holds the install's delete of Old Editor. The uninstaller's delete of Nightly
  // carries no SID, unlike the impersonated delete in the standard-user test.
  EXPECT_EQ((std::vector<FakeTaskScheduler::Deleted>{{u"\\Old Editor", u""}, {u"\\Editor\\Nightly", u""}}),
            scheduler.deleted);
  ASSERT_EQ(1u, scheduler.started.size());
  EXPECT_EQ(u"\\Farewell", scheduler.started[0].path);
  // A complete removal deletes the uninstall definition file.
  EXPECT_FALSE(m->f.fake.files.Exists(m->DefinitionFile()));
}

TEST(TasksRoundTrip, ATaskThatStaysHoldsTheUninstallBack) {
  const auto m = std::make_unique<TaskMachine>(kTaskStatements);
  auto& scheduler = m->f.fake.taskScheduler;
  ASSERT_EQ(0, RunEngine(m->f.fake.Get()));
  // Deletions are refused after the install, so the uninstaller cannot remove Nightly.
  scheduler.deleteAnswer = kTaskAccessDenied;
  m->f.fake.dialogs.shown.clear();
  EXPECT_EQ(static_cast<int32_t>(UninstallExit::Incomplete), m->Uninstall());
  EXPECT_TRUE(scheduler.Find(u"\\Editor", u"Nightly"));
  EXPECT_TRUE(m->f.fake.files.Exists(m->DefinitionFile())) << "so that it can be run again";
}

TEST(TasksRoundTrip, ATaskMadeAsTheStandardUserIsDeletedAsHim) {
  const auto m = std::make_unique<TaskMachine>("");
  auto& scheduler = m->f.fake.taskScheduler;
  // The install was made elevated from a standard user. The uninstall definition sits in that
  // user's local application data and lists one NON-ADMIN and one ADMIN deletion.
  m->f.ElevateFromStandardUser();
  scheduler.AddTask(u"\\Editor", u"Nightly");
  scheduler.AddTask(u"\\Editor", u"Shared");
  const std::u16string folder = u"C:\\Users\\bob\\AppData\\Local\\Editor";
  m->f.fake.files.AddFolder(folder);
  m->f.fake.files.AddFile(folder + u"\\KVOun.dat",
                          test::Utf8Bytes("<PROGRAMINFO>\r\nNAME:Editor\r\nADMINREQ:0\r\nUSEDINSTALLMODE:1\r\n"
                                          "LOGGEDON_USER_ACCOUNT:PC\\bob\r\nINSTALLED_UNDER_USER:PC\\admin\r\n"
                                          "</PROGRAMINFO>\r\n<MISCELLANEOUS>\r\n"
                                          "TASKSCHEDULERITEM:UNINSTALLDELETE\r\nNADoWhere:NON-ADMIN\r\n"
                                          "TaskName:Nightly\r\nTaskFolder:\\Editor\r\n/TASKSCHEDULERITEM\r\n"
                                          "TASKSCHEDULERITEM:UNINSTALLDELETE\r\nNADoWhere:ADMIN\r\n"
                                          "TaskName:Shared\r\nTaskFolder:\\Editor\r\n/TASKSCHEDULERITEM\r\n"
                                          "</MISCELLANEOUS>\r\n"));
  m->f.fake.process.commandLine = u"\"" + folder + u"\\Uninstall-Editor.exe\" \"" + folder + u"\\KVOun.dat\" /NS";
  RunContext uninstall(m->f.fake.Get());
  EXPECT_EQ(static_cast<int32_t>(UninstallExit::Removed), RunUninstaller(uninstall));
  // The NON-ADMIN deletion runs under the logged-on user's token, whose SID the fake records,
  // while the ADMIN deletion runs as the process.
  EXPECT_EQ((std::vector<FakeTaskScheduler::Deleted>{{u"\\Editor\\Nightly", u"S-1-5-21-1001"},
                                                      {u"\\Editor\\Shared", u""}}),
            scheduler.deleted);
  EXPECT_EQ(u"", m->f.fake.accounts.impersonatedSid) << "given back";
}

}  // namespace
}  // namespace kvo
