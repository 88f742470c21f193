/*
 * Tests loading the translation resource. The loader reads ADDLANGUAGE records, picks a record by
 * a given name or by the system language id, and falls back through alternative fonts and English.
 * It then reads that record's numbered series into the session's LanguageTable. Bad resources stop
 * the run with an error dialog and exit code 1, checked through the fake dialogs. Further tests
 * check the shipped file's consistency across languages, /LANGFORCE parsing and its precedence
 * over USELANGUAGE, and one-pass placeholder filling. Full runs through RunEngine check which
 * language speaks before and after the settings are read.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <set>

#include "definition/language_loader.h"
#include "definition/language_text.h"
#include "engine/fs/text_codec.h"
#include "startup/command_line.h"
#include "startup/run_stop.h"
#include "startup/startup.h"
#include "test_support.h"

namespace kvo {
namespace {

using test::EngineFixture;

constexpr std::u16string_view kTemp = u"C:\\Users\\tester\\AppData\\Local\\Temp";

// Joins the lines with CRLF and encodes them as UTF-16LE with a byte order mark. The LangDiag test
// expects the shipped resource in this same form.
Bytes ResourceOf(std::initializer_list<std::u16string_view> lines) {
  std::u16string text;
  for (const auto line : lines) text += std::u16string(line) + u"\r\n";
  return test::Utf16LeWithMark(text);
}

// The shipped file's lines, as the engine reads them.
std::vector<std::u16string> ShippedLines() {
  // DecodeTextBuffer needs a code page source, and the fake supplies one so the shipped bytes
  // decode the way the engine decodes them.
  fake::FakeCodePages codePages;
  return LanguageLines(DecodeTextBuffer(test::ShippedTranslations(), codePages).text);
}

struct LanguageTest : ::testing::Test {
  EngineFixture f;

  // Loads `name` and answers the exit code of a stop, or -1 when loaded.
  int Load(std::u16string_view name) {
    // Dialogs are cleared first so that each call's checks see only the dialogs that this load
    // raised.
    f.fake.dialogs.shown.clear();
    try {
      LoadLanguage(f.ctx, name);
      return -1;
    } catch (const RunStopped&) {
      return f.ctx.session.ExitCode;
    }
  }
  const LanguageTable& Table() const { return f.ctx.session.LanguageTable; }
  void InstallEastAsianFonts() {
    // Without these fonts installed, the East Asian records would be passed over for English
    // because their font is missing.
    for (const auto font : {u"宋体", u"新細明體", u"ＭＳ Ｐゴシック", u"굴림"}) f.fake.language.installedFonts.insert(font);
  }
};

TEST_F(LanguageTest, AutomaticChoiceFollowsTheSystemLanguage) {
  InstallEastAsianFonts();
  struct Case {
    uint16_t id;
    std::u16string_view name;
    bool english;
  };
  // An id's low ten bits are matched against a record's second field, and its top six bits against
  // the sub id list in the third field. For example, 0x0C04 gives 04 and sub id 3, which is listed
  // only by the traditional record. 0x7C04 gives sub id 31, which no record lists.
  const Case cases[] = {
      {0x0407, u"GERMAN", false},
      {0x0804, u"CHINESE (SIMPLIFIED)", false},  // sub id 2, not 0x0804 / 1024 rounded
      {0x1004, u"CHINESE (SIMPLIFIED)", false},  // Singapore
      {0x0404, u"CHINESE (TRADITIONAL)", false},
      {0x0C04, u"CHINESE (TRADITIONAL)", false},  // Hong Kong
      {0x7C04, u"ENGLISH", true},                 // Chinese with a sub id no record has
      {0x0816, u"PORTUGUESE", false},
      {0x041D, u"ENGLISH", true},  // Swedish: not in the file
      {0x0409, u"ENGLISH", true},
      {0x0809, u"ENGLISH", true},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    f.fake.language.languageId = c.id;
    ASSERT_EQ(-1, Load(u"")) << "case " << i;
    EXPECT_EQ(c.name, Table().name) << "case " << i;
    EXPECT_EQ(c.name, f.ctx.session.LanguageName) << "case " << i;
    EXPECT_EQ(c.english, Table().EnglishInUse) << "case " << i;
  }
}

TEST_F(LanguageTest, NamedChoiceTakesTheLastMatchAndFallsBackToTheSystemLanguage) {
  // There are two id-07 records, and German with series 3 comes after GERMAN with series 2. Names
  // match without regard to case or surrounding spaces, and the last match wins.
  f.fake.resources.rcData[kLanguageResourceId] =
      ResourceOf({u"ADDLANGUAGE:ENGLISH;09;;ARIAL;0;1;1", u"ADDLANGUAGE:GERMAN;07;;ARIAL;0;1;2",
                  u"ADDLANGUAGE:German;07;;ARIAL;0;1;3", u"ADDLANGUAGE:BRITISH;09;;ARIAL;0;1;4", u"",
                  u"[BEGINSERIES:1]", u"1=one", u"[ENDSERIES:1]", u"[BEGINSERIES:2]", u"1=eins",
                  u"[ENDSERIES:2]", u"[BEGINSERIES:3]", u"1=Eins", u"[ENDSERIES:3]", u"[BEGINSERIES:4]",
                  u"1=one, dear", u"[ENDSERIES:4]"});
  f.fake.language.languageId = 0x0407;
  struct Case {
    std::u16string_view name, series;
    bool english;
  };
  // BRITISH, an id-09 record, reports EnglishInUse. An unknown name, "auto" and empty all fall
  // back to the system id 0x0407, where the last id-07 record, series 3, again wins.
  const Case cases[] = {
      {u"german", u"3", false},  {u" GERMAN ", u"3", false}, {u"british", u"4", true},
      {u"KLINGON", u"3", false}, {u"auto", u"3", false},     {u"", u"3", false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    ASSERT_EQ(-1, Load(c.name)) << "case " << i;
    EXPECT_EQ(c.series, Table().series) << "case " << i;
    EXPECT_EQ(c.english, Table().EnglishInUse) << "case " << i;
  }
}

TEST_F(LanguageTest, LanguageWhoseFontIsMissingTakesItsAlternativeOrEnglishOnce) {
  // Japanese's own font is not installed here because InstallEastAsianFonts is not called, so the
  // automatic choice settles on English.
  f.fake.language.languageId = 0x0411;
  ASSERT_EQ(-1, Load(u""));
  EXPECT_EQ(u"ENGLISH", Table().name);
  EXPECT_TRUE(Table().EnglishInUse);

  const auto japanese = [](std::u16string_view font) {
    return ResourceOf({u"ADDLANGUAGE:ENGLISH;09;;ARIAL;0;1;1",
                       u"ADDLANGUAGE:JAPANESE;11;;" + std::u16string(font) + u";1;128;2", u"[BEGINSERIES:1]",
                       u"[ENDSERIES:1]", u"[BEGINSERIES:2]", u"[ENDSERIES:2]"});
  };
  f.fake.language.installedFonts.insert(u"MS UI GOTHIC");
  // The font field lists alternatives separated by commas. The first is missing, so the installed
  // second one is kept, trimmed and in its record spelling.
  f.fake.resources.rcData[kLanguageResourceId] = japanese(u"ＭＳ Ｐゴシック , MS UI Gothic");
  ASSERT_EQ(-1, Load(u""));
  EXPECT_EQ(u"JAPANESE", Table().name);
  EXPECT_EQ(u"MS UI Gothic", Table().font);
  EXPECT_EQ(128, Table().charset);

  f.fake.resources.rcData[kLanguageResourceId] = japanese(u"Segoe UI");
  // A missing Segoe UI does not turn the JAPANESE record away.
  f.fake.language.installedFonts.erase(u"SEGOE UI");
  ASSERT_EQ(-1, Load(u""));
  EXPECT_EQ(u"JAPANESE", Table().name);

  // Without an English record, "start again with English" must not loop.
  f.fake.resources.rcData[kLanguageResourceId] =
      ResourceOf({u"ADDLANGUAGE:JAPANESE;11;;ＭＳ Ｐゴシック;1;128;2", u"[BEGINSERIES:2]", u"5=x", u"[ENDSERIES:2]"});
  ASSERT_EQ(-1, Load(u""));
  EXPECT_EQ(u"JAPANESE", Table().name);
  EXPECT_EQ(u"x", Table().Text(5));
}

TEST_F(LanguageTest, BadResourcesStopWithTheirMessageAndCodeOne) {
  struct Case {
    std::optional<Bytes> resource;
    std::u16string_view message;
  };
  // The first case has no resource at all and gets the short message, while an empty resource gets
  // the longer one. Six fields, an empty name or an empty id make a record unusable, which leaves
  // no languages. A blank series field fails the load of that translation. A series that never
  // ends, or that ends before it begins, is reported as corrupted.
  const Case cases[] = {
      {std::nullopt, u"Error: No languages could be found for use."},
      {Bytes{}, u"Error: No languages could be found for use. This will end."},
      {ResourceOf({u"ADDLANGUAGE:ENGLISH;09;;ARIAL;0;1", u"[BEGINSERIES:1]", u"[ENDSERIES:1]"}),
       u"Error: No languages could be found for use. This will end."},  // six fields only
      {ResourceOf({u"ADDLANGUAGE:;09;;ARIAL;0;1;1", u"ADDLANGUAGE:X;;;ARIAL;0;1;1"}),
       u"Error: No languages could be found for use. This will end."},
      {ResourceOf({u"ADDLANGUAGE:ENGLISH;09;;ARIAL;0;1;1", u"ADDLANGUAGE:GERMAN;07;;ARIAL;0;1; "}),
       u"Error: A language translation could not be loaded."},
      {ResourceOf({u"ADDLANGUAGE:ENGLISH;09;;ARIAL;0;1;1", u"[BEGINSERIES:1]", u"1=one"}),
       u"Error: Language support for language: ENGLISH is corrupted. This will end."},
      {ResourceOf({u"ADDLANGUAGE:ENGLISH;09;;ARIAL;0;1;1", u"[ENDSERIES:1]", u"[BEGINSERIES:1]", u"1=one"}),
       u"Error: Language support for language: ENGLISH is corrupted. This will end."},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    if (cases[i].resource) {
      f.fake.resources.rcData[kLanguageResourceId] = *cases[i].resource;
    } else {
      f.fake.resources.rcData.erase(kLanguageResourceId);
    }
    // Every case must stop with code 1 and exactly one error dialog titled Error.
    EXPECT_EQ(1, Load(u"")) << "case " << i;
    ASSERT_EQ(1u, f.fake.dialogs.shown.size()) << "case " << i;
    EXPECT_EQ(cases[i].message, f.fake.dialogs.shown[0].text) << "case " << i;
    EXPECT_EQ(u"Error", f.fake.dialogs.shown[0].title) << "case " << i;
    EXPECT_EQ(MessageIcon::Error, f.fake.dialogs.shown[0].icon) << "case " << i;
  }
}

TEST_F(LanguageTest, SeriesLinesAreTrimmedAndOddLinesIgnored) {
  // The keyword is matched without regard to case, and the fields are trimmed. The record with too
  // few fields is skipped, and a blank line ends the record block. Inside a series, keys and
  // values are trimmed, lines without a key or without '=' are skipped, a repeated key keeps its
  // last value, and a value may contain '='.
  f.fake.resources.rcData[kLanguageResourceId] = ResourceOf({
      u"",
      u"  addlanguage: ENGLISH ; 09 ; ; ARIAL ; ; ; 1 ",
      u"ADDLANGUAGE:too;few;fields",
      u"ADDLANGUAGE:GERMAN;07;;ARIAL;0;1;1",
      u"",
      u"ADDLANGUAGE:LATE;07;;ARIAL;0;1;1",
      u"[BEGINSERIES:1]",
      u"12 = Put in Programs folder ",
      u"no equals sign",
      u"=0 leading equals sign",
      u"7=first",
      u"7=second = with equals",
      u"[ENDSERIES:1]",
      u"13=after the end",
  });
  f.fake.language.languageId = 0x0407;
  ASSERT_EQ(-1, Load(u""));
  EXPECT_EQ(u"GERMAN", Table().name);  // LATE comes after the block's end
  ASSERT_EQ(-1, Load(u"ENGLISH"));
  // The blank font class and charset fields of the ENGLISH record are read as 0 and 1.
  EXPECT_EQ(0, Table().fontClass);
  EXPECT_EQ(1, Table().charset);
  const std::map<int, std::u16string> want{{7, u"second = with equals"}, {12, u"Put in Programs folder"}};
  EXPECT_EQ(want, Table().texts);
  // Entries after ENDSERIES are not stored, and Text answers empty for a missing number.
  EXPECT_EQ(u"", Table().Text(13));
}

TEST_F(LanguageTest, UnreadableIdFallsBackToTheFirstRecord) {
  // The one unreadable id "0G" makes the automatic choice take the first record, even though
  // GERMAN2 carries the matching id 07.
  f.fake.resources.rcData[kLanguageResourceId] =
      ResourceOf({u"ADDLANGUAGE:ENGLISH;09;;ARIAL;0;1;1", u"ADDLANGUAGE:GERMAN;0G;;ARIAL;0;1;1",
                  u"ADDLANGUAGE:GERMAN2;07;;ARIAL;0;1;1", u"[BEGINSERIES:1]", u"[ENDSERIES:1]"});
  f.fake.language.languageId = 0x0407;
  ASSERT_EQ(-1, Load(u""));
  EXPECT_EQ(u"ENGLISH", Table().name);
  EXPECT_TRUE(Table().EnglishInUse);
}

// Every series of the shipped file has the English entry numbers, and each
// entry keeps the English placeholders.
TEST(ShippedTranslationsTest, EverySeriesMatchesTheEnglishOne) {
  const auto lines = ShippedLines();
  const LanguageRecords read = ReadLanguageRecords(lines);
  // The shipped file has twelve records, English first, and the English series has 99 entries that
  // every other series is measured against.
  ASSERT_EQ(12u, read.records.size());
  ASSERT_EQ(u"ENGLISH", read.records[0].name);
  const auto english = ReadSeries(lines, read.records[0].series);
  ASSERT_TRUE(english);
  ASSERT_EQ(99u, english->size());

  // Collects every '%' followed by a digit as a multiset, so a translation must repeat each
  // placeholder as often as English does; "100%" and a trailing '%' are not counted.
  const auto placeholders = [](std::u16string_view text) {
    std::multiset<std::u16string> found;
    for (size_t i = 0; i + 1 < text.size(); ++i)
      if (text[i] == u'%' && text[i + 1] >= u'0' && text[i + 1] <= u'9') found.insert(std::u16string(text.substr(i, 2)));
    return found;
  };
  // Words that these languages write as English does.
  const std::set<std::pair<std::u16string, int>> sameAsEnglish{
      {u"DUTCH", 23},   {u"FRENCH", 16},   {u"FRENCH", 23},     {u"FRENCH", 60}, {u"GERMAN", 23},
      {u"ITALIAN", 19}, {u"ITALIAN", 23},  {u"JAPANESE", 23},   {u"PORTUGUESE", 23}, {u"SPANISH", 19}};
  for (const auto& record : read.records) {
    const auto series = ReadSeries(lines, record.series);
    ASSERT_TRUE(series) << ToUtf8(record.name);
    std::set<int> numbers, englishNumbers;
    for (const auto& [n, text] : *series) numbers.insert(n);
    for (const auto& [n, text] : *english) englishNumbers.insert(n);
    EXPECT_EQ(englishNumbers, numbers) << ToUtf8(record.name);
    for (const auto& [n, text] : *english) {
      const std::u16string translated = series->count(n) ? series->at(n) : u"";
      EXPECT_FALSE(translated.empty()) << ToUtf8(record.name) << " entry " << n;
      EXPECT_EQ(placeholders(text), placeholders(translated)) << ToUtf8(record.name) << " entry " << n;
      // The English record itself is skipped by comparing addresses, since its texts are English
      // by definition.
      if (&record != &read.records[0] && !sameAsEnglish.count({record.name, n})) {
        EXPECT_NE(text, translated) << ToUtf8(record.name) << " entry " << n << " is English";
      }
    }
  }
}

TEST(ShippedTranslationsTest, LanguageLinesAreTheBuiltInTwelve) {
  const auto lines = ShippedLines();
  // Each record's last field names its series, from 1000 for English up to 12000 for Spanish, in
  // the file's order.
  const std::u16string_view want[] = {
      u"ADDLANGUAGE:ENGLISH;09;;ARIAL;0;1;1000",
      u"ADDLANGUAGE:CHINESE (SIMPLIFIED);04;02,04;宋体;1;134;2000",
      u"ADDLANGUAGE:CHINESE (TRADITIONAL);04;01,03,05;新細明體;2;136;3000",
      u"ADDLANGUAGE:DUTCH;13;;ARIAL;0;1;4000",
      u"ADDLANGUAGE:FRENCH;0C;;ARIAL;0;1;5000",
      u"ADDLANGUAGE:GERMAN;07;;ARIAL;0;1;6000",
      u"ADDLANGUAGE:ITALIAN;10;;ARIAL;0;1;7000",
      u"ADDLANGUAGE:JAPANESE;11;;ＭＳ Ｐゴシック;1;128;8000",
      u"ADDLANGUAGE:KOREAN;12;;굴림;1;129;9000",
      u"ADDLANGUAGE:PORTUGUESE;16;;ARIAL;0;1;10000",
      u"ADDLANGUAGE:RUSSIAN;19;;ARIAL;1;204;11000",
      u"ADDLANGUAGE:SPANISH;0A;;ARIAL;0;1;12000",
  };
  ASSERT_LE(std::size(want), lines.size());
  for (size_t i = 0; i < std::size(want); ++i) EXPECT_EQ(want[i], lines[i]) << "line " << i;
}

TEST(ForcedLanguageTest, ValueRunsToTheNextSlash) {
  struct Case {
    std::u16string_view switches;
    std::optional<std::u16string> want;
  };
  // The switch name is matched without regard to case, and the value after the colon is trimmed
  // while its inner spaces are kept. Without a colon there is no value at all, while an empty
  // value after the colon is still an answer.
  const Case cases[] = {
      {u"/LANGFORCE: german /SILENT", u"german"},
      {u"  /silent /langforce:Spanish  ", u"Spanish"},
      {u"/LANGFORCE:", u""},
      {u"/SILENT", std::nullopt},
      {u"/LANGFORCE chinese (simplified)", std::nullopt},
      {u"/LANGFORCE:CHINESE (SIMPLIFIED)", u"CHINESE (SIMPLIFIED)"},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(cases[i].want, ForcedLanguage(cases[i].switches)) << "case " << i;
}

TEST_F(LanguageTest, ForcedLanguageWinsOverUseLanguage) {
  struct Case {
    std::u16string_view switches, useLanguage, want, wantUseLanguage;
  };
  // A forced name is written back into USELANGUAGE even when no record matches it, as "klingon"
  // does, and then the choice falls back like AUTO and empty do.
  const Case cases[] = {
      {u"", u"french", u"FRENCH", u"french"},
      {u"/LANGFORCE:spanish", u"french", u"SPANISH", u"spanish"},
      {u"", u"AUTO", u"ENGLISH", u"AUTO"},
      {u"", u"", u"ENGLISH", u""},
      {u"/LANGFORCE:klingon /SILENT", u"", u"ENGLISH", u"klingon"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    // Reloading with the system language before each case keeps one case's result from leaking
    // into the next.
    ASSERT_EQ(-1, Load(u""));
    f.ctx.session.CommandLine = c.switches;
    f.ctx.settings.USELANGUAGE = c.useLanguage;
    LoadConfiguredLanguage(f.ctx);
    EXPECT_EQ(c.want, Table().name) << "case " << i;
    EXPECT_EQ(c.wantUseLanguage, f.ctx.settings.USELANGUAGE) << "case " << i;
  }
}

TEST(LanguageTextTest, PlaceholdersAreFilledInOnePass) {
  EngineFixture f;
  // The %2 brought in by the first argument is not replaced again, and the lone '%' in "100%" is
  // left as it is.
  f.ctx.session.LanguageTable.texts = {{93, u"Office %1 SP %2, SP %2 or later; 100%"}};
  EXPECT_EQ(u"Office 2010 %2 SP 1, SP 1 or later; 100%", LanguageText(f.ctx, 93, u"2010 %2", u"1"));
  EXPECT_EQ(u"", LanguageText(f.ctx, 94, u"x"));
}

struct LanguageRunTest : ::testing::Test {
  EngineFixture f;
  // The quoted executable path comes first, so the arguments are read as switches after it.
  int32_t Run(std::u16string_view arguments) {
    f.fake.process.commandLine = u"\"C:\\pkg\\setup.exe\" " + std::u16string(arguments);
    return RunEngine(f.fake.Get());
  }
};

TEST_F(LanguageRunTest, MessagesBeforeTheSettingsSpeakTheSystemLanguage) {
  f.fake.language.languageId = 0x0407;
  // No definition resource is set here, so the run stops with code 1 before /LANGFORCE takes
  // effect, and the message is German after the system id 0x0407.
  EXPECT_EQ(1, Run(u"/LANGFORCE:spanish"));  // forced only once the definition is read
  ASSERT_EQ(1u, f.fake.dialogs.shown.size());
  EXPECT_TRUE(f.fake.dialogs.shown[0].text.starts_with(u"Setup-Fehler!")) << ToUtf8(f.fake.dialogs.shown[0].text);
}

TEST_F(LanguageRunTest, ForcedLanguageNamesTheReturnErrorFile) {
  f.fake.resources.rcData[17] = test::Utf8Bytes(test::kMinimalDefinition);
  EXPECT_EQ(28, Run(u"/LANGFORCE:spanish /SILENT"));  // the fake engine carries no uninstaller
  // The second line of the return error file names the language in use.
  const auto bytes = f.fake.files.Contents(std::u16string(kTemp) + u"\\kvoreturnerror.dat");
  ASSERT_TRUE(bytes);
  fake::FakeCodePages codePages;
  EXPECT_EQ(u"SPANISH", LanguageLines(DecodeTextBuffer(*bytes, codePages).text).at(1));
}

TEST_F(LanguageTest, StopsAfterTheSettingsSpeakTheForcedLanguage) {
  f.ctx.session.CommandLine = u"/LANGFORCE:spanish";
  LoadConfiguredLanguage(f.ctx);
  // An upgrade-only install with no previous installation makes ChooseWindow stop with code 20.
  f.ctx.settings.DeclaredType = f.ctx.settings.EffectiveType = InstallType::UpgradeOnly;
  EXPECT_THROW(ChooseWindow(f.ctx), RunStopped);
  EXPECT_EQ(20, f.ctx.session.ExitCode);
  ASSERT_EQ(1u, f.fake.dialogs.shown.size());
  // Series 12000 is the Spanish series, so the message comes from the forced language.
  EXPECT_EQ(ReadSeries(ShippedLines(), u"12000")->at(entry::kNoPreviousInstallation), f.fake.dialogs.shown[0].text);
}

TEST_F(LanguageRunTest, LanguageErrorsAreShownEvenInSilentRuns) {
  f.fake.resources.rcData[kLanguageResourceId] = Bytes{};
  // The dialog is shown even though /SILENT is given, and the stop writes no return error file.
  EXPECT_EQ(1, Run(u"/SILENT"));
  ASSERT_EQ(1u, f.fake.dialogs.shown.size());
  EXPECT_EQ(u"Error: No languages could be found for use. This will end.", f.fake.dialogs.shown[0].text);
  EXPECT_FALSE(f.fake.files.Exists(std::u16string(kTemp) + u"\\kvoreturnerror.dat"));
}

TEST_F(LanguageRunTest, LangDiagWritesTheDecodedResourceAsUtf16) {
  EXPECT_EQ(0, Run(u"/LANGDIAG /?"));
  // /LANGDIAG writes the decoded resource to the work folder, and /? keeps the run at exit code 0.
  // The shipped bytes come back unchanged, so the shipped file is already UTF-16LE with a byte
  // order mark.
  EXPECT_EQ(test::ShippedTranslations(), f.fake.files.Contents(u"C:\\work\\KVOSetup-SetupTranslations.txt"));

  // A resource stored otherwise is written as UTF-16 all the same.
  const std::string_view utf8 = "\xEF\xBB\xBF" "ADDLANGUAGE:ENGLISH;09;;ARIAL;0;1;1\r\n[BEGINSERIES:1]\r\n[ENDSERIES:1]\r\n";
  f.fake.resources.rcData[kLanguageResourceId] = test::Utf8Bytes(utf8);
  EXPECT_EQ(0, Run(u"/LANGDIAG /?"));
  EXPECT_EQ(test::Utf16LeWithMark(u"ADDLANGUAGE:ENGLISH;09;;ARIAL;0;1;1\r\n[BEGINSERIES:1]\r\n[ENDSERIES:1]\r\n"),
            f.fake.files.Contents(u"C:\\work\\KVOSetup-SetupTranslations.txt"));
}

}  // namespace
}  // namespace kvo
