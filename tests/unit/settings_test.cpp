/*
 * Checks the setup-definition settings parser and the value helpers it uses. Definition() builds a
 * definition file with a PROGRAMINFO block, optional extra sections and a minimal INSTALL block.
 * The fixture loads that text into an EngineFixture context and runs ParseSettings for the first
 * or second pass, then reads results from ctx.settings. A parse that must stop throws RunStopped
 * after showing exactly one dialog and setting the session exit code, which ParseStops returns.
 */
#include <gtest/gtest.h>

#include "definition/settings_parser.h"
#include "definition/value_forms.h"
#include "startup/run_stop.h"
#include "test_support.h"

namespace kvo {
namespace {

using test::EngineFixture;

// more lands between PROGRAMINFO and INSTALL, so tests put GUI, PREREQUISITES or other sections
// there.
std::string Definition(std::string_view programInfo, std::string_view more = "") {
  return "<PROGRAMINFO>\n" + std::string(programInfo) + "</PROGRAMINFO>\n" + std::string(more) +
         "<INSTALL>\nreadme.txt <TO> <PROGRAMFOLDER>\n</INSTALL>\n";
}

struct SettingsTest : ::testing::Test {
  EngineFixture f;
  // The same settings object persists across every parse in a test, so later parses overwrite
  // values or, for some, keep them.
  SetupSettings& s = f.ctx.settings;

  void Parse(std::string_view definition, SettingsPass pass = SettingsPass::First) {
    test::UseDefinition(f.ctx, definition);
    ParseSettings(f.ctx, pass);
  }
  // The exit code of a parse that must stop, with the one message it showed.
  int32_t ParseStops(std::string_view definition, SettingsPass pass = SettingsPass::First) {
    f.fake.dialogs.shown.clear();
    test::UseDefinition(f.ctx, definition);
    EXPECT_THROW(ParseSettings(f.ctx, pass), RunStopped);
    EXPECT_EQ(1u, f.fake.dialogs.shown.size());
    return f.ctx.session.ExitCode;
  }
  std::u16string LastMessage() const { return f.fake.dialogs.shown.back().text; }
  std::u16string LastTitle() const { return f.fake.dialogs.shown.back().title; }
};

// LeadingNumber skips leading blanks, reads a sign and a decimal, stops at the first other
// character, and gives 0 when there is none. RoundToInt16 rounds halves to even (2.5 to 2, 3.5 to
// 4) and gives nullopt outside int16, as 32767.5 would round to 32768. WholeNumber refuses any
// text other than the number and blanks.
TEST(ValueFormsTest, LeadingNumberAndRounding) {
  struct Case {
    std::u16string_view text;
    double number;
  };
  const Case cases[] = {{u"12", 12}, {u"  7abc", 7}, {u"-3", -3}, {u"2.5x", 2.5}, {u".5", 0.5},
                        {u"abc", 0}, {u"", 0},       {u"1 2", 1}, {u"+4", 4}};
  for (const auto& c : cases) EXPECT_EQ(c.number, LeadingNumber(c.text)) << ToUtf8(c.text);
  EXPECT_EQ(2, RoundToInt16(2.5));
  EXPECT_EQ(4, RoundToInt16(3.5));
  EXPECT_EQ(-2, RoundToInt16(-2.5));
  EXPECT_EQ(32767, RoundToInt16(32767.4));
  EXPECT_EQ(std::nullopt, RoundToInt16(32767.5));
  EXPECT_EQ(-32768, RoundToInt16(-32768));
  EXPECT_EQ(std::nullopt, RoundToInt16(99999));
  EXPECT_EQ(12.0, WholeNumber(u" 12 "));
  EXPECT_EQ(std::nullopt, WholeNumber(u"12abc"));
  EXPECT_EQ(std::nullopt, WholeNumber(u""));
}

// A key counts only at the start of its own word: NAME: inside APPNAME: is skipped, and in
// "UNINSTDIAG:A  INSTDIAG:B" the match is at 14, not at the embedded INSTDIAG at 2.
TEST(KeyMatchTest, KeysNeedTheirOwnWord) {
  EXPECT_EQ(0u, FindKey(u"NAME:X", u"NAME:", true));
  EXPECT_EQ(std::u16string_view::npos, FindKey(u"APPNAME:X", u"NAME:", true));
  EXPECT_EQ(std::u16string_view::npos, FindKey(u"UNINSTDIAG:SYSFILE", u"INSTDIAG:", false));
  EXPECT_EQ(14u, FindKey(u"UNINSTDIAG:A  INSTDIAG:B", u"INSTDIAG:", false));
  EXPECT_EQ(std::u16string_view::npos, FindKey(u"GUITYPE:WIZARD", u"TYPE:", false));
  EXPECT_EQ(5u, FindKey(u"x y: TYPE:PATCH", u"TYPE:", false));
}

// Both passes run, as a real setup does; the uninstaller file name is derived from NAME, e.g.
// Editor gives Uninstall-Editor.exe.
TEST_F(SettingsTest, MinimalDefinitionGetsTheDefaults) {
  Parse(Definition("NAME:Editor\n"), SettingsPass::First);
  Parse(Definition("NAME:Editor\n"), SettingsPass::Second);
  EXPECT_EQ(u"Editor", s.NAME);
  EXPECT_EQ(u"", s.VERSION);
  EXPECT_EQ(1, s.UNINSTALLSUPPORT);
  EXPECT_EQ(InstallType::Application, s.DeclaredType);
  EXPECT_TRUE(s.UPGRADEREMOVEOFB);
  EXPECT_TRUE(s.PATCH5XFORMATFLAG);
  EXPECT_EQ(3, s.ADMINBYNONADMINBACKUP);
  EXPECT_EQ(u"WIZARD3", s.GUITYPE);
  EXPECT_TRUE(s.DESKTOPCHECKVISIBLE);
  EXPECT_TRUE(s.KEEPLOGFILE);
  EXPECT_EQ(30, s.ALLOWINSTALLFILEMOVES);
  EXPECT_TRUE(s.PROVIDEDURLMAIN.ends_with(u"/reqlinks2.dat"));
  EXPECT_EQ(u"Uninstall-Editor.exe", s.UninstallerFileName);
  EXPECT_TRUE(f.fake.dialogs.shown.empty());
}

// Keys match regardless of case and surrounding blanks. The folder loses its leading backslash and
// the base path its trailing one. UPGRADEFOLDERMODE 7 falls back to 1, and 1.5 rounds to 2.
// INSTALLAS64BIT also sets PROCESSREGISTRYAS64BIT. Size suffixes are upper-cased, and VIDEORES
// splits into width and height.
TEST_F(SettingsTest, ValueForms) {
  Parse(Definition("  version: 2.0  \nNAME:My Editor\nAPPVERSION:9\nINITIALFOLDER:\\Tools\\Editor\n"
                   "INITIALBASEPATH:D:\\Apps\\\nUPGRADEFOLDERMODE:7\nUNINSTALLSUPPORT:1.5\n"
                   "INSTALLAS64BIT:1 PATCHINFO: fix one  \n",
                   "<PREREQUISITES>\nRAM: 512m\nVIDEORES:1024x768\nCPUALL:2g\n</PREREQUISITES>\n"));
  EXPECT_EQ(u"2.0", s.VERSION);
  EXPECT_EQ(u"My Editor 2.0", NameAndVersion(s));
  EXPECT_EQ(u"Tools\\Editor", s.INITIALFOLDER);
  EXPECT_EQ(u"D:\\Apps", s.INITIALBASEPATH);
  EXPECT_EQ(1, s.UPGRADEFOLDERMODE);
  EXPECT_EQ(2, s.UNINSTALLSUPPORT);
  EXPECT_TRUE(s.INSTALLAS64BIT);
  EXPECT_TRUE(s.PROCESSREGISTRYAS64BIT);
  EXPECT_EQ(u" fix one", s.PATCHINFO);
  EXPECT_EQ(u" 512M", s.RAM);
  EXPECT_EQ(1024, s.VideoWidth);
  EXPECT_EQ(768, s.VideoHeight);
  EXPECT_EQ(u"2G", s.CPUALL);
  EXPECT_TRUE(s.CpuAllCores);
}

TEST_F(SettingsTest, LaterLinesWinAndOneLineMaySetSeveralKeys) {
  // One line can carry several keys, and a repeated key takes the value of its later line.
  Parse(Definition("NAME:A\nNAME:B\nUPGRADELEAVEOLD:1 UPGRADELEAVEOLDREGISTRY:1 PROGRAMFOLDEROVERWRITE:0\n"));
  EXPECT_EQ(u"B", s.NAME);
  EXPECT_TRUE(s.UPGRADELEAVEOLD);
  EXPECT_TRUE(s.UPGRADELEAVEOLDREGISTRY);
  EXPECT_FALSE(s.PROGRAMFOLDEROVERWRITE);
}

TEST_F(SettingsTest, KeysCountOnlyInTheirSection) {
  // NAME inside GUI and HD inside PROGRAMINFO are ignored, as each key is read only from its own
  // section.
  Parse(Definition("NAME:A\nHD:5M\n", "<GUI>\nNAME:B\nSHOWWELCOME:1\n</GUI>\n"));
  EXPECT_EQ(u"A", s.NAME);
  EXPECT_EQ(u"", s.HD);
  EXPECT_TRUE(s.SHOWWELCOME);
}

// Values are trimmed and matched regardless of case; appwithupgrade turns into UpgradeOnly when
// the switches hold /uo, and an unknown value gives nullopt.
TEST_F(SettingsTest, InstallType) {
  struct Case {
    std::u16string_view value, switches;
    std::optional<InstallType> want;
  };
  const Case cases[] = {
      {u"Patch", u"", InstallType::Patch},
      {u" patch ", u"", InstallType::Patch},
      {u"application", u"", InstallType::Application},
      {u"appwithupgrade", u"", InstallType::ApplicationWithUpgradeSupport},
      {u"AppWithUpgrade", u"/silent /uo", InstallType::UpgradeOnly},
      {u"UPGRADEONLY", u"", InstallType::UpgradeOnly},
      {u"installer", u"", std::nullopt},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(cases[i].want, InstallTypeFromValue(cases[i].value, cases[i].switches)) << "case " << i;

  f.ctx.session.CommandLine = u"/UO";
  // The unknown TYPE line is ignored rather than overriding the earlier one, and the session's /UO
  // makes both the declared and effective type UpgradeOnly.
  Parse(Definition("NAME:A\nTYPE:appwithupgrade\nTYPE:nonsense\n"));
  EXPECT_EQ(InstallType::UpgradeOnly, s.DeclaredType);
  EXPECT_EQ(InstallType::UpgradeOnly, s.EffectiveType);
}

TEST_F(SettingsTest, OldPatchLayoutTakesTheNameFromTheVersion) {
  // For a patch, the VERSION text becomes NAME, the NAME line is dropped, and VERSION is left
  // empty.
  Parse(Definition("NAME:ignored\nVERSION:Editor Patch\nTYPE:PATCH\n"));
  EXPECT_EQ(u"Editor Patch", s.NAME);
  EXPECT_EQ(u"", s.VERSION);
}

TEST_F(SettingsTest, TargetList) {
  // UPGRADETHIS and PATCHTHIS fill one list. Names are trimmed, <run> is matched regardless of
  // case, a single leading backslash is dropped, and a UNC prefix is kept.
  std::string lines = "NAME:A\nUPGRADETHIS: Editor 1 <run> \\bin\\ed.exe\nUPGRADETHIS:Net<RUN>\\\\srv\\ed.exe\n";
  for (int i = 0; i < 150; ++i) lines += "PATCHTHIS: Editor " + std::to_string(i) + " \n";
  Parse(Definition(lines));
  // The list stops at kMaxUpgradeTargets: after the two upgrade lines, the last patch kept is
  // Editor 146, and later ones are dropped.
  ASSERT_EQ(kMaxUpgradeTargets, s.Targets.size());
  EXPECT_EQ(u"Editor 1", s.Targets[0].name);
  EXPECT_EQ(u"bin\\ed.exe", s.Targets[0].programPath);
  EXPECT_EQ(u"\\\\srv\\ed.exe", s.Targets[1].programPath);
  EXPECT_EQ(u"Editor 0", s.Targets[2].name);
  EXPECT_EQ(u"Editor 146", s.Targets.back().name);
}

TEST_F(SettingsTest, FaultyValuesStopWithTheirMessages) {
  struct Case {
    std::string prerequisites;
    std::u16string_view message;
    std::u16string_view title;
  };
  const std::u16string_view kStandard = u"Error";
  const std::u16string_view kEngine = u"Setup";
  // Each bad prerequisite stops with exit code 2. Most show their own message titled Error, while
  // the out-of-range ALLOWNONADMIN value gives the general missing-values message titled Setup.
  const Case cases[] = {
      {"HD:500", u"HD: setting must specify B,K,M, or G (for bytes, kilobytes, megabytes, gigabytes) after number",
       kStandard},
      {"RAM:512", u"RAM: setting must specify B,K,M, or G (for bytes, kilobytes, megabytes, gigabytes) after number",
       kStandard},
      {"CPU:2", u"CPU: setting must specify M or G (for megahertz or gigahertz) after number", kStandard},
      {"CPUALL:2", u"CPUALL: setting must specify M or G (for megahertz or gigahertz) after number", kStandard},
      {"VIDEORES:1024*768", u"VIDEORES: setting must be in format like 800x600, etc.", kStandard},
      {"IEVERSION:6", u"IEVERSION is no longer supported in KVO Setup. Its functionality is implemented elsewhere. "
                      u"Please read the Version Changes section of KVO Setup Help for v6.0.", kStandard},
      {"ADMINBYNONADMINBACKUP:1", u"KVOSet.dat error: The ADMINBYNONADMINBACKUP setting can only be a 0, 2, or 3. "
                                  u"See help for further info.", kStandard},
      {"ALLOWNONADMIN:99999",
       u"Setup Error: The Setup definition file is missing some of the values it needs. Setup aborted.", kEngine},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(2, ParseStops(Definition("NAME:A\n", "<PREREQUISITES>\n" + c.prerequisites + "\n</PREREQUISITES>\n")))
        << "case " << i;
    EXPECT_EQ(c.message, LastMessage()) << "case " << i;
    EXPECT_EQ(c.title, LastTitle()) << "case " << i;
  }
}

TEST_F(SettingsTest, StatementBlocksAreNotSettings) {
  // Lines between CUSTOMPREREQUISITE and its closing line are not read as settings, so NOINSTALLOS
  // stays XP, while CPUCOUNT after the block is read.
  Parse(Definition("NAME:A\n", "<PREREQUISITES>\nNOINSTALLOS:XP\nCUSTOMPREREQUISITE:Runtime\nNOINSTALLOS:10\n"
                               "/CUSTOMPREREQUISITE\nCPUCOUNT:2\n</PREREQUISITES>\n"));
  EXPECT_EQ(u"XP", s.NOINSTALLOS);
  EXPECT_EQ(2, s.CPUCOUNT);
}

TEST_F(SettingsTest, GuiStyleAndMessageBlocks) {
  struct Case {
    std::string_view style;
    int major, minor;
    std::u16string_view want;
    bool look4, look5, look6;
  };
  // The style depends on the OS version. Classic becomes WIZARD3 with the six look on 10.0, the
  // four look on 6.1 and no look on 5.1. wizard becomes WIZARD1, WIZARD5 becomes WIZARD3 with the
  // five look, and wizard7 is only upper-cased.
  const Case cases[] = {
      {"Classic", 10, 0, u"WIZARD3", false, false, true}, {"Classic", 6, 1, u"WIZARD3", true, false, false},
      {"classic", 5, 1, u"WIZARD3", false, false, false}, {"wizard", 10, 0, u"WIZARD1", false, false, false},
      {"WIZARD5", 10, 0, u"WIZARD3", false, true, false}, {"wizard7", 10, 0, u"WIZARD7", false, false, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    // The version is set before each parse, because the style mapping reads it from the context.
    f.ctx.os.MajorVersion = c.major;
    f.ctx.os.MinorVersion = c.minor;
    Parse(Definition("NAME:A\n", "<GUI>\nGUITYPE:" + std::string(c.style) + "\n</GUI>\n"));
    EXPECT_EQ(c.want, s.GUITYPE) << "case " << i;
    EXPECT_EQ(c.look4, s.Wizard4Look) << "case " << i;
    EXPECT_EQ(c.look5, s.Wizard5Look) << "case " << i;
    EXPECT_EQ(c.look6, s.Wizard6Look) << "case " << i;
  }

  // The multi-line MSGONSUCCESSEND block outside GUI replaces the one-line value. Its lines are
  // joined with CR LF: the first keeps its leading blanks, and the later one is trimmed. With
  // WIZARD2, PROGRAMSCHECKVISIBLE stays off while STARTMENUCHECKVISIBLE is on.
  Parse(Definition("NAME:A\n", "<GUI>\nMSGONSTARTUP:Hi\nMSGONSUCCESSEND:one line\nGUITYPE:WIZARD2\n"
                               "PROGRAMSCHECKVISIBLE:1\nSTARTMENUCHECKVISIBLE:1\n</GUI>\n"
                               "MSGONSUCCESSEND:  Hello\n   World  \n/ENDMSGONSUCCESSEND\n"));
  EXPECT_EQ(u"Hi", s.MSGONSTARTUP);
  EXPECT_EQ(u"  Hello\r\nWorld", s.MSGONSUCCESSEND);
  EXPECT_FALSE(s.PROGRAMSCHECKVISIBLE);
  EXPECT_TRUE(s.STARTMENUCHECKVISIBLE);

  // The second pass keeps the style of the first.
  Parse(Definition("NAME:A\n", "<GUI>\nGUITYPE:WIZARD1\n</GUI>\n"), SettingsPass::Second);
  EXPECT_EQ(u"WIZARD2", s.GUITYPE);
}

TEST_F(SettingsTest, SecondPassReadsMiscellaneousAndChecksTheName) {
  const std::string misc =
      "<MISCELLANEOUS>\nAUDIOPLAY:1\nOPENPROGRAM: <PROGRAMFOLDER>\\ed.exe <unchecked>\nKEEPLOGFILE:0\n"
      "UNINSTDIAG:keep INSTDIAG:sysfile\nAUTOKEEPEXTRAFILES: 3 \nALWAYSREGISTER:0\n"
      "OPENURLINSTALL:https://example.com/welcome<RANDOM>1\n</MISCELLANEOUS>\n"
      "<PUBLISHERINFO>\nPUBLISHER:My Company\nPUBLISHERURL:http://www.mycompany.com/x\nSUPPORTURL:https://help.example.org\n"
      "</PUBLISHERINFO>\n";
  Parse(Definition("NAME:A\n", misc), SettingsPass::First);
  // AUDIOPLAY is already set by the first pass, while OPENPROGRAM waits for the second.
  EXPECT_TRUE(s.AUDIOPLAY);
  EXPECT_EQ(u"", s.OPENPROGRAM);
  Parse(Definition("NAME:A\n", misc), SettingsPass::Second);
  EXPECT_TRUE(s.AUDIOPLAY);
  // <unchecked> is stripped from the path and clears OpenProgramChecked.
  EXPECT_EQ(u"<PROGRAMFOLDER>\\ed.exe", s.OPENPROGRAM);
  EXPECT_FALSE(s.OpenProgramChecked);
  EXPECT_FALSE(s.KEEPLOGFILE);
  // UNINSTDIAG keeps the rest of its line, INSTDIAG included, yet INSTDIAG:sysfile on that line
  // still sets SystemFileDiagnosis.
  EXPECT_EQ(u"keep INSTDIAG:sysfile", s.UNINSTDIAG);
  EXPECT_TRUE(s.SystemFileDiagnosis);
  EXPECT_EQ(3, s.AUTOKEEPEXTRAFILES);
  EXPECT_TRUE(s.AlwaysRegister);
  // <RANDOM>1 always keeps the URL, and the marker is removed.
  EXPECT_EQ(u"https://example.com/welcome", s.OPENURLINSTALL);
  EXPECT_EQ(u"", s.PUBLISHER);
  EXPECT_EQ(u"", s.PUBLISHERURL);
  EXPECT_EQ(u"https://help.example.org", s.SUPPORTURL);

  // The second pass requires NAME, and AUTOKEEPEXTRAFILES must be a whole number; both stop with
  // exit code 2.
  EXPECT_EQ(2, ParseStops(Definition("VERSION:1\n"), SettingsPass::Second));
  EXPECT_EQ(u"KVOset.dat error: You are missing the required NAME statement in the <PROGRAMINFO> section.",
            LastMessage());
  EXPECT_EQ(2, ParseStops(Definition("NAME:A\n", "<MISCELLANEOUS>\nAUTOKEEPEXTRAFILES:3x\n</MISCELLANEOUS>\n"),
                          SettingsPass::Second));
}

TEST_F(SettingsTest, UpgradeFolderLinesAreBlankedWhenNothingIsUpgraded) {
  f.ctx.session.IgnoreUpgradeFolderLines = true;
  // The line holding <UPGRADEFOLDER> is emptied in the definition before it is read, so
  // SHOWWELCOME keeps its default.
  Parse(Definition("NAME:A\n", "<GUI>\nSHOWWELCOME:1 <UPGRADEFOLDER>\n</GUI>\n"), SettingsPass::Second);
  EXPECT_FALSE(s.SHOWWELCOME);
  EXPECT_EQ(u"", f.ctx.definition.Line(5));
}

TEST_F(SettingsTest, MissingUninstallerWarnsButGoesOn) {
  // No uninstaller gives one warning and an empty uninstaller file name, and parsing goes on.
  Parse(Definition("NAME:A\nUNINSTALLSUPPORT:0\n"), SettingsPass::Second);
  ASSERT_EQ(1u, f.fake.dialogs.shown.size());
  EXPECT_TRUE(LastMessage().starts_with(u"WARNING: No uninstall program was detected"));
  EXPECT_EQ(u"", s.UninstallerFileName);

  // A silent run does not wait for anyone to read it.
  f.fake.dialogs.shown.clear();
  f.ctx.session.CommandLine = u"/SILENT";
  Parse(Definition("NAME:A\nUNINSTALLSUPPORT:0\n"), SettingsPass::Second);
  EXPECT_TRUE(f.fake.dialogs.shown.empty());
  // Under /SILENT the warning is kept as one deferred log line instead of a dialog.
  EXPECT_EQ(1u, f.ctx.session.DeferredLogLines.size());
}

TEST(RandomUrlTest, OpensAboutOnceInN) {
  // The URL is kept when the draw is below 1/N: 0.2 < 0.25 keeps it, 0.3 gives an empty string. N
  // of 1 or 0 always keeps it, and an N beyond int16 gives nullopt.
  EXPECT_EQ(u"http://x/", RandomUrlChoice(u"http://x/<RANDOM>1", 0.99));
  EXPECT_EQ(u"http://x/", RandomUrlChoice(u"http://x/<random>0", 0.99));
  EXPECT_EQ(u"http://x/", RandomUrlChoice(u"http://x/<RANDOM>4", 0.2));
  EXPECT_EQ(u"", RandomUrlChoice(u"http://x/<RANDOM>4", 0.3));
  EXPECT_EQ(std::nullopt, RandomUrlChoice(u"http://x/<RANDOM>70000", 0.3));
}

}  // namespace
}  // namespace kvo
