// Pieces shared by the file-system layer's operations; not for callers of
// the layer.
#pragma once

#include <string>
#include <string_view>

#include "engine/fs/file_layer.h"
#include "platform/files.h"

namespace kvo::fs_support {

// Closes the handle on every path out unless it was released.
class ScopedFile {
 public:
  ScopedFile(FileSystem& files, FileHandle handle) : files_(files), handle_(handle) {}
  ~ScopedFile() {
    if (handle_) files_.Close(handle_);
  }
  ScopedFile(const ScopedFile&) = delete;
  ScopedFile& operator=(const ScopedFile&) = delete;

  FileHandle get() const { return handle_; }
  FileHandle release() {
    const FileHandle handle = handle_;
    handle_ = 0;
    return handle;
  }

 private:
  FileSystem& files_;
  FileHandle handle_;
};

// One run of the system's wildcard search; the handle is closed on every
// path out.
class DirectorySearch {
 public:
  DirectorySearch(FileSystem& files, std::u16string_view pattern) : files_(&files) {
    handle_ = files.FindFirst(pattern, entry_);
    if (!handle_) error_ = files.LastError();
  }
  ~DirectorySearch() {
    if (handle_) files_->FindClose(handle_);
  }
  DirectorySearch(DirectorySearch&& other) noexcept
      : files_(other.files_), handle_(other.handle_), entry_(std::move(other.entry_)), error_(other.error_) {
    other.handle_ = 0;
  }
  DirectorySearch(const DirectorySearch&) = delete;
  DirectorySearch& operator=(const DirectorySearch&) = delete;
  DirectorySearch& operator=(DirectorySearch&&) = delete;

  // An entry is at hand.
  bool Found() const { return handle_ != 0; }
  const FindEntry& Entry() const { return entry_; }
  // The system error when FindFirst found nothing.
  uint32_t Error() const { return error_; }
  // Moves to the next entry; at the end the search is closed.
  void Next() {
    if (handle_ && !files_->FindNext(handle_, entry_)) {
      files_->FindClose(handle_);
      handle_ = 0;
    }
  }

 private:
  FileSystem* files_;
  FindHandle handle_ = 0;
  FindEntry entry_;
  uint32_t error_ = 0;
};

inline bool IsDots(std::u16string_view name) { return name == u"." || name == u".."; }

// A file held by another process answers with these.
inline bool IsLockedError(uint32_t code) {
  return code == system_error::kAccessDenied || code == system_error::kSharingViolation ||
         code == system_error::kLockViolation;
}

inline void WriteStepLine(FileLayer& layer, std::u16string_view line) {
  if (layer.hooks.writeStepLine) layer.hooks.writeStepLine(line);
}

// All bytes in as many writes as the system needs; false on a failed or
// short write.
inline bool WriteAll(FileSystem& files, FileHandle file, const uint8_t* data, size_t size) {
  size_t done = 0;
  return files.Write(file, data, size, done) && done == size;
}

// Reads until `size` bytes are in or the file ends; false on a failed read.
inline bool ReadUpTo(FileSystem& files, FileHandle file, uint8_t* buffer, size_t size, size_t& got) {
  got = 0;
  while (got < size) {
    size_t done = 0;
    if (!files.Read(file, buffer + got, size - got, done)) return false;
    if (done == 0) break;
    got += done;
  }
  return true;
}

}  // namespace kvo::fs_support
