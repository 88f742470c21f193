/*
 * Answers the engine's process questions from the test's `processes` list and fakes a Restart
 * Manager whose sessions write into `rm`. A session adds to `rm.sessions` when made and to
 * `rm.ended` when destroyed, and notes each Register batch. It reports `rm.applications` only once
 * a batch has been noted, and Shutdown drops their processes from `processes`, so a later List or
 * Terminate no longer finds them.
 */
#include "platform/fake/fake_process_control.h"

#include <algorithm>

#include "platform/text.h"

namespace kvo::fake {

namespace {

class FakeSession : public RestartManagerSession {
 public:
  FakeSession(FakeProcessControl& owner) : owner_(owner) { ++owner_.rm.sessions; }
  ~FakeSession() override { ++owner_.rm.ended; }

  bool Register(const std::vector<std::u16string>& files) override {
    owner_.rm.batches.push_back(files);
    return !owner_.rm.registerFails;
  }
  AffectedApplications Affected() override {
    AffectedApplications result;
    if (owner_.rm.listFails) return result;
    result.ok = true;
    if (!owner_.rm.batches.empty()) result.applications = owner_.rm.applications;
    result.rebootReasons = owner_.rm.rebootReasons;
    return result;
  }
  bool Shutdown() override {
    owner_.rm.shutDown = true;
    if (owner_.rm.shutdownFails) return false;
    for (const auto& app : owner_.rm.applications)
      std::erase_if(owner_.processes, [&](const RunningProcess& p) { return p.id == app.processId; });
    return true;
  }

 private:
  FakeProcessControl& owner_;
};

}  // namespace

std::optional<std::vector<RunningProcess>> FakeProcessControl::List(bool namesOnly) {
  namesOnlyAsked.push_back(namesOnly);
  if (listFails) return std::nullopt;
  if (!namesOnly) return processes;
  std::vector<RunningProcess> named = processes;
  // Names only: keeps the text after the last backslash, so C:\App\a.exe becomes a.exe; a path
  // without one stays whole, because npos + 1 wraps to 0.
  for (auto& p : named) p.path = p.path.substr(p.path.find_last_of(u'\\') + 1);
  return named;
}

bool FakeProcessControl::Terminate(const RunningProcess& process) {
  const auto it = std::find_if(processes.begin(), processes.end(), [&](const RunningProcess& p) {
    return p.id == process.id && p.startTime == process.startTime;
  });
  // A process that is already gone, or one with the same id but another start time, counts as
  // ended.
  if (it == processes.end()) return true;
  if (refuseTerminate.count(process.id) && refusalsLeft > 0) {
    --refusalsLeft;
    return false;
  }
  terminated.push_back(process.id);
  processes.erase(it);
  return true;
}

std::unique_ptr<RestartManagerSession> FakeProcessControl::StartRestartManager() {
  if (rm.startFails) return nullptr;
  return std::make_unique<FakeSession>(*this);
}

void FakeProcessControl::Run(uint32_t id, std::u16string path, uint32_t parentId) {
  // The start time comes from the id (id 12 starts at 1012), and Terminate matches on both.
  processes.push_back({id, parentId, std::move(path), 1000 + id});
}

}  // namespace kvo::fake
