/*
 * Answers what is at a path without raising, except GetAttr, whose failure raises through
 * RaiseSystemError. FileExists and FolderExists treat a locked path as present. PathKind asks
 * about a folder first, because FileExists also answers true for folders.
 */
#include "engine/fs/file_queries.h"

#include "engine/fs/fs_support.h"
#include "engine/fs/long_path.h"
#include "engine/fs/numbered_error.h"
#include "engine/fs/text_files.h"
#include "platform/text.h"

namespace kvo {

namespace {

constexpr size_t kHeaderBytes = 1000;

bool HasWildcard(std::u16string_view path) {
  const size_t slash = path.rfind(u'\\');
  // Only the last name counts: a * or ? in a folder part is not taken as a wildcard.
  return path.find_first_of(u"*?", slash == std::u16string_view::npos ? 0 : slash) != std::u16string_view::npos;
}

uint32_t LittleEndian(const Bytes& bytes, size_t at, size_t size) {
  uint32_t value = 0;
  // Bytes are combined from the highest address down, so 4C 01 gives 0x014C.
  for (size_t k = size; k-- > 0;) value = (value << 8) | bytes[at + k];
  return value;
}

}  // namespace

bool FileExists(FileLayer& layer, std::u16string_view path) {
  auto& files = layer.files;
  if (!HasWildcard(path)) {
    const fs_support::DirectorySearch search(files, SourceForm(layer, path));
    constexpr uint32_t kNotPlainFile = file_attribute::kHidden | file_attribute::kSystem | file_attribute::kDirectory;
    // The directory search accepts only a plain entry; hidden, system and folder entries are left
    // to the attribute query below.
    if (search.Found() && !(search.Entry().attributes & kNotPlainFile)) return true;
  }
  uint32_t attributes = 0;
  if (files.GetAttributes(PrefixedForm(path), attributes)) return true;
  // A failed attribute query still means present when the error is one of the locked kinds.
  return fs_support::IsLockedError(files.LastError());
}

bool FolderExists(FileLayer& layer, std::u16string_view path) {
  auto& files = layer.files;
  uint32_t attributes = 0;
  if (files.GetAttributes(PrefixedForm(std::u16string(WithoutTrailingBackslash(path)) + u"\\"), attributes))
    return (attributes & file_attribute::kDirectory) != 0;
  return fs_support::IsLockedError(files.LastError());
}

PathKinds PathKind(FileLayer& layer, std::u16string_view path) {
  if (FolderExists(layer, path)) return PathKinds::Folder;
  return FileExists(layer, path) ? PathKinds::File : PathKinds::Nothing;
}

int64_t GetFileSize(FileLayer& layer, std::u16string_view path) {
  auto& files = layer.files;
  const std::u16string systemPath = SourceForm(layer, path);
  FileInfo info;
  if (files.GetInfo(systemPath, info)) return info.size;
  // A wildcard name could match some other file, so its size is not taken from a directory search.
  if (HasWildcard(path)) return -1;
  const fs_support::DirectorySearch search(files, systemPath);
  return search.Found() ? search.Entry().size : -1;
}

uint32_t GetAttr(FileLayer& layer, std::u16string_view path) {
  auto& files = layer.files;
  uint32_t attributes = 0;
  if (!files.GetAttributes(PrefixedForm(path), attributes))
    RaiseSystemError(files.LastError(), ErrorFamily::Open, u"GetAttr function", u"GetAttr error ");
  // The normal attribute is reported as 0, matching SetAttr, which writes 0 as normal.
  return attributes == file_attribute::kNormal ? 0 : attributes;
}

bool SetAttr(FileLayer& layer, std::u16string_view path, uint32_t attributes) {
  return layer.files.SetAttributes(PrefixedForm(path), attributes == 0 ? file_attribute::kNormal : attributes);
}

std::u16string ExecutableMachine(FileLayer& layer, std::u16string_view path) {
  Bytes header;
  try {
    header = ReadFileBytes(layer, path, kHeaderBytes);
  } catch (const NumberedError&) {
    return u"Unknown";
  }
  if (header.size() < 64 || header[0] != 'M' || header[1] != 'Z') return u"Unknown";
  // Offset 60 holds the position of the file header; the machine field sits 4 bytes into it, after
  // the signature, so 6 bytes from there must lie within the header read.
  const uint64_t fileHeader = LittleEndian(header, 60, 4);
  if (fileHeader + 6 > header.size()) return u"Unknown";
  switch (LittleEndian(header, static_cast<size_t>(fileHeader) + 4, 2)) {
    case 0x014C: return u"x86";
    case 0x8664: return u"AMD64";
    case 0x0200: return u"IA64";
    default: return u"Unknown";
  }
}

}  // namespace kvo
