#include "upgrade/rollback.h"

#include <algorithm>

#include "engine/file_backups.h"
#include "engine/fs/file_layer.h"
#include "engine/install_log.h"
#include "platform/text.h"
#include "startup/run_context.h"
#include "system/restore_point.h"
#include "ui/message_box.h"
#include "upgrade/patch.h"
#include "upgrade/upgrade_run.h"

namespace kvo {

namespace {

// The marks that a library entry of the installed-files list may carry.
constexpr std::u16string_view kEntryMarks[] = {u"<YESREG>", u"<NOREG>", u"<64BIT>", u"<32BIT>"};

std::u16string_view WithoutMarks(std::u16string_view entry) {
  for (const auto mark : kEntryMarks)
    if (const size_t at = FindNoCase(entry, mark); at != std::u16string_view::npos) entry = entry.substr(0, at);
  return entry;
}

void RemoveFolderIfEmpty(RunContext& ctx, std::u16string_view folder) {
  try {
    SetAttr(ctx, folder, 0);
    UniRemoveEmptyFolder(ctx, folder);
  } catch (const NumberedError&) {
  }
}

void RemoveFoldersLastFirst(RunContext& ctx, const std::vector<std::u16string>& folders) {
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) RemoveFolderIfEmpty(ctx, *it);
}

void DeleteFilesIn(RunContext& ctx, std::u16string_view folder) {
  std::vector<std::u16string> files;
  try {
    files = EnumerateEntries(ctx, folder, u"*.*", ListKind::Files).files;
  } catch (const NumberedError&) {
  }
  for (const auto& file : files) DeleteFileQuietly(ctx, file);
}

}  // namespace

void RollBackInstall(RunContext& ctx) {
  auto& s = ctx.session;
  const FileBackups& backups = s.FileInstall.Backups;
  CloseBackupIndexes(ctx, false);
  // Copies of system files still held keep their set; an empty one goes.
  if (backups.system.number > 0 && !s.ProgramFolder.empty()) {
    RemoveFolderIfEmpty(ctx, BackupSetFolder(s.ProgramFolder, BackupFamily::System, backups.system.number));
    RemoveFamilyFolderIfEmpty(ctx, s.ProgramFolder, BackupFamily::System);
  }
  // Libraries go like other files: this engine keeps no shared-use counts
  // yet, so a library it installed is this run's alone.
  const auto& installed = s.FileInstall.InstalledFilesList;
  const auto carried = [&s](std::u16string_view path) {
    return std::any_of(s.CarriedFiles.begin(), s.CarriedFiles.end(),
                       [path](const std::u16string& file) { return EqualsNoCase(file, path); });
  };
  for (auto it = installed.rbegin(); it != installed.rend(); ++it)
    if (!carried(WithoutMarks(*it))) DeleteFileQuietly(ctx, WithoutMarks(*it));
  RemoveFoldersLastFirst(ctx, s.FileInstall.CreatedFoldersList);
  // The files this run replaced come back from their copies.
  if (backups.overwrite.number > 0 && !s.ProgramFolder.empty())
    RestoreBackupSet(ctx, s.ProgramFolder, BackupFamily::Overwrite, backups.overwrite.number);

  if (!s.CreatedProgramFolders.empty() && !s.ProgramFolder.empty()) {
    DeleteFilesIn(ctx, s.ProgramFolder);
    // The levels above it that this run made go too when nothing else is there.
    RemoveFoldersLastFirst(ctx, s.CreatedProgramFolders);
  }

  // The user's parked files go back where they were.
  if (s.UpgradeFilesParked && !RestoreUpgradeFiles(ctx, s.UpgradeTempFolder, RestoreDirection::Back)) {
    const std::u16string text =
        u"During an attempt to cancel installation, some upgrade data that had already been removed from original "
        u"locations and placed into an intermediate state could not be reversed.  You may still have this data in an "
        u"intermediate state located at: " + s.UpgradeTempFolder +
        u". Inside that folder are numbered files - consult the 'upgfilelist.dat' file (Open in Notepad) in the folder "
        u"to determine the original filename/location of the file(s) and manually restore to avoid losing data!";
    // Nobody watches a silent run: its log keeps the text.
    if (s.RunMode == RunMode::Silent) {
      if (s.LogSlot != 0) WriteStepLine(ctx, u" - " + text);
    } else {
      MsgBoxCustom(ctx, text);
    }
  }
  UnhookPatchFromProgramUninstall(ctx);
  // A point named after an install that did not happen would mislead.
  RemoveRestorePoint(ctx);
}

}  // namespace kvo
