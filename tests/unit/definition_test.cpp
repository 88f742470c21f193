/*
 * Tests how the setup definition is chosen, unscrambled, split into lines, filtered by conditional
 * blocks and indexed into sections, and how a faulty load stops the run. The pure helpers are
 * checked through tables. LoaderTest puts the definition into fake resource 17 or into files in
 * the package folder. LoadExpectingStop runs LoadDefinition then BuildSectionIndex and expects
 * RunStopped, returning the exit code left in the session. Line access through Line is 1-based, as
 * the expected NAME lines at position 2 show.
 */
#include <gtest/gtest.h>

#include "definition/definition_loader.h"
#include "definition/scramble.h"
#include "startup/run_stop.h"
#include "test_support.h"

namespace kvo {
namespace {

using test::EngineFixture;
using test::Utf8Bytes;

TEST(DefinitionSourceTest, ChoosesAsTheTableSays) {
  struct Case {
    bool resource, file, flag, key, ps;
    DefinitionSource want;
  };
  using S = DefinitionSource;
  // With a resource and no other flags the resource is used. The flag or the key lets an existing
  // file replace it. A file alone is used only with the flag or the key. A resource alone is used
  // even with both. Neither gives None. The ps column changes the first, eighth and eleventh rows.
  const Case cases[] = {
      {true, true, false, false, false, S::Resource},
      {true, true, false, false, true, S::File},
      {true, true, true, false, false, S::File},
      {true, true, false, true, false, S::File},
      {false, true, false, false, false, S::None},
      {false, true, true, false, false, S::File},
      {false, true, false, true, false, S::File},
      {false, true, false, false, true, S::None},
      {true, false, false, false, false, S::Resource},
      {true, false, true, true, false, S::Resource},
      {true, false, false, false, true, S::None},
      {false, false, true, true, false, S::None},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(c.want, ChooseDefinitionSource({c.resource, c.file, c.flag, c.key, c.ps})) << "case " << i;
  }
}

TEST(ScrambleTest, RoundTripsAndLeavesPlainFormsAlone) {
  const Bytes plain = Utf8Bytes(test::kMinimalDefinition);
  // Scrambling prefixes a marker of kScrambleMarkerBytes and masks the body, so the stored form is
  // longer by exactly the marker.
  const Bytes stored = ScrambleDefinition(plain);
  ASSERT_EQ(plain.size() + kScrambleMarkerBytes, stored.size());
  EXPECT_NE(plain, Bytes(stored.begin() + kScrambleMarkerBytes, stored.end()));
  EXPECT_EQ(plain, DecByteArrayBinary(stored, false));

  // The marker alone, or less, is plain text.
  const Bytes markerOnly(stored.begin(), stored.begin() + kScrambleMarkerBytes);
  // Input no longer than the marker is returned unchanged, which also covers a one-byte definition
  // scrambled and read back.
  EXPECT_EQ(markerOnly, DecByteArrayBinary(markerOnly, false));
  EXPECT_EQ(Bytes{0x41}, DecByteArrayBinary(ScrambleDefinition(Bytes{0x41}), false));
  EXPECT_EQ(plain, DecByteArrayBinary(plain, false));
  // Without a marker expected, every byte is unmasked.
  EXPECT_EQ(Bytes{0x41 ^ kScrambleMask}, DecByteArrayBinary(Bytes{0x41}, true));
}

TEST(SplitTest, CutsAtLfDropsCrAndTheUnterminatedTail) {
  const auto everywhere = [](std::u16string_view) { return true; };
  // "a\r\nb\n\nlast" yields a, b and an empty line: the CR is dropped, a blank line is kept, and
  // "last" has no LF and is lost.
  const SplitResult r = SplitDefinitionText(u"a\r\nb\n\nlast", everywhere);
  EXPECT_EQ((std::vector<std::u16string>{u"a", u"b", u""}), r.kept);
  EXPECT_TRUE(SplitDefinitionText(u"no line end at all", everywhere).kept.empty());
}

TEST(SplitTest, ConditionalBlocks) {
  std::vector<std::u16string> asked;
  // Records each list passed to the test and passes only the lists "7,10" and "7".
  const auto onlySeven = [&](std::u16string_view list) {
    asked.emplace_back(list);
    return list == u"7,10" || list == u"7";
  };
  struct Case {
    std::u16string_view text;
    std::vector<std::u16string> kept;
  };
  // The first case shows that markers are found regardless of case and leading space. It also
  // shows that the list " OS-7, OS-10" reaches the test as "7,10".
  const Case cases[] = {
      // A matching block keeps its body and drops its markers.
      {u"a\n IfCondition: OS-7, OS-10\nb\n/IFCONDITION\nc\n", {u"a", u"b", u"c"}},
      // A block for another system is dropped whole.
      {u"a\nIFCONDITION: OS-XP\nb\nc\n/IFCONDITION\nd\n", {u"a", u"d"}},
      // Blocks do not nest: a passing inner test does not end the skip, the
      // first closing marker does.
      {u"IFCONDITION:OS-XP\nb\nIFCONDITION:OS-7\nc\n/IFCONDITION\nd\n/IFCONDITION\ne\n", {u"d", u"e"}},
      // An empty list skips nothing.
      {u"IFCONDITION:\nb\n/IFCONDITION\n", {u"b"}},
      // The closing marker counts anywhere in the line.
      {u"IFCONDITION:OS-XP\nb\nend of block /ifcondition here\nc\n", {u"c"}},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(cases[i].kept, SplitDefinitionText(cases[i].text, onlySeven).kept) << "case " << i;
  EXPECT_EQ(u"7,10", asked.front());
}

TEST(SectionIndexTest, LastMarkerWinsAndOneLineMaySetSeveral) {
  // Expected positions are 1-based line numbers of the marker lines: the second, trimmed lowercase
  // <gui> at 2 replaces the first. "</GUI><LINKS>" at 3 both ends Gui and starts Links.
  SetupDefinition d;
  d.lines = {u"<GUI>", u"  <gui>  ", u"</GUI><LINKS>", u"</LINKS>", u"MSGONSTARTUP:Hello", u"/ENDMSGONSTARTUP"};
  IndexSections(d);
  EXPECT_EQ(2, d.SectionOf(Section::Gui).start);
  EXPECT_EQ(3, d.SectionOf(Section::Gui).end);
  EXPECT_EQ(3, d.SectionOf(Section::Links).start);
  EXPECT_EQ(4, d.SectionOf(Section::Links).end);
  EXPECT_EQ(5, d.SectionOf(Section::MsgOnStartup).start);
  EXPECT_EQ(6, d.SectionOf(Section::MsgOnStartup).end);
  // A section with no marker keeps start 0.
  EXPECT_EQ(0, d.SectionOf(Section::Install).start);
}

TEST(UpgradeFilesTest, CountsFromTheMarkerAndStoresUpTo999) {
  SetupDefinition d;
  d.lines.push_back(u"<UPGRADEFILES>");
  // 1001 lines between the markers: all of them are counted, but only the first 999 are stored.
  for (int i = 1; i <= 1001; ++i) d.lines.push_back(u"file" + Decimal(i));
  d.lines.push_back(u"</UPGRADEFILES>");
  d.lines.push_back(u"after");
  CollectUpgradeFileLines(d);
  EXPECT_EQ(1001, d.upgradeFileCount);
  ASSERT_EQ(999u, d.upgradeFileLines.size());
  EXPECT_EQ(u"file1", d.upgradeFileLines.front());
  EXPECT_EQ(u"file999", d.upgradeFileLines.back());
}

struct LoaderTest : ::testing::Test {
  EngineFixture f;
  // Passing every OS list keeps all conditional blocks, so these tests see the whole text.
  const OsListTest everywhere = [](std::u16string_view) { return true; };

  void SetUp() override {
    f.ctx.session.SourceFolder = u"C:\\pkg";
    f.ctx.session.CommandLine = u"";
  }
  int32_t LoadExpectingStop() {
    EXPECT_THROW(
        {
          LoadDefinition(f.ctx, everywhere);
          BuildSectionIndex(f.ctx);
        },
        RunStopped);
    // The exit code set before the stop; tests compare it to the loader's codes 1 and 2.
    return f.ctx.session.ExitCode;
  }
};

TEST_F(LoaderTest, ReadsTheResourceUnlessTheFileMayReplaceIt) {
  f.fake.resources.rcData[17] = Utf8Bytes("<PROGRAMINFO>\nNAME:FromResource\n</PROGRAMINFO>\n<INSTALL>\n</INSTALL>\n");
  f.fake.files.AddFile(u"C:\\pkg\\KVOset.dat", Utf8Bytes("<PROGRAMINFO>\nNAME:FromFile\n</PROGRAMINFO>\n<INSTALL>\n</INSTALL>\n"));
  LoadDefinition(f.ctx, everywhere);
  EXPECT_EQ(u"NAME:FromResource", f.ctx.definition.Line(2));

  // The empty flag file in the package folder is enough for the file to win over resource 17 on
  // the next load.
  f.fake.files.AddFile(u"C:\\pkg\\BP-KVOSETFLAG.DAT", {});
  LoadDefinition(f.ctx, everywhere);
  EXPECT_EQ(u"NAME:FromFile", f.ctx.definition.Line(2));
}

TEST_F(LoaderTest, DecodesScrambledUtf16AndAdoptsItsEncoding) {
  f.fake.resources.rcData[17] = ScrambleDefinition(test::Utf16LeWithMark(u"<PROGRAMINFO>\r\nNAME:Éditeur\r\n</PROGRAMINFO>\r\n<INSTALL>\r\n</INSTALL>\r\n"));
  LoadDefinition(f.ctx, everywhere);
  BuildSectionIndex(f.ctx);
  // The UTF-16LE text with its mark gives encoding 1200, and the loader passes it on to the file
  // layer as well.
  EXPECT_EQ(1200, f.ctx.definition.TextEncoding);
  EXPECT_EQ(1200, f.ctx.files.TextEncoding);
  EXPECT_EQ(u"NAME:Éditeur", f.ctx.definition.Line(2));
  // Five lines: the CRLF pairs split cleanly and no unterminated tail is left.
  EXPECT_EQ(5, f.ctx.definition.LineCount());
}

// Neither resource 17 nor a file exists, so the stop uses code 1 and a single message box.
TEST_F(LoaderTest, MissingDefinitionStopsWithCodeOneAndItsMessage) {
  EXPECT_EQ(1, LoadExpectingStop());
  ASSERT_EQ(1u, f.fake.dialogs.shown.size());
  EXPECT_TRUE(f.fake.dialogs.shown[0].text.starts_with(u"Setup Error! This setup program could not access"));
}

TEST_F(LoaderTest, FaultyDocumentsStopWithCodeTwo) {
  // Missing closing tag, no LF at all, unreadable bytes and an empty resource all end the same
  // way: code 2 with the same message.
  const std::string_view documents[] = {
      "<PROGRAMINFO>\n</PROGRAMINFO>\n<INSTALL>\n",  // no </INSTALL>
      "<PROGRAMINFO></PROGRAMINFO><INSTALL></INSTALL>",  // no LF at all
      "\xFF\xFE\x01",  // garbage
      "",
  };
  for (const auto doc : documents) {
    f.fake.resources.rcData[17] = Utf8Bytes(doc);
    // Clearing the messages lets each document be checked for exactly one box.
    f.fake.dialogs.shown.clear();
    EXPECT_EQ(2, LoadExpectingStop()) << doc;
    ASSERT_EQ(1u, f.fake.dialogs.shown.size());
    EXPECT_EQ(u"Setup Error: The Setup definition file is missing the <PROGRAMINFO> and/or <INSTALL> sections.  "
              u"Setup aborted.",
              f.fake.dialogs.shown[0].text);
  }
}

TEST_F(LoaderTest, DiagnosticCopiesGoToTheWorkingDirectory) {
  f.ctx.session.CommandLine = u"/datdiag2";
  // The condition test below rejects every list, so the XP block is removed. "tail" has no line
  // end.
  f.fake.resources.rcData[17] = Utf8Bytes("a\r\nIFCONDITION:OS-XP\r\nb\r\n/IFCONDITION\r\nc\r\ntail");
  LoadDefinition(f.ctx, [](std::u16string_view) { return false; });
  // The copy before processing keeps the block but drops the unterminated tail. The copy after
  // processing holds only the kept lines, each ended with CRLF.
  EXPECT_EQ(Utf8Bytes("a\r\nIFCONDITION:OS-XP\r\nb\r\n/IFCONDITION\r\nc\r\n"), f.fake.files.Contents(u"C:\\work\\KVOset-noenc.dat"));
  EXPECT_EQ(Utf8Bytes("a\r\nc\r\n"), f.fake.files.Contents(u"C:\\work\\KVOset-noenc-afterprocessing.dat"));
}

}  // namespace
}  // namespace kvo
