#include <algorithm>

#include "engine/file_install_phase.h"
#include "engine/folder_creation.h"
#include "engine/fs/file_layer.h"
#include "platform/text.h"
#include "startup/run_context.h"

namespace kvo::file_phase {

namespace {

constexpr std::u16string_view kRecursiveMarker = u"<RECURSIVE>";

}  // namespace

void FilePhase::InstallMultipleFiles(FileInstallItem& item, const PathParts& source, const PathParts& target) {
  std::u16string pattern = source.name;
  const size_t marker = FindNoCase(pattern, kRecursiveMarker);
  const bool recursive = marker != std::u16string::npos;
  if (recursive) pattern.erase(marker);
  Step(recursive ? u" - Multiple files detected to be copied RECURSIVELY"
                 : u" - Multiple files detected to be copied (non-recursive)");
  const std::u16string base(WithoutTrailingBackslash(IsPattern(target.name) ? target.folder : item.TargetPath));
  // A package without the folder its line names would otherwise install
  // nothing and say nothing.
  if (!FolderExists(ctx_, source.folder)) {
    Step(u" - ERROR: The source folder " + source.folder + u" does not exist - NOT copied.");
    RaiseNumber(error_number::kFileNotFound, u"InstallFiles");
  }

  // Each folder is searched once, for its subfolders and its files together.
  if (recursive) Step(u" - Looking for subfolders for recursive copy");
  // Every folder after its parent, the source folder itself last.
  const std::vector<ListedFolder> folders =
      ListFolderTree(ctx_, source.folder, pattern, recursive, kMaxFoundFiles, kMaxFoundFolders);
  // The listing gives plain paths.
  const std::u16string sourceRoot(WithoutTrailingBackslash(WithoutLongPathPrefix(source.folder)));
  if (recursive) {
    if (folders.size() > kMaxCreatedFolders) ReportTooManySubfolders(source.folder);
    Step(u" - End looking for subfolders for recursive copy");
  }

  Step(u" - Go through each file and copy one by one");
  if (folders.empty()) Step(u" - No folders found - skipping");
  const StepMarks marks = SpreadSteps(folders.size(), folderStepsLeft_);
  for (size_t k = 0; k < folders.size(); ++k) {
    if (marks.Marked(k + 1)) {
      TakeProgressStep();
      --folderStepsLeft_;
    }
    const std::u16string& folder = folders[k].path;
    const std::u16string targetFolder = base + folder.substr(std::min(folder.size(), sourceRoot.size()));
    // A folder made for this item holds only what the item made in it.
    const auto made = [&](const std::u16string& path) { return foldersMadeForItem_.count(ToUpper(path)) != 0; };
    if (!made(targetFolder)) {
      const bool parentMade = made(SplitAtLastBackslash(targetFolder).folder);
      if (parentMade || !FolderExists(ctx_, targetFolder))
        CreateTargetFolder(targetFolder, folder, item.ErrorGenerate, parentMade);
    }
    for (const auto& file : folders[k].files) {
      bool goOn = true;
      Guarded([&] { goOn = InstallFileOfMultiple(item, file, targetFolder + u"\\" + SplitAtLastBackslash(file).name); });
      if (!goOn) return;
    }
  }
  item.TargetPath = base + u"\\" + pattern;
}

bool FilePhase::InstallFileOfMultiple(const FileInstallItem& item, const std::u16string& source,
                                      const std::u16string& target) {
  if (ContainsNoCase(target, u".DLL") || ContainsNoCase(target, u".OCX"))
    RouteNotAvailable(u" - ERROR: File " + source +
                          u" is a DLL/OCX file and installing DLL/OCX files is not available yet - NOT copied.",
                      u"Installing DLL/OCX files");
  // The log may lie in the source folder.
  if (!ctx_.session.LogPath.empty() && EqualsNoCase(source, ctx_.session.LogPath)) {
    Step(u" - Skipping the installation log: " + source);
    return true;
  }
  return InstallFile(item, source, target, true);
}

void FilePhase::ReportTooManySubfolders(const std::u16string& sourceFolder) {
  const std::u16string text = u"CRITICAL ERROR: More than 30,000 subfolders were found in " + sourceFolder +
                              u". This is more than KVO Setup can handle.";
  Step(u" - " + text);
  // The copy goes on with the folders found: a silent run must not wait for
  // a click that nobody gives.
  if (ctx_.session.RunMode == RunMode::Silent) return;
  MessageRequest request;
  request.text = text;
  request.title = u"Error";
  ctx_.platform.dialogs.ShowMessage(request);
}

}  // namespace kvo::file_phase
