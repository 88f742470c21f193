// The fake accounts: an administrator "PC\tester" logged on to session 1
// unless a test says otherwise; impersonation switches the identity that the
// fake folders and the fake registry's current-user hive answer for.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/accounts.h"

namespace kvo::fake {

class FakeFolders;
class FakeRegistry;

class FakeUserToken : public UserToken {
 public:
  explicit FakeUserToken(std::u16string sid) : sid(std::move(sid)) {}
  std::u16string sid;
};

// A process of the fake system.
struct FakeProcessEntry {
  uint32_t id = 0;
  std::u16string name;
  uint32_t session = 1;
  std::u16string userSid;
  bool openable = true;    // for query, and its token for query
  bool duplicable = true;  // its token can be duplicated
};

class FakeAccounts : public Accounts {
 public:
  std::optional<std::u16string> processAccount = u"PC\\tester";
  bool administrators = true;
  std::optional<std::u16string> sessionUser = u"PC\\tester";
  // Network account query results by upper-cased "SERVER\USER"; others answer 2221 (no such user).
  struct NetUser {
    int32_t code = 0;
    uint32_t privilege = 2;
  };
  std::map<std::u16string, NetUser> netUsers{{u"PC\\TESTER", NetUser{}}};
  std::optional<bool> shellAdmin = true;
  bool processListReadable = true;
  std::vector<FakeProcessEntry> processes;
  uint32_t ownSession = 1;
  std::map<std::u16string, std::u16string> sids{{u"PC\\TESTER", u"S-1-5-21-1000"}};  // by upper-cased account
  // The environment of each user, by SID, then by upper-cased name.
  std::map<std::u16string, std::map<std::u16string, std::u16string>> userEnvironment;
  bool impersonationFails = false;
  bool revertFails = false;
  uint32_t failureCode = 1314;  // ERROR_PRIVILEGE_NOT_HELD

  // What happened.
  std::u16string impersonatedSid;  // empty while the engine is itself
  int impersonations = 0;
  int reverts = 0;
  std::vector<uint32_t> duplicated;  // process ids whose tokens were duplicated

  // The fakes whose answers follow the identity; set by FakePlatform.
  FakeFolders* folders = nullptr;
  FakeRegistry* registry = nullptr;

  std::optional<std::u16string> ProcessAccount() const override { return processAccount; }
  bool TokenHasAdministrators() const override { return administrators; }
  std::optional<std::u16string> SessionUser() const override { return sessionUser; }
  int32_t AccountPrivilege(std::u16string_view server, std::u16string_view user, uint32_t& privilege) const override;
  std::optional<bool> ShellSaysAdmin() const override { return shellAdmin; }
  std::optional<std::vector<ListedProcess>> Processes() const override;
  uint32_t OwnSession() const override { return ownSession; }
  std::optional<uint32_t> ProcessSession(uint32_t processId) const override;
  std::unique_ptr<UserToken> DuplicateProcessToken(uint32_t processId) override;
  std::u16string TokenUserSid(const UserToken& token) const override;
  std::u16string AccountSid(std::u16string_view account) const override;
  bool Impersonate(const UserToken& token) override;
  bool RevertToSelf() override;
  uint32_t LastError() const override { return lastError_; }
  std::optional<std::u16string> ExpandForUser(const UserToken& token, std::u16string_view text) const override;

  // Test set-up: a standard user "PC\bob" logged on to the engine's session,
  // with his shell running there, while the engine runs as "PC\admin".
  void ElevateFromStandardUser();

 private:
  void Become(const std::u16string& sid);
  const FakeProcessEntry* Find(uint32_t processId) const;
  mutable uint32_t lastError_ = 0;
};

}  // namespace kvo::fake
