/*
 * Tests the custom message box. InitEverything builds the NoticeWindow from the context and
 * MsgBoxOptions without showing it. MsgBoxCustom shows it through the fake dialogs and returns the
 * result of the button clicked. notice_layout sizes the window. EngineFixture gives each case a
 * fresh context whose OS version and loaded language choose icons, texts and fonts.
 */
#include <gtest/gtest.h>

#include "platform/notice_layout.h"
#include "test_support.h"
#include "ui/message_box.h"

namespace kvo {
namespace {

using test::EngineFixture;

// Caption and result of one visible button; a default Shown, with an empty caption and result 0,
// marks a hidden one.
struct Shown {
  std::u16string caption;
  int result;
};

// Right, middle, left; an empty caption is a hidden button.
std::array<Shown, 3> Buttons(const NoticeWindow& w) {
  std::array<Shown, 3> out{};
  for (size_t i = 0; i < 3; ++i)
    if (w.buttons[i].visible) out[i] = {w.buttons[i].caption, w.buttons[i].result};
  return out;
}

TEST(MessageBoxTest, ButtonTableWithResultCodes) {
  struct Case {
    int buttonsToShow;
    bool swap;
    std::array<Shown, 3> want;
    std::u16string_view icon;
  };
  // Results are the Windows message box codes: OK 1, Cancel 2, Yes 6, No 7. Yes/No boxes put No at
  // the right and Yes in the middle unless swapped, with Cancel at the left. OS major version 6
  // picks the WIN7 icons.
  const Case cases[] = {
      {buttons::kOk, false, {{{u"OK", 1}, {}, {}}}, u"WIN7INFO"},
      {buttons::kOkCancel, false, {{{u"OK", 1}, {u"Cancel", 2}, {}}}, u"WIN7INFO"},
      {buttons::kYesNo, false, {{{u"No", 7}, {u"Yes", 6}, {}}}, u"WIN7QUESTION"},
      {buttons::kYesNo, true, {{{u"Yes", 6}, {u"No", 7}, {}}}, u"WIN7QUESTION"},
      {buttons::kYesNoCancel, false, {{{u"No", 7}, {u"Yes", 6}, {u"Cancel", 2}}}, u"WIN7QUESTION"},
      {buttons::kYesNoCancel, true, {{{u"Yes", 6}, {u"No", 7}, {u"Cancel", 2}}}, u"WIN7QUESTION"},
      // OK and Cancel are not swapped.
      {buttons::kOkCancel, true, {{{u"OK", 1}, {u"Cancel", 2}, {}}}, u"WIN7INFO"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    EngineFixture f;
    f.ctx.os.MajorVersion = 6;
    MsgBoxOptions options;
    options.buttonsToShow = c.buttonsToShow;
    options.swapYesNoPositions = c.swap;
    const NoticeWindow w = InitEverything(f.ctx, u"Question?", options);
    const auto got = Buttons(w);
    for (size_t b = 0; b < 3; ++b) {
      EXPECT_EQ(c.want[b].caption, got[b].caption) << "case " << i << " button " << b;
      EXPECT_EQ(c.want[b].result, got[b].result) << "case " << i << " button " << b;
    }
    EXPECT_EQ(c.icon, w.iconResource) << "case " << i;
    // Only the OK of the OK boxes is bold.
    EXPECT_EQ(c.buttonsToShow < 3, w.buttons[0].bold) << "case " << i;
    EXPECT_FALSE(w.buttons[1].bold || w.buttons[2].bold) << "case " << i;
  }
}

TEST(MessageBoxTest, YesAnswersSixWhereverItStands) {
  for (const bool swap : {false, true}) {
    EngineFixture f;
    // The fake clicks the button whose result is listed. Swapping moves Yes to the right, but it
    // still answers 6, and unswapped, the fake's 7 picks No.
    f.fake.dialogs.answers = {swap ? 6 : 7};
    MsgBoxOptions options;
    options.buttonsToShow = buttons::kYesNo;
    options.swapYesNoPositions = swap;
    const int got = MsgBoxCustom(f.ctx, u"Create the folder?", options);
    const NoticeWindow& w = f.fake.dialogs.notices.at(0);
    const size_t yesAt = swap ? 0 : 1;
    EXPECT_EQ(u"Yes", w.buttons[yesAt].caption);
    EXPECT_EQ(answer::kYes, w.buttons[yesAt].result);
    EXPECT_EQ(swap ? answer::kYes : answer::kNo, got);
  }
}

TEST(MessageBoxTest, DefaultButtonByPosition) {
  struct Case {
    int buttonsToShow, defaultButton, want;  // want: index of the default, -1 none
  };
  // defaultButton counts positions from 1 at the right. Values 0, 4 and -1 fall outside and leave
  // no default.
  const Case cases[] = {
      {buttons::kOk, 1, 0},         {buttons::kYesNoCancel, 2, 1}, {buttons::kYesNoCancel, 3, 2},
      {buttons::kYesNo, 0, -1},     {buttons::kYesNo, 4, -1},      {buttons::kYesNo, -1, -1},
      {buttons::kOk, 2, -1},  // a hidden button is never the default
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    EngineFixture f;
    MsgBoxOptions options;
    options.buttonsToShow = c.buttonsToShow;
    options.defaultButton = c.defaultButton;
    const NoticeWindow w = InitEverything(f.ctx, u"x", options);
    for (int b = 0; b < 3; ++b) EXPECT_EQ(b == c.want, w.buttons[b].isDefault) << "case " << i << " button " << b;
  }
}

TEST(MessageBoxTest, CloseBoxRules) {
  struct Case {
    int buttonsToShow, closeResult;
  };
  // closeResult is what closing the window answers: OK for a lone OK, Cancel whenever Cancel is
  // shown, and kNone for Yes/No.
  const Case cases[] = {
      {buttons::kOk, answer::kOk},
      {buttons::kOkCancel, answer::kCancel},
      {buttons::kYesNoCancel, answer::kCancel},
      {buttons::kYesNo, answer::kNone},  // stays open
  };
  for (const Case& c : cases) {
    EngineFixture f;
    MsgBoxOptions options;
    options.buttonsToShow = c.buttonsToShow;
    EXPECT_EQ(c.closeResult, InitEverything(f.ctx, u"x", options).closeResult) << "type " << c.buttonsToShow;
  }
}

TEST(MessageBoxTest, TitleIconsAndFontsFollowLanguageAndSystem) {
  EngineFixture f;
  // Major version 5 gives the XP icons. The English texts supply the default title Notice, and the
  // message and check fonts are 11 and 10 points.
  f.ctx.os.MajorVersion = 5;
  const NoticeWindow english = InitEverything(f.ctx, u"x", {});
  EXPECT_EQ(u"Notice", english.title);
  EXPECT_EQ(u"XPINFO", english.iconResource);
  EXPECT_EQ(11, english.messageFont.points);
  EXPECT_EQ(10, english.checkFont.points);
  MsgBoxOptions question;
  question.buttonsToShow = buttons::kYesNo;
  question.title = u"Editor Setup";
  const NoticeWindow asked = InitEverything(f.ctx, u"x", question);
  EXPECT_EQ(u"Editor Setup", asked.title);
  EXPECT_EQ(u"XPQUESTION", asked.iconResource);

  // Loading German changes the default title and the button captions.
  LoadLanguage(f.ctx, u"GERMAN");
  MsgBoxOptions okCancel;
  okCancel.buttonsToShow = buttons::kOkCancel;
  const NoticeWindow german = InitEverything(f.ctx, u"x", okCancel);
  EXPECT_EQ(u"Hinweis", german.title);
  EXPECT_EQ(u"Abbrechen", german.buttons[1].caption);

  // The fake looks installed fonts up by upper-cased name. With the Japanese face present, the
  // message font takes that face and charset 128, message and button fonts are 12 points, and the
  // check font is 10.
  f.fake.language.installedFonts.insert(ToUpper(u"ＭＳ Ｐゴシック"));
  LoadLanguage(f.ctx, u"JAPANESE");  // font class 1
  const NoticeWindow japanese = InitEverything(f.ctx, u"x", {});
  EXPECT_EQ(12, japanese.messageFont.points);
  EXPECT_EQ(12, japanese.buttonFont.points);
  EXPECT_EQ(10, japanese.checkFont.points);
  EXPECT_EQ(128, japanese.messageFont.charset);
  EXPECT_EQ(u"ＭＳ Ｐゴシック", japanese.messageFont.name);
}

TEST(MessageBoxTest, OnlyTheBoxThatOffersTheRestartChoiceRestarts) {
  struct Case {
    bool offer, ticked;
    int buttonsToShow, wantRestarts;
  };
  // The check box shows only on an OK box that offers the restart choice. A restart is asked for
  // only when that box is left unticked, and the check caption is set even when the box is hidden.
  const Case cases[] = {
      {true, false, buttons::kOk, 1},
      {true, true, buttons::kOk, 0},
      {false, false, buttons::kOk, 0},
      {true, false, buttons::kYesNo, 0},  // a question never restarts
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    EngineFixture f;
    f.fake.dialogs.tickCheck = c.ticked;
    MsgBoxOptions options;
    options.offerRestartChoice = c.offer;
    options.buttonsToShow = c.buttonsToShow;
    MsgBoxCustom(f.ctx, u"Setup is complete.", options);
    const NoticeWindow& w = f.fake.dialogs.notices.at(0);
    EXPECT_EQ(c.offer && c.buttonsToShow == buttons::kOk, w.checkVisible) << "case " << i;
    EXPECT_EQ(u"Do not restart now - I will restart later", w.checkCaption) << "case " << i;
    EXPECT_EQ(c.wantRestarts, f.fake.system.restartRequests) << "case " << i;
  }
}

TEST(MessageBoxTest, LayoutKeepsTheMinimumBandAndGrowsWithTheMessage) {
  namespace layout = notice_layout;
  // LayOut takes the message height and the screen height. A 270-high message keeps the minimum
  // band 1452. The buttons start 120 below it, at 1572, and the window adds 495 and 600 below
  // that, for 2667.
  const layout::Layout oneLine = layout::LayOut(270, 15000);
  EXPECT_EQ(1452, oneLine.bandHeight);
  EXPECT_EQ(1572, oneLine.buttonTop);
  EXPECT_EQ(1572 + 495 + 600, oneLine.windowHeight);
  EXPECT_FALSE(oneLine.messageScrolls);

  // A 3000-high message grows the band to 240 + 3000 + 500 = 3740, making the window 3740 + 120 +
  // 495 + 600 = 4955.
  const layout::Layout tall = layout::LayOut(3000, 15000);
  EXPECT_EQ(240 + 3000 + 500, tall.bandHeight);
  EXPECT_EQ(tall.bandHeight + 120 + 495 + 600, tall.windowHeight);
  // Centred: the same margin above and below.
  EXPECT_EQ(layout::Centred(15000, tall.windowHeight), (15000 - tall.windowHeight) / 2);

  // Thousands of lines: the window stops at the screen's height and scrolls.
  const layout::Layout huge = layout::LayOut(400000, 15000);
  // At 400000, the window is held at the screen height 15000, and the message area shrinks to what
  // is left, 15000 - 240 - 500 - 120 - 495 - 600 = 13045, and scrolls.
  EXPECT_EQ(15000, huge.windowHeight);
  EXPECT_TRUE(huge.messageScrolls);
  EXPECT_EQ(15000 - 240 - 500 - 120 - 495 - 600, huge.messageHeight);
}

TEST(MessageBoxTest, OneArgumentFormIsAnOkBoxUnderTheApplicationTitle) {
  // The one-argument form is an OK box titled with the session's ApplicationTitle, its only button
  // the default and no check box shown.
  EngineFixture f;
  f.ctx.session.ApplicationTitle = u"Editor Setup";
  EXPECT_EQ(answer::kOk, MsgBoxCustom(f.ctx, u"Done."));
  const NoticeWindow& w = f.fake.dialogs.notices.at(0);
  EXPECT_EQ(u"Editor Setup", w.title);
  EXPECT_EQ(u"Done.", w.message);
  EXPECT_TRUE(w.buttons[0].isDefault);
  EXPECT_FALSE(w.checkVisible);
}

}  // namespace
}  // namespace kvo
