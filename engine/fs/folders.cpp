/*
 * Creates, removes and tests folders, and deletes files one at a time or by pattern, raising
 * numbered errors from the single operations. Succeeds turns a raise into false, so loops over
 * many entries go on after a failure and report it at the end. RemoveFolderTree removes a tree
 * either from EnumerateEntries lists or by its own breadth-first walk. TestFolderWritable creates
 * and removes a test folder and file, making a missing first level when needed.
 */
#include "engine/fs/folders.h"

#include "engine/fs/file_queries.h"
#include "engine/fs/fs_support.h"
#include "engine/fs/listing.h"
#include "engine/fs/long_path.h"
#include "engine/fs/numbered_error.h"
#include "engine/fs/text_files.h"
#include "platform/text.h"

namespace kvo {

namespace {

constexpr std::u16string_view kKillSource = u"Kill (overloaded) function";
constexpr std::u16string_view kTestFileName = u"kdjkfjpop76.dat";
constexpr std::u16string_view kTestFolderName = u"1928283Test";
constexpr size_t kEntriesBetweenMessages = 100;

// The operation's answer, with a raised error as false.
template <typename Operation>
bool Succeeds(Operation operation) {
  try {
    return operation();
  } catch (const NumberedError&) {
    return false;
  }
}

void DeleteOneFile(FileLayer& layer, std::u16string_view path) {
  auto& files = layer.files;
  if (files.Delete(SourceForm(layer, path))) return;
  const uint32_t code = files.LastError();
  // A folder given as a file raises file-not-found instead of the system's own code.
  if (FolderExists(layer, path)) RaiseNumber(error_number::kFileNotFound, kKillSource);
  RaiseSystemError(code, ErrorFamily::RemoveFile, kKillSource, u"UniRemoveFile error ");
}

bool EmptyAndRemove(FileLayer& layer, const std::u16string& folder) {
  bool ok = true;
  for (const auto& file : EnumerateEntries(layer, folder, u"*.*", ListKind::Files).files) {
    // Attributes go to normal first so read-only files can be deleted; each removal is tried even
    // after an earlier one failed.
    SetAttr(layer, file, 0);
    ok = Succeeds([&] { return UniRemoveFile(layer, file); }) && ok;
  }
  SetAttr(layer, folder, 0);
  const auto remove = [&] { return UniRemoveEmptyFolder(layer, folder); };
  // The empty folder's removal is tried a second time when the first one raises.
  return (Succeeds(remove) || Succeeds(remove)) && ok;
}

bool RemoveByListing(FileLayer& layer, const std::u16string& base, bool recursive) {
  // Every folder comes after its parent and the base last: from the last but
  // one back to the first, then the base.
  const std::vector<std::u16string> folders =
      EnumerateEntries(layer, base, u"*.*", ListKind::Folders, {.recursive = recursive, .includeBase = true}).folders;
  bool ok = true;
  for (size_t i = folders.size() - 1; i-- > 0;) ok = EmptyAndRemove(layer, folders[i]) && ok;
  ok = EmptyAndRemove(layer, folders.back()) && ok;
  return ok;
}

bool RemoveByWalk(FileLayer& layer, const std::u16string& base, bool recursive) {
  if (PathKind(layer, base) == PathKinds::Nothing) return true;
  auto& files = layer.files;
  bool failed = false;
  std::vector<std::u16string> folders{base};  // every folder after its parent
  size_t seen = 0;
  // folders grows while it is walked, breadth first, so each folder lands after its parent; the
  // name is copied out below because push_back may reallocate the vector.
  for (size_t i = 0; i < folders.size(); ++i) {
    const std::u16string folder = folders[i];
    for (fs_support::DirectorySearch search(files, PrefixedForm(folder + u"\\*")); search.Found(); search.Next()) {
      const FindEntry& entry = search.Entry();
      if (++seen % kEntriesBetweenMessages == 0) ProcessPendingMessages(layer.hooks);
      if (fs_support::IsDots(entry.name)) continue;
      const std::u16string path = folder + u"\\" + entry.name;
      const bool isFolder = (entry.attributes & file_attribute::kDirectory) != 0;
      if (entry.attributes & file_attribute::kReparsePoint) {
        // The link goes; what it points to stays.
        failed |= !(isFolder ? files.RemoveFolder(PrefixedForm(path)) : files.Delete(PrefixedForm(path)));
      } else if (isFolder) {
        // Without recursion a subfolder marks failure, yet the files beside it are still deleted.
        if (recursive)
          folders.push_back(path);
        else
          failed = true;
      } else {
        SetAttr(layer, path, 0);
        failed |= !files.Delete(PrefixedForm(path));
      }
    }
  }
  // Reverse order removes every subfolder before its parent and the base last.
  for (size_t i = folders.size(); i-- > 0;) {
    SetAttr(layer, folders[i], 0);
    failed |= !files.RemoveFolder(PrefixedForm(folders[i]));
  }
  // On any failure the one-second wait is skipped.
  if (failed) return false;
  // Deletions that the system finishes late (a scanner holding a file) have
  // had their time.
  layer.waits.Sleep(1000);
  return !FolderExists(layer, base);
}

}  // namespace

bool UniCreateFolder(FileLayer& layer, std::u16string_view path) {
  auto& files = layer.files;
  if (!files.CreateFolder(NewFolderForm(layer, path)))
    RaiseSystemError(files.LastError(), ErrorFamily::CreateFolder, u"MkDir (overloaded) function",
                     u"UniCreateFolder error ");
  return true;
}

bool UniRemoveEmptyFolder(FileLayer& layer, std::u16string_view path) {
  auto& files = layer.files;
  if (!files.RemoveFolder(SourceForm(layer, path)))
    RaiseSystemError(files.LastError(), ErrorFamily::RemoveFolder, u"RmDir (overloaded) function",
                     u"UniRemoveEmptyFolder error ");
  return true;
}

void DeleteFileQuietly(FileLayer& layer, std::u16string_view path) {
  try {
    SetAttr(layer, path, 0);
    UniRemoveFile(layer, path);
  } catch (const NumberedError&) {
  }
}

bool UniRemoveFile(FileLayer& layer, std::u16string_view path) {
  const size_t slash = path.rfind(u'\\');
  const size_t nameStart = slash == std::u16string_view::npos ? 0 : slash + 1;
  const std::u16string_view pattern = path.substr(nameStart);
  // Only a name containing '*.' is taken as a pattern, e.g. '*.log'; any other name, even one with
  // '?', is deleted as a single file.
  if (pattern.find(u"*.") == std::u16string_view::npos) {
    DeleteOneFile(layer, path);
    return true;
  }
  const std::u16string_view folder = path.substr(0, slash == std::u16string_view::npos ? 0 : slash);
  std::vector<std::u16string> doomed;
  {
    // The matches are gathered and this search closed before any deletion starts.
    fs_support::DirectorySearch search(layer.files, SourceForm(layer, path));
    if (!search.Found()) {
      // A folder with nothing that matches has nothing to delete.
      if (search.Error() == system_error::kFileNotFound && FolderExists(layer, folder)) return true;
      RaiseNumber(error_number::kFileNotFound, kKillSource);
    }
    for (; search.Found(); search.Next()) {
      const FindEntry& entry = search.Entry();
      // Folders are skipped, and each name is checked again with PatternMatches before it is
      // listed.
      if (!(entry.attributes & file_attribute::kDirectory) && PatternMatches(pattern, entry.name))
        doomed.push_back(std::u16string(folder) + u"\\" + entry.name);
    }
  }
  bool ok = true;
  // Each matched file is tried; the answer is false if any deletion raised.
  for (const auto& file : doomed) ok = Succeeds([&] { return DeleteOneFile(layer, file), true; }) && ok;
  return ok;
}

MissingLevels FindMissingLevels(FileLayer& layer, std::u16string_view path) {
  MissingLevels result;
  const std::u16string whole(WithoutTrailingBackslash(WithoutLongPathPrefix(path)));
  if (whole.empty()) return result;
  // Every prefix ending before a backslash becomes a level: 'C:\a\b' gives 'C:', 'C:\a' and
  // 'C:\a\b'.
  for (size_t i = 0; i < whole.size(); ++i)
    if (whole[i] == u'\\') result.levels.push_back(whole.substr(0, i));
  result.levels.push_back(whole);
  // Scanning from the deepest level, the first existing folder sets firstMissing one past it; an
  // empty level, as from a leading backslash, is never taken as existing.
  for (size_t i = result.levels.size(); i-- > 0;) {
    if (!result.levels[i].empty() && FolderExists(layer, result.levels[i])) {
      result.firstMissing = i + 1;
      break;
    }
  }
  return result;
}

bool CreateFolderPath(FileLayer& layer, std::u16string_view path, bool applyAttributes, uint32_t attributes,
                      bool firstMissingOnly, std::vector<std::u16string>& created) {
  created.clear();
  const MissingLevels missing = FindMissingLevels(layer, path);
  if (missing.levels.empty()) return false;
  // Levels are made top-down from firstMissing: for 'C:\a\b' with only 'C:' present, 'C:\a' and
  // then 'C:\a\b' are made, stopping with false at the first failure while created keeps what was
  // made.
  for (size_t i = missing.firstMissing; i < missing.levels.size(); ++i) {
    const std::u16string& level = missing.levels[i];
    if (!Succeeds([&] { return UniCreateFolder(layer, level); })) return false;
    created.push_back(level);
    if (applyAttributes && !SetAttr(layer, level, attributes)) return false;
    // With firstMissingOnly just one level is made, the one TestFolderWritable tests in and
    // removes.
    if (firstMissingOnly) break;
  }
  return true;
}

bool RemoveFolderTree(FileLayer& layer, std::u16string_view folder, bool recursive, bool walk) {
  const std::u16string base(WithoutTrailingBackslash(WithoutLongPathPrefix(folder)));
  // An empty base, after the prefix and trailing backslash are stripped, removes nothing.
  if (base.empty()) return false;
  return walk ? RemoveByWalk(layer, base, recursive) : RemoveByListing(layer, base, recursive);
}

bool TestFolderWritable(FileLayer& layer, std::u16string_view folder, WriteTest mode) {
  // A drive root takes no test file.
  if (mode == WriteTest::Both && folder.size() < 4) mode = WriteTest::Folder;
  ProcessPendingMessages(layer.hooks);

  std::u16string where(folder);
  std::u16string madeLevel;
  if (!FolderExists(layer, folder)) {
    std::vector<std::u16string> created;
    // Only the first missing level is made and tested in, so the test leaves no deeper folders
    // behind.
    if (!CreateFolderPath(layer, folder, false, 0, true, created) || created.empty()) return false;
    where = madeLevel = created.front();
  }
  if (!where.ends_with(u'\\')) where += u'\\';
  const std::u16string testFile = where + std::u16string(kTestFileName);
  const std::u16string testFolder = where + std::u16string(kTestFolderName);
  const auto removeFile = [&] { return UniRemoveFile(layer, testFile); };
  const auto removeFolder = [&] { return UniRemoveEmptyFolder(layer, testFolder); };
  const auto removeLevel = [&] { return madeLevel.empty() || UniRemoveEmptyFolder(layer, madeLevel); };
  // Leftovers of an earlier test are removed first; failures here are ignored.
  Succeeds(removeFile);
  Succeeds(removeFolder);

  // slot stays 0 except while the test file is open, so the catch closes only a file that is still
  // open.
  int slot = 0;
  try {
    if (mode != WriteTest::File) UniCreateFolder(layer, testFolder);
    if (mode != WriteTest::Folder) {
      slot = FindFreeSlot(layer);
      OpenForOutput(layer, testFile, slot, codepage::kAnsi, false);
      WriteText(layer, slot, u"H", codepage::kDefault, true);
      CloseFile(layer, slot);
      slot = 0;
      removeFile();
    }
    if (mode != WriteTest::File) removeFolder();
    // removeLevel answers true without doing anything when no level was made.
    removeLevel();
    return true;
  } catch (const NumberedError&) {
    if (slot > 0) CloseFile(layer, slot);
    Succeeds(removeFile);
    Succeeds(removeFolder);
    // Cleanup after a failure ignores its own raises; the answer is false regardless.
    Succeeds(removeLevel);
    return false;
  }
}

}  // namespace kvo
