// The primitive file calls of the host system, one per system call, with the
// system's own error codes. Paths are handed over exactly as given: the
// engine's file-system layer (engine/fs) decides the long-path form, maps the
// errors and builds every rule on top of these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvo {

// Error codes as the system's last error reports them.
namespace system_error {
inline constexpr uint32_t kFileNotFound = 2;
inline constexpr uint32_t kPathNotFound = 3;
inline constexpr uint32_t kAccessDenied = 5;
inline constexpr uint32_t kInvalidHandle = 6;
inline constexpr uint32_t kNotSameDevice = 17;
inline constexpr uint32_t kNoMoreFiles = 18;
inline constexpr uint32_t kSharingViolation = 32;
inline constexpr uint32_t kLockViolation = 33;
inline constexpr uint32_t kFileExists = 80;
inline constexpr uint32_t kInvalidName = 123;
inline constexpr uint32_t kDirNotEmpty = 145;
inline constexpr uint32_t kAlreadyExists = 183;
inline constexpr uint32_t kFilenameTooLong = 206;
inline constexpr uint32_t kNotADirectory = 267;
}  // namespace system_error

namespace file_attribute {
inline constexpr uint32_t kReadOnly = 0x1;
inline constexpr uint32_t kHidden = 0x2;
inline constexpr uint32_t kSystem = 0x4;
inline constexpr uint32_t kDirectory = 0x10;
inline constexpr uint32_t kArchive = 0x20;
inline constexpr uint32_t kNormal = 0x80;
inline constexpr uint32_t kReparsePoint = 0x400;
}  // namespace file_attribute

// Opaque; 0 is never a valid handle.
using FileHandle = uint64_t;
using FindHandle = uint64_t;

namespace file_access {
inline constexpr uint32_t kRead = 1;
inline constexpr uint32_t kWrite = 2;
}  // namespace file_access

namespace file_share {
inline constexpr uint32_t kRead = 1;
inline constexpr uint32_t kWrite = 2;
inline constexpr uint32_t kDelete = 4;
}  // namespace file_share

enum class Disposition { CreateNew, CreateAlways, OpenExisting, OpenAlways };

struct FileInfo {
  uint32_t attributes = 0;
  int64_t size = 0;
};

struct FindEntry {
  std::u16string name;
  uint32_t attributes = 0;
  int64_t size = 0;
};

// The shell's move: its result code (0 on success) and whether it reports an
// aborted operation.
struct ShellMoveResult {
  uint32_t code = 0;
  bool aborted = false;
};

enum class AccessReset { Done, ListNotBuilt, ListNotSet };

// An entry of an item's access-control list that allows something on the
// item itself.
struct AllowedAccess {
  std::u16string sid;  // "S-1-5-32-545"
  uint32_t mask = 0;   // generic rights already mapped to the file rights
  bool operator==(const AllowedAccess&) const = default;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The error code of the last call that failed.
  virtual uint32_t LastError() const = 0;

  // 0 on failure. Files are created with normal attributes.
  virtual FileHandle Open(std::u16string_view path, uint32_t access, uint32_t share, Disposition disposition,
                          bool sequentialScan) = 0;
  // `done` is 0 at the end of the file.
  virtual bool Read(FileHandle file, uint8_t* buffer, size_t size, size_t& done) = 0;
  virtual bool Write(FileHandle file, const uint8_t* data, size_t size, size_t& done) = 0;
  // Byte position from the start; -1 on failure.
  virtual int64_t Position(FileHandle file) = 0;
  virtual bool SetPosition(FileHandle file, int64_t position) = 0;
  // -1 on failure.
  virtual int64_t Size(FileHandle file) = 0;
  virtual bool Flush(FileHandle file) = 0;
  virtual bool Close(FileHandle file) = 0;

  virtual bool GetAttributes(std::u16string_view path, uint32_t& attributes) = 0;
  // Attributes and size in one query.
  virtual bool GetInfo(std::u16string_view path, FileInfo& info) = 0;
  virtual bool SetAttributes(std::u16string_view path, uint32_t attributes) = 0;

  // The system's wildcard search, "." and ".." included where the system
  // gives them. FindFirst answers 0 when nothing is found.
  virtual FindHandle FindFirst(std::u16string_view pattern, FindEntry& entry) = 0;
  virtual bool FindNext(FindHandle find, FindEntry& entry) = 0;
  virtual void FindClose(FindHandle find) = 0;

  // The system copy; attributes travel with the data.
  virtual bool Copy(std::u16string_view source, std::u16string_view target, bool failIfExists) = 0;
  // The system move, allowed to cross volumes by copying; never replaces.
  virtual bool Move(std::u16string_view source, std::u16string_view target) = 0;
  // The shell's move of a file or folder, silent, without confirmations or
  // error windows and without copying security attributes; it makes missing
  // target folders.
  virtual ShellMoveResult ShellMove(std::u16string_view source, std::u16string_view target) = 0;
  virtual bool Delete(std::u16string_view path) = 0;
  virtual bool CreateFolder(std::u16string_view path) = 0;
  virtual bool RemoveFolder(std::u16string_view path) = 0;

  // Gives the item an empty access-control list so that it takes the
  // permissions inherited from its folder. The restore privilege is enabled
  // only for the call and put back as it was; LastError tells why a step failed.
  virtual AccessReset ResetToInheritedAccess(std::u16string_view path) = 0;

  // Creates a new folder, failing when anything is at the path, whose access
  // list lets only administrators and the system in, whatever its parent
  // allows; what is made inside takes the same list.
  virtual bool CreatePrivateFolder(std::u16string_view path) = 0;
  // Has the system delete the file, or the folder once empty, when the
  // computer next starts; requests are carried out in the order made. Needs
  // administrator rights.
  virtual bool DeleteAtRestart(std::u16string_view path) = 0;
  // The drives there are: bit 0 for A:, bit 1 for B:, and so on.
  virtual uint32_t LogicalDrives() = 0;

  // The allowing entries of the item's access-control list (entries that
  // are only passed on to what is made inside left out); a missing list
  // allows everyone everything. nullopt when the list cannot be read.
  virtual std::optional<std::vector<AllowedAccess>> AllowedAccessOf(std::u16string_view path) = 0;
  // The path lies on a network share, or on a drive mapped to one.
  virtual bool OnNetwork(std::u16string_view path) = 0;
};

}  // namespace kvo
