// Creating and removing folders, deleting files, and the folder write test.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kvo {

struct FileLayer;

// Creates one folder whose parent exists. Raises 53 (path not found), 58
// (already there) or 70 (access denied), else the engine's own number.
bool UniCreateFolder(FileLayer& layer, std::u16string_view path);

// Removes one empty folder; raises like UniCreateFolder (never 58).
bool UniRemoveEmptyFolder(FileLayer& layer, std::u16string_view path);

// Deletes one file, or, when the last part holds "*.", the files of that
// folder that the system's wildcard search returns and the pattern rule
// takes (not recursive): false when one of them could not be deleted, 53 when
// the folder could not be listed. A failed single delete raises 53 (also for
// a folder), 70 or the engine's own number. Read-only files are not deleted.
bool UniRemoveFile(FileLayer& layer, std::u16string_view path);

// Clears the file's attributes and deletes it, read-only or not; every
// failure is ignored.
void DeleteFileQuietly(FileLayer& layer, std::u16string_view path);

// The levels of a folder path: the text before each backslash, then the
// whole path ("C:", "C:\a", "C:\a\b"), any "\\?\" prefix and trailing
// backslash dropped; and the first level below the deepest one that exists
// (0 when none does).
struct MissingLevels {
  std::vector<std::u16string> levels;
  size_t firstMissing = 0;
};
MissingLevels FindMissingLevels(FileLayer& layer, std::u16string_view path);

// Creates the missing levels of `path` below its deepest existing one,
// parents first (only the first missing one when asked), giving each the
// attribute bits when asked. `created` receives the levels made. False on
// any failure.
bool CreateFolderPath(FileLayer& layer, std::u16string_view path, bool applyAttributes, uint32_t attributes,
                      bool firstMissingOnly, std::vector<std::u16string>& created);

// Removes a folder with everything in it, read-only items included; links
// and junctions inside are never followed. The listing form (walk clear)
// lists the tree first and answers whether every deletion succeeded; it
// leaves a folder that holds a junction. The walk form removes links
// themselves, and after a walk without failures waits a second and answers
// whether the folder is gone.
bool RemoveFolderTree(FileLayer& layer, std::u16string_view folder, bool recursive, bool walk);

enum class WriteTest { Folder = 1, File = 2, Both = 3 };

// Whether a folder and/or a file can be made in `folder` (a missing folder's
// first missing level is made for the test and removed again). Leaves
// nothing behind.
bool TestFolderWritable(FileLayer& layer, std::u16string_view folder, WriteTest mode);

}  // namespace kvo
