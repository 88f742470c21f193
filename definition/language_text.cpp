#include "definition/language_text.h"

#include "startup/run_context.h"

namespace kvo {

std::u16string LanguageText(const RunContext& ctx, int entry) { return ctx.session.LanguageTable.Text(entry); }

std::u16string LanguageText(const RunContext& ctx, int entry, std::u16string_view first, std::u16string_view second) {
  const std::u16string text = LanguageText(ctx, entry);
  std::u16string out;
  out.reserve(text.size() + first.size() + second.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'%' && i + 1 < text.size() && (text[i + 1] == u'1' || text[i + 1] == u'2')) {
      out += text[i + 1] == u'1' ? first : second;
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace kvo
