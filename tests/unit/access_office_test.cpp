// Microsoft Access and Office around an install: the Access folder an
// install goes into, the folders Access trusts, Office's first-run answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "identity_fixture.h"
#include "platform/fake/fake_launcher.h"
#include "platform/fake/fake_platform.h"
#include "platform/text.h"
#include "startup/run_context.h"
#include "startup/startup.h"
#include "system/access_office.h"
#include "system/registry_statements.h"
#include "test_support.h"

namespace kvo {
namespace {

constexpr std::u16string_view kProgram = u"C:\\Program Files (x86)\\Editor 2.0";
// Classes-root key whose unnamed value names the registered Access version; RegisterAccess always
// writes it in the default view, whatever view the InstallRoot key goes to.
constexpr std::u16string_view kCurVer = u"Access.Application\\CurVer";
// Where the tests place MSACCESS.EXE; the expected AccessFolder is this text without a trailing
// backslash, even when the registry path carries one.
constexpr std::u16string_view kOffice16 = u"C:\\Program Files\\Microsoft Office\\root\\Office16";

// Just the headers that name the machine an executable is for.
Bytes ImageFor(uint16_t machine) {
  // 0x100 zero bytes are enough to reach the machine field at 0x84–0x85; everything not set below
  // stays zero.
  Bytes image(0x100, 0);
  image[0] = 'M', image[1] = 'Z';
  // In the PE format the 32-bit value at offset 60 (0x3C) gives the offset of the PE signature,
  // here 0x80.
  image[60] = 0x80;
  image[0x80] = 'P', image[0x81] = 'E';
  // The machine field follows the four-byte signature "PE\0\0" and is little-endian: 0x8664 puts
  // 0x64 at 0x84 and 0x86 at 0x85.
  image[0x84] = static_cast<uint8_t>(machine & 0xFF);
  image[0x85] = static_cast<uint8_t>(machine >> 8);
  return image;
}

// The caller passes the bare major number and ".0" is appended: "16" gives
// SOFTWARE\Microsoft\Office\16.0\Access\InstallRoot.
std::u16string InstallRootKey(std::u16string_view version) {
  return u"SOFTWARE\\Microsoft\\Office\\" + std::u16string(version) + u".0\\Access\\InstallRoot";
}

// Registers Access as a checker would find it: CurVer names the version, and InstallRoot's Path
// value holds the folder in the given registry view.
void RegisterAccess(fake::FakePlatform& fake, std::u16string_view curVer, std::u16string_view path,
                    RegistryView view = RegistryView::Default, std::u16string_view version = u"16") {
  fake.registry.CreateKey(RegistryRoot::ClassesRoot, kCurVer, RegistryView::Default);
  fake.registry.SetString(RegistryRoot::ClassesRoot, kCurVer, u"", curVer, RegistryView::Default);
  fake.registry.CreateKey(RegistryRoot::LocalMachine, InstallRootKey(version), view);
  fake.registry.SetString(RegistryRoot::LocalMachine, InstallRootKey(version), u"Path", path, view);
}

TEST(AccessFolder, TheRegisteredAccessWhoseProgramIsThere) {
  struct Case {
    const char* what;
    std::u16string_view curVer;
    std::u16string path;
    RegistryView view;
    std::optional<uint16_t> machine;  // of MSACCESS.EXE; none: missing
    std::vector<std::u16string> reported;  // the Access checker's facts
    std::u16string_view folder, bits;
  };
  const std::u16string withSlash = std::u16string(kOffice16) + u"\\";
  // Outcomes in order: CurVer matches in any case; a path with or without its backslash gives
  // kOffice16; an unknown machine keeps the folder but leaves bits empty; no program gives no
  // folder unless the checker reported one, in which case D:\Access is used without its backslash;
  // a non-numeric version or 13 gives nothing at all.
  const Case cases[] = {
      {"32-bit Access", u"Access.Application.16", withSlash, RegistryView::Default, 0x014C, {}, kOffice16, u"32"},
      {"64-bit Access", u"ACCESS.APPLICATION.16", withSlash, RegistryView::Default, 0x8664, {}, kOffice16, u"64"},
      {"only in the 64-bit view", u"Access.Application.16", withSlash, RegistryView::Bits64, 0x8664, {}, kOffice16,
       u"64"},
      {"a path without its backslash", u"Access.Application.16", std::u16string(kOffice16), RegistryView::Default,
       0x014C, {}, kOffice16, u"32"},
      {"a program of another machine", u"Access.Application.16", withSlash, RegistryView::Default, 0x01C4, {},
       kOffice16, u""},
      {"no program there", u"Access.Application.16", withSlash, RegistryView::Default, std::nullopt, {}, u"", u""},
      {"no program, the checker's folder", u"Access.Application.16", withSlash, RegistryView::Default, std::nullopt,
       {u"D:\\Access\\", u"x"}, u"D:\\Access", u""},
      {"a version that is none", u"Access.Application.abc", withSlash, RegistryView::Default, 0x014C, {}, u"", u""},
      {"Access 2010 is 14, not 13", u"Access.Application.13", withSlash, RegistryView::Default, 0x014C, {}, u"", u""},
  };
  for (const Case& c : cases) {
    test::IdentityFixture f;
    // The InstallRoot version is cut from CurVer after its last dot, so "Access.Application.13"
    // writes a 13.0 key and still yields no folder.
    RegisterAccess(f.fake, c.curVer, c.path, c.view, c.curVer.substr(c.curVer.rfind(u'.') + 1));
    // Cases with no machine add no executable, so the registered folder is empty.
    if (c.machine) f.fake.files.AddFile(InFolder(kOffice16, u"MSACCESS.EXE"), ImageFor(*c.machine));
    f.ctx.session.Prerequisites.OfficeFacts = c.reported;
    FindAccessFolder(f.ctx);
    EXPECT_EQ(c.folder, f.ctx.session.AccessFolder) << c.what;
    EXPECT_EQ(c.bits, f.ctx.session.AccessBits) << c.what;
  }
}

// A package folder C:\pkg with the three files kAccessItems installs, plus resource 5 holding the
// uninstaller bytes the engine writes out.
struct Machine {
  test::IdentityFixture f;
  Machine() {
    f.fake.resources.rcData[5] = test::Utf8Bytes("MZ uninstaller");
    for (const auto name : {u"ed.exe", u"addin.dat", u"addin64.dat"})
      f.fake.files.AddFile(InFolder(u"C:\\pkg", name), test::Utf8Bytes("data"));
  }
  // Appends the given sections to a fixed PROGRAMINFO header, stores the result as definition
  // resource 17 and runs the engine silently; returns its exit code, which the tests expect to be
  // 0.
  int32_t Run(std::string_view lines) {
    f.fake.process.commandLine = u"\"C:\\pkg\\setup.exe\" /SILENT";
    f.fake.resources.rcData[17] = test::Utf8Bytes("<PROGRAMINFO>\nNAME:Editor\nVERSION:2.0\n</PROGRAMINFO>\n" +
                                                  std::string(lines));
    return RunEngine(f.fake.Get());
  }
  std::vector<std::u16string> Log() const {
    return test::LogLines(f.fake.files, std::u16string(kProgram) + u"\\KVOLastInstallLog.txt");
  }
};

// ed.exe always installs; addin.dat carries acc32 and addin64.dat carries acc64, so which one
// lands in the Access folder shows the bitness detected; the Bits value is filled from the
// ACCNUMBIT function.
constexpr std::string_view kAccessItems =
    "<INSTALL>\ned.exe <TO> <PROGRAMFOLDER>\n"
    "addin.dat <TO> <ACCESSFOLDER> <FLAGS>acc32\n"
    "addin64.dat <TO> <ACCESSFOLDER> <FLAGS>acc64\n</INSTALL>\n"
    "<REGISTRY>\nCREATEKEY:HKEY_CURRENT_USER\\Software\\Editor\nSETKEYVALUE:HKEY_CURRENT_USER\\Software\\Editor<VALUE>Bits<TO><FUNCTION:ACCNUMBIT>\n</REGISTRY>\n";

TEST(AccessFolder, AnInstallGoesIntoTheAccessFolderOfItsBitness) {
  const auto m = std::make_unique<Machine>();
  RegisterAccess(m->f.fake, u"Access.Application.16", std::u16string(kOffice16) + u"\\");
  // A 32-bit image, so only the acc32 item installs and the acc64 item is logged as skipped.
  m->f.fake.files.AddFile(InFolder(kOffice16, u"MSACCESS.EXE"), ImageFor(0x014C));
  ASSERT_EQ(0, m->Run(kAccessItems));
  EXPECT_TRUE(m->f.fake.files.Exists(InFolder(kOffice16, u"addin.dat")));
  EXPECT_FALSE(m->f.fake.files.Exists(InFolder(kOffice16, u"addin64.dat")));
  // ACCNUMBIT resolved to the same "32" the folder lookup found.
  EXPECT_EQ(u"32", m->f.fake.registry.GetString(RegistryRoot::CurrentUser, u"Software\\Editor", u"Bits",
                                                RegistryView::Default));
  const auto log = m->Log();
  // The three lines right after the folder line are checked in order: the bits, then the BEGIN/END
  // pair around writing the Access path into KVOset.dat.
  const auto at = std::find(log.begin(), log.end(), u" - Access folder to use for install: " + std::u16string(kOffice16));
  ASSERT_NE(log.end(), at);
  EXPECT_EQ((std::vector<std::u16string>{u" - Access bits to use for install: 32",
                                         u" - BEGIN inserting the Access path into the KVOset.dat file",
                                         u" - END inserting the Access path into the KVOset.dat file"}),
            std::vector<std::u16string>(at + 1, at + 4));
  EXPECT_NE(log.end(), std::find(log.begin(), log.end(), u" - Flag acc64 found but Access 64bit NOT found - ignoring this item."));
}

TEST(AccessFolder, AccessInstalledDuringTheInstallIsFoundTheSecondTime) {
  const auto m = std::make_unique<Machine>();
  // Not there at start-up; there once the prerequisites ran.
  m->f.fake.files.onCall = [&](std::u16string_view call) {
    if (call.starts_with(u"CreateFolder") && ContainsNoCase(call, kProgram) &&
        !m->f.fake.files.Exists(InFolder(kOffice16, u"MSACCESS.EXE"))) {
      // Registered without a trailing backslash, the form the lookup also accepts.
      RegisterAccess(m->f.fake, u"Access.Application.16", std::u16string(kOffice16));
      m->f.fake.files.AddFile(InFolder(kOffice16, u"MSACCESS.EXE"), ImageFor(0x014C));
    }
  };
  ASSERT_EQ(0, m->Run(kAccessItems));
  const auto log = m->Log();
  // The first lookup at start-up failed, so the engine logs this retry before installing the acc32
  // item.
  EXPECT_NE(log.end(), std::find(log.begin(), log.end(), u" - The Access folder was not obtained in std way, trying again"));
  EXPECT_TRUE(m->f.fake.files.Exists(InFolder(kOffice16, u"addin.dat")));
}

TEST(AccessFolder, ADefinitionWithoutAccessLooksForNone) {
  const auto m = std::make_unique<Machine>();
  RegisterAccess(m->f.fake, u"Access.Application.16", std::u16string(kOffice16) + u"\\");
  m->f.fake.files.AddFile(InFolder(kOffice16, u"MSACCESS.EXE"), ImageFor(0x014C));
  ASSERT_EQ(0, m->Run("<INSTALL>\ned.exe <TO> <PROGRAMFOLDER>\n</INSTALL>\n"));
  // With no ACCESSFOLDER item the engine never looks for Access, even though it is registered, so
  // no log line mentions it.
  for (const auto& line : m->Log()) EXPECT_EQ(std::u16string::npos, line.find(u"Access"));
}

// The statements as the uninstall data would write them, in list order.
std::vector<std::u16string> Formatted(const std::vector<RegistryStatement>& statements) {
  // Turns each statement into the text line it would have in the uninstall data, keeping list
  // order.
  std::vector<std::u16string> out;
  for (const auto& s : statements) out.push_back(FormatRegistryStatement(s));
  return out;
}

// Editor 2.0 with its program folder under an existing parent; NAME and VERSION make up the
// trusted location's Description.
struct TrustFixture {
  test::IdentityFixture f;
  TrustFixture() {
    f.ctx.session.ProgramFolder = kProgram;
    f.fake.files.AddFolder(u"C:\\Program Files (x86)");
    f.ctx.settings.NAME = u"Editor";
    f.ctx.settings.VERSION = u"2.0";
  }
};

// Location1 and Location2 exist in the user's hive and in the machine's 64-bit view, but not in
// its 32-bit view. So the two new locations take 3 and 4 in the first two places and 1 and 2 in
// the 32-bit view.
TEST(AccessTrust, LocationsTakeTheFreeNumbersOfEachHive) {
  TrustFixture t;
  auto& fake = t.f.fake;
  const std::u16string locations = u"SOFTWARE\\Microsoft\\Office\\16.0\\Access\\Security\\Trusted Locations";
  for (const auto n : {u"1", u"2"}) {
    fake.registry.CreateKey(RegistryRoot::CurrentUser, locations + u"\\Location" + n, RegistryView::Default);
    fake.registry.CreateKey(RegistryRoot::LocalMachine, locations + u"\\Location" + n, RegistryView::Bits64);
  }
  // A second folder to trust besides the program folder; it has to exist, so it is added below.
  t.f.ctx.settings.ACCESSTL = u"D:\\Shared Data\\";
  fake.files.AddFolder(u"D:\\Shared Data");
  // The fixture's system is 64-bit, which is why both machine views get keys.
  ASSERT_TRUE(t.f.ctx.os.Is64BitOs);
  AddAccessTrustedLocations(t.f.ctx, u"16.0");
  const auto& section = t.f.ctx.records.registry;
  const std::u16string user = u"HKEY_CURRENT_USER\\" + locations, machine = u"HKEY_LOCAL_MACHINE\\" + locations;
  EXPECT_EQ((std::vector<std::u16string>{
                u"CREATEKEY:" + user + u"\\Location3",
                u"CREATEKEY:" + user + u"\\Location4",
                u"CREATEKEY:[32BIT]" + machine + u"\\Location1",
                u"CREATEKEY:[32BIT]" + machine + u"\\Location2",
                u"CREATEKEY:[64BIT]" + machine + u"\\Location3",
                u"CREATEKEY:[64BIT]" + machine + u"\\Location4",
            }),
            Formatted(section.createKeys));
  const auto values = Formatted(section.setValues);
  // Only the first four values are compared: Location3's Path (program folder plus backslash),
  // Description ("Editor 2.0") and AllowSubfolders as a DWORD, then Location4's Path, taken from
  // ACCESSTL.
  ASSERT_EQ(18u, values.size());
  EXPECT_EQ((std::vector<std::u16string>{
                u"SETKEYVALUE:" + user + u"\\Location3<VALUE>Path<TO>" + std::u16string(kProgram) + u"\\",
                u"SETKEYVALUE:" + user + u"\\Location3<VALUE>Description<TO>Editor 2.0",
                u"SETKEYVALUE:" + user + u"\\Location3<VALUE>AllowSubfolders<TO>1<TYPE>DWORD",
                u"SETKEYVALUE:" + user + u"\\Location4<VALUE>Path<TO>D:\\Shared Data\\",
            }),
            std::vector<std::u16string>(values.begin(), values.begin() + 4));
}

// Trust shows up as any CREATEKEY statement recorded: none means the folder was judged unsafe to
// trust.
TEST(AccessTrust, OnlyFoldersNoStandardUserCanWriteAreTrusted) {
  constexpr uint32_t kModify = 0x1301BF, kRead = 0x1200A9;
  struct Case {
    const char* what;
    std::u16string location;
    std::optional<std::vector<AllowedAccess>> access;  // of its folder; none: the default
    bool perUser;
    bool trusted;
  };
  // Only admin-only, read-only for everyone, or the per-user install's own account lead to trust;
  // write access for other groups, an unreadable list, UNC shares and mapped drives do not.
  const Case cases[] = {
      {"an administrators' folder", u"D:\\Data", std::nullopt, false, true},
      {"users may change it", u"D:\\Data", std::vector<AllowedAccess>{{u"S-1-5-32-545", kModify}}, false, false},
      {"authenticated users may add files", u"D:\\Data", std::vector<AllowedAccess>{{u"S-1-5-11", 0x2}}, false, false},
      {"everyone reads only", u"D:\\Data", std::vector<AllowedAccess>{{u"S-1-1-0", kRead}}, false, true},
      {"no access list at all", u"D:\\Data", std::vector<AllowedAccess>{{u"S-1-1-0", 0x1F01FF}}, false, false},
      {"the list cannot be read", u"D:\\Data", std::nullopt, false, false},
      {"a share", u"\\\\server\\share\\Data", std::nullopt, false, false},
      {"a mapped drive", u"Z:\\Data", std::nullopt, false, false},
      {"the per-user install's own user", u"D:\\Data",
       std::vector<AllowedAccess>{{u"S-1-5-21-1-2-3-1001", 0x1F01FF}}, true, true},
      {"another user", u"D:\\Data", std::vector<AllowedAccess>{{u"S-1-5-21-1-2-3-1002", kModify}}, true, false},
  };
  for (const Case& c : cases) {
    TrustFixture t;
    auto& fake = t.f.fake;
    // Makes Z: a network drive, which is what turns Z:\Data into the mapped-drive case.
    fake.files.AddNetworkDrive(u'Z');
    fake.files.AddFolder(c.location);
    if (c.access) fake.files.SetAllowedAccess(c.location, c.access);
    // The only case that calls SetAllowedAccess with nullopt, which marks the list unreadable; the
    // other nullopt cases keep the folder's default list.
    if (std::string_view(c.what) == "the list cannot be read") fake.files.SetAllowedAccess(c.location, std::nullopt);
    t.f.ctx.session.ProgramFolder = c.location;
    if (c.perUser) {
      t.f.ctx.session.InstallScope = InstallScopes::CurrentUser;
      t.f.ctx.session.ProcessUser = u"PC\\ann";
      // The account's SID is stored under the upper-case name while ProcessUser is written in
      // mixed case; the per-user cases rely on the lookup reaching this entry.
      fake.accounts.sids[u"PC\\ANN"] = u"S-1-5-21-1-2-3-1001";
    }
    AddAccessTrustedLocations(t.f.ctx, u"14.0");
    EXPECT_EQ(c.trusted, !t.f.ctx.records.registry.createKeys.empty()) << c.what;
  }
}

// An Access checker that asks for trusted locations makes the install
// trust its folder for every Access version, in the user's hive and the
// machine's.
TEST(AccessTrust, AnAccessCheckersFlagMakesTheInstallTrustTheProgramFolder) {
  // The checker's SPECIALFLAG:3 makes the install trust the program folder; the versions below are
  // sampled from the range it covers.
  const auto m = std::make_unique<Machine>();
  m->f.fake.files.AddFile(u"C:\\pkg\\check.exe", test::Utf8Bytes("MZ checker"));
  m->f.fake.launcher.Program(u"check.exe");
  ASSERT_EQ(0, m->Run("<PREREQUISITES>\nCUSTOMPREREQUISITE:Access Runtime\nRUNCHECKEXE:check.exe\nSPECIALFLAG:3\n"
                      "/CUSTOMPREREQUISITE\n</PREREQUISITES>\n<INSTALL>\ned.exe <TO> <PROGRAMFOLDER>\n</INSTALL>\n"));
  for (const auto version : {u"12.0", u"16.0", u"18.0"}) {
    const std::u16string key = u"SOFTWARE\\Microsoft\\Office\\" + std::u16string(version) +
                               u"\\Access\\Security\\Trusted Locations\\Location1";
    // Location1 in each version: the user's hive, plus the machine's 32-bit and 64-bit views.
    for (const auto& [root, view] : {std::pair{RegistryRoot::CurrentUser, RegistryView::Default},
                                     std::pair{RegistryRoot::LocalMachine, RegistryView::Bits32},
                                     std::pair{RegistryRoot::LocalMachine, RegistryView::Bits64}})
      EXPECT_EQ(std::u16string(kProgram) + u"\\", m->f.fake.registry.GetString(root, key, u"Path", view))
          << ToUtf8(version);
  }
  const auto log = m->Log();
  EXPECT_NE(log.end(), std::find(log.begin(), log.end(),
                                 u" - Added Access Trusted Location info for all versions from 2007 and greater to be "
                                 u"installed during Registry operations later."));
}

// "2016" gives "16.0,"; "2010SP1" gives "14.0," whatever OfficeVersions lists; a version already
// in OfficeVersions adds nothing; an earlier list " 12.0, ,15.0," is trimmed with its empty entry
// dropped; and with ACCESSOFFICEFIRSTRUNONUPG off the earlier list is not repeated.
TEST(OfficeFirstRun, AnswersForTheVersionsOfTheAccessCheck) {
  struct Case {
    const char* what;
    std::u16string accessVersion;
    std::vector<std::u16string> officeVersions;
    std::u16string earlier;  // an earlier installation's list
    bool onUpgrade;
    std::u16string added;
  };
  const Case cases[] = {
      {"Access 2016", u"2016", {}, u"", true, u"16.0,"},
      {"Access 2010 SP1", u"2010SP1", {u"15.0"}, u"", true, u"14.0,"},
      {"a version the checks named", u"14.0", {u"14.0"}, u"", true, u""},
      {"the earlier installation's", u"", {}, u" 12.0, ,15.0,", true, u"12.0,15.0,"},
      {"not on upgrades", u"", {}, u"12.0,", false, u""},
  };
  for (const Case& c : cases) {
    TrustFixture t;
    t.f.ctx.session.Prerequisites.AccessVersion = c.accessVersion;
    t.f.ctx.session.Prerequisites.OfficeVersions = c.officeVersions;
    t.f.ctx.settings.ACCESSOFFICEFIRSTRUNONUPG = c.onUpgrade;
    // An EarlierInstallation exists only in the cases that give a list, so the others run as first
    // installs.
    if (!c.earlier.empty()) {
      t.f.ctx.session.EarlierInstallation.emplace();
      t.f.ctx.session.EarlierInstallation->accessOfficeFirstRunAdded = c.earlier;
    }
    AddAccessAndOfficeStatements(t.f.ctx);
    EXPECT_EQ(c.added, t.f.ctx.session.OfficeFirstRunVersions) << c.what;
  }
}

TEST(OfficeFirstRun, KeysThatAreThereStayAndNoValueIsOverwritten) {
  TrustFixture t;
  const std::u16string office = u"SOFTWARE\\Microsoft\\Office\\16.0";
  // FirstRun already exists, so it gets no CREATEKEY while the two missing keys do.
  t.f.fake.registry.CreateKey(RegistryRoot::CurrentUser, office + u"\\FirstRun", RegistryView::Default);
  AddOfficeFirstRunStatements(t.f.ctx, u"16.0");
  const std::u16string user = u"HKEY_CURRENT_USER\\" + office;
  const auto& section = t.f.ctx.records.registry;
  EXPECT_EQ((std::vector<std::u16string>{u"CREATEKEY:" + user + u"\\Common\\General",
                                         u"CREATEKEY:" + user + u"\\Common\\PTWatson"}),
            Formatted(section.createKeys));
  // Every value carries <IF><NOTEXIST>, so a value the user already has is left alone.
  EXPECT_EQ((std::vector<std::u16string>{
                u"SETKEYVALUE:" + user + u"\\Common\\General<VALUE>ShownFirstRunOptin<TO>1<TYPE>DWORD<IF><NOTEXIST>",
                u"SETKEYVALUE:" + user + u"\\Common<VALUE>qmenable<TO>0<TYPE>DWORD<IF><NOTEXIST>",
                u"SETKEYVALUE:" + user + u"\\Common\\PTWatson<VALUE>PTWOptIn<TO>0<TYPE>DWORD<IF><NOTEXIST>",
                u"SETKEYVALUE:" + user + u"\\FirstRun<VALUE>disablemovie<TO>1<TYPE>DWORD<IF><NOTEXIST>",
            }),
            Formatted(section.setValues));
  // Each handled version is recorded with a trailing comma, the form the case table expects too.
  EXPECT_EQ(u"16.0,", t.f.ctx.session.OfficeFirstRunVersions);
}

}  // namespace
}  // namespace kvo
