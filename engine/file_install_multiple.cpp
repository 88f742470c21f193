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

  std::vector<std::u16string> folders{source.folder};
  if (recursive) {
    Step(u" - Looking for subfolders for recursive copy");
    // Every folder after its parent, the source folder itself last.
    EnumerateEntries(ctx_, source.folder, u"*.*", ListKind::Folders, true, false, true, kMaxFoundFiles,
                     kMaxFoundFolders);
    folders = ctx_.session.FoundFolders;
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
    const std::u16string& folder = folders[k];
    const std::u16string targetFolder = base + folder.substr(source.folder.size());
    if (!FolderExists(ctx_, targetFolder)) CreateTargetFolder(targetFolder, folder, item.ErrorGenerate);
    EnumerateEntries(ctx_, folder, pattern, ListKind::Files, false, false, false, kMaxFoundFiles, kMaxFoundFolders);
    const std::vector<std::u16string> files = ctx_.session.FoundFiles;
    for (const auto& file : files) {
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
