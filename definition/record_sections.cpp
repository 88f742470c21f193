#include "definition/record_sections.h"

#include "definition/language_text.h"
#include "platform/text.h"
#include "startup/run_context.h"
#include "startup/run_stop.h"
#include "ui/message_box.h"

namespace kvo {

namespace {

constexpr std::u16string_view kIncompleteSetValue =
    u"Install Error: One of the registry statements does not have a <VALUE> statement or does not have a <TO> "
    u"statement. Both of these are required. If you want to set the value data of a value to nothing, then leave the "
    u"text after the <TO> statement blank. Installation will now continue.";
constexpr std::u16string_view kTooManyKeeps =
    u"KVOset.dat error: You either specified too many KEEP: statements or tried to use a *.something wildcard on a "
    u"KEEP: item in <UNINSTALLFILES>. You are limited to 10 files to not be uninstalled and you cannot use "
    u"wildcards on any such statements.";

// The lines of a section; "<UPGRADEFOLDER>" lines are dropped when there is
// no earlier installation to take them from.
std::vector<std::u16string_view> SectionLines(const RunContext& ctx, Section section) {
  const DefinitionSection bounds = ctx.definition.SectionOf(section);
  std::vector<std::u16string_view> lines;
  if (bounds.start == 0 || bounds.end == 0) return lines;
  for (int n = bounds.start + 1; n < bounds.end; ++n) {
    const std::u16string_view line = ctx.definition.Line(n);
    if (ctx.session.IgnoreUpgradeFolderLines && ContainsNoCase(line, u"<UPGRADEFOLDER>")) continue;
    lines.push_back(line);
  }
  return lines;
}

}  // namespace

void ReadRecordSections(RunContext& ctx) {
  DefinitionRecords& records = ctx.records;
  records.registry = ReadRegistrySection(SectionLines(ctx, Section::Registry));
  if (records.registry.classesRootUsed) ctx.settings.FORCESHELLUPDATE = true;
  if (records.registry.incompleteSetValues > 0) {
    // A warning: a silent run must not wait for anyone to read it.
    if (ctx.session.RunMode == RunMode::Silent)
      ctx.session.DeferredLogLines.emplace_back(kIncompleteSetValue);
    else
      MsgBoxCustom(ctx, kIncompleteSetValue);
  }
  records.uninstallRegistryList = ReadUninstallRegistrySection(SectionLines(ctx, Section::UninstallRegistry));

  records.uninstallFiles = ReadUninstallFilesSection(SectionLines(ctx, Section::UninstallFiles));
  if (records.uninstallFiles.tooManyKeeps) {
    MsgBoxCustom(ctx, kTooManyKeeps);
    StopRun(ctx, ExitCode::DefinitionFaulty);
  }
  records.uninstallRunPrograms = ReadUninstallRunProgramsSection(SectionLines(ctx, Section::UninstallRunPrograms));
}

}  // namespace kvo
