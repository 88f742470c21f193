// The running processes of a test, and a Restart Manager that finds the
// applications a test names for the files registered with it.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/process_control.h"

namespace kvo::fake {

struct FakeRestartManager {
  bool startFails = false;
  bool registerFails = false;
  bool listFails = false;
  bool shutdownFails = false;
  // What RmGetList reports once any file is registered.
  std::vector<AffectedApplication> applications;
  uint32_t rebootReasons = 0;

  // What the engine did.
  int sessions = 0;
  int ended = 0;
  std::vector<std::vector<std::u16string>> batches;  // each RmRegisterResources call
  bool shutDown = false;
};

class FakeProcessControl : public ProcessControl {
 public:
  std::vector<RunningProcess> processes;
  bool listFails = false;
  uint32_t ownId = 4000;
  // Ids that refuse to end; those ending by a shutdown leave `processes`.
  std::set<uint32_t> refuseTerminate;
  int refusalsLeft = 1000;  // a refusal counts down once per refused call
  std::vector<uint32_t> terminated;
  std::vector<bool> namesOnlyAsked;
  FakeRestartManager rm;

  std::optional<std::vector<RunningProcess>> List(bool namesOnly) override;
  bool Terminate(const RunningProcess& process) override;
  uint32_t OwnProcessId() const override { return ownId; }
  std::unique_ptr<RestartManagerSession> StartRestartManager() override;

  // Test set-up: a running program.
  void Run(uint32_t id, std::u16string path, uint32_t parentId = 1);
};

}  // namespace kvo::fake
