// The forms in which paths are handed to the system: plain, or with the
// "\\?\" prefix that lifts the 260-character limit.
#pragma once

#include <string>
#include <string_view>

namespace kvo {

struct FileLayer;

inline constexpr size_t kLongPathLength = 260;
// New folders hit the limit sooner: room is kept for an 8.3 file name.
inline constexpr size_t kLongFolderLength = 248;

// With `option` off any prefix is removed. With it on, a path of at least
// `minimumLength` characters gets the prefix ("\\server\..." becomes
// "\\?\UNC\server\..."), unless it is a target while targets are kept short,
// in which case any prefix is removed instead.
std::u16string LongPathForm(std::u16string_view path, bool target, bool option, size_t minimumLength,
                            bool keepTargetPathsShort);

// The path without a "\\?\" or "\\?\UNC\" prefix.
std::u16string WithoutLongPathPrefix(std::u16string_view path);

// A drive, a colon and a backslash, or a UNC name, with or without the
// prefix.
bool IsFullPath(std::u16string_view path);

// The forms of the layer's roles, under the run's long-path options: a path
// read, deleted or moved away; a path written to; a folder to create; and the
// always-prefixed form of attribute queries and listings.
std::u16string SourceForm(const FileLayer& layer, std::u16string_view path);
std::u16string TargetForm(const FileLayer& layer, std::u16string_view path);
std::u16string NewFolderForm(const FileLayer& layer, std::u16string_view path);
std::u16string PrefixedForm(std::u16string_view path);

}  // namespace kvo
