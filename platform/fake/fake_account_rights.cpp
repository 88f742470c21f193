/*
 * Fakes the Local Security Authority over the account table that FakeAccountRights holds. A policy
 * it opens lists, grants and takes away rights directly in that table and counts its own opening
 * and closing. The lookups between identifiers and names honour the injected failures. A policy
 * keeps only a reference to its owner, so the FakeAccountRights must outlive every policy it hands
 * out.
 */
#include "platform/fake/fake_account_rights.h"

#include "platform/text.h"

namespace kvo::fake {

namespace {

class FakeRightsPolicy : public RightsPolicy {
 public:
  // Counting here and in the destructor lets a test check that every opened policy was also
  // destroyed.
  explicit FakeRightsPolicy(FakeAccountRights& owner) : owner_(owner) { ++owner_.opened; }
  ~FakeRightsPolicy() override { ++owner_.closed; }

  uint32_t AccountsWithRight(std::u16string_view right, std::vector<std::u16string>& sids) override {
    sids.clear();
    // An injected status replaces the listing, and `sids` stays empty.
    if (owner_.listStatus) return *owner_.listStatus;
    for (const auto& account : owner_.accounts)
      if (account.rights.count(std::u16string(right))) sids.push_back(account.sid);
    // When no account holds the right, the answer is kLsaNoMoreEntries rather than an empty
    // success.
    return sids.empty() ? kLsaNoMoreEntries : kLsaSuccess;
  }

  uint32_t AddRight(std::u16string_view sid, std::u16string_view right) override {
    // A failing status returns before the table is touched, so nothing changes.
    if (owner_.addStatus != kLsaSuccess) return owner_.addStatus;
    // Account adds an entry for an unknown identifier, so a grant to a new SID creates that
    // account. Inserting a right it already holds changes nothing.
    owner_.Account(sid).rights.insert(std::u16string(right));
    return kLsaSuccess;
  }

  uint32_t RemoveRight(std::u16string_view sid, std::u16string_view right) override {
    if (owner_.removeStatus != kLsaSuccess) return owner_.removeStatus;
    // Erasing a right the account lacks still answers success.
    owner_.Account(sid).rights.erase(std::u16string(right));
    return kLsaSuccess;
  }

 private:
  FakeAccountRights& owner_;
};

}  // namespace

const FakeRightsAccount* FakeAccountRights::Find(std::u16string_view sid) const {
  for (const auto& account : accounts)
    if (EqualsNoCase(account.sid, sid)) return &account;
  return nullptr;
}

FakeRightsAccount& FakeAccountRights::Account(std::u16string_view sid) {
  for (auto& account : accounts)
    if (EqualsNoCase(account.sid, sid)) return account;
  // A new account lands in domain PC, with both its name and its sid set to the identifier text
  // and no rights.
  accounts.push_back({u"PC", std::u16string(sid), std::u16string(sid), {}});
  return accounts.back();
}

bool FakeAccountRights::Holds(std::u16string_view sid, std::u16string_view right) const {
  const FakeRightsAccount* account = Find(sid);
  return account && account->rights.count(std::u16string(right)) != 0;
}

std::optional<std::u16string> FakeAccountRights::AccountOfSid(std::u16string_view sid) const {
  const FakeRightsAccount* account = Find(sid);
  // The identifier is found ignoring case, but sidLookupFails matches only the exact text asked
  // for.
  if (!account || sidLookupFails.count(std::u16string(sid))) return std::nullopt;
  // Everyone's empty domain gives "\Everyone".
  return account->domain + u"\\" + account->name;
}

std::optional<std::u16string> FakeAccountRights::SidOfAccount(std::u16string_view name) const {
  // The failure set is keyed by the whole upper-cased name, so "pc\bob" fails when "PC\BOB" is
  // listed.
  if (nameLookupFails.count(ToUpper(name))) return std::nullopt;
  // Splits at the last backslash, so "PC\bob" checks domain "PC" and name "bob". A bare "bob"
  // matches the first account of that name in any domain.
  const size_t slash = name.rfind(u'\\');
  const std::u16string_view plain = slash == std::u16string_view::npos ? name : name.substr(slash + 1);
  for (const auto& account : accounts) {
    if (!EqualsNoCase(account.name, plain)) continue;
    if (slash == std::u16string_view::npos || EqualsNoCase(account.domain, name.substr(0, slash))) return account.sid;
  }
  return std::nullopt;
}

std::unique_ptr<RightsPolicy> FakeAccountRights::OpenLocalPolicy(PolicyUse use) {
  // The use is recorded only when an opening succeeds, so `uses` and `opened` stay in step.
  if (openFails) return nullptr;
  uses.push_back(use);
  return std::make_unique<FakeRightsPolicy>(*this);
}

PolicyRefresh FakeAccountRights::RefreshPolicy(bool computer, bool force) {
  // Every request is recorded, even when refreshAnswer is Failed or Missing.
  refreshes.push_back({computer, force});
  return refreshAnswer;
}

}  // namespace kvo::fake
