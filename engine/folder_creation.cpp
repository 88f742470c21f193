/*
 * Creates the missing levels of a folder path, recording each level it makes in the session's
 * CreatedFoldersList. CreateLevel makes one level and throws NumberedError on failure.
 * CreateFolderTree chooses the levels to make and, by error mode, either skips a failing level or
 * stops and leaves the failure in FolderCreationError.
 */
#include "engine/folder_creation.h"

#include <string>

#include "engine/fs/file_queries.h"
#include "engine/fs/folders.h"
#include "engine/fs/long_path.h"
#include "engine/fs/numbered_error.h"
#include "platform/text.h"
#include "startup/run_context.h"

namespace kvo {

namespace {

constexpr std::u16string_view kSource = u"CreateFolder function";
constexpr std::u16string_view kTooManyFolders =
    u"Error: Too many folders encountered. KVO Setup can only handle creating up to 30,000 folders.";

void CreateLevel(RunContext& ctx, const std::u16string& level, const FolderTreeOptions& options) {
  auto& list = ctx.session.FileInstall.CreatedFoldersList;
  // Checked before the folder is made: a folder is recorded or not made.
  if (options.record && list.size() >= kMaxCreatedFolders)
    throw NumberedError(error_number::kEngine, std::u16string(kSource), std::u16string(kTooManyFolders));
  UniCreateFolder(ctx, level);
  if (options.record) list.push_back(level);
  // The attributes are set after the level is recorded, so a folder whose attributes fail stays in
  // the list.
  if (options.applyAttributes && !SetAttr(ctx, level, options.attributes))
    throw NumberedError(error_number::kEngine, std::u16string(kSource),
                        u"The attributes of the folder " + level + u" could not be set.");
}

}  // namespace

void CreateFolderTree(RunContext& ctx, std::u16string_view path, int errorMode, const FolderTreeOptions& options) {
  auto& error = ctx.session.FileInstall.FolderCreationError;
  // Emptied first, so an error left by an earlier call never reads as this call's failure.
  error.reset();
  const bool ignore = options.ignoreErrors || errorMode <= 0;
  // With parentExists the single level is the path itself, stripped of its long-path prefix and
  // trailing backslash, and firstMissing 0 makes the loop create it.
  const MissingLevels missing =
      options.parentExists ? MissingLevels{{std::u16string(WithoutTrailingBackslash(WithoutLongPathPrefix(path)))}, 0}
                           : FindMissingLevels(ctx, path);
  for (size_t i = missing.firstMissing; i < missing.levels.size(); ++i) {
    try {
      CreateLevel(ctx, missing.levels[i], options);
    } catch (const NumberedError& e) {
      if (ignore) continue;
      // The failure is kept and the remaining deeper levels are not attempted.
      error = e;
      return;
    }
  }
}

}  // namespace kvo
