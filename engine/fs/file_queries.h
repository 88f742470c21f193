// What is at a path: existence, size, attributes, the machine of an
// executable. Only GetAttr raises; the others answer in any case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kvo {

struct FileLayer;

// A file, or a folder, is there. A file that another process holds locked
// exists too (the system answers access denied or a sharing or lock
// violation). A name with wildcards is never taken for a file it matches.
bool FileExists(FileLayer& layer, std::u16string_view path);

// The path, with a trailing backslash, is a folder, or is locked.
bool FolderExists(FileLayer& layer, std::u16string_view path);

enum class PathKinds { Nothing = 0, File = 1, Folder = 2 };
PathKinds PathKind(FileLayer& layer, std::u16string_view path);

// The size in bytes; -1 when it cannot be learnt.
int64_t GetFileSize(FileLayer& layer, std::u16string_view path);

// The attribute bits, 0 for a file with only the normal attribute. Raises
// 53, 58 or 70 for the usual failures, else the engine's own number.
uint32_t GetAttr(FileLayer& layer, std::u16string_view path);

// Sets the attribute bits (0: normal); false on failure.
bool SetAttr(FileLayer& layer, std::u16string_view path, uint32_t attributes);

// "x86", "AMD64", "IA64" or "Unknown", from the executable's file header.
std::u16string ExecutableMachine(FileLayer& layer, std::u16string_view path);

}  // namespace kvo
