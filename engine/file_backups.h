// Making the copies of the files that an install replaces, and putting a
// system file back during the install.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/backup_sets.h"

namespace kvo {

struct RunContext;


// One copy in a set: its name there and the file it came from.
struct BackupEntry {
  std::u16string name;
  std::u16string path;
  bool is64 = false;  // handled with 64-bit registration
  bool restored = false;
};

// A family's set of this run; made by the first backup of the run.
struct BackupSet {
  int number = 0;     // 0 until made
  int indexSlot = 0;  // the open index, 0 when closed
  int held = 0;       // copies not restored
  std::vector<BackupEntry> entries;
};

struct FileBackups {
  BackupSet overwrite;
  BackupSet system;
};

// The copy of an existing file before it is replaced; raises the file
// layer's error when the copy cannot be made, and the original must then
// stay where it is.
void BackupOverwrittenFile(RunContext& ctx, std::u16string_view path);
void BackupSystemFile(RunContext& ctx, std::u16string_view path, bool is64);

// Puts back this run's latest copy of the file (the same path and
// registration bit-ness), drops it from the set and removes the set once it
// holds nothing. False when there is no such copy or it cannot be put back.
bool RestoreSystemFile(RunContext& ctx, std::u16string_view path, bool is64);

// Closes the open index files, with their log lines when `log` is set.
void CloseBackupIndexes(RunContext& ctx, bool log);

// After the file phase: the index files read-only and the set folders and
// their parents hidden. Failures are ignored.
void SealBackupSets(RunContext& ctx);

}  // namespace kvo
