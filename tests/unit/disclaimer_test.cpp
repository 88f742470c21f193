/*
 * Covers reading disclaimer settings from definition lines, choosing a label or a text box for the
 * text, and showing the disclaimer window through the fixture's recorded dialogs. ReadDisclaimer
 * picks the file named for the interface language and falls back to the DEFAULT entry. It reads
 * the two type keys and joins every other line, trimmed, with CRLF. ParseSettings is run again
 * after LoadLanguage so that the file choice follows the new language. The DisclaimerTest fixture
 * turns a RunStopped throw into the session's exit code, so -1 means the window was shown and
 * accepted. Any other number means the run ended.
 */
#include <gtest/gtest.h>

#include "definition/disclaimer.h"
#include "definition/settings_parser.h"
#include "startup/run_stop.h"
#include "test_support.h"
#include "ui/disclaimer.h"

namespace kvo {
namespace {

using test::EngineFixture;
using test::Utf8Bytes;

TEST(DisclaimerReaderTest, LanguageFileOrDefaultTypesAndText) {
  // The keys are matched in any case ("GERMAN<USE>", "default<use>", "TEXTTYPE"), and a leading
  // backslash in a file name is kept as given.
  const std::vector<std::u16string_view> lines = {
      u"  GERMAN<USE>lic_de.txt ", u"default<use>\\lic_en.txt", u"DisclaimerType: 1", u"TEXTTYPE:2",
      u"  First line  ",           u"",                         u"Last"};
  struct Case {
    std::u16string_view language, file;
  };
  // "German" matches the GERMAN line despite its case, while FRENCH has no line of its own and
  // falls back to the default file.
  const Case cases[] = {{u"ENGLISH", u"\\lic_en.txt"}, {u"German", u"lic_de.txt"}, {u"FRENCH", u"\\lic_en.txt"}};
  for (const Case& c : cases) {
    const DisclaimerSettings d = ReadDisclaimer(lines, c.language);
    EXPECT_EQ(c.file, d.fileName) << ToUtf8(c.language);
    EXPECT_EQ(1, d.DISCLAIMERTYPE);
    EXPECT_EQ(2, d.TEXTTYPE);
    // Each text line is trimmed and ends in CRLF, and blank lines are kept: "  First line  ", "",
    // "Last" becomes "First line\r\n\r\nLast\r\n".
    EXPECT_EQ(u"First line\r\n\r\nLast\r\n", d.DisclaimerText);
  }
  // With no line for the language and no DEFAULT line, the file name stays empty. The unset types
  // read -1 and 0, and there is no text.
  const DisclaimerSettings none = ReadDisclaimer({u"GERMAN<USE>lic_de.txt"}, u"ENGLISH");
  EXPECT_EQ(u"", none.fileName);
  EXPECT_EQ(-1, none.DISCLAIMERTYPE);
  EXPECT_EQ(0, none.TEXTTYPE);
  EXPECT_FALSE(none.HasText());

  // Exactly one backslash joins the folder and the file name, whether or not the name already
  // starts with one.
  EXPECT_EQ(u"C:\\pkg\\lic.txt", DisclaimerFilePath(u"C:\\pkg", u"lic.txt"));
  EXPECT_EQ(u"C:\\pkg\\docs\\lic.txt", DisclaimerFilePath(u"C:\\pkg", u"\\docs\\lic.txt"));
}

TEST(DisclaimerReaderTest, ReadWithTheSettingsInTheInterfaceLanguage) {
  EngineFixture f;
  test::UseDefinition(f.ctx,
                      "<PROGRAMINFO>\nNAME:Editor\n</PROGRAMINFO>\n<INSTALL>\na <TO> <PROGRAMFOLDER>\n</INSTALL>\n"
                      "<DISCLAIMER>\nGERMAN<USE>lic_de.txt\nDEFAULT<USE>lic_en.txt\nDISCLAIMERTYPE:0\n</DISCLAIMER>\n");
  // The first pass runs before any language is loaded, so the DEFAULT file is chosen. The second
  // pass, after LoadLanguage, picks the GERMAN file.
  ParseSettings(f.ctx, SettingsPass::First);
  EXPECT_EQ(u"lic_en.txt", f.ctx.settings.Disclaimer.fileName);
  EXPECT_EQ(0, f.ctx.settings.Disclaimer.DISCLAIMERTYPE);
  LoadLanguage(f.ctx, u"GERMAN");
  ParseSettings(f.ctx, SettingsPass::Second);
  EXPECT_EQ(u"lic_de.txt", f.ctx.settings.Disclaimer.fileName);
}

TEST(DisclaimerWindowTest, LabelOrTextBoxByTypeAndLength) {
  struct Case {
    int type;
    size_t length;
    DisclaimerUse use;
    bool label;
  };
  // Each row is type, text length, text source and whether a label is preferred. For a file of
  // type 0 the label limit lies between 525 and 526 characters. Type -1 shows a file in a text box
  // even at 100 characters, and type 1 uses the text box even for short inline text.
  const Case cases[] = {
      {0, 600, DisclaimerUse::Text, true},  // the window still moves it to the text box when it does not fit
      {0, 600, DisclaimerUse::File, false}, {-1, 600, DisclaimerUse::Text, false},
      {1, 100, DisclaimerUse::Text, false}, {-1, 100, DisclaimerUse::Text, true},
      {2, 525, DisclaimerUse::Text, true},  {0, 525, DisclaimerUse::File, true},
      {0, 526, DisclaimerUse::File, false}, {-1, 100, DisclaimerUse::File, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(c.label, DisclaimerPrefersLabel(c.type, c.length, c.use)) << "case " << i;
  }
}

struct DisclaimerTest : ::testing::Test {
  EngineFixture f;
  // The name appears in the window title, and SourceFolder is where ShowDisclaimerIfAny looks for
  // a disclaimer file. With the run mode marked as known and left at its default, windows are
  // shown, as the last test relies on.
  DisclaimerTest() {
    f.ctx.settings.NAME = u"Editor";
    f.ctx.session.SourceFolder = u"C:\\pkg";
    f.ctx.session.RunModeKnown = true;
  }
  // Returns -1 when ShowDisclaimer comes back normally. Otherwise it catches RunStopped and
  // returns the exit code that the stop left in the session.
  int Show(DisclaimerUse use, std::u16string_view path = {}) {
    try {
      ShowDisclaimer(f.ctx, use, path);
      return -1;
    } catch (const RunStopped&) {
      return f.ctx.session.ExitCode;
    }
  }
};

TEST_F(DisclaimerTest, TitleTextsAndFontsInTheLanguage) {
  f.ctx.settings.Disclaimer = ReadDisclaimer({u"Be nice."}, u"ENGLISH");
  // Type -1 and TEXTTYPE 0 give the "License Agreement" title, and the one short line prefers a
  // label.
  EXPECT_EQ(-1, Show(DisclaimerUse::Text));
  ASSERT_EQ(1u, f.fake.dialogs.disclaimers.size());
  const DisclaimerWindow& w = f.fake.dialogs.disclaimers[0];
  EXPECT_EQ(u"Editor License Agreement", w.title);
  EXPECT_EQ(u"Be nice.\r\n", w.text);
  EXPECT_TRUE(w.preferLabel);
  EXPECT_EQ(u"I have read this, understand it, and agree to it", w.agreeCaption);
  EXPECT_EQ(u"I do not agree to this", w.disagreeCaption);
  EXPECT_EQ(u"Start Install", w.installCaption);
  EXPECT_EQ(u"Cancel", w.cancelCaption);
  EXPECT_EQ(16, w.titleFont.points);
  EXPECT_EQ(10, w.textBoxFont.points);
  EXPECT_EQ(12, w.buttonFont.points);

  // With TEXTTYPE 1 and the German language, the title becomes an information heading instead of
  // an agreement, and the button captions are translated.
  f.ctx.settings.Disclaimer.TEXTTYPE = 1;
  LoadLanguage(f.ctx, u"GERMAN");
  Show(DisclaimerUse::Text);
  EXPECT_EQ(u"Informationen zu Editor", f.fake.dialogs.disclaimers.at(1).title);
  EXPECT_EQ(u"Installation starten", f.fake.dialogs.disclaimers.at(1).installCaption);
}

TEST_F(DisclaimerTest, FileInEveryEncodingIsReadLineByLine) {
  const std::u16string path = u"C:\\pkg\\lic.txt";
  // Three sources: UTF-8 with a byte-order mark, UTF-16LE with a mark, and unmarked UTF-8 with LF
  // endings. Each comes out with CRLF after every line, the last included.
  const std::pair<Bytes, std::u16string_view> files[] = {
      {Utf8Bytes("\xEF\xBB\xBF" "Eins\r\nZwei \xC3\xBC"), u"Eins\r\nZwei \u00FC\r\n"},
      {test::Utf16LeWithMark(u"Line 1\r\nLine 2"), u"Line 1\r\nLine 2\r\n"},
      {Utf8Bytes("Plain\nText"), u"Plain\r\nText\r\n"},
  };
  for (const auto& [bytes, want] : files) {
    // The same path is replaced each round, and back() is the window this round opened.
    f.fake.files.AddFile(path, bytes);
    ASSERT_EQ(-1, Show(DisclaimerUse::File, path));
    EXPECT_EQ(want, f.fake.dialogs.disclaimers.back().text);
  }
}

TEST_F(DisclaimerTest, CancelCloseAndUnreadableFileEndTheRun) {
  f.fake.dialogs.disclaimerAnswer = DisclaimerAnswer::Cancel;
  // Cancelling and closing the window both end the run with 22 when no exit code was set before.
  EXPECT_EQ(22, Show(DisclaimerUse::Text));

  // Reset because the previous Show left 22 in the session.
  f.ctx.session.ExitCode = 0;
  f.fake.dialogs.disclaimerAnswer = DisclaimerAnswer::Closed;
  EXPECT_EQ(22, Show(DisclaimerUse::Text));
  f.ctx.session.ExitCode = 5;
  EXPECT_EQ(5, Show(DisclaimerUse::Text)) << "an exit code already set stands";

  f.ctx.session.ExitCode = 0;
  const size_t shownBefore = f.fake.dialogs.disclaimers.size();
  // An unreadable file ends the run with 26 before any disclaimer window opens. A message box that
  // names the path is shown instead.
  EXPECT_EQ(26, Show(DisclaimerUse::File, u"C:\\pkg\\missing.txt"));
  EXPECT_EQ(shownBefore, f.fake.dialogs.disclaimers.size());
  ASSERT_FALSE(f.fake.dialogs.shown.empty());
  EXPECT_EQ(u"The file: C:\\pkg\\missing.txt that contains information about the program cannot be accessed or is "
            u"having trouble being read correctly.  You cannot install this program.",
            f.fake.dialogs.shown.back().text);
}

TEST_F(DisclaimerTest, ShownOnlyInInteractiveRunsAndAMissingFileIsPassedOver) {
  f.ctx.settings.Disclaimer = ReadDisclaimer({u"DEFAULT<USE>lic.txt", u"Text"}, u"ENGLISH");
  // A file name is set but the file is absent, so nothing is shown, not even the inline "Text"
  // line.
  ShowDisclaimerIfAny(f.ctx);  // the file is missing
  EXPECT_TRUE(f.fake.dialogs.disclaimers.empty());
  // Once the file exists, its contents are shown in place of the inline text.
  f.fake.files.AddFile(u"C:\\pkg\\lic.txt", Utf8Bytes("From the file"));
  ShowDisclaimerIfAny(f.ctx);
  ASSERT_EQ(1u, f.fake.dialogs.disclaimers.size());
  EXPECT_EQ(u"From the file\r\n", f.fake.dialogs.disclaimers[0].text);

  f.ctx.settings.Disclaimer = ReadDisclaimer({u"Text"}, u"ENGLISH");
  // A passive run shows no disclaimer, and switching back to Normal shows it again.
  f.ctx.session.RunMode = RunMode::Passive;
  ShowDisclaimerIfAny(f.ctx);
  EXPECT_EQ(1u, f.fake.dialogs.disclaimers.size());
  f.ctx.session.RunMode = RunMode::Normal;
  ShowDisclaimerIfAny(f.ctx);
  EXPECT_EQ(2u, f.fake.dialogs.disclaimers.size());
}

}  // namespace
}  // namespace kvo
