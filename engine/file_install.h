// The file phase of an install: every INSTALL item copied to its target
// under the overwrite, version and error rules, each decision written to the
// installation log.
#pragma once

#include <cstdint>
#include <string>

namespace kvo {

struct RunContext;

// What the installation sequence knows by the time of the file phase,
// besides what RunContext holds.
struct FilePhaseInput {
  // MoveThreshold: files of more bytes than this are moved out of the source
  // folder rather than copied; 1 moves every file, 0 none.
  int64_t moveThreshold = 0;
  // The folder of the installation being upgraded; empty when none is.
  std::u16string previousProgramFolder;
  // Targets in the Fonts folder are fonts; empty when the folder is unknown.
  std::u16string fontsFolder;
  // The Access installation that "acc32" and "acc64" items belong to: its
  // folder (empty when none was found) and bit-ness, "32" or "64".
  std::u16string accessFolder;
  std::u16string accessBits;
};

// Installs ctx.records.installItems in order (item 1 is the uninstaller when
// the program has uninstall support) and records the installed files and
// created folders in ctx.session.FileInstall. A file to install that is
// already in the program folder, where it may not be replaced, sets the
// abort flag and exit code 35 and returns; a reported item error stops the
// run with exit code 3, an uninstaller that cannot be installed with 28.
// Takes eleven progress steps.
void InstallFiles(RunContext& ctx, const FilePhaseInput& input);

}  // namespace kvo
