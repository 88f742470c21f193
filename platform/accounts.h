// Accounts and tokens: who the engine runs as, who is logged on, their
// rights, and impersonation of the logged-on user.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/user_token.h"

namespace kvo {

// A process of the system's process list.
struct ListedProcess {
  uint32_t id = 0;
  std::u16string name;  // the executable's file name
};

class Accounts {
 public:
  virtual ~Accounts() = default;

  // The process's account in the SAM-compatible form "DOMAIN\user"; nullopt
  // when the system does not say.
  virtual std::optional<std::u16string> ProcessAccount() const = 0;
  // The process token lists the built-in Administrators group, whether the
  // group is enabled or filtered by user-account control; false on any
  // failure.
  virtual bool TokenHasAdministrators() const = 0;
  // The account logged on to the engine's own session, "DOMAIN\user"; empty
  // when nobody is; nullopt when the query fails.
  virtual std::optional<std::u16string> SessionUser() const = 0;
  // The network account query (information level 2) of `user` on `server`:
  // the call's result code; on 0, `privilege` holds the account's privilege
  // level (2 is the administrator's).
  virtual int32_t AccountPrivilege(std::u16string_view server, std::u16string_view user, uint32_t& privilege) const = 0;
  // The shell's administrator query for this process; nullopt when the call
  // is missing or fails.
  virtual std::optional<bool> ShellSaysAdmin() const = 0;

  // The process list, in the system's order; nullopt when it cannot be read.
  virtual std::optional<std::vector<ListedProcess>> Processes() const = 0;
  // The session the engine itself runs in.
  virtual uint32_t OwnSession() const = 0;
  // The session of a process that can be opened for query and memory read
  // and whose token can be opened for query; nullopt otherwise.
  virtual std::optional<uint32_t> ProcessSession(uint32_t processId) const = 0;
  // A primary token duplicated from the process's token; nullptr on failure.
  virtual std::unique_ptr<UserToken> DuplicateProcessToken(uint32_t processId) = 0;
  // Security identifiers as text ("S-1-5-21-..."); empty when unknown.
  virtual std::u16string TokenUserSid(const UserToken& token) const = 0;
  virtual std::u16string AccountSid(std::u16string_view account) const = 0;

  // The calling thread takes the token's identity, and gives it back. While
  // it is taken, files, the registry's current-user hive and the shell's
  // folders are those of the token's user.
  virtual bool Impersonate(const UserToken& token) = 0;
  virtual bool RevertToSelf() = 0;
  // The system's error code of the last call that failed.
  virtual uint32_t LastError() const = 0;

  // `text` with the environment variables of the token's user expanded;
  // nullopt when the call fails.
  virtual std::optional<std::u16string> ExpandForUser(const UserToken& token, std::u16string_view text) const = 0;
};

}  // namespace kvo
