// The file-system layer: every file and folder operation of the engine, and
// the state they share. It stands on the platform alone; what is built on top
// of it plugs in through its hooks.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/fs/file_state.h"
#include "platform/codepages.h"
#include "platform/files.h"
#include "platform/waits.h"

namespace kvo {

// What higher layers lend the lower ones. A hook that is not set does nothing.
struct RunHooks {
  // The wizard's message pump: lets the windows repaint and its Cancel button
  // act during long steps. It only records a Cancel; the run acts on it
  // between steps.
  std::function<void()> processPendingMessages;
  // A step line of the installation log (the log adds the date and time),
  // and a plain line of it.
  std::function<void(std::u16string_view)> writeStepLine;
  std::function<void(std::u16string_view)> writeLogLine;
  // One step of the wizard's progress display; left unset while progress
  // steps are off.
  std::function<void()> progressStep;
  // A restore point is being made (true), or that is over (false): the
  // wizard says so instead of showing its progress.
  std::function<void(bool)> restorePointInProgress;
};

// Lets the windows run, when there are any; a Cancel click is seen then.
inline void ProcessPendingMessages(const RunHooks& hooks) {
  if (hooks.processPendingMessages) hooks.processPendingMessages();
}

// One step of the progress display, then the windows run.
inline void ProgressStep(const RunHooks& hooks) {
  if (hooks.progressStep) hooks.progressStep();
  ProcessPendingMessages(hooks);
}

struct FileLayer {
  FileLayer(FileSystem& fileSystem, Waits& waitService, CodePages& codePageService)
      : files(fileSystem), waits(waitService), codePages(codePageService) {}
  FileLayer(const FileLayer&) = delete;
  FileLayer& operator=(const FileLayer&) = delete;

  FileSystem& files;
  Waits& waits;
  CodePages& codePages;

  // Long-path handling; LONGPATHINSTALL keeps only the first on.
  bool LongPathPrefixes = true;
  bool KeepTargetPathsShort = true;
  // The code page of text files opened with the default one.
  int TextEncoding = 0;
  kvo::FileTable FileTable;
  FixedPoint4 CopiedKilobytes;
  // Files moved out of the source folder instead of copied (source, target):
  // an aborted install puts them back, so that a second attempt finds them.
  std::vector<std::pair<std::u16string, std::u16string>> MovedFiles;
  RunHooks hooks;
};

}  // namespace kvo

#include "engine/fs/file_moves.h"
#include "engine/fs/file_queries.h"
#include "engine/fs/folders.h"
#include "engine/fs/listing.h"
#include "engine/fs/long_path.h"
#include "engine/fs/numbered_error.h"
#include "engine/fs/pauses.h"
#include "engine/fs/text_codec.h"
#include "engine/fs/text_files.h"
