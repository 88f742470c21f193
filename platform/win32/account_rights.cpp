/*
 * Reads and changes which accounts hold a named right in the local security policy, and converts
 * between account names and the text form of security identifiers. OpenLocalPolicy opens the
 * policy and gives the handle to a Win32RightsPolicy, which closes it when destroyed. Each of that
 * object's calls turns the right name into the policy's counted string, and the SID text into a
 * binary SID, for the length of one call. Policy results come back as raw status codes, with 0
 * meaning success. RefreshPolicy binds the user environment library's refresh functions on first
 * use.
 */
#include <windows.h>
// After windows.h:
#include <ntsecapi.h>
#include <sddl.h>

#include <vector>

#include "platform/win32/security_ids.h"
#include "platform/win32/system_library.h"
#include "platform/win32/win32_platform.h"

namespace kvo::win32 {

namespace {

constexpr DWORD kForceRefresh = 1;  // RP_FORCE
// Returned by AddRight and RemoveRight, without any policy call, when the SID text does not
// convert; it has the same form as the policy calls' status results.
constexpr uint32_t kStatusInvalidSid = 0xC0000078;

// A security identifier made from its text, freed with its owner.
class SidFromText {
 public:
  // A failed conversion leaves the pointer null, so get() reports the failure and the destructor
  // frees nothing.
  explicit SidFromText(std::u16string_view text) {
    if (!ConvertStringSidToSidW(Wide(text).c_str(), &sid_)) sid_ = nullptr;
  }
  ~SidFromText() {
    if (sid_) LocalFree(sid_);
  }
  // Not copyable, so that LocalFree runs exactly once for each converted SID.
  SidFromText(const SidFromText&) = delete;
  SidFromText& operator=(const SidFromText&) = delete;
  PSID get() const { return sid_; }

 private:
  PSID sid_ = nullptr;
};

// Asks first with empty buffers to learn both sizes, then fetches for real; the result is
// "DOMAIN\name", or nullopt when the SID maps to no account or the second lookup fails.
std::optional<std::u16string> AccountName(PSID sid) {
  DWORD nameSize = 0;
  DWORD domainSize = 0;
  SID_NAME_USE use{};
  LookupAccountSidW(nullptr, sid, nullptr, &nameSize, nullptr, &domainSize, &use);
  if (nameSize == 0) return std::nullopt;
  std::wstring name(nameSize, L'\0');
  std::wstring domain(domainSize + 1, L'\0');
  if (!LookupAccountSidW(nullptr, sid, name.data(), &nameSize, domain.data(), &domainSize, &use))
    return std::nullopt;
  // On success the sizes come back without the terminating null, so these resizes trim it off.
  name.resize(nameSize);
  domain.resize(domainSize);
  return FromWide(domain) + u"\\" + FromWide(name);
}

// The right's name as the policy calls take it; `text` must outlive it.
LSA_UNICODE_STRING LsaText(const std::wstring& text) {
  LSA_UNICODE_STRING out;
  out.Buffer = const_cast<PWSTR>(text.c_str());
  // Lengths are in bytes and leave out the null: a right name of 20 characters gives Length 40 and
  // MaximumLength 42.
  out.Length = static_cast<USHORT>(text.size() * sizeof(wchar_t));
  out.MaximumLength = static_cast<USHORT>(out.Length + sizeof(wchar_t));
  return out;
}

// Keeps the NTSTATUS bit pattern, so failure codes compare equal to constants such as
// kStatusInvalidSid.
uint32_t Status(NTSTATUS status) { return static_cast<uint32_t>(status); }

class Win32RightsPolicy : public RightsPolicy {
 public:
  explicit Win32RightsPolicy(LSA_HANDLE handle) : handle_(handle) {}
  ~Win32RightsPolicy() override { LsaClose(handle_); }
  Win32RightsPolicy(const Win32RightsPolicy&) = delete;
  Win32RightsPolicy& operator=(const Win32RightsPolicy&) = delete;

  // Fills `sids` with the text SID of every holder; it is cleared first, so a failed call leaves
  // it empty. The returned buffer is freed whether or not the call succeeded.
  uint32_t AccountsWithRight(std::u16string_view right, std::vector<std::u16string>& sids) override {
    sids.clear();
    const std::wstring name = Wide(right);
    LSA_UNICODE_STRING text = LsaText(name);
    void* buffer = nullptr;
    ULONG count = 0;
    const NTSTATUS status = LsaEnumerateAccountsWithUserRight(handle_, &text, &buffer, &count);
    if (status == 0 && buffer) {
      const auto* entries = static_cast<const LSA_ENUMERATION_INFORMATION*>(buffer);
      for (ULONG i = 0; i < count; ++i) sids.push_back(SidText(entries[i].Sid));
    }
    if (buffer) LsaFreeMemory(buffer);
    return Status(status);
  }

  uint32_t AddRight(std::u16string_view sid, std::u16string_view right) override {
    const SidFromText account(sid);
    if (!account.get()) return kStatusInvalidSid;
    const std::wstring name = Wide(right);
    LSA_UNICODE_STRING text = LsaText(name);
    // Grants this one right only (a count of 1).
    return Status(LsaAddAccountRights(handle_, account.get(), &text, 1));
  }

  uint32_t RemoveRight(std::u16string_view sid, std::u16string_view right) override {
    const SidFromText account(sid);
    if (!account.get()) return kStatusInvalidSid;
    const std::wstring name = Wide(right);
    LSA_UNICODE_STRING text = LsaText(name);
    // FALSE keeps the account's other rights; only the named one goes.
    return Status(LsaRemoveAccountRights(handle_, account.get(), FALSE, &text, 1));
  }

 private:
  LSA_HANDLE handle_;
};

}  // namespace

// Gives nullopt both for text that is not a SID and for a SID that names no account.
std::optional<std::u16string> Win32AccountRights::AccountOfSid(std::u16string_view sid) const {
  const SidFromText binary(sid);
  if (!binary.get()) return std::nullopt;
  return AccountName(binary.get());
}

std::optional<std::u16string> Win32AccountRights::SidOfAccount(std::u16string_view account) const {
  std::u16string sid = SidOfAccountName(account);
  // The shared lookup gives an empty string on any failure, and that becomes nullopt here.
  if (sid.empty()) return std::nullopt;
  return sid;
}

std::u16string Win32AccountRights::ComputerName() const {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
  // Room for the longest name plus its null; on success size holds the length without the null.
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(name, &size)) return {};
  return FromWide(std::wstring_view(name, size));
}

// The system name left out is the local computer, the one the computer
// name would name.
std::unique_ptr<RightsPolicy> Win32AccountRights::OpenLocalPolicy(PolicyUse use) {
  LSA_OBJECT_ATTRIBUTES attributes{};
  LSA_HANDLE handle = nullptr;
  // Name lookup is asked for in every case; Check adds viewing access, and every other use adds
  // account creation instead.
  const ACCESS_MASK access = POLICY_LOOKUP_NAMES | (use == PolicyUse::Check ? POLICY_VIEW_LOCAL_INFORMATION
                                                                            : POLICY_CREATE_ACCOUNT);
  // A nonzero status or a null handle both give nullptr, so callers test only the pointer.
  if (LsaOpenPolicy(nullptr, &attributes, access, &handle) != 0 || !handle) return nullptr;
  return std::make_unique<Win32RightsPolicy>(handle);
}

// Bound at run time: not every system's userenv.dll has them.
PolicyRefresh Win32AccountRights::RefreshPolicy(bool computer, bool force) {
  using RefreshFn = BOOL(WINAPI*)(BOOL);
  using RefreshExFn = BOOL(WINAPI*)(BOOL, DWORD);
  // force picks the extended call with the force flag. Each function is looked up once, in its own
  // static, and a missing export gives Missing rather than Failed.
  if (force) {
    static const auto refreshEx = SystemFunction<RefreshExFn>(L"userenv.dll", "RefreshPolicyEx");
    if (!refreshEx) return PolicyRefresh::Missing;
    return refreshEx(computer, kForceRefresh) ? PolicyRefresh::Done : PolicyRefresh::Failed;
  }
  static const auto refresh = SystemFunction<RefreshFn>(L"userenv.dll", "RefreshPolicy");
  if (!refresh) return PolicyRefresh::Missing;
  return refresh(computer) ? PolicyRefresh::Done : PolicyRefresh::Failed;
}

}  // namespace kvo::win32
