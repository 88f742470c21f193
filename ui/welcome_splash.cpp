/*
 * Builds the welcome splash: the caption text, a font size that fits its two lines, and the
 * background colour for each fade tick. WelcomeSplash joins the caption to a font of the size
 * WelcomeFontSize picks. FadeTick is called once per timer tick on a colour the caller keeps
 * between calls, and it reports when the fade has reached its end colour.
 */
#include "ui/welcome_splash.h"

#include "definition/language_text.h"
#include "startup/run_context.h"
#include "ui/language_font.h"

namespace kvo {

namespace {

constexpr int kWelcomeEntry = 1;

}  // namespace

std::u16string WelcomeCaption(const RunContext& ctx) {
  // The line break comes before the name, so the name starts its own line wherever the language
  // entry places it.
  std::u16string name = u"\r\n" + ctx.settings.NAME;
  if (ctx.settings.WELCOMEVERSION) name += u" " + ctx.settings.VERSION;
  return LanguageText(ctx, kWelcomeEntry, name);
}

int WelcomeFontSize(std::u16string_view caption) {
  const size_t lineEnd = caption.find(u"\r\n");
  // Each length is doubled (UTF-16 bytes). For "Welcome to\r\nMyApp 1.0" the lines give 20 and 18,
  // both under 47, so 24 points. A 30-character second line gives 60: not over 63 but over 55, so
  // 18.
  const size_t first = 2 * (lineEnd == std::u16string_view::npos ? caption.size() : lineEnd);
  const size_t second = lineEnd == std::u16string_view::npos ? 0 : 2 * (caption.size() - lineEnd - 2);
  if (first < 47 && second < 47) return 24;
  if (first > 63 || second > 63) return 16;
  if (first > 55 || second > 55) return 18;
  return 20;
}

bool FadeTick(SplashColour& c) {
  // An all-zero colour starts the fade. From the starting colour, red falls 15 a tick to 96 after
  // 9 ticks, and green falls 10 to 158 after 7. Blue rises 2 to 237 after 11 ticks, so the
  // eleventh tick returns true.
  if (c.red == 0 && c.green == 0 && c.blue == 0) c = {231, 228, 215};
  if (c.red > 110) c.red -= 15;
  if (c.green >= 160) c.green -= 10;
  if (c.blue > 214 && c.red < 238) c.blue += 2;
  return c.red <= 110 && c.green < 160 && c.blue > 236;
}

SplashWindow WelcomeSplash(const RunContext& ctx) {
  SplashWindow w;
  w.caption = WelcomeCaption(ctx);
  w.font = LanguageWindowFont(ctx, WelcomeFontSize(w.caption), true);
  return w;
}

}  // namespace kvo
