#include "platform/fake/fake_task_scheduler.h"

#include <algorithm>

#include "platform/text.h"

namespace kvo::fake {

namespace {

// \A\B gives \A; \A (backslash at 0) and a path without a backslash both give the root \.
std::u16string_view ParentOf(std::u16string_view folder) {
  const size_t slash = folder.rfind(u'\\');
  return slash == 0 || slash == std::u16string_view::npos ? u"\\" : folder.substr(0, slash);
}

// Avoids doubling the root's backslash: (\, T) gives \T and (\A, T) gives \A\T.
std::u16string PathOf(std::u16string_view folder, std::u16string_view name) {
  return folder == u"\\" ? u"\\" + std::u16string(name) : std::u16string(folder) + u"\\" + std::u16string(name);
}

}  // namespace

const TaskSetting* FakeScheduledTask::Setting(TaskProperty property) const {
  const auto& settings = registration.settings;
  // Searches from the back, so when a property was set more than once the last setting wins;
  // settings refused at registration were never stored.
  const auto found = std::find_if(settings.rbegin(), settings.rend(),
                                  [property](const TaskSetting& s) { return s.property == property; });
  return found == settings.rend() ? nullptr : &*found;
}

void FakeTaskScheduler::AddTask(std::u16string_view folder, std::u16string_view name) {
  // Goes through CreateFolder, so a failing `connectAnswer` or `createFolderAnswer` leaves the
  // task added in a folder that is absent from `folders`.
  if (!HasFolder(folder)) CreateFolder(folder);
  tasks.push_back({std::u16string(folder), std::u16string(name), {}, {}});
  tasks.back().registration.folder = folder;
  tasks.back().registration.name = name;
}

const FakeScheduledTask* FakeTaskScheduler::Find(std::u16string_view folder, std::u16string_view name) const {
  for (const auto& task : tasks)
    if (EqualsNoCase(task.folder, folder) && EqualsNoCase(task.name, name)) return &task;
  return nullptr;
}

bool FakeTaskScheduler::HasFolder(std::u16string_view folder) const {
  return std::any_of(folders.begin(), folders.end(), [&](const auto& f) { return EqualsNoCase(f, folder); });
}

HResult FakeTaskScheduler::FolderExists(std::u16string_view folder) {
  if (!Succeeded(connectAnswer)) return connectAnswer;
  return HasFolder(folder) ? kTaskOk : kTaskNotFound;
}

HResult FakeTaskScheduler::CreateFolder(std::u16string_view folder) {
  if (!Succeeded(connectAnswer)) return connectAnswer;
  if (!Succeeded(createFolderAnswer)) return createFolderAnswer;
  if (HasFolder(folder)) return kTaskFolderExists;
  std::vector<std::u16string> missing;
  // Climbs until it reaches a known ancestor; the root must be in `folders`, since ParentOf of the
  // root is the root.
  for (std::u16string_view level = folder; !HasFolder(level); level = ParentOf(level)) missing.emplace_back(level);
  folders.insert(folders.end(), missing.rbegin(), missing.rend());
  return kTaskOk;
}

HResult FakeTaskScheduler::DeleteFolder(std::u16string_view folder) {
  if (!Succeeded(connectAnswer)) return connectAnswer;
  if (!HasFolder(folder) || folder == u"\\") return kTaskNotFound;
  const bool holdsTask =
      std::any_of(tasks.begin(), tasks.end(), [&](const auto& t) { return EqualsNoCase(t.folder, folder); });
  std::vector<std::u16string> subfolders;
  ListFolders(folder, subfolders);
  // A folder still holding a task or a subfolder fails as not empty before `deleteFolderAnswer` is
  // consulted.
  if (holdsTask || !subfolders.empty()) return static_cast<HResult>(0x80070091);  // ERROR_DIR_NOT_EMPTY
  if (!Succeeded(deleteFolderAnswer)) return deleteFolderAnswer;
  std::erase_if(folders, [&](const auto& f) { return EqualsNoCase(f, folder); });
  return kTaskOk;
}

HResult FakeTaskScheduler::ListFolders(std::u16string_view folder, std::vector<std::u16string>& names) {
  if (!Succeeded(connectAnswer)) return connectAnswer;
  if (!HasFolder(folder)) return kTaskNotFound;
  for (const auto& f : folders)
    if (f != u"\\" && EqualsNoCase(ParentOf(f), folder)) names.push_back(f.substr(f.rfind(u'\\') + 1));
  return kTaskOk;
}

HResult FakeTaskScheduler::ListTasks(std::u16string_view folder, std::vector<std::u16string>& names) {
  if (!Succeeded(connectAnswer)) return connectAnswer;
  if (!Succeeded(listTasksAnswer)) return listTasksAnswer;
  if (!HasFolder(folder)) return kTaskNotFound;
  for (const auto& task : tasks)
    if (EqualsNoCase(task.folder, folder)) names.push_back(task.name);
  return kTaskOk;
}

HResult FakeTaskScheduler::Register(const TaskRegistration& registration, std::vector<HResult>& applied) {
  registrations.push_back(registration);
  if (!Succeeded(connectAnswer)) return connectAnswer;
  // Records the SID impersonated at registration, or an empty string when `accounts` is unset.
  FakeScheduledTask task{registration.folder, registration.name, registration,
                         accounts ? accounts->impersonatedSid : std::u16string()};
  task.registration.settings.clear();
  for (const TaskSetting& setting : registration.settings) {
    const auto refusal = refused.find(setting.property);
    // One result per setting, in order: the refused property's code, else kTaskOk.
    applied.push_back(refusal == refused.end() ? kTaskOk : refusal->second);
    if (Succeeded(applied.back())) task.registration.settings.push_back(setting);
  }
  // `applied` is already filled even when the folder is missing or the hook refuses; in those
  // cases nothing is stored.
  if (!HasFolder(registration.folder)) return kTaskNotFound;
  if (registerAnswer)
    if (const HResult answer = registerAnswer(registration); !Succeeded(answer)) return answer;
  // Registering again under the same folder and name, in any case, replaces the old task and moves
  // it to the end of `tasks`.
  std::erase_if(tasks, [&](const FakeScheduledTask& t) {
    return EqualsNoCase(t.folder, registration.folder) && EqualsNoCase(t.name, registration.name);
  });
  tasks.push_back(std::move(task));
  return kTaskOk;
}

HResult FakeTaskScheduler::TaskExists(std::u16string_view folder, std::u16string_view name) {
  if (!Succeeded(connectAnswer)) return connectAnswer;
  return Find(folder, name) ? kTaskOk : kTaskNotFound;
}

HResult FakeTaskScheduler::DeleteTask(std::u16string_view folder, std::u16string_view name) {
  if (!Succeeded(connectAnswer)) return connectAnswer;
  if (!Find(folder, name)) return kTaskNotFound;
  if (!Succeeded(deleteAnswer)) return deleteAnswer;
  deleted.push_back({PathOf(folder, name), accounts ? accounts->impersonatedSid : std::u16string()});
  std::erase_if(tasks, [&](const FakeScheduledTask& t) {
    return EqualsNoCase(t.folder, folder) && EqualsNoCase(t.name, name);
  });
  return kTaskOk;
}

HResult FakeTaskScheduler::StopTask(std::u16string_view folder, std::u16string_view name) {
  if (!Succeeded(connectAnswer)) return connectAnswer;
  if (!Find(folder, name)) return kTaskNotFound;
  // Only a successful stop is recorded; the answer is returned either way.
  if (Succeeded(stopAnswer)) stopped.push_back(PathOf(folder, name));
  return stopAnswer;
}

HResult FakeTaskScheduler::RunTask(std::u16string_view folder, std::u16string_view name, const TaskStart& start) {
  if (!Succeeded(connectAnswer)) return connectAnswer;
  if (!Find(folder, name)) return kTaskNotFound;
  if (Succeeded(runAnswer)) started.push_back({PathOf(folder, name), start});
  return runAnswer;
}

}  // namespace kvo::fake
