/*
 * Checks how the settings parser reads statement blocks: CUSTOMPREREQUISITE in <PREREQUISITES>,
 * and MODIFYRIGHTS, TASKSCHEDULERITEM and ACLITEM in <MISCELLANEOUS>. WithSections wraps section
 * texts into a whole definition with a name and one install line. BlockParse runs both settings
 * passes as start-up does. Stops runs them expecting a RunStopped exception with exit code 2, and
 * returns the last dialog's text. The cases cover field values, list limits, how many lines a
 * block may span before its closing line, and the messages of faulty statements.
 */
#include <gtest/gtest.h>

#include "definition/settings_parser.h"
#include "definition/statement_blocks.h"
#include "startup/run_stop.h"
#include "test_support.h"

namespace kvo {
namespace {

using test::EngineFixture;

// The message for faults that have no text of their own. Here that means lists past twenty
// entries, misordered registry tags, an out-of-range MODETOUSE, and more than one hundred
// MODIFYRIGHTS lines.
constexpr std::u16string_view kGeneric =
    u"Setup Error: The Setup definition file is missing some of the values it needs. Setup aborted.";

// Each section text is inserted verbatim, so callers end their own lines with newlines. The
// default PROGRAMINFO gives only a NAME.
std::string WithSections(std::string_view prerequisites, std::string_view miscellaneous = "",
                         std::string_view programInfo = "NAME:Editor\n") {
  return "<PROGRAMINFO>\n" + std::string(programInfo) + "</PROGRAMINFO>\n<PREREQUISITES>\n" +
         std::string(prerequisites) + "</PREREQUISITES>\n<MISCELLANEOUS>\n" + std::string(miscellaneous) +
         "</MISCELLANEOUS>\n<INSTALL>\nreadme.txt <TO> <PROGRAMFOLDER>\n</INSTALL>\n";
}

// Repeats a line a given number of times, to build blocks close to their limits.
std::string Repeat(std::string_view line, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += line;
  return out;
}

struct BlockParse : ::testing::Test {
  EngineFixture f;
  DefinitionRecords& records = f.ctx.records;

  // Both passes, as start-up runs them.
  void Parse(const std::string& definition) {
    // The second pass rebuilds what the first read (see SecondPassRebuildsThePrerequisites), so a
    // test that ran only one would not see the final records.
    test::UseDefinition(f.ctx, definition);
    ParseSettings(f.ctx, SettingsPass::First);
    ParseSettings(f.ctx, SettingsPass::Second);
  }
  // The message of a parse that stops with exit code 2.
  std::u16string Stops(const std::string& definition) {
    // Cleared so that the returned text belongs to this parse and not to an earlier one in the
    // same test.
    f.fake.dialogs.shown.clear();
    test::UseDefinition(f.ctx, definition);
    try {
      ParseSettings(f.ctx, SettingsPass::First);
      ParseSettings(f.ctx, SettingsPass::Second);
    } catch (const RunStopped&) {
      EXPECT_EQ(2, f.ctx.session.ExitCode);
      // An empty string means the stop showed no dialog.
      return f.fake.dialogs.shown.empty() ? u"" : f.fake.dialogs.shown.back().text;
    }
    // Reached only when neither pass threw.
    ADD_FAILURE() << "the parse went on";
    return {};
  }
};

TEST_F(BlockParse, PrerequisiteFieldsAndRegistryLines) {
  // The block mixes every field. UNINSTALLREGISTRY is not one of the block's fields and adds no
  // registry entry. MODETOUSE and SPECIALFLAG share one line.
  Parse(WithSections(
      "CUSTOMPREREQUISITE: Runtime\n"
      "  FILE:<SYSTEMFOLDER>\\a.dll>=1.0\n"
      "RUNFILE:setup.exe\n"
      "REQUIRES:Base\n"
      "RUNCHECKEXE:check.exe /q\n"
      "REGISTRY:HKLM\\Software\\Vendor\\App<VALUE>(Default)\n"
      "REGISTRY:HKLM\\Software\\Vendor\\App <TYPE>DWORD\n"
      "REGISTRY:HKCU\\Software\\X<VALUE>Ver<TYPE>DWORD<IF>>=2\n"
      "REGISTRY:HKCU\\Software\\X<VALUE>Ver<IF>=\n"
      "UNINSTALLREGISTRY:HKLM\\Ignored\n"
      "MODETOUSE:1 SPECIALFLAG:3\n"
      "NOINSTALLOS:XP,7\nSYSFOLDERMODE:0\nREGISTRYVIEW:2\nACTIONTOTAKE:4\nIUNAME:n\nIUNAME64:n64\nIUFILE:f\n"
      "WEBPAGE:w\nWEBPAGE64:w64\nRUNFILE64:r64\nRUNFILENOW:1\nIULONGERWAIT:1\n"
      "/CUSTOMPREREQUISITE\nCPUCOUNT:2\n"));
  ASSERT_EQ(1u, records.prerequisites.size());
  const CustomPrerequisite& r = records.prerequisites[0];
  // The name keeps the blank that followed the colon.
  EXPECT_EQ(u" Runtime", r.Name);
  EXPECT_EQ(std::vector<std::u16string>{u"<SYSTEMFOLDER>\\a.dll>=1.0"}, r.Files);
  EXPECT_EQ(std::vector<std::u16string>{u"Base"}, r.Requires);
  EXPECT_EQ(std::vector<std::u16string>{u"check.exe /q"}, r.RunCheckExe);
  ASSERT_EQ(4u, r.RegistryKeys.size());
  // <VALUE>(Default) gives an empty value name. With no <TYPE> or <IF>, the type is STRING and
  // there is no condition.
  EXPECT_EQ(u"HKLM\\Software\\Vendor\\App", r.RegistryKeys[0]);
  EXPECT_EQ(u"", r.RegistryValueNames[0]);
  EXPECT_EQ(u"STRING", r.RegistryTypes[0]);
  EXPECT_EQ(std::nullopt, r.RegistryConditions[0]);
  // Without <VALUE>, the rest of the line is not split: the <TYPE> text stays in the key, and
  // there is no value name.
  EXPECT_EQ(u"HKLM\\Software\\Vendor\\App <TYPE>DWORD", r.RegistryKeys[1]);
  EXPECT_EQ(std::nullopt, r.RegistryValueNames[1]);
  EXPECT_EQ(u"Ver", r.RegistryValueNames[2]);
  EXPECT_EQ(u"DWORD", r.RegistryTypes[2]);
  // <IF> after <TYPE> keeps its comparison text, and a bare = is also kept as a condition.
  EXPECT_EQ(u">=2", r.RegistryConditions[2]);
  EXPECT_EQ(u"=", r.RegistryConditions[3]);
  EXPECT_EQ(1, r.ModeToUse);
  EXPECT_EQ(3, r.SpecialFlag);
  EXPECT_EQ(u"XP,7", r.NoInstallOs);
  EXPECT_EQ(0, r.SysFolderMode);
  EXPECT_EQ(2, r.RegistryView);
  EXPECT_EQ(4, r.ActionToTake);
  EXPECT_EQ(u"n", r.IuName);
  EXPECT_EQ(u"n64", r.IuName64);
  EXPECT_EQ(u"f", r.IuFile);
  EXPECT_EQ(u"w", r.WebPage);
  EXPECT_EQ(u"w64", r.WebPage64);
  EXPECT_EQ(u"setup.exe", r.RunFile);
  EXPECT_EQ(u"r64", r.RunFile64);
  EXPECT_TRUE(r.RunFileNow);
  EXPECT_TRUE(r.IuLongerWait);
  // The line after the block is a setting again; the block's lines are not.
  EXPECT_EQ(2, f.ctx.settings.CPUCOUNT);
}

TEST_F(BlockParse, MiscellaneousStatements) {
  Parse(WithSections("",
                     "MODIFYRIGHTS:Users <TYPE>ADD <RIGHT>SeServiceLogonRight <NOUNINSTALL>\n"
                     "MODIFYRIGHTS:Guests <TYPE>ADD,REM <RIGHT>SeBatchLogonRight\n"
                     "TASKSCHEDULERITEM:CREATE\n  TASKNAME:Nightly\nAPPLIESTO:NON-ADMIN\nNADOWHERE:ADMIN\nPW:secret\n"
                     "/TASKSCHEDULERITEM\n"
                     "TASKSCHEDULERITEM:\nNADOWHERE: ADMIN\n/TASKSCHEDULERITEM\n"
                     "ACLITEM:FOLDER\nACLOBJECT:<PROGRAMFOLDER>\\Data\\\nACLMODE:GRANT ACLPERMISSION:READ\n/ACLITEM\n"
                     "ACLITEM:FILE\nACLOBJECT:C:\\\n/ACLITEM\n"
                     "KEEPLOGFILE:0\n"));
  ASSERT_EQ(2u, records.rightsChanges.size());
  // ADD gives true in the second field and ADD,REM gives false; <NOUNINSTALL> sets the fourth
  // field.
  EXPECT_EQ((RightsChange{u"Users", true, u"SeServiceLogonRight", true}), records.rightsChanges[0]);
  EXPECT_EQ((RightsChange{u"Guests", false, u"SeBatchLogonRight", false}), records.rightsChanges[1]);
  ASSERT_EQ(2u, records.tasks.size());
  EXPECT_EQ(u"CREATE", records.tasks[0].Action);
  // Each body line is stored behind a CR LF with its leading blanks trimmed, so TASKNAME loses its
  // two spaces.
  EXPECT_EQ(u"\r\nTASKNAME:Nightly\r\nAPPLIESTO:NON-ADMIN\r\nNADOWHERE:ADMIN\r\nPW:secret", records.tasks[0].BlockText);
  // APPLIESTO:NON-ADMIN reads as 2 and NADOWHERE:ADMIN as 1. The second task's NADOWHERE, with a
  // blank before ADMIN, reads as 0.
  EXPECT_EQ(2, records.tasks[0].AppliesTo);
  EXPECT_EQ(1, records.tasks[0].NaDoWhere);
  EXPECT_EQ(u"\r\nTASKNAME:Nightly\r\nAPPLIESTO:NON-ADMIN\r\nNADOWHERE:ADMIN\r\nPW:********",
            MaskedBlockText(records.tasks[0].BlockText));
  EXPECT_EQ(0, records.tasks[1].NaDoWhere);
  ASSERT_EQ(2u, records.aclItems.size());
  // ACLOBJECT loses its trailing backslash. Mode keeps everything after ACLMODE:, including the
  // second key on that line, while Permission is read from that key separately.
  EXPECT_EQ(u"<PROGRAMFOLDER>\\Data", records.aclItems[0].Object);
  EXPECT_EQ(u"GRANT ACLPERMISSION:READ", records.aclItems[0].Mode);
  EXPECT_EQ(u"READ", records.aclItems[0].Permission);
  // A drive root keeps its only backslash.
  EXPECT_EQ(u"C:\\", records.aclItems[1].Object);
  EXPECT_FALSE(f.ctx.settings.KEEPLOGFILE);
}

TEST_F(BlockParse, ListsTakeTwentyEntries) {
  // Twenty FILE lines are accepted and a twenty-first stops the parse; REGISTRY lines have the
  // same limit.
  const auto block = [](int files) {
    return WithSections("CUSTOMPREREQUISITE:A\n" + Repeat("FILE:x.dll\n", files) + "/CUSTOMPREREQUISITE\n");
  };
  Parse(block(20));
  EXPECT_EQ(20u, records.prerequisites[0].Files.size());
  EXPECT_EQ(kGeneric, Stops(block(21)));
  EXPECT_EQ(kGeneric, Stops(WithSections("CUSTOMPREREQUISITE:A\n" + Repeat("REGISTRY:HKLM\\K\n", 21) +
                                         "/CUSTOMPREREQUISITE\n")));
}

TEST_F(BlockParse, ClosingLineMustFollowWithinTheLimit) {
  struct Case {
    std::string start, closing, body;
    int limit;
    std::u16string_view message;
    bool misc;
  };
  // The limits differ by block: 100 lines for a prerequisite, 80 for a task, 15 for an ACL item.
  // The messages spell the file name exactly as written here.
  const Case cases[] = {
      {"CUSTOMPREREQUISITE:A\n", "/CUSTOMPREREQUISITE\n", "NOINSTALLOS:XP\n", 100,
       u"KVOSET.DAT ERROR: You are missing a closing /CUSTOMPREREQUISITE line in the <PREREQUISITES> section.", false},
      {"TASKSCHEDULERITEM:CREATE\n", "/TASKSCHEDULERITEM\n", "TASKNAME:x\n", 80,
       u"KVOSET.DAT ERROR: You are missing a closing /TASKSCHEDULERITEM line in the <MISCELLANEOUS> section.", true},
      {"ACLITEM:FILE\n", "/ACLITEM\n", "ACLMODE:x\n", 15,
       u"KVOSET.DAT ERROR: You are missing a closing /ACLITEM line in the <MISCELLANEOUS> section.", true},
  };
  for (const auto& c : cases) {
    const auto definition = [&](int bodyLines) {
      const std::string block = c.start + Repeat(c.body, bodyLines) + c.closing;
      return c.misc ? WithSections("", block) : WithSections(block);
    };
    // The closing line as line k of the block, and as line k + 1.
    Parse(definition(c.limit - 1));
    EXPECT_EQ(c.message, Stops(definition(c.limit))) << c.limit;
    // Still open where its section ends: the next section is not read into it.
    const std::string open = c.start + c.body;
    EXPECT_EQ(c.message, Stops(c.misc ? WithSections("", open) : WithSections(open)));
  }
}

TEST_F(BlockParse, AnUnclosedBlockSwallowsTheNextStart) {
  // The second CUSTOMPREREQUISITE line inside the unclosed A is read as a body line, so A collects
  // both FILE lines and B never starts. The hundred MODETOUSE lines then carry the block past its
  // limit.
  EXPECT_EQ(u"KVOSET.DAT ERROR: You are missing a closing /CUSTOMPREREQUISITE line in the <PREREQUISITES> section.",
            Stops(WithSections("CUSTOMPREREQUISITE:A\nFILE:a.dll\nCUSTOMPREREQUISITE:B\nFILE:b.dll\n" +
                               Repeat("MODETOUSE:1\n", 100))));
  EXPECT_EQ(2u, records.prerequisites.empty() ? 0u : records.prerequisites[0].Files.size());
  EXPECT_EQ(1u, records.prerequisites.size());
}

TEST_F(BlockParse, FaultsStopWithTheirMessage) {
  struct Case {
    std::string definition;
    std::u16string_view message;
  };
  // In order: <TYPE> before <VALUE>; <TYPE> after <IF>; a MODETOUSE out of range; MODIFYRIGHTS
  // without <TYPE>; <RIGHT> before <TYPE>; a <TYPE> of CHANGE, reported against <RIGHT>; an
  // ACLITEM with uninstall support off; and 101 MODIFYRIGHTS lines, one past the hundred the
  // parser takes.
  const Case cases[] = {
      {WithSections("CUSTOMPREREQUISITE:A\nREGISTRY:HKLM\\K<TYPE>x<VALUE>v\n/CUSTOMPREREQUISITE\n"), kGeneric},
      {WithSections("CUSTOMPREREQUISITE:A\nREGISTRY:HKLM\\K<VALUE>v<IF>=1<TYPE>x\n/CUSTOMPREREQUISITE\n"), kGeneric},
      {WithSections("CUSTOMPREREQUISITE:A\nMODETOUSE:99999\n/CUSTOMPREREQUISITE\n"), kGeneric},
      {WithSections("", "MODIFYRIGHTS:Users <RIGHT>x\n"),
       u"KVOset.dat ERROR: You are missing a <TYPE> setting in a MODIFYRIGHTS statement."},
      {WithSections("", "MODIFYRIGHTS:Users <RIGHT>x <TYPE>ADD\n"),
       u"KVOset.dat ERROR: You are missing a <RIGHT> setting in a MODIFYRIGHTS statement, or the <RIGHT> setting is "
       u"incorrectly before the <TYPE> setting."},
      {WithSections("", "MODIFYRIGHTS:Users <TYPE>CHANGE <RIGHT>x\n"),
       u"KVOset.dat ERROR: A <RIGHT> setting in a MODIFYRIGHTS statement contains an invalid value."},
      {WithSections("", "ACLITEM:FILE\nACLOBJECT:x\n/ACLITEM\n", "NAME:Editor\nUNINSTALLSUPPORT:0\n"),
       u"KVOSET.DAT ERROR: You must enable Uninstall Support in order to use ACLITEM (Security Permissions)."},
      {WithSections("", Repeat("MODIFYRIGHTS:U <TYPE>ADD <RIGHT>r\n", 101)), kGeneric},
  };
  for (const auto& c : cases) EXPECT_EQ(c.message, Stops(c.definition)) << c.definition;
  // A patch needs no uninstaller for its permission items.
  Parse(WithSections("", "ACLITEM:FILE\nACLOBJECT:x\n/ACLITEM\n", "NAME:Editor\nUNINSTALLSUPPORT:0\nTYPE:PATCH\nPATCH5XFORMATFLAG:0\n"));
  EXPECT_EQ(1u, records.aclItems.size());
}

TEST_F(BlockParse, SecondPassRebuildsThePrerequisites) {
  // Two blocks read by both passes still give two prerequisites, so the second pass starts from an
  // empty list rather than appending to the first pass's list.
  Parse(WithSections("CUSTOMPREREQUISITE:A\nFILE:a.dll\n/CUSTOMPREREQUISITE\nCUSTOMPREREQUISITE:B\n/CUSTOMPREREQUISITE\n"));
  ASSERT_EQ(2u, records.prerequisites.size());
  EXPECT_EQ(u"B", records.prerequisites[1].Name);
}

}  // namespace
}  // namespace kvo
