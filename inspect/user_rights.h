// Who the engine runs as, who is logged on, their rights and the state of
// user-account control; the logged-on user's token and impersonation.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/accounts.h"
#include "startup/session_state.h"

namespace kvo {

struct RunContext;

// Sets ProcessUser: the SAM-compatible account name, else USERDOMAIN\USERNAME.
void GetProcessUser(RunContext& ctx);

// GetProcessUser, then whether the process token holds the Administrators
// group (a token filtered by user-account control counts).
bool IsProcessAdmin(RunContext& ctx);

// Sets LoggedOnUser ("PC\PC\user" becomes "PC\user"); false when the query
// failed, with LoggedOnUser empty.
bool GetLoggedOnUser(RunContext& ctx);

// The privilege of LoggedOnUser; Unknown when it cannot be determined. Sets
// UserQueryCode.
AccountPrivilege GetAccountPrivilege(RunContext& ctx);

// The user-account-control code from the shell's administrator query S and
// the EnableLUA policy L (0 off, 1 on, 2 missing).
UacState UacStateCode(int shell, int policy);

// Unknown before Windows Vista; otherwise UacStateCode of this system.
UacState GetUacState(RunContext& ctx);

enum class ShellTokenResult { NoneFound = 0, Found = 1, RevertFailed = 2 };

inline constexpr size_t kMaxTokenCandidates = 98;

// The candidates for the logged-on user's token: the processes of `session`
// that can be opened, at most 98, a shell process taking the place of the
// first other one when the table is full.
std::vector<ListedProcess> TokenCandidates(const Accounts& accounts, const std::vector<ListedProcess>& processes,
                                           uint32_t session);

// Takes the logged-on user's token from a process of the engine's own session
// whose user is LoggedOnUser, the shell's processes first; fills
// LoggedOnUserToken, ProfileWritable and UserTempFolder.
ShellTokenResult FindShellToken(RunContext& ctx, const std::vector<ListedProcess>& processes);

// The logged-on user's variable; nullopt when it is not set (or no token is held).
std::optional<std::u16string> UserEnvironmentVariable(const RunContext& ctx, std::u16string_view name);

// Take and give back the logged-on user's identity; a failure ends the run
// (exit code 30), except in diagnostic mode.
void StartImpersonation(RunContext& ctx);
void EndImpersonation(RunContext& ctx);

// The bracket around one per-user operation: when ImpersonationOn and not
// already impersonating, takes the user's identity and gives it back on
// every way out. An inner bracket leaves the outer one's identity alone.
class ImpersonationScope {
 public:
  explicit ImpersonationScope(RunContext& ctx);
  ~ImpersonationScope() noexcept(false);
  ImpersonationScope(const ImpersonationScope&) = delete;
  ImpersonationScope& operator=(const ImpersonationScope&) = delete;

 private:
  RunContext& ctx_;
  bool started_ = false;
  int exceptionsAtStart_ = 0;
};

// Closes the logged-on user's token; the end of the run calls it.
void ReleaseUserToken(RunContext& ctx);

}  // namespace kvo
