// Account rights and privileges as the Local Security Authority keeps them,
// and the group policy refresh after a change. Security identifiers cross
// this boundary as text ("S-1-5-32-545"), accounts as "DOMAIN\name".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvo {

// The policy's answers (NTSTATUS) that the engine tells apart.
inline constexpr uint32_t kLsaSuccess = 0;
inline constexpr uint32_t kLsaNoMoreEntries = 0x8000001A;  // STATUS_NO_MORE_ENTRIES

// The local computer's policy, open for what it is used for; destroying it
// closes it.
class RightsPolicy {
 public:
  virtual ~RightsPolicy() = default;
  // The status of listing the accounts that hold `right`; on kLsaSuccess
  // `sids` holds them. kLsaNoMoreEntries: no account holds it.
  virtual uint32_t AccountsWithRight(std::u16string_view right, std::vector<std::u16string>& sids) = 0;
  // Grants or takes away this one right, never the account's others: the
  // call's status.
  virtual uint32_t AddRight(std::u16string_view sid, std::u16string_view right) = 0;
  virtual uint32_t RemoveRight(std::u16string_view sid, std::u16string_view right) = 0;
};

enum class PolicyRefresh { Done, Failed, Missing };

// What the policy is opened for, and so the access asked: listing the
// holders of a right (POLICY_LOOKUP_NAMES, POLICY_VIEW_LOCAL_INFORMATION),
// or changing an account's rights (POLICY_LOOKUP_NAMES,
// POLICY_CREATE_ACCOUNT).
enum class PolicyUse { Check, Change };

class AccountRights {
 public:
  virtual ~AccountRights() = default;
  // The account of a security identifier, "DOMAIN\name" (the domain may be
  // empty, as for Everyone); nullopt when the text is no identifier or names
  // no account.
  virtual std::optional<std::u16string> AccountOfSid(std::u16string_view sid) const = 0;
  // The security identifier of an account name, with or without its domain;
  // nullopt when the account is unknown.
  virtual std::optional<std::u16string> SidOfAccount(std::u16string_view account) const = 0;
  // The computer's NetBIOS name; empty when it cannot be had.
  virtual std::u16string ComputerName() const = 0;
  // nullptr when the policy cannot be opened (only administrators may).
  virtual std::unique_ptr<RightsPolicy> OpenLocalPolicy(PolicyUse use) = 0;
  // Refreshes the computer's or the user's group policy: with `force`
  // RefreshPolicyEx with RP_FORCE, else RefreshPolicy. Missing when the
  // system has no such call.
  virtual PolicyRefresh RefreshPolicy(bool computer, bool force) = 0;
};

}  // namespace kvo
