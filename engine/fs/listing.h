// Listing folders.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kvo {

struct FileLayer;

enum class ListKind {
  FilesAndFolders = 1,  // both into files
  Files = 2,            // into files
  Folders = 3,          // into folders
};

// The capacities at every call of the installation engine.
inline constexpr size_t kMaxFoundFiles = 100'000;
inline constexpr size_t kMaxFoundFolders = 40'000;

struct ListOptions {
  bool recursive = false;
  // The base comes last.
  bool includeBase = false;
  // Entries beyond a list's capacity are dropped.
  size_t maxFiles = kMaxFoundFiles;
  size_t maxFolders = kMaxFoundFolders;
};

// What a listing found, as full plain paths.
struct FoundEntries {
  std::vector<std::u16string> files;
  std::vector<std::u16string> folders;
};

// Lists `base` (a plain or prefixed path): every folder before its contents,
// links and junctions neither listed nor entered, files only when one of the
// ";"-separated patterns matches (see PatternMatches; "*.*" alone takes every
// file). An empty base finds nothing. Pending window messages are processed
// every 100 entries.
FoundEntries EnumerateEntries(FileLayer& layer, std::u16string_view base, std::u16string_view patterns, ListKind kind,
                              const ListOptions& options = {});

// The same, added to the end of `found`; the capacities count what is there.
void AppendEntries(FileLayer& layer, FoundEntries& found, std::u16string_view base, std::u16string_view patterns,
                   ListKind kind, const ListOptions& options = {});

// True when the folder holds neither files nor folders (hidden ones count).
bool FolderIsEmpty(FileLayer& layer, std::u16string_view folder);

// A folder of a tree listing with the files in it that match.
struct ListedFolder {
  std::u16string path;
  std::vector<std::u16string> files;
};

// Lists `base` and, when `recursive`, every folder below it, each folder's
// files with it, searching every folder once: the folders of
// EnumerateEntries with kind 3, recursive and include-base, in its order and
// capacity, each with the files that the kind-2 listing of that folder alone
// would give.
std::vector<ListedFolder> ListFolderTree(FileLayer& layer, std::u16string_view base, std::u16string_view patterns,
                                         bool recursive, size_t maxFiles, size_t maxFolders);

// The engine's own pattern rule, without regard to case: a pattern is cut at
// its first "*." into a prefix and an extension part (from the dot on). A
// name matches when it holds the extension part anywhere and, given a
// prefix, starts with it and holds the extension part after its first
// character; a prefix with ".*" takes any name that starts with it. "*.dat"
// thus matches "a.data" too. Empty patterns match nothing.
bool PatternMatches(std::u16string_view patterns, std::u16string_view name);

}  // namespace kvo
