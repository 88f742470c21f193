/*
 * Checks the command-line handling. A raw line is split into program path, folder, file name and
 * arguments. The tests also cover finding switches and the run mode they give, taking the
 * arguments that follow the program name, and spotting a definition file named among the
 * arguments. PrepareCommandLine must move both the session's source folder and the process's
 * working directory to the folder of a named definition. The help text is checked for its line
 * count and its fixed wording.
 */
#include <gtest/gtest.h>

#include "startup/command_line.h"
#include "system/command_line_split.h"
#include "test_support.h"

namespace kvo {
namespace {

TEST(SplitCommandLineTest, FindsTheProgramPath) {
  struct Case {
    std::u16string_view line, path, folder, file, args;
  };
  // An unquoted path may contain spaces and dots in folder names and ends after the file name.
  // Trailing blanks are trimmed from the arguments, an unclosed quote takes the rest of the line,
  // and a line with no folder leaves the folder empty.
  const Case cases[] = {
      {u"\"C:\\my pkg\\setup.exe\" /SILENT /D=x", u"C:\\my pkg\\setup.exe", u"C:\\my pkg", u"setup.exe", u"/SILENT /D=x"},
      {u"C:\\pkg\\setup.exe /SILENT", u"C:\\pkg\\setup.exe", u"C:\\pkg", u"setup.exe", u"/SILENT"},
      {u"C:\\Program Files\\app.exe  -x ", u"C:\\Program Files\\app.exe", u"C:\\Program Files", u"app.exe", u"-x"},
      {u"C:\\my.folder\\app.exe /x", u"C:\\my.folder\\app.exe", u"C:\\my.folder", u"app.exe", u"/x"},
      {u"C:\\a.b\\c d\\app.exe", u"C:\\a.b\\c d\\app.exe", u"C:\\a.b\\c d", u"app.exe", u""},
      {u"setup.exe", u"setup.exe", u"", u"setup.exe", u""},
      {u"\"C:\\unclosed\\x.exe", u"C:\\unclosed\\x.exe", u"C:\\unclosed", u"x.exe", u""},
      {u"", u"", u"", u"", u""},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const SplitCommand s = SplitCommandLine(c.line);
    EXPECT_EQ(c.path, s.programPath) << "case " << i;
    EXPECT_EQ(c.folder, s.folder) << "case " << i;
    EXPECT_EQ(c.file, s.fileName) << "case " << i;
    EXPECT_EQ(c.args, s.arguments) << "case " << i;
  }
}

TEST(SwitchTest, SwitchesCountAnywhereInAnyCase) {
  // Switches match as case-insensitive substrings, so "/SILENTLY" counts as /SILENT, "/DatDiag2"
  // as the diagnostic switch and "x/d=" as /D=.
  EXPECT_TRUE(HasSwitch(u"/passive /silent", Switch::Passive));
  EXPECT_TRUE(HasSwitch(u"/SILENTLY", Switch::Silent));
  EXPECT_TRUE(HasSwitch(u"/DatDiag2", Switch::DatDiag));
  EXPECT_TRUE(HasSwitch(u"x/d=\"C:\\a b\"", Switch::DefaultFolder));
  EXPECT_FALSE(HasSwitch(u"/PASSIVE", Switch::PatchStub));
  EXPECT_FALSE(HasSwitch(u"/IBS", Switch::Bootstrapper));
}

TEST(SwitchTest, RunModes) {
  struct Case {
    std::u16string_view text;
    RunMode mode;
  };
  // Silent wins over passive in either order, /VERYSILENT counts as silent, and /DIAG alone keeps
  // the normal mode.
  const Case cases[] = {
      {u"", RunMode::Normal},          {u"/passive", RunMode::Passive},  {u"/passive /silent", RunMode::Silent},
      {u"/VERYSILENT", RunMode::Silent}, {u"/quiet /PASSIVE", RunMode::Silent}, {u"/DIAG", RunMode::Normal},
  };
  for (const auto& c : cases) EXPECT_EQ(c.mode, RunModeFromSwitches(c.text)) << ToUtf8(c.text);
  EXPECT_TRUE(IsDiagnosticMode(u"/diag"));
  // Diagnostic mode holds only when no passive or silent switch comes with it.
  EXPECT_FALSE(IsDiagnosticMode(u"/DIAG /PASSIVE"));
  EXPECT_FALSE(IsDiagnosticMode(u"/DIAG /SILENT"));
}

TEST(CommandLineTest, ArgumentsOfTheProcessCommandLine) {
  // The program token is dropped whether it is quoted, a full path or a bare name, and with or
  // without ".exe" in any case.
  EXPECT_EQ(u"/SILENT", ArgumentsOf(u"\"C:\\pkg\\setup.exe\" /SILENT", u"setup"));
  // A prompt may pass the bare name.
  EXPECT_EQ(u"/SILENT", ArgumentsOf(u"setup /SILENT", u"setup"));
  EXPECT_EQ(u"/SILENT", ArgumentsOf(u"Setup.exe /SILENT", u"setup"));
  EXPECT_EQ(u"", ArgumentsOf(u"C:\\pkg\\setup.exe", u"setup"));
}

TEST(CommandLineTest, NamedDefinitionGivesFolderAndSwitchText) {
  struct Case {
    std::u16string_view args, folder, switches;
    bool named;
  };
  // The definition file name matches in any case. A relative one is resolved against the working
  // folder "C:\\work\\", and without one the whole text stays as switches with an empty folder.
  const Case cases[] = {
      {u"C:\\pkg\\KVOset.dat /SILENT", u"C:\\pkg", u"/SILENT", true},
      {u"\"C:\\my pkg\\KVOset.dat\" /SILENT", u"C:\\my pkg", u"/SILENT", true},
      {u"\"C:\\my pkg\\kvoset.DAT\"", u"C:\\my pkg", u"", true},
      {u"KVOset.dat /PASSIVE", u"C:\\work", u"/PASSIVE", true},
      {u"sub\\KVOset.dat", u"C:\\work\\sub", u"", true},
      {u"/SILENT /D=C:\\x", u"", u"/SILENT /D=C:\\x", false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const PreparedCommandLine p = SplitDefinitionArgument(c.args, u"C:\\work\\");
    EXPECT_EQ(c.folder, p.sourceFolder) << "case " << i;
    EXPECT_EQ(c.switches, p.switchText) << "case " << i;
    EXPECT_EQ(c.named, p.definitionNamed) << "case " << i;
  }
}

TEST(CommandLineTest, PrepareMovesTheWorkingDirectoryToANamedDefinition) {
  test::EngineFixture f(u"\"D:\\my pkg\\KVOset.dat\" /SILENT");
  f.ctx.session.EngineFolder = u"C:\\pkg";
  f.ctx.session.EngineExeName = u"setup";
  // The definition's folder becomes the source folder and the working directory, and only the
  // switches are left as the command line.
  PrepareCommandLine(f.ctx);
  EXPECT_EQ(u"D:\\my pkg", f.ctx.session.SourceFolder);
  EXPECT_EQ(u"/SILENT", f.ctx.session.CommandLine);
  EXPECT_TRUE(f.ctx.session.DefinitionOnCommandLine);
  EXPECT_EQ(u"D:\\my pkg", f.fake.process.currentDirectory);

  test::EngineFixture plain(u"/PASSIVE");
  plain.ctx.session.EngineFolder = u"C:\\pkg";
  plain.ctx.session.EngineExeName = u"setup";
  // Without a named definition, the source folder is the engine's folder and the working directory
  // stays at C:\\work.
  PrepareCommandLine(plain.ctx);
  EXPECT_EQ(u"C:\\pkg", plain.ctx.session.SourceFolder);
  EXPECT_EQ(u"/PASSIVE", plain.ctx.session.CommandLine);
  EXPECT_EQ(u"C:\\work", plain.fake.process.currentDirectory);
}

TEST(HelpTest, TextHasItsSeventeenLines) {
  const std::u16string text = HelpText();
  // Lines are counted as CRLF separators plus one, so seventeen lines means sixteen separators and
  // no trailing CRLF.
  size_t lines = 1;
  for (size_t at = text.find(u"\r\n"); at != std::u16string::npos; at = text.find(u"\r\n", at + 2)) ++lines;
  EXPECT_EQ(17u, lines);
  EXPECT_TRUE(text.starts_with(u"This installer was created with KVO Setup (https://"));
  EXPECT_NE(std::u16string::npos, text.find(u")\r\n\r\nCommand-line switches:\r\n/PASSIVE - Perform passive install"));
  EXPECT_NE(std::u16string::npos,
            text.find(u"\r\n/D=\"some path\" - For non-patch installs, specifies a different default installation folder\r\n"));
  EXPECT_TRUE(text.ends_with(u"(i.e. /LANGFORCE:english)\r\n/DIAG - Create and show a diagnostic log"));
}

}  // namespace
}  // namespace kvo
