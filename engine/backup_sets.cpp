/*
 * Locates backup set folders under the program folder and restores a set from its index. Each
 * index line reads "name <TO> full path", with an optional trailing "<64BIT>", and sends the copy
 * of that name back to the path. A copy that is put back is deleted. Once every listed copy is
 * back, the index goes, then the set folder and the family folder, each only when empty. Errors
 * from removing the folders are swallowed, so a folder that still holds something simply stays.
 */
#include "engine/backup_sets.h"

#include "engine/fs/file_layer.h"
#include "platform/text.h"

namespace kvo {

namespace {

constexpr std::u16string_view kTo = u"<TO>";
constexpr std::u16string_view k64Bit = u"<64BIT>";

// A copy's name in its set: a plain file name, nothing that leads elsewhere.
bool IsPlainName(std::u16string_view name) {
  // Names with a separator or a colon are refused, and so are the dot names. The copy that is read
  // is then always a direct child of the set folder.
  return !name.empty() && name.find_first_of(u"\\/:") == std::u16string_view::npos && name != u"." &&
         name != u"..";
}

}  // namespace

std::u16string_view BackupFolderName(BackupFamily family) {
  return family == BackupFamily::Overwrite ? u"OverwriteFileBackups" : u"SystemFileBackups";
}

std::u16string BackupSetFolder(std::u16string_view programFolder, BackupFamily family, int number) {
  return InFolder(InFolder(programFolder, BackupFolderName(family)), Decimal(number));
}

void RemoveFamilyFolderIfEmpty(FileLayer& layer, std::u16string_view programFolder, BackupFamily family) {
  const std::u16string parent = InFolder(programFolder, BackupFolderName(family));
  if (!FolderExists(layer, parent) || !FolderIsEmpty(layer, parent)) return;
  // Sealing may have left the family folder hidden, so its attributes are cleared before it is
  // removed.
  SetAttr(layer, parent, 0);
  try {
    UniRemoveEmptyFolder(layer, parent);
  } catch (const NumberedError&) {
  }
}

bool RestoreBackupSet(FileLayer& layer, std::u16string_view programFolder, BackupFamily family, int number) {
  const std::u16string folder = BackupSetFolder(programFolder, family, number);
  const std::u16string index = InFolder(folder, kBackupIndexName);
  // Without its index nothing says where the copies belong.
  if (!FolderExists(layer, folder) || !FileExists(layer, index)) return true;
  bool complete = true;
  try {
    SetAttr(layer, folder, 0);
    // Sealing makes the index read-only, so it is cleared here to allow the deletion at the end.
    SetAttr(layer, index, 0);
    const FileContents contents = GetContents(layer, index, codepage::kDefault);
    for (const std::u16string& line : TextLines(contents.text)) {
      const size_t to = FindNoCase(line, kTo);
      if (to == std::u16string::npos) continue;
      const std::u16string name(TrimSpaces(std::u16string_view(line).substr(0, to)));
      std::u16string target(TrimSpaces(std::u16string_view(line).substr(to + kTo.size())));
      // The bit-ness mark is dropped, leaving the bare target path for the copy.
      if (EndsWithNoCase(target, k64Bit)) target.resize(target.size() - k64Bit.size());
      if (!IsPlainName(name) || !IsFullPath(target)) continue;
      const std::u16string copy = InFolder(folder, name);
      if (!FileExists(layer, copy)) continue;
      // An existing target is set to normal attributes before it is overwritten.
      if (FileExists(layer, target)) SetAttr(layer, target, 0);
      bool copied = false;
      try {
        copied = CopyFileApi(layer, copy, target, false);
      } catch (const NumberedError&) {
      }
      // Only a copy that reached its place is deleted. A failed one stays in the set and makes the
      // restore incomplete, so the index is kept for a later attempt.
      if (copied)
        DeleteFileQuietly(layer, copy);
      else
        complete = false;
    }
  } catch (const NumberedError&) {
    return false;
  }
  if (!complete) return false;
  DeleteFileQuietly(layer, index);
  // A copy that no line led anywhere stays, and its set with it.
  try {
    UniRemoveEmptyFolder(layer, folder);
  } catch (const NumberedError&) {
  }
  RemoveFamilyFolderIfEmpty(layer, programFolder, family);
  return true;
}

}  // namespace kvo
