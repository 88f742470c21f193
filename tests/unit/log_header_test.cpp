/*
 * Tests LogHeaderLines, which turns LogHeaderFacts, a pointer to the settings plus facts gathered
 * about the run, into header lines in Short or Full form. SetUp fills one complete set of facts,
 * and each test clears or adds parts to see which blocks appear or change. Joined ends every line
 * with a newline, so a whole header compares as one string.
 */
#include "engine/log_header.h"

#include <gtest/gtest.h>

namespace kvo {
namespace {

std::u16string Joined(const std::vector<std::u16string>& lines) {
  std::u16string text;
  for (const auto& line : lines) text += line + u"\n";
  return text;
}

struct LogHeaderTest : ::testing::Test {
  SetupSettings settings;
  LogHeaderFacts facts;

  void SetUp() override {
    settings.NAME = u"Editor";
    settings.VERSION = u"2.0";
    settings.UninstallerFileName = u"Uninstall-Editor.exe";
    settings.GUITYPE = u"WIZARD3";
    settings.Wizard6Look = true;
    // facts holds only a pointer, so settings must outlive it, and edits to settings in a test
    // show up in the next header built.
    facts.settings = &settings;
    facts.commandLine = u"/SILENT /PS";
    facts.runMode = RunMode::Silent;
    facts.dateTime = u"12/12/2026 10:30:00 PM";
    facts.runtimeVersion = u"7.0.7601.17744";
    facts.languageName = u"ENGLISH";
    facts.sourceFolder = u"C:\\pkg";
    facts.programFolder = u"C:\\Program Files (x86)\\Editor 2.0";
    // In FullForm these print as 10.0.19045 after the OS name, Running Under 64-Bit Windows: Yes,
    // and DEP Policy: On (opt-out).
    facts.os = OsFacts{10, 0, 19045, u"", u"Windows 10 Version 22H2", true, 3};
    facts.folders = FolderFacts{u"C:\\Windows", u"C:\\Windows\\system32", u"C:\\Windows\\SysWOW64",
                                u"C:\\Program Files (x86)"};
    facts.beginInstallationStepLine = u"12/12/2026 10:30:00 PM - BEGIN Program Installation";
  }
};

TEST_F(LogHeaderTest, FullForm) {
  // GUITYPE WIZARD3 with Wizard6Look is reported as WIZARD6. This command line and Silent mode add
  // the patch stub and VERY SILENT lines ahead of the preliminary block, and the given BEGIN line
  // closes the header under PROGRAM INSTALLATION.
  EXPECT_EQ(u"INSTALLATION LOG FILE FOR Editor 2.0\n"
            u"\n"
            u"Date and time log file started: 12/12/2026 10:30:00 PM\n"
            u"Runtime library version: 7.0.7601.17744\n"
            u"\n"
            u"Run via the patch setup stub\n"
            u"\n"
            u"VERY SILENT INSTALL!\n"
            u"\n"
            u"**PRELIMINARY INFO**\n"
            u"\n"
            u"Uninstall Support: ENABLED\n"
            u"Installation Type: Application\n"
            u"GUI Type: WIZARD6\n"
            u"UI Language: ENGLISH\n"
            u"Installation Source: C:\\pkg\n"
            u"Installation Destination: C:\\Program Files (x86)\\Editor 2.0\n"
            u"\n"
            u"**WINDOWS INFO**\n"
            u"\n"
            u"OS Version: Windows 10 Version 22H2 (10.0.19045)\n"
            u"Running Under 64-Bit Windows: Yes\n"
            u"DEP Policy: On (opt-out)\n"
            u"Windows folder detected: C:\\Windows\n"
            u"System folder detected (64-bit): C:\\Windows\\system32\n"
            u"System folder detected (32-bit): C:\\Windows\\SysWOW64\n"
            u"Program Files folder detected: C:\\Program Files (x86)\n"
            u"\n"
            u"**PROGRAM INSTALLATION**\n"
            u"\n"
            u"12/12/2026 10:30:00 PM - BEGIN Program Installation\n"
            u"\n",
            Joined(LogHeaderLines(facts, HeaderForm::Full)));
}

TEST_F(LogHeaderTest, UserBlock) {
  // Without OS and folder facts, those blocks drop out. The account name is trimmed and marked
  // Admin. An empty starter becomes Unknown, with the privilege and the 1332 return in brackets.
  facts.os.reset();
  facts.folders.reset();
  facts.user =
      UserFacts{false, u" PC\\admin ", true, false, u"", AccountPrivilege::Unknown, 1332, false, u"Admin/Normal install"};
  EXPECT_NE(std::u16string::npos,
            Joined(LogHeaderLines(facts, HeaderForm::Short))
                .find(u"**USER INFO**\n\nRunning under account: PC\\admin (Admin)\n"
                      u"Install started by: Unknown (Admin status unknown, N-U-G-I ret: 1332 )\n"
                      u"Impersonation Mode: Disabled\nInstallation Mode: Admin/Normal install\n\n"));
  // Setting checksDisabled replaces the account with a checks-disabled note and drops the starter
  // and impersonation lines.
  facts.user->checksDisabled = true;
  EXPECT_NE(std::u16string::npos,
            Joined(LogHeaderLines(facts, HeaderForm::Short))
                .find(u"**USER INFO**\n\nRunning under account: Unknown (Admin & User Checks Disabled)\n"
                      u"Installation Mode: Admin/Normal install\n"));
}

TEST_F(LogHeaderTest, ShortAndDiagnosticForms) {
  // An empty runtime version prints Unknown, an empty VERSION leaves the title as the bare name,
  // and ApplicationWithUpgradeSupport adds the no-versions line. With /diag, only the Full form
  // gains the DIAGNOSTIC MODE banner and, at its end, each library as True or False with its
  // number.
  facts.commandLine = u"/diag";
  facts.runMode = RunMode::Normal;
  facts.os.reset();
  facts.folders.reset();
  facts.runtimeVersion.clear();
  settings.VERSION.clear();
  settings.DeclaredType = InstallType::ApplicationWithUpgradeSupport;
  facts.libraries = {{u"GIF89.DLL in System Folder: ", false, 0}, {u"psapi.dll in System Folder: ", true, 3584}};
  const std::u16string start = u"INSTALLATION LOG FILE FOR Editor\n";
  EXPECT_EQ(start +
                u"\nDate and time log file started: 12/12/2026 10:30:00 PM\nRuntime library version: Unknown\n\n"
                u"**PRELIMINARY INFO**\n\nUninstall Support: ENABLED\nInstallation Type: ApplicationWithUpgradeSupport\n"
                u"NO VERSIONS FOUND FOR UPGRADING\nGUI Type: WIZARD6\nUI Language: ENGLISH\nInstallation Source: C:\\pkg\n"
                u"Installation Destination: C:\\Program Files (x86)\\Editor 2.0\n\n",
            Joined(LogHeaderLines(facts, HeaderForm::Short)));
  const std::u16string full = Joined(LogHeaderLines(facts, HeaderForm::Full));
  EXPECT_TRUE(full.starts_with(start + u"***DIAGNOSTIC MODE***\n\n"));
  EXPECT_TRUE(full.ends_with(u"*DLL INFORMATION*\nGIF89.DLL in System Folder: False/0\n"
                             u"psapi.dll in System Folder: True/3584\n\nEND DIAGNOSTIC MODE LOG FILE\n"));
}

TEST_F(LogHeaderTest, HardwareAndPrerequisiteBlocks) {
  facts.os.reset();
  facts.folders.reset();
  // The short header without hardware or prerequisite facts is the prefix the later expectations
  // build on.
  const std::u16string before = Joined(LogHeaderLines(facts, HeaderForm::Short));
  // The hardware block follows that prefix, then the prerequisite block. An empty result is
  // skipped, and each kept one, CR LF pairs intact, is followed by a blank line.
  facts.hardware = HardwareHeader{1024, 768, 32, 2, u"1995 Mhz", u"3990 Mhz", u"C", u"476.92G", u"100.00G",
                                  u"8.00G", u"5.00G"};
  facts.prerequisiteResults = std::vector<std::u16string>{u"Checking A\r\nPrerequisite passed.", u"",
                                                          u"Checking C\r\nPrerequisite failed."};
  EXPECT_EQ(before +
                u"**HARDWARE INFO**\n\nVideo resolution: 1024x768\nVideo bit depth: 32\n"
                u"CPU # of processors/cores: 2\nCPU speed (first processor/core): 1995 Mhz\n"
                u"CPU speed (all combined): 3990 Mhz\nDisk space total (C): 476.92G\nDisk space free (C): 100.00G\n"
                u"Physical memory total: 8.00G\nPhysical memory free: 5.00G\n\n"
                u"**CUSTOM PREREQUISITE CHECK RESULTS**\n\nChecking A\r\nPrerequisite passed.\n\n"
                u"Checking C\r\nPrerequisite failed.\n\n",
            Joined(LogHeaderLines(facts, HeaderForm::Short)));
  // What could not be measured is told as unknown.
  facts.hardware = HardwareHeader{800, 600, -1, 0, u"", u"", u"D", u"", u"", u"", u""};
  // With bit depth -1, 0 cores and empty texts, each such line says Unknown and the two CPU speed
  // lines merge into one. No prerequisite block appears once its results are reset.
  facts.prerequisiteResults.reset();
  EXPECT_EQ(before +
                u"**HARDWARE INFO**\n\nVideo resolution: 800x600\nVideo bit depth: Unknown\n"
                u"CPU # of processors/cores: Unknown\nCPU speed: Unknown\nDisk space total (D): Unknown\n"
                u"Disk space free (D): Unknown\nPhysical memory total: Unknown\nPhysical memory free: Unknown\n\n",
            Joined(LogHeaderLines(facts, HeaderForm::Short)));
}

}  // namespace
}  // namespace kvo
