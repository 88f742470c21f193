// Whole-file primitives of the host file system. Paths are absolute Windows
// paths; the engine's file-system layer builds its rules on top of these.
#pragma once

#include <optional>
#include <string_view>

#include "platform/resources.h"

namespace kvo {

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // A file (not a folder) exists at `path`; a file locked by another process
  // still exists.
  virtual bool FileExists(std::u16string_view path) const = 0;
  virtual bool FolderExists(std::u16string_view path) const = 0;
  // Whole contents; nullopt when the file is missing or cannot be read.
  virtual std::optional<Bytes> ReadAll(std::u16string_view path) const = 0;
  // Replaces the file with `bytes`; false on any failure.
  virtual bool WriteAll(std::u16string_view path, const Bytes& bytes) = 0;
  // Deleting a file that does not exist succeeds.
  virtual bool DeleteFile(std::u16string_view path) = 0;
  // Removes a folder with everything in it; a missing folder succeeds.
  virtual bool DeleteTree(std::u16string_view path) = 0;
};

}  // namespace kvo
