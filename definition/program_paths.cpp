/*
 * Replaces path tokens in every place that the definition's records and three settings hold paths.
 * SubstitutionsOf builds the token-value pairs for a pass. The program pass covers <PROGRAMFOLDER>
 * and, when known, <UPGRADEFOLDER>, and then resolves the system-folder tokens: with marks for the
 * uninstaller's files and with redirect folders for the permission tool. The other pass covers the
 * access folder and access bits when they are set. Any exception other than a run stop is logged
 * and reported, and it ends the run.
 */
#include "definition/program_paths.h"

#include <string_view>
#include <utility>
#include <vector>

#include "engine/install_log.h"
#include "platform/text.h"
#include "startup/run_context.h"
#include "startup/run_stop.h"
#include "startup/shutdown.h"
#include "ui/message_box.h"

namespace kvo {

namespace {

using Substitution = std::pair<std::u16string_view, std::u16string_view>;

void Substitute(std::u16string& text, const std::vector<Substitution>& substitutions) {
  for (const auto& [token, value] : substitutions)
    for (size_t at = FindNoCase(text, token); at != std::u16string::npos; at = FindNoCase(text, token, at)) {
      text.replace(at, token.size(), value);
      at += value.size();
      // A drive's root keeps its backslash; the one after the token goes.
      if (value.ends_with(u'\\') && at < text.size() && text[at] == u'\\') text.erase(at, 1);
    }
}

std::vector<Substitution> SubstitutionsOf(const RunContext& ctx, ProgramPathsPass pass, const ChosenPaths& paths) {
  std::vector<Substitution> out;
  if (pass == ProgramPathsPass::Program) {
    out.emplace_back(u"<PROGRAMFOLDER>", paths.programFolder);
    if (const auto& earlier = ctx.session.EarlierInstallation; earlier && !earlier->record.installFolder.empty())
      out.emplace_back(u"<UPGRADEFOLDER>", earlier->record.installFolder);
    return out;
  }
  // Empty values are left out, so their tokens stay in the text.
  if (!paths.accessFolder.empty()) out.emplace_back(u"<ACCESSFOLDER>", paths.accessFolder);
  if (!paths.accessBits.empty()) out.emplace_back(u"<FUNCTION:ACCNUMBIT>", paths.accessBits);
  return out;
}

// The uninstaller finds the system folder's bit-ness in a mark after the
// path, and cuts the mark with whatever follows it.
void MarkSystemFolders(const RunContext& ctx, std::vector<std::u16string>& files) {
  constexpr std::pair<std::u16string_view, std::u16string_view> kMarks[] = {{u"<SYSTEMFOLDER64BIT>", u"<64BIT>"},
                                                                            {u"<SYSTEMFOLDER32BIT>", u"<32BIT>"}};
  for (auto& file : files)
    for (const auto& [token, mark] : kMarks) {
      // Both tokens take the same SystemFolder, and each mark goes at the end. A file holding both
      // tokens gets <64BIT> and then <32BIT>.
      if (FindNoCase(file, token) == std::u16string::npos) continue;
      Substitute(file, {{token, ctx.session.SystemFolder}});
      file += mark;
    }
}

// The permission tool is a 32-bit program of its own, redirected whatever
// the engine's state: on a 64-bit system it reaches the real system folder
// only through Sysnative.
void PutSystemFoldersForTheTool(const RunContext& ctx, std::vector<AclItem>& items) {
  const auto& s = ctx.session;
  const bool wow64 = ctx.os.Is64BitOs;
  // On a 32-bit system, both tokens become the system folder itself.
  const std::u16string native = wow64 ? InFolder(s.WindowsFolder, u"Sysnative") : s.SystemFolder;
  const std::u16string bits32 = wow64 ? InFolder(s.WindowsFolder, u"SysWOW64") : s.SystemFolder;
  const std::vector<Substitution> folders{{u"<SYSTEMFOLDER64BIT>", native}, {u"<SYSTEMFOLDER32BIT>", bits32}};
  for (auto& item : items)
    for (std::u16string* field : {&item.Object, &item.CustomLine}) Substitute(*field, folders);
}

}  // namespace

void ResolveProgramPaths(RunContext& ctx, ProgramPathsPass pass, const ChosenPaths& paths) {
  try {
    const std::vector<Substitution> substitutions = SubstitutionsOf(ctx, pass, paths);
    // Only the access pass can be empty, since the program pass always holds <PROGRAMFOLDER>.
    if (substitutions.empty()) return;
    const auto all = [&substitutions](std::vector<std::u16string>& texts) {
      for (auto& text : texts) Substitute(text, substitutions);
    };
    auto& records = ctx.records;
    for (auto& item : records.installItems) Substitute(item.TargetPath, substitutions);
    for (auto& item : records.upgradeItems)
      for (std::u16string* path : {&item.oldPath, &item.newPath}) Substitute(*path, substitutions);
    for (auto& link : records.links)
      for (std::u16string* field : {&link.Target, &link.Location, &link.Arguments, &link.IconFile})
        Substitute(*field, substitutions);
    for (auto& association : records.associations)
      for (std::u16string* field : {&association.Program, &association.IconFile}) Substitute(*field, substitutions);
    auto& registry = records.registry;
    for (auto* list : {&registry.deleteValues, &registry.deleteKeys, &registry.createKeys, &registry.setValues})
      for (auto& statement : *list)
        for (std::u16string* field : {&statement.key, &statement.valueName, &statement.data, &statement.sourceFile})
          Substitute(*field, substitutions);
    all(records.uninstallRegistryList);
    all(records.uninstallFiles.extraFiles);
    all(records.uninstallFiles.keepList);
    all(records.uninstallRunPrograms);
    for (auto& item : records.runProgramItems) Substitute(item.CommandLine, substitutions);
    for (auto& item : records.tasks) Substitute(item.BlockText, substitutions);
    for (auto& item : records.aclItems)
      for (std::u16string* field : {&item.Object, &item.CustomLine}) Substitute(*field, substitutions);
    auto& settings = ctx.settings;
    for (std::u16string* field : {&settings.OPENPROGRAM, &settings.OPENREADME, &settings.ARPICON})
      Substitute(*field, substitutions);
    // The system-folder tokens are not in the list, so they are still in the text here. They are
    // resolved last, and only in the program pass.
    if (pass == ProgramPathsPass::Program) {
      MarkSystemFolders(ctx, records.uninstallFiles.extraFiles);
      PutSystemFoldersForTheTool(ctx, records.aclItems);
    }
  } catch (const RunStopped&) {
    // A stop raised inside passes through with its own exit code and is not reported again.
    throw;
  } catch (const std::exception& e) {
    // The critical block is written before the log is closed.
    WriteCriticalErrorBlock(ctx, e);
    CloseLog(ctx);
    // The silent result has no translated text.
    if (ctx.session.RunMode == RunMode::Silent) {
      WriteReturnError(ctx, u"An error occurred while working with the folders on your computer (programpaths error).",
                       u"");
    } else {
      MsgBoxCustom(ctx,
                   u"Setup error: An error occurred while working with the folders on your computer "
                   u"(programpaths error). Setup has been aborted.");
    }
    StopRun(ctx, ExitCode::ProgramPathsUnresolved);
  }
}

}  // namespace kvo
