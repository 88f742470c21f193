/*
 * Lists folders by walking them depth-first with the system's wildcard search, keeping every open
 * search on a stack so that a folder's entries are taken right after the folder itself. Walk hands
 * each entry to a callback together with a tag taken from its parent. AppendEntries ignores the
 * tag and sorts entries into flat file or folder lists under their capacities. ListFolderTree uses
 * the tag as an index into its ListedFolder slots, so that files land under their own folder.
 * PatternSet parses the ";"-separated patterns once per call and is consulted for files only.
 */
#include "engine/fs/listing.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/fs/fs_support.h"
#include "engine/fs/long_path.h"
#include "platform/text.h"

namespace kvo {

namespace {

// Counted over the whole walk, dots and links included, so messages are processed after every
// hundredth entry seen.
constexpr size_t kEntriesBetweenMessages = 100;
// Lists are sized up front, but a caller's huge capacity must not cost
// memory before anything is found.
constexpr size_t kMaxReserve = 100'000;

// Holds the patterns upper-cased and split at ";", so that each name is upper-cased once and tried
// against every part; "*.*" alone, with surrounding spaces ignored, takes every name.
class PatternSet {
 public:
  explicit PatternSet(std::u16string_view patterns) {
    if (TrimSpaces(patterns) == u"*.*") {
      all_ = true;
      return;
    }
    // Running while start <= size lets a trailing ";" or an empty string give a final empty piece,
    // which is skipped; end is clamped because find returns npos for the last piece.
    // "a*.txt;;*.log" gives ("A", ".TXT") and ("", ".LOG").
    for (size_t start = 0; start <= patterns.size();) {
      const size_t end = std::min(patterns.find(u';', start), patterns.size());
      const std::u16string pattern = ToUpper(patterns.substr(start, end - start));
      start = end + 1;
      if (pattern.empty()) continue;
      const size_t star = pattern.find(u"*.");
      // A pattern without "*." becomes an extension part with no prefix, so it only has to appear
      // somewhere in the name: "README" takes "XREADME.TXT".
      if (star == std::u16string::npos)
        parts_.push_back({{}, pattern});
      else
        parts_.push_back({pattern.substr(0, star), pattern.substr(star + 1)});
    }
  }

  bool Matches(std::u16string_view name) const {
    if (all_) return true;
    const std::u16string upper = ToUpper(name);
    for (const auto& [prefix, extension] : parts_) {
      // With "A*.TXT", the name "ABC.TXT" has ".TXT" at 3, starts with "A" and 3 > 0, so it
      // matches; with an empty prefix, any position is enough.
      const size_t at = upper.find(extension);
      if (at != std::u16string::npos) {
        if (prefix.empty() || (upper.starts_with(prefix) && at > 0)) return true;
      } else if (extension == u".*" && !prefix.empty() && upper.starts_with(prefix)) {
        return true;
      }
    }
    return false;
  }

 private:
  bool all_ = false;
  std::vector<std::pair<std::u16string, std::u16string>> parts_;  // prefix, extension part
};

// Capacity counts what the list already holds, so entries appended to an earlier listing share its
// limit; entries over it are dropped without notice.
void Add(std::vector<std::u16string>& list, std::u16string path, size_t capacity) {
  if (list.size() < capacity) list.push_back(std::move(path));
}

// Walks the folder `root` depth-first, each folder searched right after it is
// found so that it precedes its contents; dots and links are skipped. A
// folder's entries reach `onEntry(path, entry, tag)` with the tag of that
// folder: `rootTag` for the root's, and for a subfolder's what `onEntry`
// answered for the subfolder itself.
template <typename OnEntry>
void Walk(FileLayer& layer, std::u16string root, bool recursive, size_t rootTag, OnEntry onEntry) {
  auto& files = layer.files;
  // DirectorySearch is move-only, so each Open is moved into the vector; when the vector grows,
  // the searches move without being closed because the move zeroes the source handle.
  struct Open {
    std::u16string folder;
    fs_support::DirectorySearch search;
    size_t tag;
  };
  // Open searches from the root down to the folder being listed.
  std::vector<Open> open;
  // The search uses the prefixed form so that long paths can be listed, while the paths built for
  // the callback stay in the plain form of root.
  fs_support::DirectorySearch rootSearch(files, PrefixedForm(root + u"\\*"));
  open.push_back({std::move(root), std::move(rootSearch), rootTag});
  size_t seen = 0;
  while (!open.empty()) {
    // These references into open.back() are not used after the push_back below, which may
    // reallocate the vector.
    auto& [folder, search, tag] = open.back();
    // An empty or finished search is popped, and the parent's search resumes where it left off; a
    // folder that cannot be searched contributes nothing.
    if (!search.Found()) {
      open.pop_back();
      continue;
    }
    // The entry is copied and the search advanced before the callback runs and before a child
    // search is pushed, so the parent later resumes at its next entry.
    const FindEntry entry = search.Entry();
    std::u16string path = folder + u"\\" + entry.name;
    search.Next();
    if (++seen % kEntriesBetweenMessages == 0) ProcessPendingMessages(layer.hooks);
    // Reparse points (links and junctions) are neither reported nor entered, whether they are
    // files or folders.
    if (fs_support::IsDots(entry.name) || (entry.attributes & file_attribute::kReparsePoint)) continue;
    const bool enter = recursive && (entry.attributes & file_attribute::kDirectory);
    // A copy is kept because path is moved into the callback.
    std::u16string folderPath = enter ? path : std::u16string();
    const size_t childTag = onEntry(std::move(path), entry, tag);
    if (enter) {
      // The child search is opened at once and pushed on top, so the whole subtree is listed
      // before the parent's next entry, each folder ahead of its contents.
      fs_support::DirectorySearch child(files, PrefixedForm(folderPath + u"\\*"));
      open.push_back({std::move(folderPath), std::move(child), childTag});
    }
  }
}

}  // namespace

bool PatternMatches(std::u16string_view patterns, std::u16string_view name) { return PatternSet(patterns).Matches(name); }

void AppendEntries(FileLayer& layer, FoundEntries& found, std::u16string_view base, std::u16string_view patterns,
                   ListKind kind, const ListOptions& options) {
  // An empty base returns at once and leaves found untouched.
  if (base.empty()) return;
  auto& fileList = found.files;
  auto& folderList = found.folders;
  const size_t maxFiles = options.maxFiles;
  const size_t maxFolders = options.maxFolders;
  // Only the list that this kind fills is reserved; kind 1 puts folders into files too, so the
  // file list is reserved for it.
  if (kind == ListKind::Folders)
    folderList.reserve(std::min(maxFolders, kMaxReserve));
  else
    fileList.reserve(std::min(maxFiles, kMaxReserve));

  const PatternSet wanted(patterns);
  // Both the prefix and a trailing backslash are dropped, so "\\?\C:\a\" lists as "C:\a\x" and so
  // on.
  const std::u16string root(WithoutTrailingBackslash(WithoutLongPathPrefix(base)));
  Walk(layer, root, options.recursive, 0, [&](std::u16string path, const FindEntry& entry, size_t) -> size_t {
    // Folders skip the patterns. Kind 1 puts them into the file list, kind 3 into the folder list,
    // and kind 2 drops them; files are never kept for kind 3.
    if (entry.attributes & file_attribute::kDirectory) {
      if (kind == ListKind::FilesAndFolders) Add(fileList, std::move(path), maxFiles);
      else if (kind == ListKind::Folders) Add(folderList, std::move(path), maxFolders);
    } else if (kind != ListKind::Folders && wanted.Matches(entry.name)) {
      Add(fileList, std::move(path), maxFiles);
    }
    return 0;
  });
  // The base is added after the walk so it comes last, and only while its list has room left.
  if (options.includeBase) {
    if (kind == ListKind::Folders)
      Add(folderList, root, maxFolders);
    else
      Add(fileList, root, maxFiles);
  }
}

FoundEntries EnumerateEntries(FileLayer& layer, std::u16string_view base, std::u16string_view patterns, ListKind kind,
                              const ListOptions& options) {
  FoundEntries found;
  AppendEntries(layer, found, base, patterns, kind, options);
  return found;
}

std::vector<ListedFolder> ListFolderTree(FileLayer& layer, std::u16string_view base, std::u16string_view patterns,
                                         bool recursive, size_t maxFiles, size_t maxFolders) {
  if (base.empty()) return {};
  // Marks a folder that was not recorded; files carrying this tag are not collected, and folders
  // below an unrecorded one are unrecorded too, since the count only grows.
  constexpr size_t kUnlisted = static_cast<size_t>(-1);
  const PatternSet wanted(patterns);
  // The base is found first and goes last.
  std::vector<ListedFolder> listed(1);
  listed[0].path = WithoutTrailingBackslash(WithoutLongPathPrefix(base));
  Walk(layer, listed[0].path, recursive, 0, [&](std::u16string path, const FindEntry& entry, size_t tag) -> size_t {
    if (entry.attributes & file_attribute::kDirectory) {
      // listed.size() - 1 counts the subfolders recorded so far; with maxFolders 2, the third
      // subfolder found and every later one gets kUnlisted.
      if (!recursive || listed.size() - 1 >= maxFolders) return kUnlisted;
      listed.push_back({std::move(path), {}});
      return listed.size() - 1;
    }
    if (tag != kUnlisted && wanted.Matches(entry.name)) Add(listed[tag].files, std::move(path), maxFiles);
    return kUnlisted;
  });
  // [base, s1, s2] becomes [s1, s2, base]; the tags are no longer needed once the walk is over.
  std::rotate(listed.begin(), listed.begin() + 1, listed.end());
  // The base stays only while fewer than maxFolders subfolders were recorded, as in AppendEntries:
  // with maxFolders 2 and two subfolders, the base is dropped.
  if (listed.size() - 1 >= maxFolders) listed.pop_back();
  return listed;
}

bool FolderIsEmpty(FileLayer& layer, std::u16string_view folder) {
  // Kind 1 sends both files and folders into the file list, so finding anything at all fills it;
  // the capacity of 1 keeps the list small, though the walk still reads every entry.
  const FoundEntries found =
      EnumerateEntries(layer, folder, u"*.*", ListKind::FilesAndFolders, {.maxFiles = 1, .maxFolders = 1});
  return found.files.empty() && found.folders.empty();
}

}  // namespace kvo
