// The fake Local Security Authority: a table of accounts with their
// identifiers and the rights each holds, failures a test can inject, and a
// record of the policy refreshes asked for.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/account_rights.h"

namespace kvo::fake {

struct FakeRightsAccount {
  std::u16string domain;  // empty for Everyone, as on Windows
  std::u16string name;
  std::u16string sid;
  std::set<std::u16string> rights;  // as the system spells them
};

class FakeAccountRights : public AccountRights {
 public:
  std::u16string computerName = u"PC";
  // The built-in groups with rights as a fresh system grants them, and the
  // users of the fake accounts.
  std::vector<FakeRightsAccount> accounts{
      {u"BUILTIN", u"Administrators", u"S-1-5-32-544",
       {u"SeBackupPrivilege", u"SeDebugPrivilege", u"SeRestorePrivilege", u"SeShutdownPrivilege"}},
      {u"BUILTIN", u"Users", u"S-1-5-32-545", {u"SeChangeNotifyPrivilege", u"SeShutdownPrivilege"}},
      {u"BUILTIN", u"Guests", u"S-1-5-32-546", {}},
      {u"BUILTIN", u"Power Users", u"S-1-5-32-547", {}},
      {u"NT AUTHORITY", u"Authenticated Users", u"S-1-5-11", {}},
      {u"", u"Everyone", u"S-1-1-0", {u"SeChangeNotifyPrivilege", u"SeNetworkLogonRight"}},
      {u"PC", u"tester", u"S-1-5-21-1000", {}},
      {u"PC", u"bob", u"S-1-5-21-1001", {}},
      {u"PC", u"admin", u"S-1-5-21-500", {}},
  };

  // Injected failures.
  std::set<std::u16string> sidLookupFails;   // identifiers whose account cannot be looked up
  std::set<std::u16string> nameLookupFails;  // upper-cased names, as asked for
  bool openFails = false;
  std::optional<uint32_t> listStatus;  // answered instead of the list
  uint32_t addStatus = kLsaSuccess;    // other than success: nothing changes
  uint32_t removeStatus = kLsaSuccess;
  PolicyRefresh refreshAnswer = PolicyRefresh::Done;

  // What happened.
  struct Refresh {
    bool computer;
    bool force;
    bool operator==(const Refresh&) const = default;
  };
  std::vector<Refresh> refreshes;
  int opened = 0;
  std::vector<PolicyUse> uses;  // of each opening
  int closed = 0;

  // Test set-up and checks.
  FakeRightsAccount& Account(std::u16string_view sid);
  bool Holds(std::u16string_view sid, std::u16string_view right) const;

  std::optional<std::u16string> AccountOfSid(std::u16string_view sid) const override;
  std::optional<std::u16string> SidOfAccount(std::u16string_view account) const override;
  std::u16string ComputerName() const override { return computerName; }
  std::unique_ptr<RightsPolicy> OpenLocalPolicy(PolicyUse use) override;
  PolicyRefresh RefreshPolicy(bool computer, bool force) override;

 private:
  const FakeRightsAccount* Find(std::u16string_view sid) const;
};

}  // namespace kvo::fake
