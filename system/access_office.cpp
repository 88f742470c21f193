/*
 * Finds the Access installation a program goes into, swaps the Access tokens in the records for
 * its folder and bitness, and builds registry statements for Access trusted locations and Office
 * first-run answers. FindAccessFolder fills the session's AccessFolder and AccessBits. It reads
 * the registered Access version, then that version's InstallRoot path, then the machine type of
 * the folder's MSACCESS.EXE, and falls back to the folder the Access checker reported.
 * InsertAccessPaths hands those values to ResolveProgramPaths. The statement builders append fully
 * formatted statements to ctx.records.registry, which the registry phase writes later.
 */
#include "system/access_office.h"

#include <optional>
#include <string>
#include <vector>

#include "definition/program_paths.h"
#include "engine/fs/file_queries.h"
#include "engine/fs/folder_trust.h"
#include "engine/install_log.h"
#include "inspect/user_registry.h"
#include "platform/text.h"
#include "startup/run_context.h"
#include "system/registry_views.h"

namespace kvo {

namespace {

// Any definition line holding one of these tokens, in any letter case, marks the definition as
// using Access.
constexpr std::u16string_view kAccessTokens[] = {u"<ACCESSFOLDER>", u"<FUNCTION:ACCNUMBIT>"};

void Step(RunContext& ctx, std::u16string_view message) { WriteStepLine(ctx, message); }
void Blank(RunContext& ctx) { WriteLogLine(ctx, u""); }

// The Access version that "Access.Application" points at, when it is one
// that keeps an InstallRoot.
std::optional<std::u16string> RegisteredAccessVersion(const Registry& registry) {
  // Reads the default value of the CurVer key. For example, "Access.Application.16" is
  // upper-cased, loses its prefix and leaves "16", which is in the list, so "16" is returned.
  // "Access.Application.13" is not in the list, so it gives nullopt, as does any text after the
  // number.
  const auto current =
      registry.GetString(RegistryRoot::ClassesRoot, u"Access.Application\\CurVer", u"", RegistryView::Default);
  constexpr std::u16string_view kPrefix = u"ACCESS.APPLICATION.";
  if (!current) return std::nullopt;
  const std::u16string upper = ToUpper(*current);
  if (!upper.starts_with(kPrefix)) return std::nullopt;
  const std::u16string_view number = std::u16string_view(upper).substr(kPrefix.size());
  for (const std::u16string_view known : {u"8", u"9", u"10", u"11", u"12", u"14", u"15", u"16", u"17", u"18", u"19",
                                          u"20"})
    if (number == known) return std::u16string(known);
  return std::nullopt;
}

// A "Path" with or without its final backslash is the same folder.
std::u16string InstallRoot(const RunContext& ctx, std::u16string_view version) {
  // The version arrives without ".0", so "16" builds the key of 16.0. The default view is read
  // first. On a 64-bit OS the 64-bit view is tried only when that read found nothing. The result
  // is trimmed and loses a final backslash, and is empty when neither view has a Path.
  const std::u16string key = u"SOFTWARE\\Microsoft\\Office\\" + std::u16string(version) + u".0\\Access\\InstallRoot";
  const Registry& registry = ctx.platform.registry;
  auto path = registry.GetString(RegistryRoot::LocalMachine, key, u"Path", RegistryView::Default);
  if (!path && ctx.os.Is64BitOs) path = registry.GetString(RegistryRoot::LocalMachine, key, u"Path", RegistryView::Bits64);
  return path ? std::u16string(WithoutTrailingBackslash(TrimSpaces(*path))) : std::u16string();
}

// "32", "64" or empty from the header of the folder's MSACCESS.EXE; nullopt
// when there is none.
std::optional<std::u16string> AccessBitsIn(RunContext& ctx, std::u16string_view folder) {
  // The optional separates the cases. No MSACCESS.EXE gives nullopt. A program whose machine is
  // neither x86 nor AMD64/IA64 gives an empty string, which FindAccessFolder still accepts as
  // found.
  const std::u16string program = InFolder(folder, u"MSACCESS.EXE");
  if (!FileExists(ctx, program)) return std::nullopt;
  const std::u16string machine = ExecutableMachine(ctx, program);
  if (machine == u"x86") return u"32";
  if (machine == u"AMD64" || machine == u"IA64") return u"64";
  return u"";
}

// Fills only kind, view and key; callers set the other fields and then format the line.
RegistryStatement Statement(StatementKind kind, ViewPrefix view, std::u16string key) {
  RegistryStatement s;
  s.kind = kind;
  s.view = view;
  s.key = std::move(key);
  return s;
}

void AddCreateKey(RegistrySection& section, ViewPrefix view, std::u16string key) {
  RegistryStatement s = Statement(StatementKind::CreateKey, view, std::move(key));
  // The line is formatted last because FormatRegistryStatement reads every field already set.
  s.line = FormatRegistryStatement(s);
  section.createKeys.push_back(std::move(s));
}

void AddSetValue(RegistrySection& section, ViewPrefix view, std::u16string key, std::u16string name,
                 std::u16string data, bool dword, std::optional<std::u16string> condition = std::nullopt) {
  RegistryStatement s = Statement(StatementKind::SetValue, view, std::move(key));
  s.valueName = std::move(name);
  s.data = std::move(data);
  // The type stays at its default unless dword is asked for; the condition, when given, is kept
  // with the statement.
  if (dword) s.type = u"DWORD";
  s.condition = std::move(condition);
  s.line = FormatRegistryStatement(s);
  section.setValues.push_back(std::move(s));
}

// The view is used only to probe for existing location keys; the prefix is what the written
// statement carries.
struct TrustHive {
  RegistryRoot root;
  std::u16string_view name;
  RegistryView view;      // where a location key is looked for
  ViewPrefix prefix;      // what the statement says
};

// The user the install is made for may write his own per-user folder.
std::u16string OwnerSid(RunContext& ctx) {
  // Empty for any scope other than CurrentUser, or when no user name is known. Otherwise it is the
  // logged-on user while impersonation is on and that name is non-empty, else the process user.
  const auto& s = ctx.session;
  if (s.InstallScope != InstallScopes::CurrentUser) return {};
  const std::u16string& user = s.ImpersonationOn && !s.LoggedOnUser.empty() ? s.LoggedOnUser : s.ProcessUser;
  return user.empty() ? std::u16string() : ctx.platform.accounts.AccountSid(user);
}

// The locations Access may trust, each logged when refused.
std::vector<std::u16string> TrustableLocations(RunContext& ctx) {
  // The program folder always comes first and ACCESSTL second, when it is non-empty after
  // trimming. Each candidate is refused if it starts with a UNC prefix or lies on the network, or
  // else if OthersMayWrite holds. Survivors keep their order.
  std::vector<std::u16string> wanted{std::u16string(WithoutTrailingBackslash(ctx.session.ProgramFolder))};
  if (const auto extra = WithoutTrailingBackslash(TrimSpaces(ctx.settings.ACCESSTL)); !extra.empty())
    wanted.emplace_back(extra);
  const std::u16string owner = OwnerSid(ctx);
  std::vector<std::u16string> trusted;
  for (const auto& location : wanted) {
    if (location.starts_with(u"\\\\") || ctx.platform.files.OnNetwork(location))
      Step(ctx, u" - Access Trusted Location refused for a network folder: " + location);
    else if (OthersMayWrite(ctx, location, owner))
      Step(ctx, u" - Access Trusted Location refused for a folder that standard users can write to: " + location);
    else
      trusted.push_back(location);
  }
  return trusted;
}

// The location keys and values of one Access version in every hive.
void AddTrustStatements(RunContext& ctx, std::u16string_view version, const std::vector<std::u16string>& locations) {
  // Nothing is added when every location was refused.
  if (locations.empty()) return;
  // The current user's hive is always included. An all-users install adds the machine's 32-bit
  // view, and its 64-bit view on a 64-bit OS, so there are at most three hives.
  std::vector<TrustHive> hives{{RegistryRoot::CurrentUser, u"HKEY_CURRENT_USER", StatementView(ctx), ViewPrefix::None}};
  if (ctx.session.InstallScope == InstallScopes::AllUsers) {
    hives.push_back({RegistryRoot::LocalMachine, u"HKEY_LOCAL_MACHINE", RegistryView::Bits32, ViewPrefix::Bits32});
    // A 32-bit Windows has the one view, already done.
    if (ctx.os.Is64BitOs)
      hives.push_back({RegistryRoot::LocalMachine, u"HKEY_LOCAL_MACHINE", RegistryView::Bits64, ViewPrefix::Bits64});
  }
  const std::u16string trusted =
      u"SOFTWARE\\Microsoft\\Office\\" + std::u16string(version) + u"\\Access\\Security\\Trusted Locations";
  UserRegistry registry(ctx, ctx.platform.registry);
  auto& section = ctx.records.registry;
  for (const TrustHive& hive : hives) {
    // n carries over between the locations of one hive. Existing keys are only probed, and the
    // statements are not yet written, so resetting n would give two locations the same key. With
    // Location1 and Location2 present, the first location takes Location3 and the second starts
    // probing at Location4.
    int n = 0;
    for (const auto& location : locations) {
      std::u16string key;
      do key = trusted + u"\\Location" + Decimal(++n);
      while (registry.KeyExists(hive.root, key, hive.view));
      const std::u16string statementKey = std::u16string(hive.name) + u"\\" + key;
      AddCreateKey(section, hive.prefix, statementKey);
      // Locations are held without a final backslash, so one is added back for the stored Path;
      // AllowSubfolders is a DWORD of 1.
      AddSetValue(section, hive.prefix, statementKey, u"Path", location + u"\\", false);
      AddSetValue(section, hive.prefix, statementKey, u"Description", NameAndVersion(ctx.settings), false);
      AddSetValue(section, hive.prefix, statementKey, u"AllowSubfolders", u"1", true);
    }
  }
}

}  // namespace

// True at the first item with 32 or 64 AccessBits, or the first line that contains a token.
bool UsesAccessSupport(const RunContext& ctx) {
  for (const auto& item : ctx.records.installItems)
    if (item.AccessBits == 32 || item.AccessBits == 64) return true;
  for (const auto& line : ctx.definition.lines)
    for (const auto token : kAccessTokens)
      if (ContainsNoCase(line, token)) return true;
  return false;
}

void FindAccessFolder(RunContext& ctx) {
  auto& s = ctx.session;
  // Both values are cleared first, so a second call never keeps results from the first.
  s.AccessFolder.clear();
  s.AccessBits.clear();
  if (const auto version = RegisteredAccessVersion(ctx.platform.registry)) {
    const std::u16string folder = InstallRoot(ctx, *version);
    // The registered folder is used only when its MSACCESS.EXE exists, even if its bitness comes
    // back empty. Otherwise the first reported OfficeFacts entry is used as the folder. That
    // folder is kept even when it has no MSACCESS.EXE, in which case AccessBits stays empty.
    if (const auto bits = folder.empty() ? std::nullopt : AccessBitsIn(ctx, folder)) {
      s.AccessFolder = folder;
      s.AccessBits = *bits;
      return;
    }
  }
  const auto& reported = s.Prerequisites.OfficeFacts;
  if (reported.empty()) return;
  s.AccessFolder = WithoutTrailingBackslash(TrimSpaces(reported.front()));
  if (!s.AccessFolder.empty()) s.AccessBits = AccessBitsIn(ctx, s.AccessFolder).value_or(u"");
}

void InsertAccessPaths(RunContext& ctx) {
  auto& s = ctx.session;
  if (!UsesAccessSupport(ctx)) return;
  // The search runs again only when the folder is still empty; the folder and bits are logged even
  // if the retry also finds nothing.
  if (s.AccessFolder.empty()) {
    Blank(ctx);
    Step(ctx, u" - The Access folder was not obtained in std way, trying again");
    FindAccessFolder(ctx);
  }
  Blank(ctx);
  Step(ctx, u" - Access folder to use for install: " + s.AccessFolder);
  Step(ctx, u" - Access bits to use for install: " + s.AccessBits);
  Step(ctx, u" - BEGIN inserting the Access path into the KVOset.dat file");
  ResolveProgramPaths(ctx, ProgramPathsPass::Access, ChosenPaths{s.ProgramFolder, s.AccessFolder, s.AccessBits});
  Step(ctx, u" - END inserting the Access path into the KVOset.dat file");
  Blank(ctx);
}

void AddAccessTrustedLocations(RunContext& ctx, std::u16string_view version) {
  AddTrustStatements(ctx, version, TrustableLocations(ctx));
}

void AddOfficeFirstRunStatements(RunContext& ctx, std::u16string_view version) {
  Blank(ctx);
  Step(ctx, u" - Added Office First Run info for version " + std::u16string(version) +
                u" to be installed during Registry operations later.");
  Blank(ctx);
  // Appends the version with a trailing comma, for example "16.0,14.0,". This is the
  // comma-separated form that AddAccessAndOfficeStatements splits when it reads an earlier
  // installation's accessOfficeFirstRunAdded.
  ctx.session.OfficeFirstRunVersions += std::u16string(version) + u",";
  const std::u16string office = u"SOFTWARE\\Microsoft\\Office\\" + std::u16string(version);
  const std::u16string user = u"HKEY_CURRENT_USER\\";
  UserRegistry registry(ctx, ctx.platform.registry);
  auto& section = ctx.records.registry;
  // A create-key statement is added only for a key the current user's hive lacks.
  for (const std::u16string_view below : {u"\\Common\\General", u"\\FirstRun", u"\\Common\\PTWatson"}) {
    const std::u16string key = office + std::u16string(below);
    if (!registry.KeyExists(RegistryRoot::CurrentUser, key, StatementView(ctx)))
      AddCreateKey(section, ViewPrefix::None, user + key);
  }
  constexpr struct {
    std::u16string_view below, name, data;
  } kAnswers[] = {
      {u"\\Common\\General", u"ShownFirstRunOptin", u"1"},
      {u"\\Common", u"qmenable", u"0"},
      {u"\\Common\\PTWatson", u"PTWOptIn", u"0"},
      {u"\\FirstRun", u"disablemovie", u"1"},
  };
  // Each answer is a DWORD written under the "<NOTEXIST>" condition, so an existing value is left
  // as it is.
  for (const auto& answer : kAnswers)
    AddSetValue(section, ViewPrefix::None, user + office + std::u16string(answer.below), std::u16string(answer.name),
                std::u16string(answer.data), true, u"<NOTEXIST>");
}

void AddAccessAndOfficeStatements(RunContext& ctx) {
  const auto& s = ctx.session;
  // Here the versions already carry ".0", unlike the bare numbers InstallRoot takes, because
  // AddTrustStatements puts the version into the key unchanged.
  if (s.Prerequisites.AccessTrustedLocations) {
    // The locations are judged, and refusals logged, once for all versions.
    const std::vector<std::u16string> locations = TrustableLocations(ctx);
    for (const std::u16string_view version : {u"12.0", u"14.0", u"15.0", u"16.0", u"17.0", u"18.0"})
      AddTrustStatements(ctx, version, locations);
    Step(ctx, u" - Added Access Trusted Location info for all versions from 2007 and greater to be installed during "
              u"Registry operations later.");
    Blank(ctx);
  }
  if (!ctx.settings.ACCESSOFFICEFIRSTRUN) return;
  const std::u16string& access = s.Prerequisites.AccessVersion;
  // Checks whether any non-empty Office version appears inside the Access version text. When the
  // text names none, it is searched for years instead. "Access 2010" adds 14.0, and 2016, 2019 and
  // 2021 all map to 16.0.
  bool namesOffice = false;
  for (const auto& office : s.Prerequisites.OfficeVersions)
    if (!office.empty() && access.find(office) != std::u16string::npos) namesOffice = true;
  if (!access.empty() && !namesOffice) {
    constexpr std::pair<std::u16string_view, std::u16string_view> kYears[] = {
        {u"2007", u"12.0"}, {u"2010", u"14.0"}, {u"2013", u"15.0"},
        {u"2016", u"16.0"}, {u"2019", u"16.0"}, {u"2021", u"16.0"}};
    for (const auto& [year, version] : kYears)
      if (access.find(year) != std::u16string::npos) AddOfficeFirstRunStatements(ctx, version);
    // After the year search, the earlier installation's list is never consulted, even when no year
    // matched.
    return;
  }
  if (!ctx.settings.ACCESSOFFICEFIRSTRUNONUPG || !s.EarlierInstallation) return;
  const std::u16string added = s.EarlierInstallation->accessOfficeFirstRunAdded;
  // The loop runs while at is at most the size, so the piece after the last comma is read too.
  // "16.0,14.0," yields "16.0", "14.0" and an empty piece that is skipped. Setting at to size plus
  // one then ends the loop.
  for (size_t at = 0; at <= added.size();) {
    const size_t comma = std::min(added.find(u',', at), added.size());
    const std::u16string version(TrimSpaces(std::u16string_view(added).substr(at, comma - at)));
    if (!version.empty()) AddOfficeFirstRunStatements(ctx, version);
    at = comma + 1;
  }
}

}  // namespace kvo
