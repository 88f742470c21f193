/*
 * Copies or moves single files and folders, reporting failures as numbered errors or false.
 * BestFileCopy either moves through NameU, whose raises TryNameU turns into false, or uses the
 * system copy. A failed copy is retried with reads and writes, and the result then gets its
 * attributes and, when asked, a size check that adds to CopiedKilobytes. NameU tries the plain
 * system move first, then the shell's move or SystemMove with the access reset, and, for files
 * only, CopyAndDelete.
 */
#include "engine/fs/file_moves.h"

#include <charconv>

#include "engine/fs/file_queries.h"
#include "engine/fs/fs_support.h"
#include "engine/fs/long_path.h"
#include "engine/fs/numbered_error.h"
#include "engine/fs/text_files.h"
#include "platform/text.h"

namespace kvo {

namespace {

constexpr size_t kCopyPiece = 64 * 1024;
constexpr std::u16string_view kNameUSource = u"NameU function";

// How a move went: the step last reached and the system's code.
struct MoveAttempt {
  // True only when the item now stands at the target; a success leaves method empty and code 0.
  bool moved = false;
  std::u16string_view method;
  uint32_t code = 0;
};

// Source and target are put into long-path form with the same option, length and
// KeepTargetPathsShort setting; the second argument is set only for the target.
MoveAttempt SystemMove(FileLayer& layer, std::u16string_view source, std::u16string_view target, bool option,
                       bool resetAccess, bool undo) {
  auto& files = layer.files;
  const bool keepShort = layer.KeepTargetPathsShort;
  const std::u16string from = LongPathForm(source, false, option, kLongPathLength, keepShort);
  const std::u16string to = LongPathForm(target, true, option, kLongPathLength, keepShort);
  if (!files.Move(from, to)) return {false, u"MoveFileExW", files.LastError()};
  if (!resetAccess) return {true, {}, 0};
  const AccessReset reset = files.ResetToInheritedAccess(to);
  // A failed reset without undo still reports the move as done, since the item stays at the
  // target.
  if (reset == AccessReset::Done || !undo) return {true, {}, 0};
  // The code is read before the move back, which would otherwise replace LastError; the move
  // back's own outcome is not checked.
  const uint32_t code = files.LastError();
  files.Move(to, from);
  return {false, reset == AccessReset::ListNotBuilt ? u"UniMoveFile/InitializeAcl" : u"UniMoveFile/SetNamedSecurityInfo",
          code};
}

// A file that would not move is copied, and the copy kept only when the
// source could be deleted.
MoveAttempt CopyAndDelete(FileLayer& layer, std::u16string_view source, std::u16string_view target) {
  constexpr std::u16string_view kMethod = u"CopyFileW/DeleteFileW";
  auto& files = layer.files;
  // failIfExists is true, so this copy never replaces something already at the target.
  if (!CopyFileApi(layer, source, target, true)) return {false, kMethod, files.LastError()};
  if (files.Delete(SourceForm(layer, source))) return {true, {}, 0};
  const uint32_t code = files.LastError();
  // The copy is removed only while the source is still there, so the file is not left in both
  // places; either way the answer is false with the delete's code.
  if (FileExists(layer, source)) files.Delete(SourceForm(layer, target));
  return {false, kMethod, code};
}

// Any NumberedError from NameU becomes false here, so BestFileCopy can go on to copy.
bool TryNameU(FileLayer& layer, std::u16string_view source, std::u16string_view target) {
  try {
    return NameU(layer, source, target);
  } catch (const NumberedError&) {
    return false;
  }
}

// The threshold in megabytes as plain decimal text: 30, or 1.5. A byte count
// over 2^20 always ends in at most 20 decimals, so the digits are exact; done
// by hand because the library's floating-point formatting costs the programs
// 180 KB of tables.
std::u16string Megabytes(int64_t bytes) {
  // Example: 1572864 bytes give 1572864 >> 20 = 1 and a fraction of 524288; times 10 is 5242880,
  // whose top digit is 5 with nothing left, so the text is 1.5.
  constexpr int kShift = 20;
  constexpr uint64_t kFractionMask = (uint64_t{1} << kShift) - 1;
  const uint64_t magnitude = bytes < 0 ? 0 - static_cast<uint64_t>(bytes) : static_cast<uint64_t>(bytes);
  char buffer[24];
  const auto end = std::to_chars(buffer, buffer + sizeof(buffer), magnitude >> kShift).ptr;
  std::string text = (bytes < 0 ? "-" : "") + std::string(buffer, end);
  uint64_t fraction = magnitude & kFractionMask;
  if (fraction != 0) text += '.';
  while (fraction != 0) {
    fraction *= 10;
    text += static_cast<char>('0' + (fraction >> kShift));
    fraction &= kFractionMask;
  }
  return FromUtf8(text);
}

// The copy without the system's copy call; its failures raise.
void CopyByReadsAndWrites(FileLayer& layer, std::u16string_view source, std::u16string_view target) {
  const ScopedSlot in(layer);
  OpenForBinaryInput(layer, source, in.get());
  const ScopedSlot out(layer);
  OpenForBinaryOutput(layer, target, out.get());
  for (Bytes piece = ReadBytes(layer, in.get(), kCopyPiece); !piece.empty(); piece = ReadBytes(layer, in.get(), kCopyPiece))
    WriteBytes(layer, out.get(), piece);
}

void ApplyAttributes(FileLayer& layer, std::u16string_view target, bool clearAttributes, int64_t attributes) {
  if (clearAttributes) SetAttr(layer, target, 0);
  if (attributes == kNoAttributes) return;
  SetAttr(layer, target, static_cast<uint32_t>(attributes));
  fs_support::WriteStepLine(layer, u" - File attributes set on " + std::u16string(target) + u" is " + Decimal(attributes));
}

bool Verified(FileLayer& layer, std::u16string_view target, bool verify, int64_t sourceSize) {
  // Without verify, or when the source size was not learnt (-1), the copy is accepted and nothing
  // is added to CopiedKilobytes.
  if (!verify || sourceSize < 0) return true;
  const int64_t targetSize = GetFileSize(layer, target);
  if (targetSize != sourceSize) {
    if (targetSize >= 0) layer.CopiedKilobytes.AddKilobytesOf(targetSize);
    throw NumberedError(error_number::kEngine, u"BestFileCopy function",
                        u"FileCopy source and target bytes do not match or could not be verified to match.");
  }
  layer.CopiedKilobytes.AddKilobytesOf(sourceSize);
  return true;
}

}  // namespace

bool CopyFileApi(FileLayer& layer, std::u16string_view source, std::u16string_view target, bool failIfExists) {
  return layer.files.Copy(SourceForm(layer, source), TargetForm(layer, target), failIfExists);
}

bool BestFileCopy(FileLayer& layer, std::u16string_view source, std::u16string_view target, bool& verify,
                  bool clearAttributes, int64_t attributes, int64_t moveThreshold) {
  // The source size is read only when a check or the move threshold needs it; otherwise it is -1,
  // which also makes Verified accept.
  const int64_t sourceSize = verify || moveThreshold > 0 ? GetFileSize(layer, source) : -1;
  bool moved = false;
  // A threshold of 1 moves every file and logs nothing; a larger one moves only files over that
  // many bytes, logging the size in megabytes, e.g. 31457280 bytes as 30.
  if (moveThreshold == 1) {
    moved = TryNameU(layer, source, target);
  } else if (moveThreshold > 1 && sourceSize > moveThreshold) {
    moved = TryNameU(layer, source, target);
    fs_support::WriteStepLine(layer, u" - File is > " + Megabytes(moveThreshold) +
                                       (moved ? u"MB; Move performed instead and it succeeded."
                                              : u"MB; Move attempt performed instead but it failed, so trying copy."));
  }
  // Only moves that succeeded are recorded; a move that fell back to copying leaves the source in
  // place.
  if (moved) layer.MovedFiles.emplace_back(source, target);
  // This system copy may overwrite the target; only when it fails is the read-and-write copy
  // tried.
  if (!moved && !CopyFileApi(layer, source, target, false)) {
    fs_support::WriteStepLine(layer, u" - Warning: File failed to be copied with API.");
    // Taken before the retry: a target already there cannot show that the retry made it, so that
    // case ends with a warning and false.
    const bool existedBefore = FileExists(layer, target);
    CopyByReadsAndWrites(layer, source, target);
    if (!FileExists(layer, target)) {
      verify = false;
      return false;
    }
    if (existedBefore) {
      fs_support::WriteStepLine(layer, u" - Warning: File possibly was failed to be copied.");
      return false;
    }
    // After the retry, clearAttributes is not applied; only explicit attributes are set.
    ApplyAttributes(layer, target, false, attributes);
    return Verified(layer, target, verify, sourceSize);
  }
  ApplyAttributes(layer, target, clearAttributes, attributes);
  return Verified(layer, target, verify, sourceSize);
}

bool NameU(FileLayer& layer, std::u16string_view source, std::u16string_view target) {
  // Trailing backslashes are dropped so a folder is moved by its own name.
  const std::u16string_view from = WithoutTrailingBackslash(source);
  const std::u16string_view to = WithoutTrailingBackslash(target);
  const bool shortPaths =
      !layer.LongPathPrefixes || (from.size() < kLongPathLength && to.size() < kLongPathLength);
  // The system's own move first: it never replaces what stands at the target,
  // so its success is the outcome of the checks and the shell's move below,
  // at a fraction of their cost per file. Whatever it refuses takes the full
  // way, which also decides the error reported.
  if (shortPaths && layer.files.Move(WithoutLongPathPrefix(from), WithoutLongPathPrefix(to))) return true;

  const PathKinds kind = PathKind(layer, from);
  if (kind == PathKinds::Nothing) RaiseNumber(error_number::kFileNotFound, kNameUSource);

  MoveAttempt attempt;
  bool byShell = false;
  if (shortPaths) {
    // A folder in the file's place would take the file inside it.
    if (PathKind(layer, to) != PathKinds::Nothing) RaiseNumber(error_number::kFileExists, kNameUSource);
    const ShellMoveResult result =
        layer.files.ShellMove(WithoutLongPathPrefix(from), WithoutLongPathPrefix(to));
    // The shell's move counts only when it returned 0 and was not aborted.
    attempt = {result.code == 0 && !result.aborted, {}, result.code};
    byShell = true;
  } else {
    attempt = SystemMove(layer, from, to, layer.LongPathPrefixes, true, true);
  }
  // Only files fall back to copy and delete; a folder whose move failed goes straight to the
  // error.
  if (!attempt.moved && kind == PathKinds::File) {
    attempt = CopyAndDelete(layer, from, to);
    byShell = false;
  }
  if (attempt.moved) return true;
  if (byShell) RaiseSystemError(attempt.code, ErrorFamily::ShellMove, kNameUSource, u"SHFileOperationW move error ");
  RaiseSystemError(attempt.code, ErrorFamily::Move, kNameUSource, std::u16string(attempt.method) + u" move error ");
}

bool UniMoveFile(FileLayer& layer, std::u16string_view source, std::u16string_view target, bool option,
                 bool resetAccess, bool undo) {
  return SystemMove(layer, source, target, option, resetAccess, undo).moved;
}

}  // namespace kvo
