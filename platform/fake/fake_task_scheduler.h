// The fake Task Scheduler: a tree of folders and the tasks registered in
// them with the settings they were given, answers a test can replace, and a
// record of what was stopped and started.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/fake/fake_accounts.h"
#include "platform/task_scheduler.h"

namespace kvo::fake {

struct FakeScheduledTask {
  std::u16string folder;
  std::u16string name;
  TaskRegistration registration;  // the settings that were accepted
  std::u16string registeredAs;     // the impersonated user's SID; empty for the engine itself

  // The last value of a setting; nullptr when it was never set.
  const TaskSetting* Setting(TaskProperty property) const;
};

class FakeTaskScheduler : public TaskScheduler {
 public:
  std::vector<std::u16string> folders{u"\\"};  // every level, as first made
  std::vector<FakeScheduledTask> tasks;

  // Injected answers.
  HResult connectAnswer = kTaskOk;
  std::map<TaskProperty, HResult> refused;  // settings the service refuses
  // Asked before a registration is kept; nothing is kept on a failure.
  std::function<HResult(const TaskRegistration&)> registerAnswer;
  HResult createFolderAnswer = kTaskOk;
  HResult listTasksAnswer = kTaskOk;  // as Wine's E_NOTIMPL
  HResult deleteFolderAnswer = kTaskOk;
  HResult deleteAnswer = kTaskOk;
  HResult stopAnswer = kTaskOk;
  HResult runAnswer = kTaskOk;
  uint32_t consoleSession = 1;
  // Whose identity the calls are made with; set by FakePlatform.
  const FakeAccounts* accounts = nullptr;

  // What happened.
  struct Started {
    std::u16string path;  // folder and name
    TaskStart start;
  };
  std::vector<TaskRegistration> registrations;  // every attempt, as asked
  std::vector<std::u16string> stopped;          // folder and name
  struct Deleted {
    std::u16string path;
    std::u16string as;  // as registeredAs
    bool operator==(const Deleted&) const = default;
  };
  std::vector<Deleted> deleted;
  std::vector<Started> started;

  // Test set-up and checks.
  void AddTask(std::u16string_view folder, std::u16string_view name);
  const FakeScheduledTask* Find(std::u16string_view folder, std::u16string_view name) const;
  bool HasFolder(std::u16string_view folder) const;

  HResult Connect() override { return connectAnswer; }
  HResult FolderExists(std::u16string_view folder) override;
  HResult CreateFolder(std::u16string_view folder) override;
  HResult DeleteFolder(std::u16string_view folder) override;
  HResult ListFolders(std::u16string_view folder, std::vector<std::u16string>& names) override;
  HResult ListTasks(std::u16string_view folder, std::vector<std::u16string>& names) override;
  HResult Register(const TaskRegistration& registration, std::vector<HResult>& applied) override;
  HResult TaskExists(std::u16string_view folder, std::u16string_view name) override;
  HResult DeleteTask(std::u16string_view folder, std::u16string_view name) override;
  HResult StopTask(std::u16string_view folder, std::u16string_view name) override;
  HResult RunTask(std::u16string_view folder, std::u16string_view name, const TaskStart& start) override;
  uint32_t ActiveConsoleSession() override { return consoleSession; }
};

}  // namespace kvo::fake
