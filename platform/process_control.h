// Finding and ending the programs that would get in the way of an install:
// the process list with image paths, ending a process, and the Restart
// Manager's sessions.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kvo {

struct RunningProcess {
  uint32_t id = 0;
  uint32_t parentId = 0;
  std::u16string path;     // the full image path, or the file name alone where only names serve
  uint64_t startTime = 0;  // creation time in 100 ns units; 0 when it could not be read
  bool operator==(const RunningProcess&) const = default;
};

// One of the applications that the Restart Manager finds using the files
// registered with it.
struct AffectedApplication {
  uint32_t processId = 0;
  std::u16string name;
};

struct AffectedApplications {
  bool ok = false;  // RmGetList answered
  std::vector<AffectedApplication> applications;
  uint32_t rebootReasons = 0;  // RmRebootReason* bits
};

// A Restart Manager session; destroying it ends the session.
class RestartManagerSession {
 public:
  virtual ~RestartManagerSession() = default;
  // RmRegisterResources with these files; false when it fails.
  virtual bool Register(const std::vector<std::u16string>& files) = 0;
  // RmGetList, first with room for none, then for all.
  virtual AffectedApplications Affected() = 0;
  // RmShutdown with RmForceShutdown; false when it reports a failure.
  virtual bool Shutdown() = 0;
};

class ProcessControl {
 public:
  virtual ~ProcessControl() = default;
  // Every process but the idle one, with SeDebugPrivilege enabled around the
  // walk. With `namesOnly` the snapshot's file names serve; otherwise the
  // full image path (PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, then
  // PROCESS_QUERY_LIMITED_INFORMATION), and a process whose path cannot be
  // read is left out. nullopt when no list can be had.
  virtual std::optional<std::vector<RunningProcess>> List(bool namesOnly) = 0;
  // Ends `process` with exit code 0, once it is certain that the id still
  // names the process that was listed (ids are reused): its start time, and
  // its image path where one was listed. False when it could not be ended;
  // true when it is already gone.
  virtual bool Terminate(const RunningProcess& process) = 0;
  virtual uint32_t OwnProcessId() const = 0;
  // RmStartSession; nullptr when the Restart Manager is missing or refuses.
  virtual std::unique_ptr<RestartManagerSession> StartRestartManager() = 0;
};

}  // namespace kvo
