/*
 * Tests how ApplyLanguageFont picks a control's font name, size and charset from the Windows
 * version, the ClearType setting, emphasis, the installed fonts and the loaded language's own
 * font. It also tests how ButtonCaption doubles lone ampersands. Each font case builds a fresh
 * EngineFixture, so settings on its fake do not carry between cases.
 */
#include <gtest/gtest.h>

#include "test_support.h"
#include "ui/language_font.h"

namespace kvo {
namespace {

using test::EngineFixture;

constexpr WindowsVersion kXp{5, 1};
constexpr WindowsVersion kVista{6, 0};
constexpr WindowsVersion kWindows7{6, 1};

// Segoe UI is chosen only from Vista on and with ClearType on; without either, the result is
// ARIAL. The Semibold face needs emphasis as well and is only reached on Windows 7 or later, since
// Vista with emphasis still gets plain Segoe UI.
TEST(LanguageFontTest, ModernFontFollowsVersionAndClearType) {
  struct Case {
    WindowsVersion os;
    bool clearType, emphasis;
    std::u16string_view want;
  };
  const Case cases[] = {
      {kXp, true, false, u"ARIAL"},
      {kWindows7, false, true, u"ARIAL"},
      {kVista, true, true, u"Segoe UI"},
      {kWindows7, true, false, u"Segoe UI"},
      {kWindows7, true, true, u"Segoe UI Semibold"},
      {{10, 0}, true, true, u"Segoe UI Semibold"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    EngineFixture f;
    f.ctx.session.LanguageTable.font.clear();  // a language without a font of its own
    f.fake.language.clearType = c.clearType;
    FontRequest request;
    // Odd cases ask for "segoe ui" and even cases ask for no name, so the table shows that the
    // requested name does not change the result.
    request.fontName = i % 2 ? u"segoe ui" : u"";
    request.emphasis = c.emphasis;
    EXPECT_EQ(c.want, ApplyLanguageFont(f.ctx, c.os, request).name) << "case " << i;
  }
}

TEST(LanguageFontTest, MissingFontsGiveWayToTheAlternative) {
  EngineFixture f;  // English: ARIAL
  FontRequest request;
  // With no explicit size set, the current size of 9 is kept.
  request.currentSize = 9;
  ControlFont font = ApplyLanguageFont(f.ctx, kWindows7, request);
  EXPECT_EQ(u"ARIAL", font.name);
  EXPECT_EQ(9, font.size);
  EXPECT_EQ(1, font.charset);

  f.fake.language.installedFonts.erase(u"ARIAL");
  EXPECT_EQ(u"TAHOMA", ApplyLanguageFont(f.ctx, kWindows7, request).name);

  // With the Semibold face gone, emphasis falls back to plain Segoe UI, and the explicit
  // request.size of 12 wins over currentSize.
  f.fake.language.installedFonts.erase(u"SEGOE UI SEMIBOLD");
  f.ctx.session.LanguageTable.font = u"SEGOE UI";
  request.emphasis = true;
  request.size = 12;
  font = ApplyLanguageFont(f.ctx, kWindows7, request);
  EXPECT_EQ(u"Segoe UI", font.name);
  EXPECT_EQ(12, font.size);
}

TEST(LanguageFontTest, LanguageWithItsOwnFontKeepsItAndItsCharset) {
  EngineFixture f;
  // The language's font must be installed, or loading would not keep JAPANESE.
  f.fake.language.installedFonts.insert(u"ＭＳ Ｐゴシック");
  f.fake.language.languageId = 0x0411;
  LoadLanguage(f.ctx, u"");
  ASSERT_EQ(u"JAPANESE", f.ctx.session.LanguageTable.name);
  FontRequest request;
  // The requested face and charset 0 are both overridden by the language's own font and its
  // charset of 128.
  request.fontName = u"Tahoma";
  request.charset = 0;
  const ControlFont font = ApplyLanguageFont(f.ctx, kWindows7, request);
  EXPECT_EQ(u"ＭＳ Ｐゴシック", font.name);
  EXPECT_EQ(128, font.charset);
}

TEST(ButtonCaptionTest, LoneAmpersandsAreDoubled) {
  // A pair that is already doubled stays as it is and only an unpaired one is doubled, so "&&&"
  // gains one ampersand.
  const std::pair<std::u16string_view, std::u16string_view> cases[] = {
      {u"Download & Install", u"Download && Install"},
      {u"A&&B", u"A&&B"},
      {u"&&&", u"&&&&"},
      {u"&", u"&&"},
      {u"Next", u"Next"},
      {u"", u""},
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].second, ButtonCaption(cases[i].first)) << "case " << i;
}

}  // namespace
}  // namespace kvo
