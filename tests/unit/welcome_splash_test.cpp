/*
 * Checks the welcome splash: its font size from the caption's line lengths, the fade's colour
 * steps and the caption in a language. Whole runs check that the splash comes before the wizard
 * only in normal runs.
 */
#include <gtest/gtest.h>

#include "startup/startup.h"
#include "test_support.h"
#include "ui/welcome_splash.h"

namespace kvo {
namespace {

using test::EngineFixture;
using test::Utf8Bytes;

TEST(WelcomeSplashTest, FontSizeFromTheLinesLengthsInBytes) {
  struct Case {
    std::u16string_view name;
    int points;
  };
  // Name lengths in UTF-16 bytes: 20 and 46 give 24 points, 48 gives 20, 56 and 60 give 18, and 64
  // gives 16.
  const Case cases[] = {
      {u"Editor 2.0", 24},
      {u"Twenty-three characters", 24},  // 46 bytes: still below 47
      {u"Twenty-four characters!!", 20},
      {u"Exactly twenty-eight chars!!", 18},
      {u"A program name of thirty chars", 18},
      {u"A program name of 32 characters!", 16},
  };
  for (const Case& c : cases) {
    const std::u16string caption = u"Welcome to\r\n" + std::u16string(c.name);
    EXPECT_EQ(c.points, WelcomeFontSize(caption)) << ToUtf8(c.name) << " " << c.name.size();
  }
}

TEST(WelcomeSplashTest, FadeTakesElevenTicksToItsLastColour) {
  SplashColour colour;
  int ticks = 0;
  while (!FadeTick(colour)) ++ticks;
  EXPECT_EQ(10, ticks);  // the eleventh answers that the fade is over
  EXPECT_EQ((SplashColour{96, 158, 237}), colour);
}

TEST(WelcomeSplashTest, CaptionWithNameAndVersionInTheLanguage) {
  EngineFixture f;
  f.ctx.settings.NAME = u"Editor";
  f.ctx.settings.VERSION = u"2.0";
  // Without WELCOMEVERSION the caption is the greeting, a space, a line break and NAME; with it a
  // space and VERSION follow.
  EXPECT_EQ(u"Welcome to \r\nEditor", WelcomeCaption(f.ctx));
  f.ctx.settings.WELCOMEVERSION = true;
  EXPECT_EQ(u"Welcome to \r\nEditor 2.0", WelcomeCaption(f.ctx));
  LoadLanguage(f.ctx, u"GERMAN");
  EXPECT_EQ(u"Willkommen bei \r\nEditor 2.0", WelcomeCaption(f.ctx));
  const SplashWindow w = WelcomeSplash(f.ctx);
  // The German caption's lines are short enough for the 24 points that the 20-byte Editor 2.0
  // gets.
  EXPECT_EQ(24, w.font.points);
  EXPECT_TRUE(w.font.bold);
  EXPECT_EQ(u"ARIAL", w.font.name);
}

// The splash in a whole run: shown in normal runs with SHOWWELCOME, for 11
// ticks of 100 ms and 1.5 s, and the run then goes on to the window choice.
TEST(WelcomeSplashTest, ShownBeforeTheWindowChoiceOfNormalRunsOnly) {
  // The /PASSIVE run must show no splash although SHOWWELCOME is set.
  for (const auto arguments : {u"", u"/PASSIVE"}) {
    EngineFixture f(arguments);
    f.fake.resources.rcData[17] = Utf8Bytes(
        "<PROGRAMINFO>\nNAME:Editor\nVERSION:2.0\n</PROGRAMINFO>\n<GUI>\nSHOWWELCOME:1\nWELCOMEVERSION:1\n</GUI>\n"
        "<INSTALL>\nreadme.txt <TO> <PROGRAMFOLDER>\n</INSTALL>\n");
    const int32_t code = RunEngine(f.fake.Get());
    if (std::u16string_view(arguments).empty()) {
      ASSERT_EQ(1u, f.fake.dialogs.splashes.size());
      EXPECT_EQ(u"Welcome to \r\nEditor 2.0", f.fake.dialogs.splashes[0].caption);
      EXPECT_EQ(11, f.fake.dialogs.fadeTicks);
      // 2600 ms is eleven 100 ms fade ticks plus the 1.5 s hold.
      EXPECT_EQ(2600, f.fake.dialogs.splashMilliseconds);
      EXPECT_FALSE(f.fake.dialogs.splashShown) << "gone when the run ends";
      EXPECT_EQ(22, code) << "the wizard follows, and its close box cancels";
      EXPECT_EQ(1u, f.fake.wizard.looks.size());
    } else {
      EXPECT_TRUE(f.fake.dialogs.splashes.empty());
    }
  }
}

}  // namespace
}  // namespace kvo
