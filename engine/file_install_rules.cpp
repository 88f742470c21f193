/*
 * Implements the file phase decisions that use nothing but their inputs: path tests that ignore
 * letter case and any "\\?\" prefix, the route an install item takes, whether a program-folder or
 * existing target may be replaced, and where progress steps fall among numbered entries. Each
 * function reads only its arguments or the fact struct the caller fills and keeps no state, so the
 * same facts always give the same answer.
 */
#include "engine/file_install_rules.h"

#include <algorithm>

#include "engine/fs/long_path.h"
#include "platform/text.h"

namespace kvo {

bool IsAtOrBelow(std::u16string_view path, std::u16string_view folder) {
  const std::u16string plainPath = WithoutLongPathPrefix(path);
  const std::u16string plainFolder(WithoutTrailingBackslash(WithoutLongPathPrefix(folder)));
  if (plainFolder.empty() || !StartsWithNoCase(plainPath, plainFolder)) return false;
  // The character after the folder part must be a backslash, so "C:\Apps\x" fails against "C:\App"
  // while "C:\App" itself matches. An empty folder matches nothing, so an unknown folder never
  // claims a path.
  return plainPath.size() == plainFolder.size() || plainPath[plainFolder.size()] == u'\\';
}

PathParts SplitAtLastBackslash(std::u16string_view path) {
  const size_t slash = path.rfind(u'\\');
  // With no backslash the whole path is the name and the folder is empty; "C:\a\b.txt" gives
  // "C:\a" and "b.txt".
  if (slash == std::u16string_view::npos) return {u"", std::u16string(path)};
  return {std::u16string(path.substr(0, slash)), std::u16string(path.substr(slash + 1))};
}

bool IsPattern(std::u16string_view fileName) { return fileName.find(u"*.") != std::u16string_view::npos; }

std::u16string_view to_string(ItemRoute route) {
  switch (route) {
    case ItemRoute::AccessSkipped: return u"AccessSkipped";
    case ItemRoute::UpgradeSkipped: return u"UpgradeSkipped";
    case ItemRoute::FolderNotFound: return u"FolderNotFound";
    case ItemRoute::Font: return u"Font";
    case ItemRoute::SystemFile: return u"SystemFile";
    case ItemRoute::MultipleFiles: return u"MultipleFiles";
    case ItemRoute::Uninstaller: return u"Uninstaller";
    case ItemRoute::Library: return u"Library";
    case ItemRoute::SingleFile: return u"SingleFile";
  }
  return u"";
}

ItemRoute RouteOf(const FileInstallItem& item, const RouteFacts& facts) {
  // Only Access items are checked here: they are skipped unless a known Access folder has the same
  // bit-ness. Any other AccessBits value goes on to the later tests.
  if (item.AccessBits == 32 || item.AccessBits == 64) {
    const bool found = !facts.accessFolder.empty() && facts.accessBits == (item.AccessBits == 32 ? u"32" : u"64");
    if (!found) return ItemRoute::AccessSkipped;
  }
  if (item.NoUpgrade == NoUpgrade::Confirmed) return ItemRoute::UpgradeSkipped;
  const std::u16string_view target = item.TargetPath;
  if (ContainsNoCase(target, u"<FOLDERNOTFOUND>")) return ItemRoute::FolderNotFound;
  // Each test runs only when the earlier ones failed, so a target under the Fonts folder is a Font
  // even if it also lies under the system folder. Only the target's folder is compared, not the
  // file itself.
  if (!facts.fontsFolder.empty() && IsAtOrBelow(SplitAtLastBackslash(target).folder, facts.fontsFolder))
    return ItemRoute::Font;
  if (IsAtOrBelow(target, facts.systemFolder) || ContainsNoCase(target, u"<SYSTEMFOLDER64BIT>") ||
      ContainsNoCase(target, u"<SYSTEMFOLDER32BIT>"))
    return ItemRoute::SystemFile;
  // The pattern is judged on the source file name: a source "C:\src\*.txt" routes as MultipleFiles
  // before the uninstaller and library tests are reached.
  if (IsPattern(SplitAtLastBackslash(item.SourcePath).name)) return ItemRoute::MultipleFiles;
  if (facts.uninstallerItem) return ItemRoute::Uninstaller;
  if (ContainsNoCase(target, u".DLL") || ContainsNoCase(target, u".OCX")) return ItemRoute::Library;
  return ItemRoute::SingleFile;
}

bool ProgramFolderOverwriteAllowed(const ProgramFolderFacts& facts) {
  const SetupSettings& settings = *facts.settings;
  // A declared patch overrides everything, including uninstall data found in the folder.
  if (settings.DeclaredType == InstallType::Patch) return true;
  if (!settings.PROGRAMFOLDEROVERWRITE || facts.holdsUninstallData) return false;
  const bool upgrade = settings.EffectiveType == InstallType::Patch;
  const bool upgradedFolder = upgrade && !facts.previousProgramFolder.empty() &&
                              EqualsNoCase(WithoutTrailingBackslash(facts.previousProgramFolder),
                                           WithoutTrailingBackslash(facts.programFolder));
  // Without the upgrade match, any folder containing the program's NAME anywhere, case ignored,
  // qualifies.
  return upgradedFolder || ContainsNoCase(facts.programFolder, settings.NAME);
}

std::u16string_view to_string(ExistingTarget decision) {
  switch (decision) {
    case ExistingTarget::Overwrite: return u"Overwrite";
    case ExistingTarget::Keep: return u"Keep";
    case ExistingTarget::Abort: return u"Abort";
  }
  return u"";
}

ExistingTarget DecideExistingTarget(const ExistingTargetFacts& facts) {
  if (facts.patch) return ExistingTarget::Overwrite;
  if (facts.inProgramFolder) {
    if (facts.programFolderOverwriteAllowed) return ExistingTarget::Overwrite;
    return facts.ofMultipleFileItem ? ExistingTarget::Abort : ExistingTarget::Keep;
  }
  return facts.overwriteMode == 1 ? ExistingTarget::Overwrite : ExistingTarget::Keep;
}

StepMarks SpreadSteps(size_t entries, size_t steps) {
  // With no entries or no steps, count 0 marks no entry.
  if (entries == 0 || steps == 0) return {1, 0};
  const size_t width = entries >= steps ? entries / steps : 1;
  // Example: 25 entries and 11 steps give width 2 and count min(11, 13) = 11, marking entries 1,
  // 3, ..., 21; 5 entries and 11 steps give width 1 and count 5, marking every entry.
  return {width, std::min(steps, (entries + width - 1) / width)};
}

}  // namespace kvo
