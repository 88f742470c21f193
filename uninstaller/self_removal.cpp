#include "uninstaller/self_removal.h"

#include "engine/fs/file_layer.h"
#include "platform/text.h"
#include "startup/run_context.h"
#include "uninstaller/uninstaller.h"

namespace kvo {

namespace {

constexpr int kMaxHelperFolders = 999;
constexpr int kDeleteAttempts = 120;
constexpr uint32_t kAttemptPauseMilliseconds = 250;

std::u16string ParentOf(std::u16string_view path) {
  const size_t slash = path.rfind(u'\\');
  return std::u16string(path.substr(0, slash == std::u16string_view::npos ? 0 : slash));
}

bool Deleted(RunContext& ctx, std::u16string_view path) {
  SetAttr(ctx, path, 0);
  try {
    UniRemoveFile(ctx, path);
  } catch (const NumberedError&) {
  }
  return !FileExists(ctx, path);
}

void RemoveEmptyFolder(RunContext& ctx, std::u16string_view folder) {
  try {
    UniRemoveEmptyFolder(ctx, folder);
  } catch (const NumberedError&) {
  }
}

// The ending uninstaller can keep its folder busy for a moment after its
// file is gone: an empty folder gets the file's patience.
void RemoveEmptyFolderPatiently(RunContext& ctx, std::u16string_view folder) {
  for (int attempt = 1; attempt <= kDeleteAttempts; ++attempt) {
    RemoveEmptyFolder(ctx, folder);
    if (!FolderExists(ctx, folder) || !FolderIsEmpty(ctx, folder)) return;
    ctx.platform.waits.Sleep(kAttemptPauseMilliseconds);
  }
}

void DeleteAtRestart(RunContext& ctx, const CleanupRequest& request) {
  ctx.platform.files.DeleteAtRestart(request.file);
  for (const auto& folder : request.folders) ctx.platform.files.DeleteAtRestart(folder);
}

// A folder made for this run alone: no one else's files can be in it. An
// elevated helper's folder lets only administrators in; a helper that runs
// with a user's own rights gains nothing from a swap and needs a folder
// that user can write.
std::u16string CreateHelperFolder(RunContext& ctx) {
  auto& files = ctx.platform.files;
  const std::u16string base = std::u16string(WithoutTrailingBackslash(ctx.platform.folders.Temp())) + u"\\" +
                              std::u16string(kHelperFolderPrefix);
  const bool elevated = RunsAsAdministrator(ctx);
  for (int number = 1; number <= kMaxHelperFolders; ++number) {
    const std::u16string folder = base + Decimal(number);
    if (elevated ? files.CreatePrivateFolder(folder) : files.CreateFolder(folder)) return folder;
    const uint32_t error = files.LastError();
    if (error != system_error::kAlreadyExists && error != system_error::kFileExists) break;
  }
  return {};
}

bool StartHelper(RunContext& ctx, const CleanupRequest& request) {
  Bytes own;
  try {
    own = ReadFileBytes(ctx, request.file);
  } catch (const NumberedError&) {
    return false;
  }
  const std::u16string folder = CreateHelperFolder(ctx);
  if (folder.empty()) return false;
  const std::u16string helper = folder + u"\\" + std::u16string(kHelperFileName);
  bool copied = false;
  try {
    {
      const ScopedSlot slot(ctx);
      OpenForBinaryOutput(ctx, helper, slot.get());
      WriteBytes(ctx, slot.get(), own);
    }
    copied = ReadFileBytes(ctx, helper) == own;
  } catch (const NumberedError&) {
  }
  if (copied && ctx.platform.process.StartInheriting(helper, CleanupArguments(request))) return true;
  Deleted(ctx, helper);
  RemoveEmptyFolder(ctx, folder);
  return false;
}

// The helper's own copy goes only from a folder of the helper's kind in the
// temp folder, never from wherever else the program was started.
bool IsHelperCopy(RunContext& ctx, std::u16string_view path) {
  const std::u16string folder = ParentOf(path);
  const std::u16string temp(WithoutTrailingBackslash(ctx.platform.folders.Temp()));
  return EqualsNoCase(ParentOf(folder), temp) &&
         StartsWithNoCase(std::u16string_view(folder).substr(temp.size() + 1), kHelperFolderPrefix);
}

}  // namespace

void HandOverSelfRemoval(RunContext& ctx, const CleanupRequest& request) {
  if (!StartHelper(ctx, request)) DeleteAtRestart(ctx, request);
}

void RunCleanup(RunContext& ctx, const CleanupRequest& request) {
  auto& waits = ctx.platform.waits;
  const MutexHold hold = waits.HoldMutex(kUninstallMutex);
  bool deleted = Deleted(ctx, request.file);
  for (int attempt = 1; !deleted && attempt < kDeleteAttempts; ++attempt) {
    waits.Sleep(kAttemptPauseMilliseconds);
    deleted = Deleted(ctx, request.file);
  }
  if (deleted) {
    for (const auto& folder : request.folders) RemoveEmptyFolderPatiently(ctx, folder);
  } else {
    DeleteAtRestart(ctx, request);
  }
  const std::u16string self = ctx.platform.process.ModulePath();
  if (IsHelperCopy(ctx, self)) {
    ctx.platform.files.DeleteAtRestart(self);
    ctx.platform.files.DeleteAtRestart(ParentOf(self));
  }
  waits.DropMutex(hold);
}

}  // namespace kvo
