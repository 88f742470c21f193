// What the file phase of an install records: for the uninstall data (the
// folders it created and the files it installed) and for the installation
// sequence (the abort flag and the counters).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/file_backups.h"
#include "engine/fs/numbered_error.h"

namespace kvo {

struct FileInstallState {
  // Every folder the install created, parents before children. The
  // installation sequence empties it when it starts.
  std::vector<std::u16string> CreatedFoldersList;
  // Why the last folder creation ended early; empty when it did not.
  std::optional<NumberedError> FolderCreationError;
  // The targets that the uninstall data lists for removal; emptied when the
  // file phase starts.
  std::vector<std::u16string> InstalledFilesList;
  int OverwrittenFileCount = 0;
  // This run's copies of the files it replaced, for the uninstall and a
  // rollback to put back.
  FileBackups Backups;
  // A file to install is already in the program folder and may not be
  // replaced there: the sequence ends the install (exit code 35).
  bool AbortFlag = false;
  // A system file switched the 64-bit file-system redirection away from the
  // install's normal state; it is switched back before the next item.
  bool RedirectionChanged = false;
};

}  // namespace kvo
