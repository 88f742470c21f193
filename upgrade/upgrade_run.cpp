/*
 * Carries the user's files across an upgrade from the installation found at start-up to the new
 * one. CompleteUpgradePaths fills in the items' paths. PreinstallUpgrade then decides for each
 * item whether its file stays in place, with its removal lines edited out of the old uninstall
 * files, or is parked as a numbered file in a temporary folder listed in upgfilelist.dat; it then
 * removes the old version by running its uninstaller. PostcopyUpgrade runs after the new files are
 * copied: it moves parked files to their new places and hands kept-in-place files to the new
 * uninstall data. The session's AffectedUninstallFiles, UpgradeFilesParked and UpgradeTempFolder
 * carry state between these steps, and a registry record of each parking folder lets
 * ReverseLeftOverUpgrade put back data from a run that ended halfway.
 */
#include "upgrade/upgrade_run.h"

#include <algorithm>
#include <optional>

#include "definition/language_text.h"
#include "definition/value_forms.h"
#include "engine/file_backups.h"
#include "engine/file_install_rules.h"
#include "engine/fs/file_moves.h"
#include "engine/fs/file_queries.h"
#include "engine/fs/folders.h"
#include "engine/fs/listing.h"
#include "engine/fs/numbered_error.h"
#include "engine/fs/pauses.h"
#include "engine/fs/text_files.h"
#include "engine/install_log.h"
#include "inspect/user_rights.h"
#include "platform/text.h"
#include "startup/run_context.h"
#include "startup/run_stop.h"
#include "startup/shutdown.h"
#include "system/run_program.h"
#include "system/uninstall_data.h"
#include "ui/message_box.h"
#include "upgrade/patch.h"
#include "upgrade/uninstall_file_edits.h"

namespace kvo {

namespace {

// The list in each parking folder holds NameAndVersion on its first line, then one line per parked
// file, written by CopyUpgradeFilesToTemp and read back through SplitListLine.
constexpr std::u16string_view kListName = u"upgfilelist.dat";
// Where each parking folder is recorded while files are parked in it: under
// HKEY_LOCAL_MACHINE by an elevated run, which nobody else can write there.
// The key goes with its last record.
constexpr std::u16string_view kParkedKey = u"SOFTWARE\\KVO Setup Parked Upgrades";
constexpr int kShowNormal = 1;

void Step(RunContext& ctx, std::u16string_view line) { WriteStepLine(ctx, line); }

// Log form of an item; e.g. old "C:\Old\*.ini", recursive, new "C:\New" gives
// "C:\Old\*.ini<RECURSIVE><TO>C:\New".
std::u16string ItemText(const UpgradeItem& item) {
  return item.oldPath + (item.recursive ? u"<RECURSIVE>" : u"") + u"<TO>" + item.newPath;
}

// A path without a drive or a share, completed with `folder`.
void Complete(std::u16string& path, std::u16string_view folder) {
  // A colon, a leading double backslash, an empty folder or a path that already contains the
  // folder's text leaves the path unchanged. Otherwise "data\a.ini" with "C:\App\" becomes
  // "C:\App\data\a.ini", and "\a.ini" becomes "C:\App\a.ini".
  if (path.find(u':') != std::u16string::npos || path.starts_with(u"\\\\") || folder.empty() ||
      ContainsNoCase(path, folder))
    return;
  const std::u16string base(WithoutTrailingBackslash(folder));
  path = path.starts_with(u'\\') ? base + path : base + u"\\" + path;
}

// Gives nullopt when the read throws, so callers can tell an unreadable file from an empty one.
std::optional<std::vector<std::u16string>> ReadLines(RunContext& ctx, std::u16string_view path, int codePage) {
  try {
    return TextLines(GetContents(ctx, path, codePage).text);
  } catch (const NumberedError&) {
    return std::nullopt;
  }
}

// ReverseLeftOverUpgrade reads the same root, so a later run finds a record only when it has the
// same rights.
RegistryRoot ParkingRoot(const RunContext& ctx) {
  return ctx.session.IsAdmin ? RegistryRoot::LocalMachine : RegistryRoot::CurrentUser;
}

// The value name is the folder and its data the product's NameAndVersion, which
// ReverseLeftOverUpgrade compares with its own. A failure only costs a later run its reversal, so
// it is logged and the upgrade goes on.
void RecordParking(RunContext& ctx, std::u16string_view folder) {
  auto& registry = ctx.platform.registry;
  const RegistryRoot root = ParkingRoot(ctx);
  if (!registry.CreateKey(root, kParkedKey, RegistryView::Default) ||
      !registry.SetString(root, kParkedKey, folder, NameAndVersion(ctx.settings), RegistryView::Default))
    Step(ctx, u" - Warning: the temporary upgrade location could not be recorded for a later run");
}

// The key itself goes only once a read of it succeeds and finds no values left; a failed read
// leaves the key.
void ForgetParking(RunContext& ctx, std::u16string_view folder) {
  auto& registry = ctx.platform.registry;
  const RegistryRoot root = ParkingRoot(ctx);
  registry.DeleteValue(root, kParkedKey, folder, RegistryView::Default);
  std::vector<Registry::NamedValue> left;
  if (registry.ReadValues(root, kParkedKey, RegistryView::Default, left) == 0 && left.empty())
    registry.DeleteKey(root, kParkedKey, RegistryView::Default);
}

// Dereferences without a check, so it may only be used while EarlierInstallation is set, as
// IsUpgradeRun requires.
const FoundInstallation& Earlier(const RunContext& ctx) { return *ctx.session.EarlierInstallation; }

// The old uninstall file's UNINSTALLFILES line that names `path`.
std::u16string OldRemovalLine(const std::vector<std::u16string>& oldLines, std::u16string_view path) {
  // Matching ignores case and surrounding spaces, and the result is the trimmed line. The tag
  // lines are tested first, so they are never returned; the result is empty when nothing in the
  // UNINSTALLFILES section matches.
  bool inside = false;
  for (const auto& line : oldLines) {
    const auto trimmed = TrimSpaces(line);
    if (EqualsNoCase(trimmed, u"<UNINSTALLFILES>")) inside = true;
    else if (EqualsNoCase(trimmed, u"</UNINSTALLFILES>")) inside = false;
    else if (inside && EqualsNoCase(trimmed, path)) return std::u16string(trimmed);
  }
  return {};
}

// The files an item names now.
std::vector<std::u16string> FilesOf(RunContext& ctx, const UpgradeItem& item) {
  // A single file counts only if it exists now; a missing one is logged and yields nothing, which
  // is not a failure.
  if (!item.Wildcard()) {
    if (FileExists(ctx, item.oldPath)) return {item.oldPath};
    Step(ctx, u" - The following file does not exist and will not be upgraded: " + item.oldPath);
    return {};
  }
  std::vector<std::u16string> files;
  // A wildcard item lists the matching files of its old folder, recursing when the item says so; a
  // listing error is treated like no match.
  try {
    const PathParts old = SplitAtLastBackslash(item.oldPath);
    files = EnumerateEntries(ctx, old.folder, old.name, ListKind::Files, ListOptions{item.recursive}).files;
  } catch (const NumberedError&) {
  }
  if (files.empty()) Step(ctx, u" - No files exist for the following item and will not be upgraded: " + item.oldPath);
  return files;
}

// Where a file of the item goes: its name, and for a recursive item its
// folders below the item's, under the new path.
std::u16string NewPathOf(const UpgradeItem& item, std::u16string_view file) {
  if (!item.Wildcard()) return item.newPath;
  const std::u16string base = SplitAtLastBackslash(item.oldPath).folder;
  // Example: old "C:\Old\*.ini", recursive, file "C:\Old\sub\a.ini" gives below "sub\a.ini"; new
  // "C:\New\*.ini" and new "C:\New" both give folder "C:\New", so the result is
  // "C:\New\sub\a.ini".
  const std::u16string_view below = file.substr(std::min(file.size(), base.size() + 1));
  // The new path names a folder, or the same wildcard in another folder.
  const PathParts target = SplitAtLastBackslash(item.newPath);
  const std::u16string folder =
      target.name.starts_with(u"*.") ? target.folder : std::u16string(WithoutTrailingBackslash(item.newPath));
  return folder + u"\\" + std::u16string(below);
}

// Only when this is true is a parking list written and the folder recorded.
bool Parking(const RunContext& ctx) {
  return std::any_of(ctx.records.upgradeItems.begin(), ctx.records.upgradeItems.end(),
                     [](const UpgradeItem& item) { return item.Parked(); });
}

// A folder of the temporary folder that holds no one's parked data. An
// elevated run makes it private, so nobody without administrator rights can
// swap what it parks there.
std::u16string MakeParkingFolder(RunContext& ctx) {
  const auto& s = ctx.session;
  // Tries "KVOUpgradeTemp", then "KVOUpgradeTemp-2" up to "-20". The result is empty when none
  // could be made, which PreinstallUpgrade treats as a failed upgrade.
  const std::u16string base = InFolder(s.TempFolder, u"KVOUpgradeTemp");
  for (int number = 1; number <= 20; ++number) {
    const std::u16string folder = number == 1 ? base : base + u"-" + Decimal(number);
    if (FolderExists(ctx, folder)) {
      // Another run's parked data stays where its list says it is.
      if (!ReadUpgradeListHeader(ctx, folder).empty()) continue;
      Step(ctx, u" - Temporary upgrade location already exists - removing it before we continue");
      // A folder without a readable list header holds no pending reversal and is cleared. If
      // anything stays in it, the next number is tried rather than parking among unknown files.
      if (!RemoveFolderTree(ctx, folder, true, false)) {
        Step(ctx, u" - Warning: one or more existing files/folders in the temporary upgrade location could not be "
                  u"removed");
        try {
          UniRemoveEmptyFolder(ctx, folder);
        } catch (const NumberedError&) {
        }
        if (FolderExists(ctx, folder)) continue;
      }
    }
    Step(ctx, u" - Make temporary upgrade location");
    // A failed create also moves on to the next number.
    const bool made = s.IsAdmin ? ctx.platform.files.CreatePrivateFolder(folder) : UniCreateFolder(ctx, folder);
    if (made) return folder;
  }
  return {};
}

// The user's own file, read with his identity when the run acts for him.
bool CopyAsUser(RunContext& ctx, std::u16string_view file, std::u16string_view parked) {
  // Only the read runs under the user's identity. The scope ends before the parked copy is
  // written, so that copy is written with the run's own rights. There is no false result: the
  // caller treats a thrown NumberedError as not done.
  Bytes bytes;
  {
    std::optional<ImpersonationScope> as;
    if (ctx.session.ImpersonationOn) as.emplace(ctx);
    bytes = ReadFileBytes(ctx, file);
  }
  const ScopedSlot slot(ctx);
  OpenForBinaryOutput(ctx, parked, slot.get());
  WriteBytes(ctx, slot.get(), bytes);
  return true;
}

// PreinstallUpgrade fails the upgrade when failed is set.
struct Parked {
  bool anyParked = false;
  bool failed = false;  // a file could be neither moved nor copied
};

Parked CopyUpgradeFilesToTemp(RunContext& ctx, std::u16string_view folder) {
  auto& s = ctx.session;
  const auto& settings = ctx.settings;
  // Copy mode leaves each original where it is: with UPGRADELEAVEOLD the old version stays, and
  // with UPGRADEFORCECOPY the original is deleted only after its copy exists.
  const bool copy = settings.UPGRADELEAVEOLD || settings.UPGRADEFORCECOPY;
  // The old uninstall file is read once to tag each parked file with the removal line that names
  // it; when it cannot be read, no file is tagged.
  const auto oldLines = ReadLines(ctx, Earlier(ctx).record.uninstallDefinitionFile, codepage::kDefault)
                            .value_or(std::vector<std::u16string>{});
  Parked result;
  const ScopedSlot list(ctx);
  // The list is opened before any file moves and starts with NameAndVersion, the header that
  // ReadUpgradeListHeader returns and ReverseLeftOverUpgrade matches.
  OpenForOutput(ctx, InFolder(folder, kListName), list.get(), ctx.definition.TextEncoding, true);
  WriteText(ctx, list.get(), NameAndVersion(settings), codepage::kDefault, true);
  // The list and its record go only with the pass that reads it back, even
  // when no file turns out to be there.
  s.UpgradeFilesParked = true;
  Step(ctx, u" - Note: No upgrade errors will be shown here - any errors will be shown in the Postcopy Upgrade "
            u"processing section below");
  // One counter spans all items, so parked names run 1.dat, 2.dat and so on in list order; a
  // number taken by a file that failed is not reused.
  int number = 0;
  for (const UpgradeItem& item : ctx.records.upgradeItems) {
    Step(ctx, u" - UpgradeProcess: " + item.oldPath + u"<TO>" + item.newPath);
    if (!item.Parked()) {
      Step(ctx, u" - Upgrade item already processed via kvoun. No copying will occur.");
      continue;
    }
    for (const auto& file : FilesOf(ctx, item)) {
      const std::u16string parked = InFolder(folder, Decimal(++number) + u".dat");
      // Listed before it moves: a run ended halfway leaves no parked file
      // that the list does not name (a listed one that is not there is
      // passed over when it goes back).
      const std::u16string removal = OldRemovalLine(oldLines, file);
      // Example line:
      // "...\KVOUpgradeTemp\1.dat<TO>C:\New\a.ini<ORIGSOURCE>C:\Old\a.ini<ORIGREM>C:\Old\a.ini".
      // The last part appears only when the old uninstall file would remove the file.
      WriteText(ctx, list.get(),
                parked + u"<TO>" + NewPathOf(item, file) + u"<ORIGSOURCE>" + file +
                    (removal.empty() ? u"" : u"<ORIGREM>" + removal),
                codepage::kDefault, true);
      bool done = false;
      try {
        // A VirtualStore file is copied as the user and its original stays in the store; otherwise
        // copy mode copies and the default moves.
        if (item.fromVirtualStore) {
          Step(ctx, u" - UpgradeCopy: " + file + u"<TO>" + parked);
          done = CopyAsUser(ctx, file, parked);
        } else if (copy) {
          Step(ctx, u" - UpgradeCopy: " + file + u"<TO>" + parked);
          bool verify = true;
          done = BestFileCopy(ctx, file, parked, verify, false, kNoAttributes, 0);
        } else {
          Step(ctx, u" - UpgradeMove: " + file + u"<TO>" + parked);
          done = NameU(ctx, file, parked);
        }
      } catch (const NumberedError&) {
      }
      // A failed move falls back to a copy, which leaves the original in place.
      if (!done && !copy && !item.fromVirtualStore) {
        try {
          bool verify = true;
          done = BestFileCopy(ctx, file, parked, verify, false, kNoAttributes, 0);
        } catch (const NumberedError&) {
        }
      }
      // The pass goes on after a failure so that every file it can reach is parked and listed; the
      // caller then fails the upgrade and reverses them.
      if (!done) {
        Step(ctx, copy ? u" - Error: The copy attempt failed on the above item."
                       : u" - Error: The move & copy attempts both failed on the above item.");
        result.failed = true;
        continue;
      }
      result.anyParked = true;
      // With force copy but without leave-old, the original goes only after its copy exists, with
      // attributes cleared first so that a read-only file can be deleted.
      if (settings.UPGRADEFORCECOPY && !settings.UPGRADELEAVEOLD && !item.fromVirtualStore && FileExists(ctx, file)) {
        Step(ctx, u" - Removing original file: " + file);
        SetAttr(ctx, file, 0);
        DeleteFileQuietly(ctx, file);
      }
    }
  }
  return result;
}

// Logs each item once: first those kept through the uninstall edits, then the parked ones.
void LogMethods(RunContext& ctx) {
  const auto& items = ctx.records.upgradeItems;
  Step(ctx, u" - Upgrade items fully handled via kvoun processing are as follows:");
  for (const auto& item : items)
    if (!item.Parked()) Step(ctx, u" - KVOUN Handled Upgrade: " + ItemText(item));
  Step(ctx, u" - Upgrade items to be handled via temp method are as follows:");
  for (const auto& item : items)
    if (item.Parked()) Step(ctx, u" - Temp Method Upgrade: " + ItemText(item));
}

// The logged-on user's "VirtualStore\Program Files" and "...(x86)" folders
// that exist: where the system redirected a standard user's writes into
// Program Files.
std::vector<std::u16string> VirtualStores(RunContext& ctx) {
  std::vector<std::u16string> stores;
  // Nothing is returned before major version 6 or when NOVIRTUALSTOREPROCESS is set.
  if (ctx.os.MajorVersion < 6 || ctx.settings.NOVIRTUALSTOREPROCESS) return stores;
  std::u16string local;
  {
    // LocalAppData is read as the logged-on user, so an elevated run gets that user's folder and
    // not its own.
    std::optional<ImpersonationScope> as;
    if (ctx.session.ImpersonationOn) as.emplace(ctx);
    local = ctx.platform.folders.SpecialFolder(csidl::kLocalAppData);
  }
  if (local.empty()) return stores;
  // Both store names are checked and each one that exists is kept, Program Files first;
  // UseVirtualStore takes the first that holds the item.
  for (const std::u16string_view name : {u"Program Files", u"Program Files (x86)"}) {
    const std::u16string store =
        std::u16string(WithoutTrailingBackslash(local)) + u"\\VirtualStore\\" + std::u16string(name);
    if (FolderExists(ctx, store)) stores.push_back(store);
  }
  return stores;
}

// No level from the store down to the file may be a link: it could lead an
// elevated run anywhere.
bool FreeOfLinks(RunContext& ctx, std::u16string_view store, std::u16string_view path) {
  // Walks each prefix that ends at a backslash, from the store onward. Example: path = store +
  // "\App\cfg\a.ini" checks the store, then store\App, then store\App\cfg, and then the file. An
  // attribute read that throws counts as a link.
  for (size_t at = store.size(); at != std::u16string_view::npos; at = path.find(u'\\', at + 1)) {
    try {
      if (GetAttr(ctx, path.substr(0, at)) & file_attribute::kReparsePoint) return false;
    } catch (const NumberedError&) {
      return false;
    }
  }
  try {
    return !(GetAttr(ctx, path) & file_attribute::kReparsePoint);
  } catch (const NumberedError&) {
    return false;
  }
}

// An old path inside the old program folder in Program Files takes the
// user's VirtualStore copy when there is one.
void UseVirtualStore(RunContext& ctx, const std::vector<std::u16string>& stores, UpgradeItem& item) {
  const std::u16string oldFolder(WithoutTrailingBackslash(Earlier(ctx).record.installFolder));
  const std::u16string& programFiles = ctx.session.ProgramFilesFolder;
  // Only items under the old folder can have been redirected, and only when that folder lies under
  // Program Files; any other item keeps its path.
  if (!StartsWithNoCase(item.oldPath, oldFolder + u"\\") || programFiles.empty() ||
      !StartsWithNoCase(oldFolder, std::u16string(WithoutTrailingBackslash(programFiles)) + u"\\"))
    return;
  // Example: old folder "C:\Program Files\App", item "C:\Program Files\App\cfg\a.ini". Here below
  // is "\cfg\a.ini" and the candidate is store + "\App\cfg\a.ini": the last name of the old folder
  // joins the store and the rest.
  const std::u16string below = item.oldPath.substr(oldFolder.size());
  for (const auto& store : stores) {
    const std::u16string candidate = store + u"\\" + SplitAtLastBackslash(oldFolder).name + below;
    // A wildcard's folder must be there, a single file itself.
    const std::u16string needed = item.Wildcard() ? SplitAtLastBackslash(candidate).folder : candidate;
    const bool there = item.Wildcard() ? FolderExists(ctx, needed) : FileExists(ctx, needed);
    if (!there || !FreeOfLinks(ctx, store, needed)) continue;
    // The first store that qualifies wins. fromVirtualStore then makes CopyUpgradeFilesToTemp copy
    // the file as the user instead of moving it.
    item.oldPath = candidate;
    item.fromVirtualStore = true;
    return;
  }
}

// The install could write over the item's file before it is put in place:
// kept in place, it would be lost, so it is parked instead.
bool ConflictsWithInstall(const UpgradeItem& item, const FileInstallItem& install) {
  std::u16string source = install.SourcePath;
  // Strips the 11-character "<RECURSIVE>" mark from the install's source, leaving its folder and
  // its file name or pattern.
  const size_t mark = FindNoCase(source, u"<RECURSIVE>");
  const bool recursive = mark != std::u16string::npos;
  if (recursive) source.erase(mark, 11);
  const std::u16string name = SplitAtLastBackslash(TrimSpaces(source)).name;
  const std::u16string target(WithoutTrailingBackslash(TrimSpaces(install.TargetPath)));
  const std::u16string itemFolder = SplitAtLastBackslash(item.newPath).folder;
  // A wildcard item conflicts with any install into its new folder, or into a folder below it when
  // the item is recursive.
  if (item.Wildcard() && IsAtOrBelow(target, itemFolder) && (item.recursive || EqualsNoCase(target, itemFolder)))
    return true;
  // A pattern install conflicts with an item in its target folder, or anywhere below it when the
  // install is recursive. Example: source "C:\src\*.ini", target "C:\App" and item new path
  // "C:\App\a.ini" conflict.
  if (name.find(u'*') != std::u16string::npos || name.find(u'?') != std::u16string::npos)
    return recursive ? IsAtOrBelow(item.newPath, target) : EqualsNoCase(itemFolder, target);
  // A single-file install conflicts when the item's new path is the target itself or the target
  // plus the source's name, e.g. "C:\App" + "a.ini".
  return EqualsNoCase(item.newPath, target) || EqualsNoCase(item.newPath, target + u"\\" + name);
}

// The old uninstall file and those its uninstall runs hand on, each once.
std::vector<std::u16string> FindAffectedUninstallFiles(RunContext& ctx) {
  std::vector<std::u16string> files{Earlier(ctx).record.uninstallDefinitionFile};
  // Uses indexes because the list grows while it is walked. Each chained file joins once, so files
  // that name each other still end the loop; unreadable files are passed over.
  for (size_t i = 0; i < files.size(); ++i) {
    const auto lines = ReadLines(ctx, files[i], codepage::kDefault);
    if (!lines) continue;
    for (auto& chained : ChainedUninstallFiles(*lines)) {
      const bool known = std::any_of(files.begin(), files.end(),
                                     [&](const std::u16string& file) { return EqualsNoCase(file, chained); });
      // A chained file that does not exist is left out.
      if (!known && FileExists(ctx, chained)) files.push_back(std::move(chained));
    }
  }
  return files;
}

// The working copies go; a backup stays only while it is the one copy of an
// old uninstall file that could not be put back.
void DiscardEdits(RunContext& ctx) {
  auto& s = ctx.session;
  for (const auto& file : s.AffectedUninstallFiles) {
    DeleteFileQuietly(ctx, file.workingCopy);
    // A backup stays only when its file was swapped and the old version was not removed, since it
    // is then the one copy of the original.
    if (!file.swapped || s.OldVersionRemoved) DeleteFileQuietly(ctx, file.backup);
  }
  s.AffectedUninstallFiles.clear();
}

// Decides each item's method and edits working copies of the old uninstall
// files, so that the files kept in place are not removed with the old
// version. Any failure leaves every item to be parked instead.
void UpgradeTheFilesNoRemove(RunContext& ctx) {
  auto& s = ctx.session;
  const auto& settings = ctx.settings;
  auto& items = ctx.records.upgradeItems;
  if (settings.UPGRADEFORCECOPY)
    Step(ctx, u" - Upgrade Force Copy mode set.  All files will be upgraded by using temp method with copying.");
  for (auto& item : items) {
    // Every item starts parked. Force copy or leave-old make that final; otherwise KeepInPlace may
    // still keep the item in place.
    item.method = settings.UPGRADEFORCECOPY || settings.UPGRADELEAVEOLD ? UpgradeMethod::TempForced
                                                                        : UpgradeMethod::Temp;
    const auto& installs = ctx.records.installItems;
    // An item whose file an install item may overwrite is forced to park, so KeepInPlace leaves it
    // alone.
    if (item.method == UpgradeMethod::Temp &&
        std::any_of(installs.begin(), installs.end(),
                    [&item](const FileInstallItem& install) { return ConflictsWithInstall(item, install); })) {
      Step(ctx, u" - The following upgrade item will be upgraded via temp method because it potentially conflicts "
                u"with an install item: " + ItemText(item));
      item.method = UpgradeMethod::TempForced;
    }
  }
  try {
    Step(ctx, u" - Looking for kvoun*.dat files that may affect this upgrade");
    const auto affected = FindAffectedUninstallFiles(ctx);
    Step(ctx, u" - The following kvoun*.dat files are affected:");
    for (const auto& path : affected) Step(ctx, u" - " + path);
    Step(ctx, u" - Begin cycling through all affected kvoun*.dat files looking for uninstall items that relate to "
              u"upgrade items which have the same source and target");
    // All files share the same items, so a method set by one file's lines carries into the next
    // file's pass.
    for (size_t i = 0; i < affected.size(); ++i) {
      const std::u16string& path = affected[i];
      Step(ctx, u" - Begin processing kvoun*.dat file: " + path);
      const FileContents contents = GetContents(ctx, path, codepage::kDefault);
      for (const auto& line : TextLines(contents.text))
        if (StartsWithNoCase(TrimSpaces(line), u"OVFOLDERNUM:")) {
          const double number = LeadingNumber(TrimSpaces(line).substr(12));
          if (number >= 1 && number < 1000000) s.UpgradeOldBackupSets.push_back(static_cast<int>(number));
        }
      KeptInPlace kept = KeepInPlace(TextLines(contents.text), items, [&ctx](std::u16string_view line) {
        Step(ctx, line);
      });
      for (auto& folder : kept.createdFolders) s.UpgradeOldCreatedFolders.push_back(std::move(folder));
      // Only a file that lost a line gets a working copy, "kvoun-aff-N.dat" with N its place in
      // the list counted from 1, written with the code page and mark the original was read with.
      // Its ".bak" path stays unused until UpgradeOverwriteKVOUNS.
      if (kept.edited) {
        const std::u16string base = InFolder(s.UpgradeTempFolder, u"kvoun-aff-" + Decimal(static_cast<int64_t>(i) + 1));
        AffectedUninstallFile file{path, base + u".dat", base + u".bak", false};
        WriteLines(ctx, file.workingCopy, kept.lines, contents.codePage, contents.markPresent);
        s.AffectedUninstallFiles.push_back(std::move(file));
        // The dropped lines are kept for PostcopyUpgrade, which hands them to the new uninstall
        // data.
        for (auto& line : kept.removedLines) s.UpgradeKeptLines.push_back(std::move(line));
      }
      Step(ctx, u" - End processing kvoun*.dat file: " + path);
    }
    Step(ctx, u" - End cycling through all affected kvoun*.dat files looking for uninstall items that relate to "
              u"upgrade items which have the same source and target");
  } catch (const NumberedError& error) {
    Step(ctx, u" - ERROR: Unexpected error in UpgradeTheFilesNoRemove. Error # " + Decimal(error.Number()) +
                  u". Processing suspended - all modifications reversed and all upgrade items will proceed with "
                  u"copying method.");
    // Any throw discards every edit and sets every item back to Temp, so nothing relies on a
    // half-edited file.
    DiscardEdits(ctx);
    s.UpgradeKeptLines.clear();
    for (auto& item : items) item.method = UpgradeMethod::Temp;
  }
  LogMethods(ctx);
}

// The edited copies take the old uninstall files' places, the originals
// kept beside them; false when one could not, with every file as it was.
bool UpgradeOverwriteKVOUNS(RunContext& ctx) {
  auto& s = ctx.session;
  for (auto& file : s.AffectedUninstallFiles) {
    try {
      bool verify = true;
      // The backup comes first, and swapped is set once it exists, before the original is touched.
      // PutBackUninstallFiles therefore restores the file even if the overwrite fails partway.
      if (!BestFileCopy(ctx, file.path, file.backup, verify, true, kNoAttributes, 0))
        throw NumberedError(error_number::kEngine, u"UpgradeOverwriteKVOUNS", u"the backup could not be made");
      file.swapped = true;
      SetAttr(ctx, file.path, 0);
      verify = true;
      if (!BestFileCopy(ctx, file.workingCopy, file.path, verify, true, kNoAttributes, 0))
        throw NumberedError(error_number::kEngine, u"UpgradeOverwriteKVOUNS",
                            u"the edited copy could not be put in place");
    } catch (const NumberedError& error) {
      Step(ctx, u" - ERROR: Unexpected error in UpgradeOverwriteKVOUNS. Error # " + Decimal(error.Number()) +
                    u" on the following file: " + file.path +
                    u".  All kvoun modifications reversed and the OLD version will not be removed.");
      // Stops at the first failure; later files were never touched, and the caller puts back those
      // before it.
      return false;
    }
  }
  return true;
}

// The old uninstall files as they were, last first; their copies go.
void PutBackUninstallFiles(RunContext& ctx) {
  auto& files = ctx.session.AffectedUninstallFiles;
  for (auto it = files.rbegin(); it != files.rend(); ++it) {
    // Only swapped files have a backup to restore. Success clears swapped, which lets DiscardEdits
    // delete the backup; a failed copy leaves it set, so the backup survives as the one copy.
    if (!it->swapped) continue;
    try {
      SetAttr(ctx, it->path, 0);
      bool verify = true;
      if (BestFileCopy(ctx, it->backup, it->path, verify, false, kNoAttributes, 0)) it->swapped = false;
    } catch (const NumberedError&) {
    }
  }
  DiscardEdits(ctx);
}

// Puts parked files back at their old places after the old version failed to go, telling the user
// unless the run is silent. Returns a text for the silent run's return error; timeout changes only
// the wording.
std::u16string Reversal(RunContext& ctx, bool timeout) {
  const std::u16string folder = ctx.session.UpgradeTempFolder;
  const std::u16string crash = timeout ? u"apparent uninstaller crash (timeout)" : u"apparent uninstaller crash";
  if (ctx.session.RunMode != RunMode::Silent) MsgBoxCustom(ctx, LanguageText(ctx, 88));
  Step(ctx, u" - Now attempting to put back the upgraded files from the temp folder back to the original locations.");
  if (RestoreUpgradeFiles(ctx, folder, RestoreDirection::Back)) {
    const std::u16string text =
        u"Upgrade failed due to " + crash + u", but attempted upgrade reversal completed successfully.";
    Step(ctx, u" - " + text);
    if (ctx.session.RunMode != RunMode::Silent)
      MsgBoxCustom(ctx,
                   u"The attempted upgrade reversal has completed successfully. When you click OK, Setup will end.");
    return text;
  }
  const std::u16string manual =
      u". Inside that folder are numbered files - consult the 'upgfilelist.dat' file (Open in Notepad) in the folder "
      u"to determine the original filename/location of the file(s) and manually restore to avoid losing data!";
  const std::u16string text = u"Upgrade failed due to " + crash +
                              u", and attempted upgrade reversal also, at least partially, failed. There may still be "
                              u"data in an intermediate state located at: " + folder + manual;
  Step(ctx, u" - " + text);
  // Only the user can finish this; a silent run, which nobody watches, hands
  // the text on through its result instead.
  if (ctx.session.RunMode != RunMode::Silent)
    MsgBoxCustom(ctx, u"The attempted upgrade reversal was NOT successful or was only partially successful.  You "
                      u"may still have data in an intermediate state located at: " + folder + manual +
                          u" When you click OK, Setup will end.");
  return text;
}

// The old version stays: what was parked goes back, and the run ends.
[[noreturn]] void FailUpgrade(RunContext& ctx, ExitCode code, std::u16string_view reason,
                              std::u16string_view message) {
  auto& s = ctx.session;
  // The uninstall files go back before any message, ahead of the parked files.
  PutBackUninstallFiles(ctx);
  std::u16string recorded(reason);
  if (s.RunMode != RunMode::Silent) MsgBoxCustom(ctx, message);
  // Only a run that still has files parked reverses them, and the reversal's text joins the
  // reason.
  if (s.UpgradeFilesParked) recorded += u" " + Reversal(ctx, code == ExitCode::UpgradeAndReversalFailed2);
  // A silent run records the reason and the message as its return error instead of showing them.
  if (s.RunMode == RunMode::Silent) WriteReturnError(ctx, recorded, message);
  CloseLog(ctx);
  StopRun(ctx, code);
}

bool Gone(RunContext& ctx) {
  // The old version counts as gone once its uninstaller's mutex no longer exists and its uninstall
  // file is gone.
  return !MutexExists(ctx, kUninstallMutex) && !FileExists(ctx, Earlier(ctx).record.uninstallDefinitionFile);
}

// Only folders left empty go: a file the old version kept is the user's.
void RemoveEmptyFolders(RunContext& ctx, std::u16string_view folder) {
  std::vector<std::u16string> folders;
  try {
    // Lists every folder below the given one, then puts that folder first, so the reverse walk
    // reaches it last; each folder goes only if empty, and errors are ignored.
    folders = EnumerateEntries(ctx, folder, u"*.*", ListKind::Folders, ListOptions{true}).folders;
  } catch (const NumberedError&) {
  }
  folders.insert(folders.begin(), std::u16string(folder));
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    try {
      if (FolderIsEmpty(ctx, *it)) UniRemoveEmptyFolder(ctx, *it);
    } catch (const NumberedError&) {
    }
  }
}

void RemoveEarlierVersion(RunContext& ctx) {
  auto& s = ctx.session;
  const FoundInstallation& earlier = Earlier(ctx);
  // /AUTO /NS are always passed; /NR is added when the old registry lines are carried over instead
  // of being processed by the old uninstaller.
  std::u16string arguments = u" /AUTO /NS";
  if (ctx.settings.UPGRADELEAVEOLDREGISTRY) {
    Step(ctx, u" - The OLD version WILL be removed but the UNINSTALLREGISTRY section of the old program will not be "
              u"processed on removal");
    Step(ctx, u" - Now getting the REGISTRY statements for the OLD version to be put in the UNINSTALLREGISTRY section "
              u"of the NEW version instead");
    // An unreadable old uninstall file stops the run with OldRegistryLinesUnreadable, since its
    // registry lines could not be carried over.
    const auto lines = ReadLines(ctx, earlier.record.uninstallDefinitionFile, codepage::kDefault);
    if (!lines) {
      WriteCriticalErrorBlock(ctx, NumberedError(error_number::kEngine, u"RemoveEarlierVersion",
                                                 u"the old uninstall file could not be read"));
      CloseLog(ctx);
      StopWithMessage(ctx, ExitCode::OldRegistryLinesUnreadable,
                      u"An error occurred while getting the old version's registry lines.",
                      LanguageText(ctx, entry::kInstallFailed));
    }
    // The lines that CarriedRegistryLines keeps go into the new version's UNINSTALLREGISTRY
    // section.
    s.CarriedRegistryLines = CarriedRegistryLines(*lines);
    arguments += u" /NR";
  } else {
    Step(ctx, u" - The OLD version WILL be removed AND the uninstallregistry section of the old program WILL be "
              u"processed on removal");
  }

  const std::u16string notRemoved = LanguageText(ctx, 87);
  // Parking happened already: were the files kept in place not kept, the
  // old uninstaller would take them with it.
  if (!s.AffectedUninstallFiles.empty() && !UpgradeOverwriteKVOUNS(ctx))
    FailUpgrade(ctx, ExitCode::UpgradeAndReversalFailed,
                u"The OLD version's uninstall information could not be prepared, so it was not removed.", notRemoved);

  const std::u16string command = earlier.record.uninstallString + arguments;
  RunOutcome outcome;
  if (earlier.record.underImpersonation) {
    // The standard user's own installation: its uninstaller lies where he
    // can write, so it never runs elevated.
    outcome = RunAsLoggedOnUser(ctx, s.LoggedOnUserToken.get(), command, {}, false, true);
  } else {
    RunOptions options;
    options.method = StartMethod::Shell;
    options.showCommand = kShowNormal;
    // RunProgram may call nudge, which processes pending messages.
    options.nudge = [&ctx] { ProcessPendingMessages(ctx.hooks); };
    outcome = RunProgram(ctx, command, options);
  }
  // An exit code of 2 counts as a failure, like an uninstaller that never started; FailUpgrade
  // then puts back the old uninstall files and the parked ones.
  if (!outcome.started || outcome.exitCode == 2u) {
    Step(ctx, u" - CRITICAL ERROR: The OLD version could NOT be removed - the uninstall either could not be started "
              u"or it failed!");
    FailUpgrade(ctx, ExitCode::UpgradeAndReversalFailed,
                u"The OLD version of the program WAS FOUND, but could NOT be removed.", notRemoved);
  }
  s.OldVersionRemoving = true;

  // Each program that was in the way may hold up the old uninstaller too.
  const int limit = 35 * std::max(0, s.ConflictingProcessCount) +
                    RemovalWaitSeconds(GetFileSize(ctx, earlier.record.uninstallDefinitionFile));
  // Example: 2 conflicting processes and a 12000-byte uninstall file give 70 + 95 = 165 seconds. A
  // non-zero result of the wait counts as held.
  const bool held = WaitWhileMutexExists(ctx, kUninstallMutex, limit) != 0;
  if (held || FileExists(ctx, earlier.record.uninstallDefinitionFile)) {
    Step(ctx, held ? u" - CRITICAL ERROR: The OLD version could NOT be removed - the uninstall process seems to be "
                     u"taking a long time and the uninstaller may have experienced a crash."
                   : u" - CRITICAL ERROR: The OLD version could NOT be removed - the uninstall kvoun information file "
                     u"still exists.");
    std::u16string message = notRemoved;
    // Only the English run gets the longer text; other languages keep text 87.
    if (EqualsNoCase(s.LanguageName, u"ENGLISH"))
      message = held ? u"Error: The OLD version of the program WAS FOUND, but could NOT be removed because the old "
                       u"version's uninstaller appears to have crashed.  The upgrade has failed.  After this install "
                       u"ends, you may wish to try disabling any security-related software and trying again, or if "
                       u"that doesn't work, trying to remove the old version separately and then re-running this setup "
                       u"program."
                     : u"Error: The OLD version of the program WAS FOUND, but could NOT be removed because the old "
                       u"version's uninstaller may have crashed (uninstall data file still exists). The upgrade has "
                       u"failed. After this install ends, you may wish to try disabling any security-related software "
                       u"and trying again, or if that doesn't work, trying to remove the old version separately and "
                       u"then re-running this setup program.";
    if (s.RunMode != RunMode::Silent) MsgBoxCustom(ctx, message);
    // The message above gives the uninstaller more time, and this last check decides whether to
    // end the run or go on.
    if (!Gone(ctx)) {
      // On this path the run ends with UpgradeAndReversalFailed2, after the uninstall files and
      // then the parked files are put back.
      PutBackUninstallFiles(ctx);
      // Already told above; the reversal's texts follow.
      const std::u16string reason =
          u"The OLD version of the program WAS FOUND, but could NOT be removed due to an apparrent uninstaller crash.";
      if (s.UpgradeFilesParked) {
        const std::u16string reversal = Reversal(ctx, true);
        if (s.RunMode == RunMode::Silent) WriteReturnError(ctx, reason + u" " + reversal, message);
      } else if (s.RunMode == RunMode::Silent) {
        WriteReturnError(ctx, reason, message);
      }
      CloseLog(ctx);
      StopRun(ctx, ExitCode::UpgradeAndReversalFailed2);
    }
    Step(ctx, u" - Surprise: There was one last check done and it turns out the uninstaller did indeed finish in the "
              u"time from the error message generation until now, so all seems to be fine after all... Continuing "
              u"install.");
    if (s.RunMode != RunMode::Silent)
      MsgBoxCustom(ctx, u"After you clicked OK on the previous message, one last check was done, and it appeared that "
                        u"in the time it took for you to read that message that the old version's uninstaller "
                        u"responded and completed its tasks - therefore you can ignore these messages and the install "
                        u"will now continue when you click OK.");
    Step(ctx, u" - The OLD version was seemingly removed");
  } else {
    Step(ctx, u" - The OLD version was removed");
  }
  // Set on both the normal and the late-finish path, so from here on DiscardEdits deletes every
  // backup.
  s.OldVersionRemoved = true;
  // Runs only when the found installation asks for its program folder to go, and only emptied
  // folders are removed.
  if (earlier.removeProgramFolder) RemoveEmptyFolders(ctx, earlier.record.installFolder);
}

// One parsed line of the parking list: the parked numbered file and the two places it can be moved
// back to.
struct ListLine {
  std::u16string parked;
  std::u16string newPath;
  std::u16string oldPath;
  bool removalTagged = false;  // the old version listed it for removal
};

std::optional<ListLine> SplitListLine(std::u16string_view line) {
  const size_t to = FindNoCase(line, u"<TO>");
  const size_t source = FindNoCase(line, u"<ORIGSOURCE>");
  // A line needs both markers, with <TO> first; any other line is skipped. Example:
  // "P\1.dat<TO>C:\New\a.ini<ORIGSOURCE>C:\Old\a.ini<ORIGREM>C:\Old\a.ini" gives parked "P\1.dat",
  // new "C:\New\a.ini", old "C:\Old\a.ini", tagged.
  if (to == std::u16string_view::npos || source == std::u16string_view::npos || source < to) return std::nullopt;
  ListLine out;
  out.parked = TrimSpaces(line.substr(0, to));
  out.newPath = TrimSpaces(line.substr(to + 4, source - to - 4));
  std::u16string_view rest = line.substr(source + 12);
  // Only the presence of <ORIGREM> is kept; the text after it is dropped.
  if (const size_t rem = FindNoCase(rest, u"<ORIGREM>"); rem != std::u16string_view::npos) {
    out.removalTagged = true;
    rest = rest.substr(0, rem);
  }
  out.oldPath = TrimSpaces(rest);
  if (out.parked.empty() || out.newPath.empty() || out.oldPath.empty()) return std::nullopt;
  return out;
}

}  // namespace

bool IsUpgradeRun(const RunContext& ctx) {
  // An upgrade run needs an earlier installation and an effective type of Patch while the declared
  // type is something else.
  return ctx.session.EarlierInstallation && ctx.settings.EffectiveType == InstallType::Patch &&
         ctx.settings.DeclaredType != InstallType::Patch;
}

void CompleteUpgradePaths(RunContext& ctx) {
  Step(ctx, u" - Insert old version/new version paths into the upgrade files if not specified");
  // Old paths are completed against the old folder and new paths against the new program folder,
  // before the VirtualStore swap, which needs full old paths.
  const std::u16string& oldFolder = Earlier(ctx).record.installFolder;
  const auto stores = VirtualStores(ctx);
  for (auto& item : ctx.records.upgradeItems) {
    Complete(item.oldPath, oldFolder);
    Complete(item.newPath, ctx.session.ProgramFolder);
    if (!stores.empty()) UseVirtualStore(ctx, stores, item);
  }
  WriteLogLine(ctx, u"");
}

// The patches the old version had that this one contains are recorded again.
void CarryIncludedPatches(RunContext& ctx) {
  // Example: SETINSTALLEDPATCHIFEXIST "P1, P2", with only P2 in the old register and
  // SETINSTALLEDPATCH "P0", gives "P0,P2". Blank names are skipped.
  auto& included = ctx.settings.SETINSTALLEDPATCH;
  const std::u16string oldRegister = InFolder(Earlier(ctx).record.installFolder, kPatchRegisterName);
  for (const auto name : SplitAt(ctx.settings.SETINSTALLEDPATCHIFEXIST, u',')) {
    const auto trimmed = TrimSpaces(name);
    if (trimmed.empty() || !IsPatchRecorded(ctx, oldRegister, trimmed)) continue;
    included += (included.empty() ? u"" : u",") + std::u16string(trimmed);
  }
}

// Copies that the old version's uninstall left behind would otherwise stay
// in the folder for good.
void RemoveOldBackupSets(RunContext& ctx, std::u16string_view oldFolder) {
  // Each set named by the old uninstall files is removed whole, and the family folder goes once no
  // set is left in it.
  const std::u16string family = InFolder(oldFolder, BackupFolderName(BackupFamily::Overwrite));
  for (const int number : ctx.session.UpgradeOldBackupSets) {
    const std::u16string set = BackupSetFolder(oldFolder, BackupFamily::Overwrite, number);
    if (!FolderExists(ctx, set)) continue;
    Step(ctx, u" - Old version affected OverwriteFileBackups folder found left-behind: " + set);
    Step(ctx, u" - Removing all files in affected OverwriteFileBackups folder and then removing the folder");
    RemoveFolderTree(ctx, set, true, true);
    if (!FolderExists(ctx, family) || !FolderIsEmpty(ctx, family)) continue;
    Step(ctx, u" - There are no more OverwriteFileBackups subfolders, so attemping removal of parent OFB folder");
    RemoveFamilyFolderIfEmpty(ctx, oldFolder, BackupFamily::Overwrite);
  }
  ctx.session.UpgradeOldBackupSets.clear();
}

void PreinstallUpgrade(RunContext& ctx) {
  auto& s = ctx.session;
  CarryIncludedPatches(ctx);
  // Without upgrade items nothing is parked or edited, but the old version is still removed below.
  if (!ctx.records.upgradeItems.empty()) {
    // The working copies and the parked files live where only this run's
    // rights reach.
    s.UpgradeTempFolder = MakeParkingFolder(ctx);
    // Without a parking folder there is nowhere for working copies or parked files, so the upgrade
    // fails before the old version is touched.
    if (s.UpgradeTempFolder.empty())
      FailUpgrade(ctx, ExitCode::UpgradeAndReversalFailed, u"The temporary upgrade location could not be made.",
                  u"Error: The temporary upgrade location could not be made. The upgrade has failed.");
    // Methods are decided before the Parking check, since KeepInPlace can take items off the
    // parking path.
    UpgradeTheFilesNoRemove(ctx);
    if (Parking(ctx)) {
      Step(ctx, u" - Now proceeding to prepare to move/copy files specified for upgrading to temporary location");
      Step(ctx, u" - Temporary location made in: " + s.UpgradeTempFolder);
      // The folder is recorded before any file moves into it, so a later run can reverse a run
      // that ended during parking.
      RecordParking(ctx, s.UpgradeTempFolder);
      Step(ctx, u" - Copy files listed in Upgrade section to the temporary location");
      Parked parked;
      try {
        parked = CopyUpgradeFilesToTemp(ctx, s.UpgradeTempFolder);
      } catch (const NumberedError&) {
        // A throw counts as a file that failed.
        parked.failed = true;
      }
      // A file that could not be parked would be lost with the old version.
      if (parked.failed)
        FailUpgrade(ctx, ExitCode::UpgradeAndReversalFailed,
                    u"A file to keep could not be moved aside, so the OLD version was not removed.",
                    u"Error: A file to keep could not be moved aside, so the old version was not removed. The upgrade "
                    u"has failed.");
    } else {
      Step(ctx, u" - All upgrade file items handled via kvoun processing. No upgrade copying will occur.");
    }
  }
  ProgressStep(ctx.hooks);

  // Leave-old skips removal. Otherwise RemoveEarlierVersion ends the run itself on failure, after
  // putting parked files back.
  if (ctx.settings.UPGRADELEAVEOLD) {
    Step(ctx, u" - The OLD version will NOT be removed");
  } else {
    RemoveEarlierVersion(ctx);
  }
  const std::u16string& oldFolder = Earlier(ctx).record.installFolder;
  // When old and new folders are the same, the folder is made again in case the old version's
  // removal took it; errors are ignored.
  if (EqualsNoCase(WithoutTrailingBackslash(s.ProgramFolder), WithoutTrailingBackslash(oldFolder))) {
    Step(ctx, u" - Since the 2 folders are the same, attempt re-creating the folder (just in case...)");
    try {
      UniCreateFolder(ctx, s.ProgramFolder);
    } catch (const NumberedError&) {
    }
  }
  // The old version's created folders that are still there, for the items
  // kept in place.
  std::erase_if(s.UpgradeOldCreatedFolders,
                [&ctx](const std::u16string& folder) { return !FolderExists(ctx, folder); });
  // By now the old uninstall files are either removed or untouched, so the working copies and the
  // backups go.
  DiscardEdits(ctx);
  // A version kept beside the new one keeps what its uninstall puts back.
  if (ctx.settings.UPGRADEREMOVEOFB && !ctx.settings.UPGRADELEAVEOLD) RemoveOldBackupSets(ctx, oldFolder);
  // The parking folder goes only when nothing is parked in it; a folder still holding parked files
  // stays for PostcopyUpgrade.
  if (!s.UpgradeTempFolder.empty() && !s.UpgradeFilesParked) {
    try {
      UniRemoveEmptyFolder(ctx, s.UpgradeTempFolder);
    } catch (const NumberedError&) {
    }
  }
}

void PostcopyUpgrade(RunContext& ctx) {
  auto& s = ctx.session;
  auto& created = s.FileInstall.CreatedFoldersList;
  // For each item kept in place, the old version's created folders that contain it join this run's
  // CreatedFoldersList, each only once.
  for (const auto& item : ctx.records.upgradeItems) {
    if (item.Parked()) continue;
    for (const auto& folder : s.UpgradeOldCreatedFolders) {
      if (!StartsWithNoCase(item.oldPath, std::u16string(WithoutTrailingBackslash(folder)) + u"\\")) continue;
      if (std::any_of(created.begin(), created.end(), [&](const auto& known) { return EqualsNoCase(known, folder); }))
        continue;
      Step(ctx, u" - Adding a folder to created folder list because it was a created folder of the old version: " +
                    folder);
      created.push_back(folder);
    }
  }
  // The new uninstaller removes what the old one was told to leave.
  for (const auto& line : s.UpgradeKeptLines) s.FileInstall.InstalledFilesList.push_back(line);
  s.UpgradeKeptLines.clear();
  if (s.UpgradeFilesParked) {
    Step(ctx, u" - Copy files listed in Upgrade section from temporary location to the NEW location");
    // The result is not used; RestoreUpgradeFiles logs each failure and keeps the list and the
    // registry record.
    RestoreUpgradeFiles(ctx, s.UpgradeTempFolder, RestoreDirection::Forward);
  }
  // An upgrade program named for the version found runs first among the run programs, with the new
  // folder quoted as its argument; e.g. "conv.exe" and "C:\New" give conv.exe "C:\New".
  const std::u16string& program = Earlier(ctx).upgradeProgram;
  if (!program.empty()) {
    Step(ctx, u" - An external upgrade program was specified for upgrading FROM the version found");
    Step(ctx, u" - Adding external upgrade program to the beginning of the RUNPROGRAM list for execution at the end of "
              u"installation");
    // The program, then the new folder quoted, so that spaces cannot split it.
    ctx.records.runProgramItems.insert(ctx.records.runProgramItems.begin(),
                                       RunProgramItem{program + u" \"" + s.ProgramFolder + u"\"", true, false});
  }
}

// Returns the trimmed first line of a folder's list, or an empty text when the list is missing or
// unreadable.
std::u16string ReadUpgradeListHeader(RunContext& ctx, std::u16string_view folder) {
  try {
    const ScopedSlot slot(ctx);
    OpenForInput(ctx, InFolder(folder, kListName), slot.get(), ctx.definition.TextEncoding);
    std::u16string line;
    ReadLine(ctx, slot.get(), line, codepage::kDefault, true);
    return std::u16string(TrimSpaces(line));
  } catch (const NumberedError&) {
    return {};
  }
}

// Moves each parked file forward to its new path or back to its old one. Returns true only when
// every line whose parked file exists was put in place.
bool RestoreUpgradeFiles(RunContext& ctx, std::u16string_view folder, RestoreDirection direction) {
  auto& s = ctx.session;
  const bool forward = direction == RestoreDirection::Forward;
  const bool copy = ctx.settings.UPGRADEFORCECOPY;
  const std::u16string listPath = InFolder(folder, kListName);
  const auto lines = ReadLines(ctx, listPath, ctx.definition.TextEncoding);
  if (!lines) return false;
  bool realErrors = false;
  for (size_t i = 1; i < lines->size(); ++i) {
    if (TrimSpaces((*lines)[i]).empty()) continue;
    const auto line = SplitListLine((*lines)[i]);
    if (!line) continue;
    const std::u16string& target = forward ? line->newPath : line->oldPath;
    const bool parkedThere = FileExists(ctx, line->parked);
    if (!parkedThere) continue;  // skipped, not failed
    bool done = false;
    try {
      const std::u16string targetFolder = SplitAtLastBackslash(target).folder;
      if (!targetFolder.empty() && !FolderExists(ctx, targetFolder)) {
        Step(ctx, u" - Target folder doesn't exist - creating: " + targetFolder);
        std::vector<std::u16string> made;
        CreateFolderPath(ctx, targetFolder, false, 0, false, made);
        // Only the forward pass records the folders it creates, so that the new install's
        // uninstall can remove them.
        if (forward)
          for (auto& level : made) s.FileInstall.CreatedFoldersList.push_back(std::move(level));
      }
      // An existing file at the target is replaced; on the forward pass, the parked file wins over
      // the copy the new install just put there.
      if (FileExists(ctx, target)) {
        if (forward) Step(ctx, u" - Target file already exists - deleting current file: " + target);
        SetAttr(ctx, target, 0);
        UniRemoveFile(ctx, target);
      }
      // Copy mode follows UPGRADEFORCECOPY alone: with only UPGRADELEAVEOLD set, the parked copies
      // are moved.
      if (copy) {
        if (forward) Step(ctx, u" - UpgradeCopy: " + line->parked + u"<TO>" + target);
        bool verify = true;
        done = BestFileCopy(ctx, line->parked, target, verify, false, kNoAttributes, 0);
      } else {
        if (forward) Step(ctx, u" - UpgradeMove: " + line->parked + u"<TO>" + target);
        done = NameU(ctx, line->parked, target);
      }
    } catch (const NumberedError& error) {
      // Errors are logged only on the forward pass; the backward pass reports through its return
      // value.
      if (forward) {
        WriteLogLine(ctx, u"");
        Step(ctx, u" - ERROR: Error relating to line: " + line->parked + u"<TO>" + line->newPath);
        Step(ctx, u" - ERROR NUMBER/DESCRIPTION: " + Decimal(error.Number()) + u" - " + error.Description());
        Step(ctx, u" - Resuming control with next statement");
      }
    }
    if (!done) {
      realErrors = true;
      continue;
    }
    if (forward) {
      // Marking the file as carried keeps RollBackInstall from deleting it as one of this run's
      // files.
      s.CarriedFiles.push_back(target);
      // The old version removed its copy; the new one removes the file where
      // it is now, not where the old line said.
      if (line->removalTagged) s.FileInstall.InstalledFilesList.push_back(line->newPath);
    }
    // Copy mode leaves the parked file behind, so it is deleted here, with errors ignored.
    if (copy) {
      if (forward) Step(ctx, u" - Removing temp file (errors ignored): " + line->parked);
      try {
        SetAttr(ctx, line->parked, 0);
      } catch (const NumberedError&) {
      }
      DeleteFileQuietly(ctx, line->parked);
    }
  }
  // The list survives any real error, so the folder's data can still be traced and matched by
  // ReverseLeftOverUpgrade.
  if (!realErrors) {
    if (forward) Step(ctx, u" - Removing the master upgrade filelist");
    try {
      SetAttr(ctx, listPath, 0);
    } catch (const NumberedError&) {
    }
    DeleteFileQuietly(ctx, listPath);
  } else if (forward) {
    Step(ctx, u" - Because there was at least 1 file error not relating to a file not found, the master upgrade "
              u"filelist was NOT removed");
  }
  if (forward) Step(ctx, u" - Attempting removal of the temporary upgrade folder: " + std::u16string(folder));
  bool removed = false;
  try {
    // The folder goes only if it is empty; files left in it make the removal fail, which the
    // forward pass logs.
    removed = UniRemoveEmptyFolder(ctx, folder);
  } catch (const NumberedError&) {
  }
  if (forward) {
    if (removed) {
      Step(ctx, u" - Successfully removed Temporary upgrade folder: " + std::u16string(folder));
    } else {
      Step(ctx, u" - ERROR: Failed to remove Temporary upgrade folder: " + std::u16string(folder));
      if (realErrors)
        Step(ctx, u" - This folder was not removed because there was at least 1 file that did seemed to not get "
                  u"correctly transfered to the new location and likely still remains in the folder.");
    }
  }
  // Only a clean pass clears the parked flag and the registry record; otherwise the record lets a
  // later run of the same version try again.
  if (!realErrors) {
    s.UpgradeFilesParked = false;
    ForgetParking(ctx, folder);
  }
  return !realErrors;
}

void ReverseLeftOverUpgrade(RunContext& ctx) {
  auto& s = ctx.session;
  std::vector<Registry::NamedValue> recorded;
  // A non-zero result of the read ends the pass with nothing done.
  if (ctx.platform.registry.ReadValues(ParkingRoot(ctx), kParkedKey, RegistryView::Default, recorded) != 0) return;
  const std::u16string header = NameAndVersion(ctx.settings);
  for (const auto& [folder, value] : recorded) {
    // Records of another product or version are left for their own runs.
    if (value.text != header || folder.empty()) continue;
    // A recorded folder whose list is gone or carries another header has nothing to reverse, so
    // its record is dropped.
    if (ReadUpgradeListHeader(ctx, folder) != header) {
      ForgetParking(ctx, folder);
      continue;
    }
    const bool silent = s.RunMode == RunMode::Silent;
    if (!silent)
      MsgBoxCustom(ctx, u"Important: A previous upgrade installation failed but left behind some important data in an "
                        u"intermediate state.  When you click OK, Setup is going to try to restore that data to its "
                        u"original location. This may take anywhere from a few seconds to several minutes - please be "
                        u"patient!");
    // Each matching folder is reversed in turn: success goes on to the next, and failure ends the
    // run with UpgradeAndReversalFailed.
    if (RestoreUpgradeFiles(ctx, folder, RestoreDirection::Back)) {
      if (!silent)
        MsgBoxCustom(ctx, u"The attempted upgrade reversal has completed successfully. When you click OK, Setup will "
                          u"continue.");
      continue;
    }
    const std::u16string rest =
        u"You may still have data in an intermediate state located at: " + folder +
        u". Inside that folder are numbered files - consult the 'upgfilelist.dat' file (Open in Notepad) in the folder "
        u"to determine the original filename/location of the file(s) and manually restore to avoid losing data! When "
        u"you click OK, Setup will end.";
    // A failed reversal is a failure: the user's data is not where it was.
    StopWithMessage(ctx, ExitCode::UpgradeAndReversalFailed,
                    u"Important: A previous upgrade installation failed but left behind some important data in an "
                    u"intermediate state.  An attempted reversal was NOT successful or was only partially successful.  "
                    u"You may still have data in an intermediate state located at: " + folder,
                    u"The attempted upgrade reversal was NOT successful or was only partially successful.  " + rest);
  }
}

// Seconds to wait for the old uninstaller, growing with the size of the old uninstall file in
// bytes. Examples: 7000 gives 60, 12000 gives 95, 35000 gives 120 and 70000 gives 155; a negative
// size gets 135.
int RemovalWaitSeconds(int64_t size) {
  if (size < 0) return 135;
  if (size <= 7000) return 60;
  if (size <= 10000) return 75;
  if (size <= 15000) return 95;
  if (size <= 35000) return 120;
  if (size < 70000) return 135;
  if (size < 100000) return 155;
  if (size < 150000) return 180;
  if (size < 300000) return 230;
  return 320;
}

// Keeps the REGISTRY section's lines untrimmed, without the tag lines and without any line that
// deletes a key under the Windows Uninstall keys of HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE.
std::vector<std::u16string> CarriedRegistryLines(const std::vector<std::u16string>& oldLines) {
  std::vector<std::u16string> carried;
  bool inside = false;
  for (const auto& line : oldLines) {
    const auto trimmed = TrimSpaces(line);
    if (EqualsNoCase(trimmed, u"<REGISTRY>")) {
      inside = true;
      continue;
    }
    if (EqualsNoCase(trimmed, u"</REGISTRY>")) {
      inside = false;
      continue;
    }
    if (!inside) continue;
    if (ContainsNoCase(line, u"DELETEKEY:HKEY_CURRENT_USER\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL") ||
        ContainsNoCase(line, u"DELETEKEY:HKEY_LOCAL_MACHINE\\SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL"))
      continue;
    carried.push_back(line);
  }
  return carried;
}

}  // namespace kvo
