// Creating the folders of an install, each one recorded so that the
// uninstaller removes exactly the folders the install made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kvo {

struct RunContext;

// An install creates at most this many folders.
inline constexpr size_t kMaxCreatedFolders = 30'000;

struct FolderTreeOptions {
  bool ignoreErrors = false;
  // Append each created level to CreatedFoldersList.
  bool record = true;
  bool applyAttributes = false;
  uint32_t attributes = 0;
  // The caller knows that the folder above `path` exists: no level is looked
  // for, only `path` itself is made.
  bool parentExists = false;
};

// Creates the missing levels of `path` below its deepest existing one,
// parents first, each recorded as soon as it exists. A folder beyond the
// 30,000 recorded ones is not created (the engine's own error). With
// `ignoreErrors`, or for an item whose error mode is 0 or below, a failing
// level is skipped and the next one tried; otherwise the first failure ends
// the creation and stays in FolderCreationError, which is emptied at the
// start. Raises nothing.
void CreateFolderTree(RunContext& ctx, std::u16string_view path, int errorMode, const FolderTreeOptions& options);

}  // namespace kvo
