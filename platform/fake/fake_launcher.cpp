/*
 * FakeLauncher records every start request in `launches` and matches the started file or command
 * line against the test's `programs` rules. It hands back a FakeStartedProcess that keeps a copy
 * of the matched rule and the index of its Launch. Wait moves the shared FakeWaits clock forward,
 * never past the program's end, so fake time passes only while the engine waits. EndTree marks the
 * Launch ended, and ExitCode then reports 1. The remaining queries answer from maps and sets that
 * the test fills.
 */
#include "platform/fake/fake_launcher.h"

#include <limits>

#include "platform/fake/fake_accounts.h"
#include "platform/fake/fake_platform.h"
#include "platform/text.h"

namespace kvo::fake {

namespace {

class FakeStartedProcess : public StartedProcess {
 public:
  // The end time is in seconds on the shared clock: with elapsed at 2.0 and runsFor 1500 it is
  // 3.5. kForever gives infinity, so only EndTree can end the program.
  FakeStartedProcess(FakeLauncher& launcher, size_t launch, const FakeProgram& program)
      : launcher_(launcher),
        launch_(launch),
        program_(program),
        endsAt_(program.runsFor == kForever ? kNever : launcher.clock.elapsed + program.runsFor / 1000.0) {}

  // A document handed to a window that was already open has no process of its own to wait on, so
  // Wait fails and ExitCode gives nullopt.
  bool CanWait() const override { return !program_.handedToRunningWindow; }

  WaitResult Wait(uint32_t milliseconds) override {
    if (!CanWait()) return WaitResult::Failed;
    if (Ended()) return WaitResult::Ended;
    FakeWaits& clock = launcher_.clock;
    const double wait = milliseconds / 1000.0;
    // With endsAt_ 3.5 and elapsed 2.0, Wait(2000) advances 1.5 and reports Ended, while
    // Wait(1000) advances 1.0 and reports TimedOut.
    if (endsAt_ - clock.elapsed <= wait) {
      clock.Advance(endsAt_ - clock.elapsed);
      return WaitResult::Ended;
    }
    clock.Advance(wait);
    return WaitResult::TimedOut;
  }

  std::optional<uint32_t> ExitCode() override {
    if (!CanWait()) return std::nullopt;
    // An end by EndTree takes precedence and reports 1, whatever exit code the rule sets.
    if (launcher_.launches[launch_].ended) return 1;
    return Ended() ? program_.exitCode : kStillActive;
  }

  Bytes CapturedErrors() const override {
    // Standard-error bytes come back only if this start asked for them to be captured.
    return launcher_.launches[launch_].process.captureErrors ? program_.errors : Bytes{};
  }

  // The clock is not moved here; the Launch only records that the tree was ended and which
  // descendant name was given.
  bool EndTree(std::u16string_view descendantName) override {
    Launch& launch = launcher_.launches[launch_];
    launch.ended = true;
    launch.endedDescendants = descendantName;
    return true;
  }

 private:
  static constexpr double kNever = std::numeric_limits<double>::infinity();

  bool Ended() const { return launcher_.launches[launch_].ended || launcher_.clock.elapsed >= endsAt_; }

  FakeLauncher& launcher_;
  // This is an index rather than a reference because later starts push onto `launches`, and
  // growing the vector may move its elements.
  size_t launch_;
  // The rule is copied when the program starts, so tuning the rule afterwards does not change a
  // process that is already running.
  FakeProgram program_;
  double endsAt_;  // on the clock's elapsed seconds
};

}  // namespace

FakeProgram& FakeLauncher::Program(std::u16string_view text, uint64_t runsFor, uint32_t exitCode) {
  FakeProgram program;
  program.runsFor = runsFor;
  program.exitCode = exitCode;
  programs.emplace_back(std::u16string(text), std::move(program));
  // The returned reference points into `programs`, so tune the rule before the next Program call;
  // a later emplace_back may reallocate the vector.
  return programs.back().second;
}

std::unique_ptr<StartedProcess> FakeLauncher::Start(Launch launch, std::u16string_view what) {
  // The Launch is recorded before any rule is matched, so a start that fails still appears in
  // `launches`.
  launches.push_back(std::move(launch));
  FakeProgram program;
  // Rules are tried in the order they were added. With no match the default FakeProgram applies:
  // runsFor 0 and exit code 0, so the program has ended at once.
  for (auto& [text, rule] : programs) {
    if (!ContainsNoCase(what, text)) continue;
    // What it does on starting may decide how it ends.
    if (!rule.startFails && rule.onStart) rule.onStart();
    // The rule is copied after onStart has run, so any changes onStart makes to the rule are seen
    // by this start.
    program = rule;
    break;
  }
  if (program.startFails) return nullptr;
  return std::make_unique<FakeStartedProcess>(*this, launches.size() - 1, program);
}

std::unique_ptr<StartedProcess> FakeLauncher::Create(const ProcessStart& start) {
  Launch launch;
  launch.kind = LaunchKind::Create;
  launch.process = start;
  return Start(std::move(launch), start.commandLine);
}

std::unique_ptr<StartedProcess> FakeLauncher::CreateAsUser(const UserToken& token, const ProcessStart& start) {
  Launch launch;
  launch.kind = LaunchKind::CreateAsUser;
  launch.process = start;
  // A FakeToken records the process it came from and a FakeUserToken records its user's SID; any
  // other token type leaves both fields at their defaults.
  if (const auto* fake = dynamic_cast<const FakeToken*>(&token)) launch.tokenOf = fake->fromProcess;
  if (const auto* user = dynamic_cast<const FakeUserToken*>(&token)) launch.tokenSid = user->sid;
  return Start(std::move(launch), start.commandLine);
}

std::unique_ptr<StartedProcess> FakeLauncher::StartThroughShell(const ShellStart& start) {
  Launch launch;
  launch.kind = LaunchKind::Shell;
  launch.shell = start;
  return Start(std::move(launch), start.file);
}

bool FakeLauncher::OpenThroughShell(const ShellStart& start) {
  Launch launch;
  launch.kind = LaunchKind::ShellNoWait;
  launch.shell = start;
  // The started process is dropped; the caller learns only whether the start succeeded.
  return Start(std::move(launch), start.file) != nullptr;
}

uint32_t FakeLauncher::ExecutableType(std::u16string_view path) {
  const auto it = executableTypes.find(ToUpper(path));
  return it == executableTypes.end() ? 0 : it->second;
}

std::optional<std::u16string> FakeLauncher::ProgramForScheme(std::u16string_view scheme) {
  const auto it = schemePrograms.find(ToUpper(scheme));
  if (it == schemePrograms.end()) return std::nullopt;
  return it->second;
}

std::optional<std::vector<SessionProcess>> FakeLauncher::ConsoleSessionProcesses() { return sessionProcesses; }

std::unique_ptr<UserToken> FakeLauncher::DuplicateProcessToken(uint32_t processId) {
  // A refused process yields nullptr. Otherwise the FakeToken carries the process id, which
  // CreateAsUser records as `tokenOf`.
  if (tokensRefused.count(processId)) return nullptr;
  return std::make_unique<FakeToken>(processId);
}

}  // namespace kvo::fake
