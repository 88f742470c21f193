/*
 * Checks how FILETYPEASSOCIATE lines of a definition become FileAssociation records, when the
 * settings parser collects them, and how AddAssociationStatements expands records into registry
 * key and value statements. Those statements are rooted in the current user's classes unless the
 * admin flag is set. Refused file types are skipped and reported through the log callback.
 */
#include <gtest/gtest.h>

#include "definition/file_associations.h"
#include "definition/settings_parser.h"
#include "system/association_statements.h"
#include "test_support.h"

namespace kvo {
namespace {

TEST(FileAssociationTest, LineForms) {
  // A bare extension gains its leading dot, and without <ICON> the icon falls back to the <WITH>
  // program.
  EXPECT_EQ((FileAssociation{u".txt", u"<PROGRAMFOLDER>\\ed.exe", u"<PROGRAMFOLDER>\\ed.exe", false}),
            ParseFileAssociation(u"FILETYPEASSOCIATE:txt <WITH> <PROGRAMFOLDER>\\ed.exe"));
  // The keyword and markers match in any case and leading blanks are ignored; <USERCHOICE> sets
  // the last field.
  EXPECT_EQ((FileAssociation{u".log", u"a.exe", u"b.ico", true}),
            ParseFileAssociation(u" filetypeassociate:.log <with> a.exe <ICON> b.ico <USERCHOICE>"));
  EXPECT_EQ((FileAssociation{u".md", u"a.exe", u"a.exe", true}),
            ParseFileAssociation(u"FILETYPEASSOCIATE:md<WITH>a.exe<USERCHOICE>"));
  // A line with no <WITH> marker, or with the keyword anywhere but first, parses to nothing.
  EXPECT_EQ(std::nullopt, ParseFileAssociation(u"FILETYPEASSOCIATE:txt"));
  EXPECT_EQ(std::nullopt, ParseFileAssociation(u"<WITH>x FILETYPEASSOCIATE:txt"));
}

TEST(FileAssociationTest, ReadInTheSecondPassWithTheChoiceFlag) {
  test::EngineFixture f;
  test::UseDefinition(f.ctx,
                      "<PROGRAMINFO>\nNAME:A\n</PROGRAMINFO>\n<MISCELLANEOUS>\nFILETYPEASSOCIATE:ed<WITH>e.exe\n"
                      "FILETYPEASSOCIATE:.log<WITH>e.exe<USERCHOICE>\n</MISCELLANEOUS>\n<INSTALL>\na <TO> b\n</INSTALL>\n");
  // Associations are read only in the second pass, so the first leaves the list empty.
  ParseSettings(f.ctx, SettingsPass::First);
  EXPECT_TRUE(f.ctx.records.associations.empty());
  ParseSettings(f.ctx, SettingsPass::Second);
  // A repeated second pass must not add the two lines again.
  ParseSettings(f.ctx, SettingsPass::Second);
  ASSERT_EQ(2u, f.ctx.records.associations.size());
  // A single <USERCHOICE> line is enough to mark the choice as offered.
  EXPECT_TRUE(f.ctx.settings.AssociationChoiceOffered);
}

TEST(AssociationStatementTest, KeysValuesAndRefusals) {
  const std::vector<FileAssociation> associations = {
      {u".abc", u"C:\\Ed\\ed.exe", u"C:\\Ed\\ed.ico", false},
      {u".compressed", u"x.exe", u"x.exe", false},
      {u".log <DISABLEDBYUSER>", u"x.exe", u"x.exe", true},
      {u".ed", u"C:\\Ed\\ed.exe /open \"%1\"", u"C:\\Ed\\ed.exe", false},
      {u".q", u"\"C:\\Program Files\\Ed\\ed.exe\"", u"C:\\Ed\\ed.exe", false},
  };
  RegistrySection section;
  std::vector<std::u16string> log;
  AddAssociationStatements(associations, false, section, [&](std::u16string_view l) { log.emplace_back(l); });
  // Two records are refused, and the three left give three keys each. Their values come in threes
  // as well, so index 4 is the command for .ed and index 7 the command for .q.
  ASSERT_EQ(9u, section.createKeys.size());
  EXPECT_EQ(u"HKEY_CURRENT_USER\\SOFTWARE\\CLASSES\\.abc", section.createKeys[0].key);
  EXPECT_EQ(u"HKEY_CURRENT_USER\\SOFTWARE\\CLASSES\\fileabc\\shell\\open\\command", section.createKeys[1].key);
  EXPECT_EQ(u"fileabc", section.setValues[0].data);
  // A bare program path is quoted and given " \"%1\""; a command with its own arguments (index 4)
  // or an already quoted path (index 7) gets no second quoting.
  EXPECT_EQ(u"\"C:\\Ed\\ed.exe\" \"%1\"", section.setValues[1].data);
  EXPECT_EQ(u"C:\\Ed\\ed.ico", section.setValues[2].data);
  EXPECT_EQ(u"C:\\Ed\\ed.exe /open \"%1\"", section.setValues[4].data);
  EXPECT_EQ(u"\"C:\\Program Files\\Ed\\ed.exe\" \"%1\"", section.setValues[7].data);
  EXPECT_EQ(u"", section.setValues[0].valueName);
  // Each statement also carries its definition-line form, in which the empty value name is simply
  // left out.
  EXPECT_EQ(u"HKEY_CURRENT_USER\\SOFTWARE\\CLASSES\\.abc<VALUE><TO>fileabc", section.setValues[0].line);
  EXPECT_EQ((std::vector<std::u16string>{u" - File Association disabled for filetype: .compressed",
                                         u" - File Association disabled for filetype: .log <DISABLEDBYUSER>"}),
            log);

  RegistrySection admin;
  // With the admin flag set, keys go under HKEY_CLASSES_ROOT instead.
  AddAssociationStatements({associations[0]}, true, admin, [](std::u16string_view) {});
  EXPECT_EQ(u"HKEY_CLASSES_ROOT\\.abc", admin.createKeys[0].key);
}

}  // namespace
}  // namespace kvo
