/*
 * Fakes accounts and tokens. A process table gives sessions and user SIDs, and a token carries
 * only its user's SID. Impersonation switches the wired-in fake folders and registry to the
 * token's user, and reverting switches them back. Environment expansion uses a per-SID variable
 * table. ElevateFromStandardUser builds one complete scene from these parts, and
 * WindowsShellFolders supplies a user's shell-folder table.
 */
#include "platform/fake/fake_accounts.h"

#include "platform/fake/fake_platform.h"
#include "platform/text.h"

namespace kvo::fake {

// Builds a CSIDL-to-path table for a profile under C:\Users. For "bob", kAppData is
// "C:\Users\bob\AppData\Roaming" and kStartMenu is under it.
std::map<int, std::u16string> WindowsShellFolders(std::u16string_view user) {
  const std::u16string profile = u"C:\\Users\\" + std::u16string(user);
  const std::u16string roaming = profile + u"\\AppData\\Roaming";
  const std::u16string startMenu = roaming + u"\\Microsoft\\Windows\\Start Menu";
  const std::u16string commonStartMenu = u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu";
  return {
      {csidl::kDesktop, profile + u"\\Desktop"},
      {csidl::kPrograms, startMenu + u"\\Programs"},
      {csidl::kDocuments, profile + u"\\Documents"},
      {csidl::kFavorites, profile + u"\\Favorites"},
      {csidl::kStartup, startMenu + u"\\Programs\\Startup"},
      {csidl::kStartMenu, startMenu},
      {csidl::kFonts, u"C:\\Windows\\Fonts"},
      {csidl::kTemplates, roaming + u"\\Microsoft\\Windows\\Templates"},
      {csidl::kCommonStartMenu, commonStartMenu},
      {csidl::kCommonPrograms, commonStartMenu + u"\\Programs"},
      {csidl::kCommonStartup, commonStartMenu + u"\\Programs\\Startup"},
      {csidl::kCommonDesktop, u"C:\\Users\\Public\\Desktop"},
      {csidl::kAppData, roaming},
      {csidl::kLocalAppData, profile + u"\\AppData\\Local"},
      {csidl::kCommonFavorites, profile + u"\\Favorites"},
      {csidl::kCommonAppData, u"C:\\ProgramData"},
      {csidl::kWindows, u"C:\\Windows"},
      {csidl::kSystem, u"C:\\Windows\\system32"},
      {csidl::kProgramFiles, u"C:\\Program Files (x86)"},
      {csidl::kPictures, profile + u"\\Pictures"},
      {csidl::kProfile, profile},
      {csidl::kSystemX86, u"C:\\Windows\\SysWOW64"},
      {csidl::kProgramFilesX86, u"C:\\Program Files (x86)"},
      {csidl::kProgramFilesCommon, u"C:\\Program Files (x86)\\Common Files"},
      {csidl::kProgramFilesCommonX86, u"C:\\Program Files (x86)\\Common Files"},
      {csidl::kCommonTemplates, u"C:\\ProgramData\\Microsoft\\Windows\\Templates"},
      {csidl::kCommonDocuments, u"C:\\Users\\Public\\Documents"},
  };
}

// With no impersonation (identitySid empty) the answer comes from `shell`. While impersonating, it
// comes from userShell for that SID, or nothing when that SID has no table. An unknown number
// gives an empty string.
std::u16string FakeFolders::SpecialFolder(int number) const {
  static const std::map<int, std::u16string> kNone;
  const auto user = userShell.find(identitySid);
  const auto& table = identitySid.empty() ? shell : user == userShell.end() ? kNone : user->second;
  const auto it = table.find(number);
  return it == table.end() ? std::u16string() : it->second;
}

int32_t FakeAccounts::AccountPrivilege(std::u16string_view server, std::u16string_view user,
                                       uint32_t& privilege) const {
  // The key is the upper-cased "SERVER\USER", so server "PC" and user "bob" look up "PC\BOB".
  const auto it = netUsers.find(ToUpper(std::u16string(server) + u"\\" + std::u16string(user)));
  if (it == netUsers.end()) return 2221;  // NERR_UserNotFound
  // `privilege` is written only when the stored code is 0; otherwise the caller's value stays as
  // it was.
  if (it->second.code == 0) privilege = it->second.privilege;
  return it->second.code;
}

std::optional<std::vector<ListedProcess>> FakeAccounts::Processes() const {
  if (!processListReadable) return std::nullopt;
  std::vector<ListedProcess> list;
  // Only id and name are copied, in table order.
  for (const auto& p : processes) list.push_back({p.id, p.name});
  return list;
}

const FakeProcessEntry* FakeAccounts::Find(uint32_t processId) const {
  for (const auto& p : processes)
    if (p.id == processId) return &p;
  return nullptr;
}

std::optional<uint32_t> FakeAccounts::ProcessSession(uint32_t processId) const {
  const FakeProcessEntry* p = Find(processId);
  // A process marked not openable has no session to report, as a real one that cannot be opened.
  if (!p || !p->openable) return std::nullopt;
  return p->session;
}

std::unique_ptr<UserToken> FakeAccounts::DuplicateProcessToken(uint32_t processId) {
  const FakeProcessEntry* p = Find(processId);
  if (!p || !p->duplicable) {
    // A missing or non-duplicable process records 5 as the last error, so LastError has a code to
    // report.
    lastError_ = 5;
    return nullptr;
  }
  // Records each duplicated id, so a test can see whose tokens were taken.
  duplicated.push_back(processId);
  return std::make_unique<FakeUserToken>(p->userSid);
}

std::u16string FakeAccounts::TokenUserSid(const UserToken& token) const {
  // Only tokens made by this fake may come here; each carries nothing but its user's SID.
  return static_cast<const FakeUserToken&>(token).sid;
}

std::u16string FakeAccounts::AccountSid(std::u16string_view account) const {
  // Keyed by upper-cased account name; an unknown account gives an empty string.
  const auto it = sids.find(ToUpper(account));
  return it == sids.end() ? std::u16string() : it->second;
}

// Moves the impersonated SID, the folders' identity and the registry's current-user hive together,
// each only when that fake is wired in. An empty SID means the process's own identity.
void FakeAccounts::Become(const std::u16string& sid) {
  impersonatedSid = sid;
  if (folders) folders->identitySid = sid;
  if (registry) registry->currentUserSid = sid;
}

bool FakeAccounts::Impersonate(const UserToken& token) {
  // Every attempt is counted, failed ones too. A failure keeps the current identity and records
  // failureCode.
  ++impersonations;
  if (impersonationFails) {
    lastError_ = failureCode;
    return false;
  }
  Become(TokenUserSid(token));
  return true;
}

bool FakeAccounts::RevertToSelf() {
  ++reverts;
  if (revertFails) {
    lastError_ = failureCode;
    return false;
  }
  // Going back to the empty SID makes SpecialFolder answer from `shell` again.
  Become(u"");
  return true;
}

std::optional<std::u16string> FakeAccounts::ExpandForUser(const UserToken& token, std::u16string_view text) const {
  // Replaces each %NAME% pair with the token user's variable, upper-casing the name first. For
  // bob, "%temp%\x" gives "C:\Users\bob\AppData\Local\Temp\x". Unknown names, and users with no
  // table, keep the text as it stands. This fake never answers nullopt.
  const auto user = userEnvironment.find(TokenUserSid(token));
  std::u16string out;
  for (size_t at = 0; at < text.size();) {
    const size_t open = text.find(u'%', at);
    // With no opening percent sign, `close` is npos as well, so the rest is copied unchanged.
    const size_t close = open == std::u16string_view::npos ? open : text.find(u'%', open + 1);
    if (close == std::u16string_view::npos) {
      out += text.substr(at);
      break;
    }
    out += text.substr(at, open - at);
    const std::u16string name = ToUpper(text.substr(open + 1, close - open - 1));
    if (user != userEnvironment.end() && user->second.count(name)) {
      out += user->second.at(name);
    } else {
      // An unknown name keeps its percent signs, and scanning resumes after the closing one. So
      // "%A%B%" with A unknown stays "%A%B%".
      out += text.substr(open, close - open + 1);
    }
    at = close + 1;
  }
  return out;
}

// Stages an administrator's elevated setup on a standard user's desktop: the process runs as
// PC\admin, bob is logged on, bob's network privilege is 1 and admin's is 2.
void FakeAccounts::ElevateFromStandardUser() {
  processAccount = u"PC\\admin";
  sessionUser = u"PC\\bob";
  netUsers = {{u"PC\\BOB", NetUser{0, 1}}, {u"PC\\ADMIN", NetUser{0, 2}}};
  sids = {{u"PC\\BOB", u"S-1-5-21-1001"}, {u"PC\\ADMIN", u"S-1-5-21-500"}};
  // System sits in session 0, apart from the others in session 1. explorer.exe runs as bob and
  // setup.exe as admin.
  processes = {
      {4, u"System", 0, u"S-1-5-18", false, false},
      {600, u"winlogon.exe", 1, u"S-1-5-18"},
      {1200, u"explorer.exe", 1, u"S-1-5-21-1001"},
      {1500, u"setup.exe", 1, u"S-1-5-21-500"},
  };
  // Only bob gets an environment, so expanding with admin's token leaves its variables unexpanded.
  userEnvironment[u"S-1-5-21-1001"] = {{u"TMP", u"C:\\Users\\bob\\AppData\\Local\\Temp"},
                                       {u"TEMP", u"C:\\Users\\bob\\AppData\\Local\\Temp"},
                                       {u"USERPROFILE", u"C:\\Users\\bob"},
                                       {u"APPDATA", u"C:\\Users\\bob\\AppData\\Roaming"}};
  if (folders) {
    // Without impersonation the folders are admin's, since the process runs as admin.
    // Impersonating bob's SID switches to bob's table.
    folders->shell = WindowsShellFolders(u"admin");
    folders->userShell[u"S-1-5-21-1001"] = WindowsShellFolders(u"bob");
    folders->userShell[u"S-1-5-21-500"] = WindowsShellFolders(u"admin");
    folders->userShell[u"S-1-5-18"] = WindowsShellFolders(u"SYSTEM");
  }
}

}  // namespace kvo::fake
