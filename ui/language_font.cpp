/*
 * Picks the font for the engine's windows from the interface language's table, the system version,
 * ClearType and the installed fonts, and escapes ampersands in button captions. LanguageWindowFont
 * feeds the run's own system version into ApplyLanguageFont for windows that only need a size and
 * a weight.
 */
#include "ui/language_font.h"

#include "platform/text.h"
#include "startup/run_context.h"

namespace kvo {

namespace {

struct FontPair {
  std::u16string name;
  std::u16string alternative;
};

FontPair ModernFont(const WindowsVersion& os, bool clearType, bool emphasis) {
  // Example: version 5.1, or any version with ClearType off, gets ARIAL with TAHOMA as the
  // fallback. Version 6.0 gets Segoe UI without the Semibold weight.
  if (os.major < 6 || !clearType) return {u"ARIAL", u"TAHOMA"};
  if (os.major == 6 && os.minor == 0) return {u"Segoe UI", u"ARIAL"};
  if (emphasis) return {u"Segoe UI Semibold", u"Segoe UI"};
  return {u"Segoe UI", u"ARIAL"};
}

}  // namespace

ControlFont ApplyLanguageFont(const RunContext& ctx, const WindowsVersion& os, const FontRequest& request) {
  const LanguageTable& language = ctx.session.LanguageTable;
  const auto& system = ctx.platform.language;
  const bool ownFont = !language.font.empty();
  FontPair font{ownFont ? language.font : request.fontName, language.alternativeFont};
  if (font.name.empty() || EqualsNoCase(font.name, u"SEGOE UI"))
    font = ModernFont(os, system.ClearTypeOn(), request.emphasis);

  ControlFont result;
  result.charset = language.charset > 0 ? language.charset : request.charset;
  result.size = request.size != 0 ? request.size : request.currentSize;
  result.name = font.name;
  // A font that is not installed falls back to the alternative only for English or for a language
  // without its own font, and only when an alternative is named. Failing that, ARIAL alone becomes
  // TAHOMA, and any other missing name is kept.
  if (!system.FontInstalled(font.name)) {
    if ((language.EnglishInUse || !ownFont) && !font.alternative.empty())
      result.name = font.alternative;
    else if (EqualsNoCase(font.name, u"ARIAL"))
      result.name = u"TAHOMA";
  }
  return result;
}

WindowFont LanguageWindowFont(const RunContext& ctx, int points, bool bold) {
  FontRequest request;
  request.size = points;
  request.emphasis = bold;
  const ControlFont font = ApplyLanguageFont(ctx, {ctx.os.MajorVersion, ctx.os.MinorVersion}, request);
  return {font.name, font.size, font.charset, bold};
}

std::u16string ButtonCaption(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size() + 2);
  for (size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] != u'&') continue;
    out += u'&';
    // Example: "A&B" becomes "A&&B", while "A&&B" stays "A&&B" because the second ampersand is
    // skipped.
    if (i + 1 < text.size() && text[i + 1] == u'&') ++i;  // already doubled
  }
  return out;
}

}  // namespace kvo
