// The workings of InstallFiles, shared by its source files; not for callers.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "definition/install_lines.h"
#include "engine/file_install.h"
#include "engine/file_install_rules.h"
#include "engine/fs/numbered_error.h"
#include "engine/install_state.h"

namespace kvo::file_phase {

inline constexpr size_t kProgressSteps = 11;

// A failure that ends the install whatever the item's error mode: a folder
// that could not be created, a redirection switch that failed.
class ReportedError : public NumberedError {
 public:
  explicit ReportedError(const NumberedError& error) : NumberedError(error) {}
};

class FilePhase {
 public:
  FilePhase(RunContext& ctx, const FilePhaseInput& input);
  void Run();

 private:
  // Before the items.
  bool ExistingFilesStopTheInstall();
  void StopForExistingFiles();

  // One item: the error handler of its mode around the work of its route.
  void RunItem(size_t number, FileInstallItem& item);
  void ProcessItem(size_t number, FileInstallItem& item);
  void LogAccessDecision(const FileInstallItem& item, ItemRoute route);
  void RestoreRedirection(bool afterLoop);
  // Creates a missing target folder with the attributes of its source folder
  // (not from a CD); a recorded failure is a ReportedError.
  void CreateTargetFolder(const std::u16string& folder, const std::u16string& sourceFolder, int errorMode,
                          bool parentExists = false);

  // A normal file of a single or a multiple-file item; false when the install
  // must abort (only for a multiple-file item).
  bool InstallFile(const FileInstallItem& item, const std::u16string& source, const std::u16string& target,
                   bool ofMultipleFiles);
  uint32_t RemoveExistingFile(const std::u16string& target);
  void CopyToTarget(const FileInstallItem& item, const std::u16string& source, const std::u16string& target);
  void MatchOverwrittenAttributes(const std::u16string& target, uint32_t attributes);

  // In file_install_multiple.cpp.
  void InstallMultipleFiles(FileInstallItem& item, const PathParts& source, const PathParts& target);
  bool InstallFileOfMultiple(const FileInstallItem& item, const std::u16string& source, const std::u16string& target);
  void ReportTooManySubfolders(const std::u16string& sourceFolder);

  void InstallUninstaller(const FileInstallItem& item);
  std::u16string VersionTextOf(const std::u16string& path, std::u16string_view label);
  [[noreturn]] void StopForMissingUninstaller();

  // A route whose work the engine does not do yet: logged, and an item error.
  [[noreturn]] void RouteNotAvailable(std::u16string_view logLine, std::u16string_view what);

  // The item's error handler: a reporting item ends the install, an ignoring
  // one logs the failure and goes on after `work`.
  template <typename Work>
  void Guarded(Work work);
  void NoteIgnored(const NumberedError& error);
  [[noreturn]] void StopInstall(const std::exception& error);

  void TakeProgressStep();
  void Step(std::u16string_view message);
  void EmptyLine();

  RunContext& ctx_;
  const FilePhaseInput& input_;
  FileInstallState& state_;
  const bool patch_;
  const bool install64_;
  const size_t uninstallerItem_;  // 0 without uninstall support
  bool programFolderOverwriteAllowed_ = false;
  int16_t errorMode_ = 1;  // of the current item
  size_t stepsTaken_ = 0;
  size_t folderStepsLeft_ = 0;
  // Upper-cased: the folders created for the current item.
  std::set<std::u16string> foldersMadeForItem_;
};

template <typename Work>
void FilePhase::Guarded(Work work) {
  try {
    work();
  } catch (const ReportedError&) {
    throw;
  } catch (const NumberedError& error) {
    if (errorMode_ > 0) throw;
    NoteIgnored(error);
  }
}

}  // namespace kvo::file_phase
