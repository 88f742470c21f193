/*
 * Keeps this run's two backup sets, overwrite and system, in the session's file-install state. The
 * first backup of a family creates a numbered set folder and opens its index in a file slot. Each
 * copy then appends one "name<TO>path" line, with "<64BIT>" for 64-bit items. A system file can be
 * put back during the run, which rewrites the index from the entries still held or removes the set
 * once none is left. CloseBackupIndexes must run before SealBackupSets, which skips any set whose
 * index is still open.
 */
#include "engine/file_backups.h"

#include <algorithm>

#include "engine/file_install_rules.h"
#include "engine/fs/file_layer.h"
#include "engine/install_log.h"
#include "platform/text.h"
#include "startup/run_context.h"

namespace kvo {

namespace {

constexpr std::u16string_view kTo = u"<TO>";
constexpr std::u16string_view k64Bit = u"<64BIT>";

void Step(RunContext& ctx, std::u16string_view line) { WriteStepLine(ctx, line); }

// Returns a reference into the session, so changes made through it last across calls.
BackupSet& SetOf(RunContext& ctx, BackupFamily family) {
  auto& backups = ctx.session.FileInstall.Backups;
  return family == BackupFamily::Overwrite ? backups.overwrite : backups.system;
}

std::u16string IndexPath(const RunContext& ctx, BackupFamily family, int number) {
  return InFolder(BackupSetFolder(ctx.session.ProgramFolder, family, number), kBackupIndexName);
}

// An elevated install's copies are nobody else's to read or replace.
void MakeSetFolder(RunContext& ctx, const std::u16string& folder) {
  const bool made = ctx.session.IsAdmin ? ctx.platform.files.CreatePrivateFolder(folder) : UniCreateFolder(ctx, folder);
  // A false result still passes when the folder exists, so a folder that is already there is
  // reused.
  if (!made && !FolderExists(ctx, folder))
    throw NumberedError(error_number::kPathAccess, u"MakeSetFolder", u"The backup folder " + folder +
                                                                           u" could not be created.");
}

// The first set number free in the family's folder; set numbers are never
// taken over from another run.
void CreateSet(RunContext& ctx, BackupFamily family, BackupSet& set) {
  const std::u16string_view name = BackupFolderName(family);
  // A family folder that is missing is created, and set 1 is then taken without searching.
  const std::u16string parent = InFolder(ctx.session.ProgramFolder, BackupFolderName(family));
  if (!FolderExists(ctx, parent)) {
    Step(ctx, u" - Make " + std::u16string(name) + u" folder");
    if (!UniCreateFolder(ctx, parent) && !FolderExists(ctx, parent))
      throw NumberedError(error_number::kPathAccess, u"CreateSet", u"The backup folder " + parent +
                                                                         u" could not be created.");
    MakeSetFolder(ctx, BackupSetFolder(ctx.session.ProgramFolder, family, 1));
    set.number = 1;
    Step(ctx, u" - " + std::u16string(name) + u" folder created");
    return;
  }
  // Numbers are probed from 1 upward. With sets 1 and 2 present this run takes 3; with only set 2
  // present it takes 1.
  int number = 1;
  while (FolderExists(ctx, BackupSetFolder(ctx.session.ProgramFolder, family, number))) ++number;
  Step(ctx, u" - Make " + std::u16string(name) + u" #" + Decimal(number) + u" folder");
  MakeSetFolder(ctx, BackupSetFolder(ctx.session.ProgramFolder, family, number));
  set.number = number;
  Step(ctx, u" - " + std::u16string(name) + u" #" + Decimal(number) + u" folder created");
}

void OpenIndex(RunContext& ctx, BackupFamily family, BackupSet& set) {
  // The index is opened once per set. While the slot is nonzero, later backups write to the index
  // that is already open.
  if (set.indexSlot != 0) return;
  const std::u16string_view name = BackupFolderName(family);
  const std::u16string index = IndexPath(ctx, family, set.number);
  const int slot = FindFreeSlot(ctx);
  // A slot of 0 means none was free, and that is an error.
  if (slot == 0)
    throw NumberedError(error_number::kPathAccess, u"OpenIndex", u"No file slot is free for " + index + u".");
  // A missing index is created. An existing one, written and closed earlier in this run (for
  // example by RestoreSystemFile), has its attributes cleared and is appended to.
  if (!FileExists(ctx, index)) {
    Step(ctx, u" - Start " + std::u16string(name) + u" index file in folder " + Decimal(set.number));
    OpenForOutput(ctx, index, slot, codepage::kDefault, true);
  } else {
    Step(ctx, u" - Open " + std::u16string(name) + u" index file for append");
    SetAttr(ctx, index, 0);
    OpenForAppend(ctx, index, slot, codepage::kDefault, true);
  }
  set.indexSlot = slot;
}

// The file's own name, else the first numbered one that this run has not
// used and the set does not hold.
std::u16string FreeName(RunContext& ctx, const BackupSet& set, const std::u16string& folder,
                        std::u16string_view name) {
  // A candidate is taken when any entry of this run has it, case ignored, even a restored entry
  // whose copy is gone. It is also taken when a file of that name exists in the set folder.
  const auto taken = [&](const std::u16string& candidate) {
    return std::any_of(set.entries.begin(), set.entries.end(),
                       [&](const BackupEntry& e) { return EqualsNoCase(e.name, candidate); }) ||
           FileExists(ctx, InFolder(folder, candidate));
  };
  std::u16string candidate(name);
  // Numbers are put in front of the name: "a.dll" tries "1a.dll", then "2a.dll", until one is
  // free.
  for (int number = 1; taken(candidate); ++number) candidate = Decimal(number) + std::u16string(name);
  return candidate;
}

std::u16string IndexLine(const BackupEntry& entry) {
  // Writes the form that RestoreBackupSet parses. Name "1a.dll", path "C:\Win\a.dll" and is64 give
  // "1a.dll<TO>C:\Win\a.dll<64BIT>".
  return entry.name + std::u16string(kTo) + entry.path + (entry.is64 ? std::u16string(k64Bit) : std::u16string());
}

void Backup(RunContext& ctx, BackupFamily family, std::u16string_view path, bool is64) {
  BackupSet& set = SetOf(ctx, family);
  const std::u16string_view name = BackupFolderName(family);
  // The set folder is made before the index is opened inside it, and both happen before any copy.
  if (set.number == 0) CreateSet(ctx, family, set);
  OpenIndex(ctx, family, set);
  Step(ctx, u" - Back up original file to " + std::u16string(name) + u" folder");
  const std::u16string folder = BackupSetFolder(ctx.session.ProgramFolder, family, set.number);
  const std::u16string fileName(SplitAtLastBackslash(path).name);
  const std::u16string backupName = FreeName(ctx, set, folder, fileName);
  // The log notes a rename whenever the name chosen differs from the file's own name.
  if (backupName != fileName) Step(ctx, u" - A file with that name already exists in the backup folder - renaming");
  const std::u16string copy = InFolder(folder, backupName);
  bool copied = false;
  try {
    copied = CopyFileApi(ctx, path, copy, true);
  } catch (const NumberedError&) {
    // A copy error that is thrown also removes whatever partial copy exists, then propagates to
    // the caller.
    DeleteFileQuietly(ctx, copy);
    throw;
  }
  if (!copied) {
    // A half-written copy (a full disk) is no backup.
    DeleteFileQuietly(ctx, copy);
    throw NumberedError(error_number::kPathAccess, u"Backup",
                        u"The file " + std::u16string(path) + u" could not be backed up to " + copy + u".");
  }
  // The line is written to the index before the entry joins the list. held counts copies still to
  // be put back, while entries keeps the restored ones as well.
  BackupEntry entry{backupName, std::u16string(path), is64, false};
  WriteText(ctx, set.indexSlot, IndexLine(entry), codepage::kDefault, true);
  set.entries.push_back(std::move(entry));
  ++set.held;
}

void CloseIndex(RunContext& ctx, BackupSet& set, std::u16string_view line, bool log) {
  if (set.indexSlot == 0) return;
  if (log) {
    WriteLogLine(ctx, u"");
    Step(ctx, line);
  }
  CloseFile(ctx, set.indexSlot);
  set.indexSlot = 0;
}

}  // namespace

void BackupOverwrittenFile(RunContext& ctx, std::u16string_view path) {
  Backup(ctx, BackupFamily::Overwrite, path, false);
}

void BackupSystemFile(RunContext& ctx, std::u16string_view path, bool is64) {
  Backup(ctx, BackupFamily::System, path, is64);
}

bool RestoreSystemFile(RunContext& ctx, std::u16string_view path, bool is64) {
  BackupSet& set = SetOf(ctx, BackupFamily::System);
  Step(ctx, u" - Restoring file from SystemFileBackups folder to original location");
  // The search runs from the back, so of two unrestored copies of one path the latest is taken.
  // Path matching ignores case, and bit-ness must match exactly.
  const auto latest = std::find_if(set.entries.rbegin(), set.entries.rend(), [&](const BackupEntry& e) {
    return !e.restored && e.is64 == is64 && EqualsNoCase(e.path, path);
  });
  if (latest == set.entries.rend()) return false;
  const std::u16string folder = BackupSetFolder(ctx.session.ProgramFolder, BackupFamily::System, set.number);
  const std::u16string copy = InFolder(folder, latest->name);
  try {
    // A failed or throwing copy returns false and leaves the entry, the copy and held as they
    // were.
    if (!CopyFileApi(ctx, copy, path, false)) return false;
  } catch (const NumberedError&) {
    return false;
  }
  Step(ctx, u" - Deleting file from SystemFileBackups folder");
  DeleteFileQuietly(ctx, copy);
  latest->restored = true;
  // The entry stays in the list, marked restored, so its name remains taken for FreeName.
  --set.held;

  // The index lists only the copies still held; a later backup appends again.
  CloseIndex(ctx, set, {}, false);
  // The index is closed first so it can be rewritten whole. The next Backup reopens it for append
  // through OpenIndex.
  const std::u16string index = IndexPath(ctx, BackupFamily::System, set.number);
  try {
    SetAttr(ctx, index, 0);
    // While copies remain, the index is rewritten from the unrestored entries. With none left, the
    // index, the set folder and, when empty, the family folder are removed. Errors here are
    // ignored because the file itself is already back.
    if (set.held > 0) {
      std::vector<std::u16string> lines;
      for (const BackupEntry& e : set.entries)
        if (!e.restored) lines.push_back(IndexLine(e));
      WriteLines(ctx, index, lines, codepage::kDefault, true);
    } else {
      DeleteFileQuietly(ctx, index);
      RemoveFolderTree(ctx, folder, true, true);
      RemoveFamilyFolderIfEmpty(ctx, ctx.session.ProgramFolder, BackupFamily::System);
    }
  } catch (const NumberedError&) {
  }
  return true;
}

// A set that never opened its index has slot 0 and is skipped.
void CloseBackupIndexes(RunContext& ctx, bool log) {
  auto& backups = ctx.session.FileInstall.Backups;
  CloseIndex(ctx, backups.overwrite, u" - Close overwrite index file", log);
  CloseIndex(ctx, backups.system, u" - Close SystemFileBackups index file", log);
}

void SealBackupSets(RunContext& ctx) {
  const auto seal = [&ctx](BackupFamily family, std::u16string_view indexLine, std::u16string_view folderLine) {
    BackupSet& set = SetOf(ctx, family);
    // Only a made set whose index is closed and which still holds a copy is sealed. A set emptied
    // by RestoreSystemFile is skipped.
    if (set.number == 0 || set.indexSlot != 0 || set.held == 0) return;
    const std::u16string folder = BackupSetFolder(ctx.session.ProgramFolder, family, set.number);
    // A failure at any step skips the rest of that family's steps but not the other family.
    try {
      Step(ctx, indexLine);
      SetAttr(ctx, InFolder(folder, kBackupIndexName), file_attribute::kReadOnly);
      Step(ctx, folderLine);
      SetAttr(ctx, folder, file_attribute::kHidden);
      SetAttr(ctx, InFolder(ctx.session.ProgramFolder, BackupFolderName(family)), file_attribute::kHidden);
    } catch (const NumberedError&) {
    }
  };
  seal(BackupFamily::Overwrite, u" - Make overwrite index file read-only", u" - Make OverwriteFileBackups folder hidden");
  seal(BackupFamily::System, u" - Make SystemFileBackups index file read-only",
       u" - Make SystemFileBackups folder hidden");
}

}  // namespace kvo
