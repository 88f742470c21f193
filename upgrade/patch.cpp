/*
 * Keeps track of a patch: whether it is already installed, how its removal is hooked into the
 * patched program's uninstall definition file and later taken back out, its uninstall link, and a
 * register file of applied patch names. PatchStateAtLoad checks the list of installed programs and
 * then the register in the earlier installation's folder. HookPatchIntoProgramUninstall keeps the
 * file's original bytes in the session's PatchHookedFile so that UnhookPatchFromProgramUninstall
 * can restore them. The register holds one line per patch, with the name and the version text
 * joined by a separator. A failed hook rolls back the install and stops the run.
 */
#include "upgrade/patch.h"

#include <algorithm>
#include <vector>

#include "definition/language_text.h"
#include "engine/file_install_rules.h"
#include "engine/fs/file_queries.h"
#include "engine/fs/folders.h"
#include "engine/fs/numbered_error.h"
#include "engine/fs/text_files.h"
#include "engine/install_log.h"
#include "platform/files.h"
#include "platform/text.h"
#include "startup/run_context.h"
#include "startup/run_stop.h"
#include "startup/shutdown.h"
#include "system/links.h"
#include "system/uninstall_data.h"
#include "ui/message_box.h"
#include "upgrade/rollback.h"

namespace kvo {

namespace {

// Splits a register line into name and version text. A line without it never matches any name.
constexpr std::u16string_view kSeparator = u"/*\\";
constexpr uint32_t kHiddenReadOnly = file_attribute::kHidden | file_attribute::kReadOnly;

void Step(RunContext& ctx, std::u16string_view line) { WriteStepLine(ctx, line); }

const FoundInstallation& Patched(const RunContext& ctx) { return *ctx.session.EarlierInstallation; }

std::u16string RegisterPath(const RunContext& ctx) { return InFolder(ctx.session.ProgramFolder, kPatchRegisterName); }

// Attribute errors are swallowed, so a file can stay writable if hiding it fails.
void Protect(RunContext& ctx, std::u16string_view path) {
  try {
    SetAttr(ctx, path, kHiddenReadOnly);
  } catch (const NumberedError&) {
  }
}

// The program's uninstall file as it was, whatever the failed hook or a later
// failure left of it. Errors are ignored: nothing else could be done.
void PutBack(RunContext& ctx, const HookedUninstallFile& hooked) {
  try {
    // When the file already holds the original bytes, nothing is rewritten.
    if (FileExists(ctx, hooked.path) && ReadFileBytes(ctx, hooked.path) == hooked.original) return;
    SetAttr(ctx, hooked.path, 0);
    const ScopedSlot slot(ctx);
    OpenForBinaryOutput(ctx, hooked.path, slot.get());
    WriteBytes(ctx, slot.get(), hooked.original);
  } catch (const NumberedError&) {
  }
  // Runs after the try block, so the saved attributes are reapplied whether the rewrite was
  // skipped or failed.
  SetAttr(ctx, hooked.path, hooked.attributes);
}

// The patch's own entry in the list of installed programs.
bool PatchListed(RunContext& ctx) {
  // The key is the uninstall key with NameAndVersion appended, the same name the patch registers
  // under.
  const std::u16string key = std::u16string(kUninstallKey) + NameAndVersion(ctx.settings);
  const auto& registry = ctx.platform.registry;
  // The user's own entry counts whoever the install registers for.
  if (registry.KeyExists(RegistryRoot::CurrentUser, key, RegistryView::Default)) return true;
  // The machine-wide entry counts only when this run installs for all users.
  return ctx.session.InstallScope == InstallScopes::AllUsers &&
         registry.KeyExists(RegistryRoot::LocalMachine, key, RegistryView::Default);
}

}  // namespace

bool IsPatchRecorded(RunContext& ctx, std::u16string_view registerPath, std::u16string_view name) {
  if (!FileExists(ctx, registerPath)) return false;
  bool found = false;
  try {
    // Attributes are cleared to read the file, and Protect hides it again afterwards.
    SetAttr(ctx, registerPath, 0);
    for (const auto& line : TextLines(GetContents(ctx, registerPath, codepage::kDefault).text)) {
      const size_t at = line.find(kSeparator);
      if (at != std::u16string::npos && EqualsNoCase(TrimSpaces(line.substr(0, at)), TrimSpaces(name))) found = true;
    }
  } catch (const NumberedError&) {
    found = false;
  }
  Protect(ctx, registerPath);
  return found;
}

// Appends one line in the form name, separator, versionText. `codePage` is used when opening the
// file for append, while the text is written in the default code page. Errors are ignored.
void RecordPatch(RunContext& ctx, std::u16string_view registerPath, std::u16string_view name,
                 std::u16string_view versionText, int codePage) {
  try {
    if (FileExists(ctx, registerPath)) SetAttr(ctx, registerPath, 0);
    const ScopedSlot slot(ctx);
    OpenForAppend(ctx, registerPath, slot.get(), codePage, true);
    WriteText(ctx, slot.get(), std::u16string(name) + std::u16string(kSeparator) + std::u16string(versionText),
              codepage::kDefault, true);
  } catch (const NumberedError&) {
  }
  Protect(ctx, registerPath);
}

// An installed-programs entry wins. The register is consulted only with PATCH5XFORMATFLAG and a
// found installation.
PatchState PatchStateAtLoad(RunContext& ctx) {
  const auto& earlier = ctx.session.EarlierInstallation;
  if (PatchListed(ctx)) return PatchState::AlreadyInstalled;
  if (earlier && ctx.settings.PATCH5XFORMATFLAG &&
      IsPatchRecorded(ctx, InFolder(earlier->record.installFolder, kPatchRegisterName),
                      TrimSpaces(NameAndVersion(ctx.settings))))
    return PatchState::AlreadyInstalled;
  return earlier ? PatchState::Ready : PatchState::NothingFound;
}

void UsePatchedUninstallerName(RunContext& ctx) {
  auto& name = ctx.settings.UninstallerFileName;
  if (name.empty()) return;
  const PathParts uninstaller = SplitAtLastBackslash(Patched(ctx).record.uninstaller);
  if (!uninstaller.folder.empty() && !uninstaller.name.empty()) name = uninstaller.name;
}

void HookPatchIntoProgramUninstall(RunContext& ctx) {
  auto& s = ctx.session;
  const FoundInstallation& patched = Patched(ctx);
  const std::u16string& programFile = patched.record.uninstallDefinitionFile;
  Step(ctx, u" - BEGIN Modifying uninstall settings file for program we are patching");
  // Without an uninstaller of its own, the patch's removal is run by the patched program's
  // uninstaller.
  const std::u16string uninstaller =
      ctx.settings.UninstallerFileName.empty() ? patched.record.uninstaller : s.UninstallerPath;
  // The read-back below searches for this exact line, quotes included.
  const std::u16string command = u"\"" + uninstaller + u"\" \"" + s.UninstallFilePath + u"\" /AUTO";
  const std::u16string scratch = InFolder(s.ProgramFolder, u"untemp.dat");
  HookedUninstallFile hooked{programFile, {}, 0};
  try {
    hooked.original = ReadFileBytes(ctx, programFile);
    hooked.attributes = GetAttr(ctx, programFile);
    const FileContents contents = GetContents(ctx, programFile, codepage::kDefault);
    std::vector<std::u16string> out;
    bool section = false;
    // The command is placed once. A new block goes before the first "*****END" line, or the
    // command goes right after an existing <RUNPROGRAMS> line, whichever comes first. If neither
    // appears, a block is appended at the end.
    for (const auto& line : TextLines(contents.text)) {
      if (!section && ContainsNoCase(line, u"*****END")) {
        out.insert(out.end(), {u"<RUNPROGRAMS>", command, u"</RUNPROGRAMS>", u""});
        section = true;
      }
      out.push_back(line);
      // The patch's removal comes first: a later patch goes before an earlier.
      if (!section && ContainsNoCase(line, u"<RUNPROGRAMS>")) {
        out.push_back(command);
        section = true;
      }
    }
    if (!section) out.insert(out.end(), {u"<RUNPROGRAMS>", command, u"</RUNPROGRAMS>"});
    // In the file's own encoding: the program's uninstaller reads it so.
    WriteLines(ctx, scratch, out, contents.codePage, contents.markPresent);
    // Cleared so that the copy can overwrite a read-only file.
    SetAttr(ctx, programFile, 0);
    bool verify = true;
    if (!BestFileCopy(ctx, scratch, programFile, verify, true, kNoAttributes, 0))
      throw NumberedError(error_number::kEngine, u"HookPatchIntoProgramUninstall", u"the copy failed");
    // If the old attributes cannot be restored, the file is at least made hidden and read-only.
    try {
      SetAttr(ctx, programFile, hooked.attributes);
    } catch (const NumberedError&) {
      Protect(ctx, programFile);
    }
    DeleteFileQuietly(ctx, scratch);
    // Read back: a removal that is not in the file would never run.
    const auto written = TextLines(GetContents(ctx, programFile, codepage::kDefault).text);
    if (std::find(written.begin(), written.end(), command) == written.end())
      throw NumberedError(error_number::kEngine, u"HookPatchIntoProgramUninstall",
                          u"the patch's removal is not in " + programFile);
    // Stored only after the read-back succeeds, so unhooking restores only a file that was really
    // changed.
    s.PatchHookedFile = std::move(hooked);
  } catch (const NumberedError& error) {
    DeleteFileQuietly(ctx, scratch);
    // A restore is attempted only if the original bytes were read.
    if (!hooked.original.empty()) PutBack(ctx, hooked);
    // The error is logged before the log is closed, and the rollback happens before the run stops.
    WriteCriticalErrorBlock(ctx, error);
    CloseLog(ctx);
    RollBackInstall(ctx);
    StopWithMessage(ctx, ExitCode::PatchUninstallSettingsFailed,
                    u"Could not modify the uninstall settings file for the program to patch.",
                    LanguageText(ctx, entry::kInstallFailed));
  }
  Step(ctx, u" - END Modifying uninstall settings file for program we are patching");
}

void UnhookPatchFromProgramUninstall(RunContext& ctx) {
  auto& hooked = ctx.session.PatchHookedFile;
  // Resetting below makes any repeated call do nothing.
  if (!hooked) return;
  PutBack(ctx, *hooked);
  hooked.reset();
}

void AddPatchUninstallLink(RunContext& ctx) {
  const SetupSettings& settings = ctx.settings;
  // No link is added without an uninstaller of its own, or with PATCHNOUNINSTALLLINK.
  if (settings.UninstallerFileName.empty() || settings.PATCHNOUNINSTALLLINK) return;
  const auto programs = [&ctx](std::u16string_view keyword) {
    return KeywordFolder(ctx, *FindLinkPlace(keyword).keyword);
  };
  // The all-users program group is tried first, then the user's. If neither holds the patched
  // program's group, no link is added.
  std::u16string_view location = u"ProgramsALL";
  if (!PatchedProgramGroup(ctx, programs(u"PROGRAMSALL"))) {
    location = u"ProgramsUser";
    if (!PatchedProgramGroup(ctx, programs(u"PROGRAMSUSER"))) return;
  }
  LinkItem link;
  link.Target = u"<UNINSTALLPROGRAM>";
  link.Location = location;
  link.Name = u"Uninstall Update - " + NameAndVersion(settings);
  link.IconFile = link.Target;
  link.IconIndex = u"0";
  link.ShowCommand = u"5";
  ctx.records.links.push_back(std::move(link));
}

void RecordInstalledPatches(RunContext& ctx) {
  const std::u16string path = RegisterPath(ctx);
  // The register uses the encoding of the patched program's uninstall file, or ANSI when nothing
  // was found.
  const int codePage = ctx.session.EarlierInstallation ? Patched(ctx).record.textEncoding : codepage::kAnsi;
  if (ctx.settings.DeclaredType == InstallType::Patch) {
    const std::u16string version = ctx.settings.VERSION.empty() ? u"" : u" " + ctx.settings.VERSION;
    RecordPatch(ctx, path, ctx.settings.NAME, version, codePage);
  }
  // Each non-blank name in the comma list is recorded with empty version text, unless it is
  // already present.
  for (const auto name : SplitAt(ctx.settings.SETINSTALLEDPATCH, u',')) {
    const auto trimmed = TrimSpaces(name);
    if (!trimmed.empty() && !IsPatchRecorded(ctx, path, trimmed)) RecordPatch(ctx, path, trimmed, u"", codePage);
  }
}

}  // namespace kvo
