/*
 * Collects the lines between a section's two marker lines for the record readers.
 */
#include "definition/section_lines.h"

#include "platform/text.h"
#include "startup/run_context.h"

namespace kvo {

std::vector<std::u16string_view> SectionLinesToRead(RunContext& ctx, Section section) {
  SetupDefinition& definition = ctx.definition;
  const DefinitionSection bounds = definition.SectionOf(section);
  std::vector<std::u16string_view> lines;
  // Line numbers are 1-based, so line n sits at index n - 1. The returned views point into
  // definition.lines and are only valid while that vector is left unchanged.
  if (bounds.start == 0 || bounds.end == 0) return lines;
  for (int n = bounds.start + 1; n < bounds.end; ++n) {
    std::u16string& line = definition.lines[static_cast<size_t>(n - 1)];
    // The line is cleared in the definition itself, so every later reader also sees it as empty.
    if (ctx.session.IgnoreUpgradeFolderLines && ContainsNoCase(line, u"<UPGRADEFOLDER>")) line.clear();
    lines.push_back(line);
  }
  return lines;
}

}  // namespace kvo
