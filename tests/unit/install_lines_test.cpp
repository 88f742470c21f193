/*
 * Tests ParseInstallLines, which turns INSTALL-section lines into FileInstallItems given a source
 * folder, system folder, uninstaller name and no-error-file flag and reports a stop as an
 * InstallLinesError. It also tests ReadInstallLines, which reads them from a loaded definition and
 * turns such a stop into RunStopped. Parse calls the parser with kContext unless a test gives
 * another context.
 */
#include "definition/install_lines.h"

#include <gtest/gtest.h>

#include "startup/run_stop.h"
#include "test_support.h"

namespace kvo {
namespace {

// Sources resolve against C:\pkg, and the uninstaller name is empty, so no reserved item is added
// in front.
const InstallLineContext kContext{u"C:\\pkg", u"C:\\Windows\\system32", u"", false};

InstallLinesResult Parse(std::vector<std::u16string_view> lines, InstallLineContext context = kContext) {
  return ParseInstallLines(lines, context);
}

// A relative source is joined to C:\pkg, and a leading backslash is absorbed. A wildcard source
// with a folder target carries its pattern to the target. <RECURSIVE> stays on the source.
// Surrounding spaces are trimmed, and a full target path is kept as written.
TEST(InstallLinesTest, SourceAndTargetPaths) {
  struct Case {
    std::u16string_view line, source, target;
  };
  const Case cases[] = {
      {u"program.exe <TO> <PROGRAMFOLDER>", u"C:\\pkg\\program.exe", u"<PROGRAMFOLDER>\\program.exe"},
      {u"program.exe <to> <PROGRAMFOLDER>\\bin", u"C:\\pkg\\program.exe", u"<PROGRAMFOLDER>\\bin"},
      // A target that ends in a backslash names a folder, never the file.
      {u"program.exe <TO> <PROGRAMFOLDER>\\bin\\", u"C:\\pkg\\program.exe", u"<PROGRAMFOLDER>\\bin\\program.exe"},
      {u"data\\*.* <TO> <PROGRAMFOLDER>\\data", u"C:\\pkg\\data\\*.*", u"<PROGRAMFOLDER>\\data\\*.*"},
      {u"data\\*.* <TO> <PROGRAMFOLDER>\\data\\", u"C:\\pkg\\data\\*.*", u"<PROGRAMFOLDER>\\data\\*.*"},
      {u"data\\*.txt <TO> <PROGRAMFOLDER>\\x\\*.txt", u"C:\\pkg\\data\\*.txt", u"<PROGRAMFOLDER>\\x\\*.txt"},
      {u"\\docs\\*.*<RECURSIVE> <TO> <PROGRAMFOLDER>", u"C:\\pkg\\docs\\*.*<RECURSIVE>", u"<PROGRAMFOLDER>\\*.*"},
      {u"  a.txt   <TO>   D:\\fixed\\b.txt  ", u"C:\\pkg\\a.txt", u"D:\\fixed\\b.txt"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto r = Parse({cases[i].line});
    // With an empty uninstaller name each file line yields exactly one item.
    ASSERT_EQ(1u, r.items.size()) << "case " << i;
    EXPECT_EQ(cases[i].source, r.items[0].SourcePath) << "case " << i;
    EXPECT_EQ(cases[i].target, r.items[0].TargetPath) << "case " << i;
  }
}

// Defaults visible in the table: register NotGiven, overwrite 0, error 1, attributes -1, access 0.
// After ", " errorignore has no effect. attribreadonly with attribhidden gives 3, and attribnormal
// after attribreadonly gives 0. registernone after register64 wins. A <NOUPGRADE> marker before
// <FLAGS> keeps the flags.
TEST(InstallLinesTest, MarkersAndFlags) {
  struct Case {
    std::u16string_view line;
    std::u16string_view target;
    RegisterModes reg;
    int overwrite, error, attributes, access, noUpgrade;
  };
  using R = RegisterModes;
  const Case cases[] = {
      {u"lib.dll <TO> <SYSTEMFOLDER>\\lib.dll <REG32>", u"<SYSTEMFOLDER>\\lib.dll", R::Bits32, 0, 1, -1, 0, 0},
      {u"a <TO> <PROGRAMFOLDER>\\a <FLAGS>overwrite,errorignore", u"<PROGRAMFOLDER>\\a", R::NotGiven, 1, 0, -1, 0, 0},
      {u"a <TO> <PROGRAMFOLDER>\\a <FLAGS>overwrite, errorignore", u"<PROGRAMFOLDER>\\a", R::NotGiven, 1, 1, -1, 0, 0},
      {u"a <TO> t <FLAGS>attribreadonly,attribhidden,acc64", u"t", R::NotGiven, 0, 1, 3, 64, 0},
      {u"a <TO> t <FLAGS>attribreadonly,attribnormal", u"t", R::NotGiven, 0, 1, 0, 0, 0},
      {u"a <TO> t <FLAGS>register64,registernone", u"t", R::None, 0, 1, -1, 0, 0},
      // A marker before the flags must not drop them.
      {u"a <TO> t <NOUPGRADE> <FLAGS>overwrite", u"t", R::NotGiven, 1, 1, -1, 0, 1},
      {u"a <TO> t <FLAGS>register <noreg>", u"t", R::InstallBitness, 0, 1, -1, 0, 0},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const auto r = Parse({c.line});
    ASSERT_EQ(1u, r.items.size()) << "case " << i;
    const auto& item = r.items[0];
    EXPECT_EQ(c.target, item.TargetPath) << "case " << i;
    EXPECT_EQ(c.reg, item.RegisterMode) << "case " << i;
    EXPECT_EQ(c.overwrite, item.OverwriteMode) << "case " << i;
    EXPECT_EQ(c.error, item.ErrorGenerate) << "case " << i;
    EXPECT_EQ(c.attributes, item.Attributes) << "case " << i;
    EXPECT_EQ(c.access, item.AccessBits) << "case " << i;
    EXPECT_EQ(c.noUpgrade, static_cast<int>(item.NoUpgrade)) << "case " << i;
  }
}

// Lines without <TO> are skipped and the updater line is dropped. ERRORGENERATE and OVERWRITE mode
// lines apply to later items until changed. With an uninstaller name, a reserved item comes first.
// So three file lines give four items: a keeps error 1, b gets error 0 and overwrite 1, and c gets
// error 1 with overwrite still 1.
TEST(InstallLinesTest, ModeLinesUninstallerItemAndNoErrorFile) {
  InstallLineContext context = kContext;
  context.uninstallerFileName = u"Uninstall-Editor.exe";
  const auto r = Parse({u"ignored line", u"a <TO> t", u"ERRORGENERATE:0 OVERWRITE:1", u"b <TO> t", u"ERRORGENERATE:1",
                        u"KVOInternetUpdater.exe <TO> <PROGRAMFOLDER>", u"c <TO> t"},
                       context);
  ASSERT_EQ(4u, r.items.size());
  EXPECT_EQ(u"", r.items[0].SourcePath);  // reserved for the uninstaller
  EXPECT_EQ(1, r.items[1].ErrorGenerate);
  EXPECT_EQ(0, r.items[2].ErrorGenerate);
  EXPECT_EQ(1, r.items[2].OverwriteMode);
  EXPECT_EQ(1, r.items[3].ErrorGenerate);
  EXPECT_EQ(1, r.items[3].OverwriteMode);

  // With noErrorFile, ErrorGenerate is 0 even where no mode line set it; items[1] because the
  // uninstaller item is still first.
  context.noErrorFile = true;
  EXPECT_EQ(0, Parse({u"a <TO> t"}, context).items[1].ErrorGenerate);
}

// No line with a target, or only the updater line, leaves nothing to install. A wildcard into the
// system folder is refused both for a literal path in other letter case and for
// <SYSTEMFOLDER64BIT>.
TEST(InstallLinesTest, Stops) {
  EXPECT_EQ(InstallLinesError::NothingToInstall, Parse({u"no target here"}).error);
  EXPECT_EQ(InstallLinesError::NothingToInstall, Parse({u"KVOInternetUpdater.exe <TO> <PROGRAMFOLDER>"}).error);
  EXPECT_EQ(InstallLinesError::WildcardIntoSystemFolder, Parse({u"\\docs\\*.txt <TO> C:\\WINDOWS\\System32"}).error);
  EXPECT_EQ(InstallLinesError::WildcardIntoSystemFolder, Parse({u"x\\*.dll <TO> <SYSTEMFOLDER64BIT>"}).error);

  test::EngineFixture f;
  test::UseDefinition(f.ctx, "<PROGRAMINFO>\nNAME:A\n</PROGRAMINFO>\n<INSTALL>\nx\\*.* <TO> C:\\Windows\\system32\n</INSTALL>\n");
  // The session's SystemFolder matches the line's target, so ReadInstallLines stops with exit code
  // 2 and shows the definition error.
  f.ctx.session.SystemFolder = u"C:\\Windows\\system32";
  EXPECT_THROW(ReadInstallLines(f.ctx), RunStopped);
  EXPECT_EQ(2, f.ctx.session.ExitCode);
  EXPECT_EQ(u"KVOset.dat error: You cannot use multi-file copy lines (i.e. *.*) with files going into the System "
            u"folder.  You must list any System files one by one.",
            f.fake.dialogs.shown.at(0).text);
}

}  // namespace
}  // namespace kvo
