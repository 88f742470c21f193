/*
 * Tests the operating-system admission check and where it falls in startup. AdmissionTest detects
 * a faked system with DetectOs and then calls CheckOsAdmission, which on refusal sets the session
 * exit code and throws RunStopped. Admit turns that throw into a return value. The cases cover the
 * version ceiling and what lifts it, 64-bit installs and file redirection, the NOINSTALLOS
 * exclusion list with merged prerequisite lists, and silent runs that write a return-error file
 * instead of showing dialogs. StartupOsTest runs FirstStage on a definition placed in resource 17
 * to see these checks in order with conditional blocks and the startup queries.
 */
#include <gtest/gtest.h>

#include "inspect/os_admission.h"
#include "inspect/restart.h"
#include "startup/run_stop.h"
#include "startup/shutdown.h"
#include "startup/startup.h"
#include "test_support.h"

namespace kvo {
namespace {

using test::EngineFixture;
using test::Utf8Bytes;

// Shown first on every refusal; a refusal for being too new adds kTooNew as a second box titled
// Error.
constexpr std::u16string_view kNotCompatible =
    u"This program is not compatible with your version of Windows and cannot be installed.";
constexpr std::u16string_view kTooNew =
    u"Your Operating System is not supported by this installer version. Please check with the provider of this "
    u"program for an update.";
// Return-error file in the fake temp folder; silent refusals write their reason here.
constexpr std::u16string_view kReturnError = u"C:\\Users\\tester\\AppData\\Local\\Temp\\kvoreturnerror.dat";

struct AdmissionTest : ::testing::Test {
  EngineFixture f;

  // The default details mean service pack 0.0, no suite bits and a workstation product type.
  void Detect(OsVersionReport version, OsVersionDetails details = {0, 0, 0, kWorkstation}) {
    f.fake.system.version = version;
    f.fake.system.details = details;
    DetectOs(f.ctx.os, f.fake.system, {});
  }
  // Marks the mode as known and silent, so refusals write kReturnError and show no dialog.
  void Silent() {
    f.ctx.session.RunModeKnown = true;
    f.ctx.session.RunMode = RunMode::Silent;
  }
  // The exit code of the stop, or 0 when the system is admitted.
  int32_t Admit(std::span<const std::u16string> prerequisiteLists = {}) {
    // Sets the temp folder so that any return-error file lands at kReturnError.
    f.ctx.session.TempFolder = f.fake.folders.temp;
    try {
      CheckOsAdmission(f.ctx, prerequisiteLists);
    } catch (const RunStopped&) {
      return f.ctx.session.ExitCode;
    }
    return 0;
  }
};

TEST_F(AdmissionTest, UpperLimitRefusesNewerThan11Point9UnlessLifted) {
  const struct {
    uint32_t major, minor;
    bool noLimit;
    std::u16string_view switches;
    int32_t want;
  } cases[] = {
      {11, 9, false, u"", 0},  {11, 10, false, u"", 29}, {12, 0, false, u"", 29},
      {12, 0, true, u"", 0},   {12, 0, false, u"/bypasschecks", 0}, {10, 0, false, u"", 0},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    f.fake.dialogs.shown.clear();
    // Fields: major, minor, build, platform id 2 and an empty service-pack text.
    Detect({c.major, c.minor, 30000, 2, u""});
    f.ctx.settings.NOLIMITOS = c.noLimit;
    f.ctx.session.CommandLine = c.switches;
    EXPECT_EQ(c.want, Admit()) << "case " << i;
    if (c.want == 0) continue;
    ASSERT_EQ(2u, f.fake.dialogs.shown.size()) << "case " << i;
    EXPECT_EQ(kNotCompatible, f.fake.dialogs.shown[0].text);
    EXPECT_EQ(kTooNew, f.fake.dialogs.shown[1].text);
    EXPECT_EQ(u"Error", f.fake.dialogs.shown[1].title);
  }
}

TEST_F(AdmissionTest, SilentRefusalWritesTheResultInstead) {
  Detect({12, 0, 30000, 2, u""});
  Silent();
  EXPECT_EQ(29, Admit());
  EXPECT_TRUE(f.fake.dialogs.shown.empty());
  EXPECT_EQ(ReturnErrorBytes(u"Your version of Windows is not supported.", u"ENGLISH", kNotCompatible),
            f.fake.files.Contents(kReturnError));
}

TEST_F(AdmissionTest, SixtyFourBitInstallRefusesThirtyTwoBitWindowsAndTestsRedirection) {
  f.ctx.settings.INSTALLAS64BIT = true;
  f.fake.system.wow64 = false;
  Detect({10, 0, 19045, 2, u""});
  EXPECT_EQ(29, Admit());
  // The 32-bit refusal goes through the exclusion list, so ALL32BIT is appended to the empty list
  // with a leading comma.
  EXPECT_EQ(u",ALL32BIT", f.ctx.settings.NOINSTALLOS);
  // A refused install never touches file redirection.
  EXPECT_EQ(0, f.fake.system.redirectionChanges);

  f.fake.system.wow64 = true;
  Detect({10, 0, 19045, 2, u""});
  // The list already holds all32bit in lower case, so nothing is appended and the text stays as
  // given.
  f.ctx.settings.NOINSTALLOS = u"xp,all32bit";
  EXPECT_EQ(0, Admit());
  EXPECT_EQ(u"xp,all32bit", f.ctx.settings.NOINSTALLOS);
  // Redirection is switched twice and ends on, i.e. turned off for the test and back on
  // afterwards.
  EXPECT_EQ(2, f.fake.system.redirectionChanges);
  EXPECT_FALSE(f.fake.system.redirectionOff);

  f.fake.system.redirectionWorks = false;
  Silent();
  // A broken redirection test stops with 15 rather than 29 and writes its own reason text.
  EXPECT_EQ(15, Admit());
  EXPECT_EQ(ReturnErrorBytes(u"64-Bit file redirection is not working correctly.", u"ENGLISH",
                             u"Error: 64-Bit file redirection not working correctly. You cannot install this program."),
            f.fake.files.Contents(kReturnError));
}

TEST_F(AdmissionTest, ExclusionListAndItaniumRefuseUnlessBypassed) {
  const struct {
    OsVersionDetails details;
    std::u16string_view noInstallOs;
    std::u16string_view architecture;
    std::u16string_view switches;
    int32_t want;
  } cases[] = {
      {{1, 0, 0, 1}, u"7SP1", u"AMD64", u"", 29},
      {{2, 0, 0, 1}, u"7SP1", u"AMD64", u"", 29},
      {{0, 0, 0, 1}, u"7SP1", u"AMD64", u"", 0},
      {{1, 0, 0, 1}, u"7SP1", u"AMD64", u"/BYPASSCHECKS", 0},
      {{1, 0, 0, 1}, u"", u"ia64", u"", 29},
      {{1, 0, 0, 1}, u"XP", u"IA64", u"/BypassChecks", 0},
      {{1, 0, 0, 1}, u"XP,VISTA", u"AMD64", u"", 0},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    f.fake.dialogs.shown.clear();
    // An ia64 architecture refuses even with an empty list; any case of /BYPASSCHECKS lifts both
    // kinds of refusal.
    f.fake.system.environment[u"PROCESSOR_ARCHITEW6432"] = c.architecture;
    Detect({6, 1, 7601, 2, u""}, c.details);
    f.ctx.settings.NOINSTALLOS = c.noInstallOs;
    f.ctx.session.CommandLine = c.switches;
    EXPECT_EQ(c.want, Admit()) << "case " << i;
    if (c.want == 0) continue;
    ASSERT_EQ(1u, f.fake.dialogs.shown.size()) << "case " << i;
    EXPECT_EQ(kNotCompatible, f.fake.dialogs.shown[0].text);
  }
}

TEST_F(AdmissionTest, PrerequisiteListsJoinTheExclusionList) {
  Detect({10, 0, 19045, 2, u""});
  // Entries are trimmed and upper-cased before joining, and " 10 " matches the detected Windows
  // 10, so admission refuses.
  const std::u16string own[] = {u"xp", u" 10 "};
  EXPECT_EQ(29, Admit(own));
  EXPECT_EQ(u"XP,10", f.ctx.settings.NOINSTALLOS);
}

TEST(RestartTest, AsksForThePrivilegeOnNtAndGivesUpWithoutIt) {
  const struct {
    uint32_t platformId;
    bool privilegeHeld;
    int wantPrivilegeRequests, wantRestarts;
  } cases[] = {{2, true, 1, 1}, {2, false, 1, 0}, {1, false, 0, 1}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    fake::FakeSystemInfo system;
    system.version->platformId = cases[i].platformId;
    system.shutdownPrivilegeHeld = cases[i].privilegeHeld;
    RestartComputer(system);
    EXPECT_EQ(cases[i].wantPrivilegeRequests, system.privilegeRequests) << "case " << i;
    EXPECT_EQ(cases[i].wantRestarts, system.restartRequests) << "case " << i;
  }
}

// The minimal definition followed by `more` lines.
std::string With(std::string_view more) { return std::string(test::kMinimalDefinition) + std::string(more); }

// Turns each \n into \r\n, because the processed definition is compared with CRLF line ends.
std::string CrLf(std::string_view lines) {
  std::string out;
  for (const char c : lines) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

struct StartupOsTest : ::testing::Test {
  EngineFixture f{u"/DATDIAG2"};

  // Runs the first stage; answers the exit code it stopped with.
  int32_t Run(std::string_view definition) {
    // The definition is read from RC data resource 17 as UTF-8.
    f.fake.resources.rcData[17] = Utf8Bytes(definition);
    try {
      FirstStage(f.ctx);
    } catch (const RunStopped&) {
    }
    // The exit code is read whether or not the stage stopped.
    return f.ctx.session.ExitCode;
  }
  std::optional<Bytes> AfterProcessing() const {
    return f.fake.files.Contents(u"C:\\work\\KVOset-noenc-afterprocessing.dat");
  }
};

TEST_F(StartupOsTest, SystemOlderThanWindows2000StopsBeforeTheDefinitionIsRead) {
  // NT 4.0 SP6a is below Windows 2000, so startup stops with 29 and never loads the definition
  // lines.
  f.fake.system.version = OsVersionReport{4, 0, 1381, 2, u"Service Pack 6a"};
  EXPECT_EQ(29, Run(test::kMinimalDefinition));
  ASSERT_EQ(1u, f.fake.dialogs.shown.size());
  const MessageRequest& box = f.fake.dialogs.shown[0];
  EXPECT_EQ(u"This installer is not able to run on Windows NT 4.0 SP6a. Please run this installer on a newer "
            u"version of Windows.",
            box.text);
  EXPECT_EQ(u"Error", box.title);
  EXPECT_EQ(MessageIcon::Error, box.icon);
  EXPECT_TRUE(f.ctx.definition.lines.empty());
}

TEST_F(StartupOsTest, ConditionalBlocksFollowTheRunningSystem) {
  // The second block lists two systems; the default fake, Windows 10 22H2 on 64-bit Windows,
  // matches OS-10SP19045 and OS-ALL64BIT.
  const std::string definition = With(
      "IFCONDITION: OS-7\nseven\n/IFCONDITION\n"
      "IFCONDITION: OS-XP, OS-10SP19045\nten\n/IFCONDITION\n"
      "IFCONDITION: OS-ALL64BIT\nsixty-four\n/IFCONDITION\n");
  Run(definition);
  EXPECT_EQ(u"Windows 10 Version 22H2", f.ctx.os.OsName);
  EXPECT_EQ(Utf8Bytes(CrLf(With("ten\nsixty-four\n"))), AfterProcessing());

  f.fake.system.version = OsVersionReport{6, 1, 7601, 2, u"Service Pack 1"};
  f.fake.system.details = OsVersionDetails{1, 0, 0x100, kWorkstation};
  // Windows 7 SP1 on 32-bit Windows keeps only the seven block.
  f.fake.system.wow64 = false;
  Run(definition);
  EXPECT_EQ(u"Windows 7 SP1", f.ctx.os.OsName);
  EXPECT_EQ(Utf8Bytes(CrLf(With("seven\n"))), AfterProcessing());
}

TEST_F(StartupOsTest, SimulatedSystemIsAdmittedAfterTheSettingsAreRead) {
  // OSDIAG simulates 12.0 only once the settings are read, so admission runs afterwards and
  // refuses with two boxes.
  EXPECT_EQ(29, Run(With("<MISCELLANEOUS>\nOSDIAG:12.0.30000.0.1.1\n</MISCELLANEOUS>\n")));
  EXPECT_EQ(12, f.ctx.os.MajorVersion);
  EXPECT_EQ(2u, f.fake.dialogs.shown.size());

  const std::string unlimited = With(
      "<PREREQUISITES>\nNOLIMITOS:1\n</PREREQUISITES>\n"
      "<MISCELLANEOUS>\nOSDIAG:12.0.30000.0.1.1\n</MISCELLANEOUS>\n");
  // Once NOLIMITOS admits the system, startup goes on into the wizard.
  EXPECT_EQ(22, Run(unlimited));  // admitted: the wizard opens, and its close box cancels
}

TEST_F(StartupOsTest, ExcludedSystemEndsWithTwentyNine) {
  f.fake.process.commandLine = u"\"C:\\pkg\\setup.exe\" /SILENT";
  // The definition's exclusion list " xp, 10" matches the default Windows 10, and /SILENT turns
  // the refusal into the return-error file.
  EXPECT_EQ(29, Run(With("<PREREQUISITES>\nNOINSTALLOS: xp, 10\n</PREREQUISITES>\n")));
  EXPECT_TRUE(f.fake.dialogs.shown.empty());
  EXPECT_EQ(ReturnErrorBytes(u"Your version of Windows is not supported.", u"ENGLISH", kNotCompatible),
            f.fake.files.Contents(kReturnError));
}

TEST_F(StartupOsTest, StartupQueriesAndTheCompatibilityAssistant) {
  constexpr std::u16string_view kPersisted =
      u"SOFTWARE\\MICROSOFT\\WINDOWS NT\\CURRENTVERSION\\APPCOMPATFLAGS\\COMPATIBILITY ASSISTANT\\PERSISTED";
  Run(test::kMinimalDefinition);
  EXPECT_TRUE(f.ctx.os.ThemeActive);
  // These values come from the fake system through the startup queries covered in os_info_test.
  EXPECT_EQ(2, f.ctx.os.DepPolicy);
  EXPECT_EQ(0, f.ctx.os.DepOn);
  EXPECT_TRUE(f.fake.system.ghostingDisabled);
  EXPECT_FALSE(f.fake.registry.KeyExists(RegistryRoot::CurrentUser, kPersisted, RegistryView::Default));

  // Windows 7 without a service pack is told not to ask about the engine.
  f.fake.system.version = OsVersionReport{6, 1, 7600, 2, u""};
  Run(test::kMinimalDefinition);
  EXPECT_EQ(1u, f.fake.registry.GetDword(RegistryRoot::CurrentUser, kPersisted, u"C:\\pkg\\setup.exe",
                                         RegistryView::Default));
}

}  // namespace
}  // namespace kvo
