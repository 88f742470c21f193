// The in-memory twin of the launcher: programs that behave as a test says,
// on the fake clock of FakeWaits, which moves only when something waits.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/launcher.h"

namespace kvo::fake {

class FakeWaits;

inline constexpr uint64_t kForever = UINT64_MAX;

// How a started program behaves.
struct FakeProgram {
  bool startFails = false;
  uint64_t runsFor = 0;  // milliseconds of fake time; kForever: until ended
  uint32_t exitCode = 0;
  Bytes errors;          // what it writes to standard error
  // A document that the system handed to a window that was already open.
  bool handedToRunningWindow = false;
  std::function<void()> onStart;
};

enum class LaunchKind { Create, CreateAsUser, Shell, ShellNoWait };

// One start, as the engine asked for it, and what became of it.
struct Launch {
  LaunchKind kind = LaunchKind::Create;
  ProcessStart process;  // Create and CreateAsUser
  ShellStart shell;      // Shell and ShellNoWait
  uint32_t tokenOf = 0;  // CreateAsUser: the process the token was taken from
  std::u16string tokenSid;  // CreateAsUser with an account's token: its user
  bool ended = false;    // by EndTree
  std::u16string endedDescendants;
};

class FakeToken : public UserToken {
 public:
  explicit FakeToken(uint32_t process) : fromProcess(process) {}
  uint32_t fromProcess;
};

class FakeLauncher : public Launcher {
 public:
  explicit FakeLauncher(FakeWaits& clock) : clock(clock) {}

  FakeWaits& clock;
  // The first rule whose text is in the started file or command line
  // (case-insensitive) decides; without one a program ends at once with 0.
  std::vector<std::pair<std::u16string, FakeProgram>> programs;
  std::vector<Launch> launches;
  std::map<std::u16string, uint32_t> executableTypes;  // by upper-cased path
  std::optional<std::vector<SessionProcess>> sessionProcesses = std::vector<SessionProcess>{};
  std::set<uint32_t> tokensRefused;  // processes whose token cannot be had
  std::map<std::u16string, std::u16string> schemePrograms;  // by upper-case scheme

  std::unique_ptr<StartedProcess> Create(const ProcessStart& start) override;
  std::unique_ptr<StartedProcess> CreateAsUser(const UserToken& token, const ProcessStart& start) override;
  std::unique_ptr<StartedProcess> StartThroughShell(const ShellStart& start) override;
  bool OpenThroughShell(const ShellStart& start) override;
  uint32_t ExecutableType(std::u16string_view path) override;
  std::optional<std::u16string> ProgramForScheme(std::u16string_view scheme) override;
  std::optional<std::vector<SessionProcess>> ConsoleSessionProcesses() override;
  std::unique_ptr<UserToken> DuplicateProcessToken(uint32_t processId) override;

  // Test set-up: a program found by `text`; returns the rule for tuning.
  FakeProgram& Program(std::u16string_view text, uint64_t runsFor = 0, uint32_t exitCode = 0);

 private:
  std::unique_ptr<StartedProcess> Start(Launch launch, std::u16string_view what);
};

}  // namespace kvo::fake
