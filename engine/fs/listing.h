// Listing folders into FoundFiles and FoundFolders.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kvo {

struct RunContext;

enum class ListKind {
  FilesAndFolders = 1,  // both into FoundFiles
  Files = 2,            // into FoundFiles; FoundFolders is left alone
  Folders = 3,          // into FoundFolders
};

// The capacities at every call of the installation engine.
inline constexpr size_t kMaxFoundFiles = 100'000;
inline constexpr size_t kMaxFoundFolders = 40'000;

// Lists `base` (a plain or prefixed path) as full plain paths: every folder
// before its contents, links and junctions neither listed nor entered, files
// only when one of the ";"-separated patterns matches (see PatternMatches;
// "*.*" alone takes every file). Without `append` the kind's list is emptied
// first (kind 1 empties both, kind 3 both). With `includeBase` the base comes
// last. Entries beyond a list's capacity are dropped. An empty base does
// nothing. Pending window messages are processed every 100 entries.
void EnumerateEntries(RunContext& ctx, std::u16string_view base, std::u16string_view patterns, ListKind kind,
                      bool recursive, bool append, bool includeBase, size_t maxFiles, size_t maxFolders);

void ClearFoundLists(RunContext& ctx);

// True when the folder holds neither files nor folders (hidden ones count).
bool FolderIsEmpty(RunContext& ctx, std::u16string_view folder);

// A folder of a tree listing with the files in it that match.
struct ListedFolder {
  std::u16string path;
  std::vector<std::u16string> files;
};

// Lists `base` and, when `recursive`, every folder below it, each folder's
// files with it, searching every folder once: the folders of
// EnumerateEntries with kind 3, recursive and include-base, in its order and
// capacity, each with the files that the kind-2 listing of that folder alone
// would give. The session's lists are left alone.
std::vector<ListedFolder> ListFolderTree(RunContext& ctx, std::u16string_view base, std::u16string_view patterns,
                                         bool recursive, size_t maxFiles, size_t maxFolders);

// The engine's own pattern rule, without regard to case: a pattern is cut at
// its first "*." into a prefix and an extension part (from the dot on). A
// name matches when it holds the extension part anywhere and, given a
// prefix, starts with it and holds the extension part after its first
// character; a prefix with ".*" takes any name that starts with it. "*.dat"
// thus matches "a.data" too. Empty patterns match nothing.
bool PatternMatches(std::u16string_view patterns, std::u16string_view name);

}  // namespace kvo
