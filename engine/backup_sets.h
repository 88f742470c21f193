// Copies of the files that an install replaced, kept in numbered sets under
// the program folder with an index "ovindex.dat" of where each came from, so
// that an uninstall or a rollback puts the old files back. What the
// uninstaller needs of them stands on the file layer alone.
#pragma once

#include <string>
#include <string_view>

namespace kvo {

struct FileLayer;

enum class BackupFamily { Overwrite, System };

inline constexpr std::u16string_view kBackupIndexName = u"ovindex.dat";

// "OverwriteFileBackups" or "SystemFileBackups".
std::u16string_view BackupFolderName(BackupFamily family);
// P\OverwriteFileBackups\n or P\SystemFileBackups\n.
std::u16string BackupSetFolder(std::u16string_view programFolder, BackupFamily family, int number);

// Other runs' sets may share the family's folder: it goes only when empty.
void RemoveFamilyFolderIfEmpty(FileLayer& layer, std::u16string_view programFolder, BackupFamily family);

// Puts every copy of a set back where its index says, deletes the set and,
// when nothing else is left in it, the family's folder. Lines that name no
// plain copy or no full path are passed over, and their copies stay. False
// when a copy could not be put back (the set then stays, with that copy).
bool RestoreBackupSet(FileLayer& layer, std::u16string_view programFolder, BackupFamily family, int number);

}  // namespace kvo
