// Starting other programs and waiting for them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/resources.h"
#include "platform/user_token.h"

namespace kvo {

// The exit code the system reports for a process that still runs.
inline constexpr uint32_t kStillActive = 259;

enum class WaitResult { Ended, TimedOut, Failed };

// A process the engine started. Destroying it closes the engine's handles;
// the process itself runs on.
class StartedProcess {
 public:
  virtual ~StartedProcess() = default;

  // False when the system gave the start to a program that already ran (a
  // document handed to an open window): there is nothing to wait for.
  virtual bool CanWait() const = 0;
  // Waits up to `milliseconds`; captured output is read meanwhile, so a
  // program that writes a lot never blocks on a full pipe.
  virtual WaitResult Wait(uint32_t milliseconds) = 0;
  // kStillActive while it runs; nullopt when the system cannot tell.
  virtual std::optional<uint32_t> ExitCode() = 0;
  // What the program wrote to its standard error so far, when captured.
  virtual Bytes CapturedErrors() const = 0;
  // Ends the descendants of this process whose file name is `descendantName`
  // (case-insensitive), then this process. Processes of the same name that
  // this process did not start are never touched. True when all that were
  // found running were ended.
  virtual bool EndTree(std::u16string_view descendantName) = 0;
};

// CreateProcessW, or CreateProcessWithTokenW with a token.
struct ProcessStart {
  std::u16string commandLine;    // programs with spaces in their path are quoted
  std::u16string workingFolder;  // empty: the engine's own
  int showCommand = 1;
  bool useShowCommand = true;    // STARTF_USESHOWWINDOW
  bool captureErrors = false;    // standard error into a pipe that the engine reads
};

// ShellExecuteExW and ShellExecuteW.
struct ShellStart {
  std::u16string verb;  // "open", "runas"
  std::u16string file;  // a program or a document, unquoted
  std::u16string parameters;
  std::u16string workingFolder;
  int showCommand = 1;
  uintptr_t ownerWindow = 0;
};

// A process of the active console session.
struct SessionProcess {
  uint32_t id = 0;
  std::u16string name;       // the executable's file name
  uint32_t integrityLevel = 0;  // last sub-authority of its integrity SID; 0 unknown
};

class Launcher {
 public:
  virtual ~Launcher() = default;

  // Each returns nullptr when the program could not be started.
  virtual std::unique_ptr<StartedProcess> Create(const ProcessStart& start) = 0;
  virtual std::unique_ptr<StartedProcess> CreateAsUser(const UserToken& token, const ProcessStart& start) = 0;
  // ShellExecuteExW, keeping the process handle for waiting; documents start
  // their associated program.
  virtual std::unique_ptr<StartedProcess> StartThroughShell(const ShellStart& start) = 0;
  // ShellExecuteW: true when it reported success (above 32). Nothing to wait for.
  virtual bool OpenThroughShell(const ShellStart& start) = 0;

  // SHGetFileInfoW with SHGFI_EXETYPE: 0 for a file that is no program.
  virtual uint32_t ExecutableType(std::u16string_view path) = 0;
  // The program that the user's associations open addresses of `scheme`
  // ("http") with; nullopt when none is registered.
  virtual std::optional<std::u16string> ProgramForScheme(std::u16string_view scheme) = 0;

  // The processes of the active console session; nullopt when the process
  // list cannot be read.
  virtual std::optional<std::vector<SessionProcess>> ConsoleSessionProcesses() = 0;
  // A primary token duplicated from the process's own; nullptr on failure.
  virtual std::unique_ptr<UserToken> DuplicateProcessToken(uint32_t processId) = 0;
};

}  // namespace kvo
