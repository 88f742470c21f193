// Copying and moving files: the system copy, the verified copy-or-move of
// every installed file, and moves that fall back to copy and delete.
#pragma once

#include <cstdint>
#include <string_view>

namespace kvo {

struct FileLayer;

// The system copy; false on failure.
bool CopyFileApi(FileLayer& layer, std::u16string_view source, std::u16string_view target, bool failIfExists);

inline constexpr int64_t kNoAttributes = -1;

// Copies `source` over `target`, or moves it when `moveThreshold` is 1, or
// when it is larger and the file is bigger than that many bytes (the move
// falling back to a copy). A failed system copy is retried with plain reads
// and writes, whose own failure raises. After a copy or move the target is
// made normal when `clearAttributes` is set, and gets `attributes` when
// they are not kNoAttributes. With `verify`, the target's size must equal the
// source's: a mismatch raises the engine's own number (a moved file stays at
// the target); a verified size is added to CopiedKilobytes. `verify` is
// cleared when no target came of the retry.
bool BestFileCopy(FileLayer& layer, std::u16string_view source, std::u16string_view target, bool& verify,
                  bool clearAttributes, int64_t attributes, int64_t moveThreshold);

// Moves a file or folder to a path where nothing is yet; raises 53 when the
// source is missing, 58 when the target is taken, 70 when access is denied,
// else the engine's own number naming the method that failed. Short paths go
// through the shell's move, long ones through the system move with the
// access reset; a file whose move fails is copied and its source deleted.
bool NameU(FileLayer& layer, std::u16string_view source, std::u16string_view target);

// The system move (it may cross volumes). With `resetAccess` the moved item
// takes the permissions of its new folder; when that fails and `undo` is set,
// the item goes back to the source and the answer is false. `option` is the
// long-path option for both paths.
bool UniMoveFile(FileLayer& layer, std::u16string_view source, std::u16string_view target, bool option,
                 bool resetAccess, bool undo);

}  // namespace kvo
