/*
 * Reads the REGISTRY, UNINSTALLREGISTRY and UNINSTALLFILES sections into ctx.records, along with
 * the upgrade file lines when an earlier installation is being upgraded. Each reader gets its
 * section through SectionLinesToRead, so "<UPGRADEFOLDER>" lines are blanked first when start-up
 * set IgnoreUpgradeFolderLines. Warnings are shown, or queued in DeferredLogLines for a silent
 * run; faulty upgrade or KEEP: lines end the run with ExitCode::DefinitionFaulty.
 */
#include "definition/record_sections.h"

#include "definition/language_text.h"
#include "definition/section_lines.h"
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
constexpr std::u16string_view kSystemWildcard =
    u"KVOset.dat error: You cannot use multi-file copy lines (i.e. *.*) with files going into the System folder.  You "
    u"must list any System files one by one.";

}  // namespace

void ReadRecordSections(RunContext& ctx) {
  DefinitionRecords& records = ctx.records;
  records.registry = ReadRegistrySection(SectionLinesToRead(ctx, Section::Registry));
  // A statement that touches the classes root turns FORCESHELLUPDATE on; nothing here turns it off
  // again.
  if (records.registry.classesRootUsed) ctx.settings.FORCESHELLUPDATE = true;
  if (records.registry.incompleteSetValues > 0) {
    // A warning: a silent run must not wait for anyone to read it.
    if (ctx.session.RunMode == RunMode::Silent)
      ctx.session.DeferredLogLines.emplace_back(kIncompleteSetValue);
    else
      MsgBoxCustom(ctx, kIncompleteSetValue);
  }
  records.uninstallRegistryList = ReadUninstallRegistrySection(SectionLinesToRead(ctx, Section::UninstallRegistry));

  // Only an upgrade carries files, and only it can stop on them.
  if (ctx.session.EarlierInstallation && ctx.settings.DeclaredType != InstallType::Patch) {
    // The upgrade lines come from definition.upgradeFileLines rather than from a section, and are
    // checked against the session's system folder.
    UpgradeLines upgrade = ReadUpgradeLines(ctx.definition.upgradeFileLines, ctx.session.SystemFolder);
    if (upgrade.systemFolderWildcard)
      StopWithMessage(ctx, ExitCode::DefinitionFaulty, kSystemWildcard, kSystemWildcard);
    // Refused upgrade lines do not stop the run; each one only adds a warning line to the deferred
    // log.
    for (const auto& line : upgrade.refused)
      ctx.session.DeferredLogLines.push_back(u"WARNING: This upgrade line is not followed: " + line);
    records.upgradeItems = std::move(upgrade.items);
  }

  records.uninstallFiles = ReadUninstallFilesSection(SectionLinesToRead(ctx, Section::UninstallFiles));
  // Unlike the registry warning, this box appears even in a silent run, and it is shown before the
  // run stops.
  if (records.uninstallFiles.tooManyKeeps) {
    MsgBoxCustom(ctx, kTooManyKeeps);
    StopRun(ctx, ExitCode::DefinitionFaulty);
  }
}

}  // namespace kvo
